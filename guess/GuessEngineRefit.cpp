#include "guess/GuessEngine.h"

namespace quillotone::guess
{

void GuessEngine::refit()
{
    if (! dirty)
        return;
    dirty = false;
    fitted = false;
    bestIndex = -1;
}

} // namespace quillotone::guess
