#include "guess/GuessEngine.h"

namespace quillotone::guess
{

std::vector<PoolItem> GuessEngine::buildPool (int) { return {}; }

int GuessEngine::pickGroup (const std::vector<int>& groups, const std::vector<float>&)
{
    return groups.empty() ? -1 : groups.back();
}

} // namespace quillotone::guess
