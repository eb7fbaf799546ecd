#include "guess/GuessEngine.h"

#include "guess/DistanceTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double otherEventNoise = 0.25;
// A dimension in which no two answered sounds differ by more than this is not tuned.
constexpr double sameDistance = 1e-9;

int searchBudget (int entries) noexcept
{
    if (entries <= 40)
        return 60;
    return entries <= 100 ? 20 : 6;
}

PreferenceObservation observationOf (const SearchEvent& e, const GuessSettings& settings) noexcept
{
    PreferenceObservation o;
    o.first = e.a;
    o.second = e.b;
    switch (e.type)
    {
        case eventRating:
        {
            // cut = { -inf, ratingCuts..., +inf }: rating s lies between cut[s - 1] and cut[s].
            const int s = std::clamp (static_cast<int> (e.value), 1, 5);
            o.lower = s == 1 ? -infinity : settings.ratingCuts[at (s - 2)];
            o.upper = s == 5 ? infinity : settings.ratingCuts[at (s - 1)];
            o.noise = settings.ratingNoise;
            break;
        }
        case eventComparison:
            o.lower = e.value == 1 ? 0.0 : -infinity;
            o.upper = e.value == 1 ? infinity : 0.0;
            o.noise = settings.ratingNoise;
            break;
        case eventTweak:
            o.lower = 0.0;
            o.noise = settings.tweakNoise;
            break;
        case eventChoice:
            o.lower = 0.0;
            o.noise = settings.choiceNoise;
            break;
        default:
            o.noise = otherEventNoise;
            break;
    }
    return o;
}
} // namespace

// ---- Observations ----------------------------------------------------------------------------

std::vector<PreferenceObservation> GuessEngine::observations() const
{
    std::vector<PreferenceObservation> result;
    result.reserve (events.size());
    for (const auto& e : events)
        if (e.b >= 0 && isValidIndex (e.a) && isValidIndex (e.b))
            result.push_back (observationOf (e, settings));
    return result;
}

std::vector<int> GuessEngine::involvedEntries() const
{
    std::vector<char> named (history.size(), 0);
    for (const auto& e : events)
    {
        if (isValidIndex (e.a))
            named[at (e.a)] = 1;
        if (isValidIndex (e.b))
            named[at (e.b)] = 1;
    }
    std::vector<int> result;
    for (int i = 0; i < historySize(); ++i)
        if (named[at (i)] != 0)
            result.push_back (i);
    return result;
}

// ---- Distances -------------------------------------------------------------------------------

void GuessEngine::pointDistances (const ModelPoint& a, const ModelPoint& b, double* out) const noexcept
{
    space.groupDistances (a, b, out);
    descriptorGroupDistances (a.descriptor, b.descriptor, out + groupCount());
}

std::vector<double> GuessEngine::distancesToHistory (const ModelPoint& p) const
{
    const auto dims = at (dimensions());
    std::vector<double> out (points.size() * dims, 0.0);
    for (std::size_t i = 0; i < points.size(); ++i)
        pointDistances (p, points[i], out.data() + i * dims);
    return out;
}

namespace
{
// The previous row of every history entry whose sound is unchanged since the cache was
// computed (matched by entry identity; both lists ascend), -1 for a new or changed sound.
std::vector<int> keptRows (const GuessEngine& engine, const DistanceTable& current)
{
    const auto n = engine.history.size();
    std::vector<int> source (n, -1);
    const auto& oldIds = engine.distanceRowIds;
    const auto oldCount = at (engine.distanceRows.size());
    const auto dims = at (engine.dimensions());
    const bool usable = oldIds.size() == oldCount && engine.entryIds.size() == n
                     && engine.distanceCache.size() == oldCount * oldCount * dims
                     && std::is_sorted (oldIds.begin(), oldIds.end()) && std::is_sorted (engine.entryIds.begin(), engine.entryIds.end());
    if (! usable)
        return source;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        while (r < oldCount && oldIds[r] < engine.entryIds[i])
            ++r;
        if (r < oldCount && oldIds[r] == engine.entryIds[i] && current.sameRow (static_cast<int> (i), engine.distanceRows, static_cast<int> (r)))
            source[i] = static_cast<int> (r++);
    }
    return source;
}

// Moves the distance vectors of every pair of kept rows from the old layout (oldCount rows) to
// the new one (source.size() rows) in place; runs of pairs that stay next to each other move
// together. Vectors move towards the front first (dropped rows closing up), then towards the
// back (new rows opening up), so that no vector is overwritten before it has moved.
void moveKeptPairs (std::vector<double>& cache, std::size_t oldCount, const std::vector<int>& source, std::size_t dims)
{
    const std::size_t n = source.size();
    std::vector<std::size_t> newIndex, oldIndex;
    for (std::size_t i = 0; i < n; ++i)
        if (source[i] >= 0)
        {
            newIndex.push_back (i);
            oldIndex.push_back (at (source[i]));
        }
    const std::size_t kept = newIndex.size();

    // The run of kept columns starting at b that are consecutive both before and after.
    auto runFrom = [] (const std::vector<std::size_t>& from, const std::vector<std::size_t>& to, std::size_t b) {
        std::size_t e = b + 1;
        while (e < from.size() && from[e] == from[e - 1] + 1 && to[e] == to[e - 1] + 1)
            ++e;
        return e;
    };

    // Forward: from the old layout to kept x kept, at the front.
    std::vector<std::size_t> compact (kept);
    std::iota (compact.begin(), compact.end(), std::size_t { 0 });
    if (kept < oldCount || oldIndex != compact)
    {
        for (std::size_t a = 0; a < kept; ++a)
            for (std::size_t b = 0; b < kept;)
            {
                const std::size_t e = runFrom (oldIndex, compact, b);
                const double* from = cache.data() + (oldIndex[a] * oldCount + oldIndex[b]) * dims;
                std::memmove (cache.data() + (a * kept + b) * dims, from, (e - b) * dims * sizeof (double));
                b = e;
            }
    }
    cache.resize (n * n * dims);

    // Backward: from kept x kept to the rows' new places.
    if (kept < n)
    {
        for (std::size_t a = kept; a-- > 0;)
            for (std::size_t e = kept; e > 0;)
            {
                std::size_t b = e - 1;
                while (b > 0 && compact[b] == compact[b - 1] + 1 && newIndex[b] == newIndex[b - 1] + 1)
                    --b;
                const double* from = cache.data() + (a * kept + b) * dims;
                std::memmove (cache.data() + (newIndex[a] * n + newIndex[b]) * dims, from, (e - b) * dims * sizeof (double));
                e = b;
            }
    }
}

// Brings the cache up to the present history: pairs of unchanged sounds keep their vectors,
// every pair with a new or changed sound is computed, the diagonal is 0.
void updateDistances (GuessEngine& engine)
{
    const auto n = engine.history.size();
    const auto dims = at (engine.dimensions());
    DistanceTable table (engine.space);
    for (const auto& p : engine.points)
        table.add (p);

    const auto source = keptRows (engine, table);
    auto& cache = engine.distanceCache;
    const bool anyKept = std::any_of (source.begin(), source.end(), [] (int r) { return r >= 0; });
    if (anyKept)
        moveKeptPairs (cache, at (engine.distanceRows.size()), source, dims);
    else
        cache.assign (n * n * dims, 0.0);

    for (std::size_t i = 0; i < n; ++i)
    {
        double* diagonal = cache.data() + (i * n + i) * dims;
        std::fill (diagonal, diagonal + dims, 0.0);
        for (std::size_t j = 0; j < i; ++j)
        {
            if (source[i] >= 0 && source[j] >= 0)
                continue;
            double* ij = cache.data() + (i * n + j) * dims;
            table.distances (static_cast<int> (i), static_cast<int> (j), ij);
            std::copy (ij, ij + dims, cache.data() + (j * n + i) * dims);
        }
    }
    engine.distanceRows = std::move (table);
    engine.distanceRowIds = engine.entryIds;
}

std::vector<int> differingDimensions (const std::vector<double>& cache, int n, int dims, const std::vector<int>& involved)
{
    std::vector<char> differs (at (dims), 0);
    for (std::size_t x = 0; x < involved.size(); ++x)
    {
        for (std::size_t y = 0; y < x; ++y)
        {
            const double* d = cache.data() + (at (involved[x]) * at (n) + at (involved[y])) * at (dims);
            for (int k = 0; k < dims; ++k)
                if (d[k] > sameDistance) // false for a distance that is not a number
                    differs[at (k)] = 1;
        }
    }
    std::vector<int> result;
    for (int k = 0; k < dims; ++k)
        if (differs[at (k)] != 0)
            result.push_back (k);
    return result;
}
} // namespace

// ---- Refit -----------------------------------------------------------------------------------

void GuessEngine::refit()
{
    if (! dirty)
        return;
    dirty = false;
    fitted = false;
    bestIndex = -1;

    auto observed = observations();
    if (observed.empty())
        return;

    const int n = historySize();
    const int dims = dimensions();
    updateDistances (*this);
    const auto involved = involvedEntries();
    const auto tuned = differingDimensions (distanceCache, n, dims, involved);

    model.setTraining (n, distanceCache, std::move (observed));
    model.setLengthScales (lengthScales);
    model.optimiseLengthScales (tuned, settings.initialLengthScale, settings.lengthScalePriorWidth, searchBudget (n));
    lengthScales = model.lengthScales();
    fitted = model.isFitted();
    if (! fitted)
        return;

    // Only a sound the fit used (all its distances finite) has a utility to compare.
    const auto& utility = model.latent();
    for (const int i : involved)
    {
        if (! history[at (i)].shown || ! model.isUsed (i))
            continue;
        if (bestIndex < 0 || utility[at (i)] >= utility[at (bestIndex)])
            bestIndex = i;
    }
}

std::vector<float> GuessEngine::relevance()
{
    refit();
    std::vector<float> result (at (groupCount()), 0.0f);
    if (! fitted)
        return result;
    const double reference = settings.initialLengthScale;
    for (std::size_t g = 0; g < result.size() && g < lengthScales.size(); ++g)
    {
        const double ratio = reference / lengthScales[g];
        const double r = (ratio * ratio - 1.0) / 3.0;
        result[g] = std::isfinite (r) ? static_cast<float> (std::clamp (r, 0.0, 1.0)) : 0.0f;
    }
    return result;
}

} // namespace quillotone::guess
