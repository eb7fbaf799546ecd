#include "guess/GuessEngine.h"

namespace quillotone::guess
{

std::vector<Candidate> GuessEngine::modelGuidedCandidates (int) { return {}; }

std::vector<int> GuessEngine::selectIndices (const std::vector<ScoredCandidate>&, double, int) { return {}; }

int GuessEngine::drawCandidate (const std::vector<ScoredCandidate>& scored, double)
{
    return scored.empty() ? -1 : scored.front().poolIndex;
}

float GuessEngine::estimateConfidence (int, const std::vector<ScoredCandidate>&) const { return lastConfidence; }

} // namespace quillotone::guess
