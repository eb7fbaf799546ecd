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

std::vector<PreferenceObservation> GuessEngine::observations() const { return {}; }

std::vector<int> GuessEngine::involvedEntries() const { return {}; }

std::vector<float> GuessEngine::relevance()
{
    refit();
    return std::vector<float> (static_cast<std::size_t> (groupCount()), 0.0f);
}

void GuessEngine::pointDistances (const ModelPoint& a, const ModelPoint& b, double* out) const noexcept
{
    space.groupDistances (a, b, out);
    descriptorGroupDistances (a.descriptor, b.descriptor, out + groupCount());
}

std::vector<double> GuessEngine::distancesToHistory (const ModelPoint& p) const
{
    const auto dims = static_cast<std::size_t> (dimensions());
    std::vector<double> out (points.size() * dims, 0.0);
    for (std::size_t i = 0; i < points.size(); ++i)
        pointDistances (p, points[i], out.data() + i * dims);
    return out;
}

} // namespace quillotone::guess
