#include "guess/GuessEngine.h"

#include "guess/DistanceTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
// The row of the previous refit that each history entry had (matched by entry identity; both
// lists ascend), -1 for an entry that is new since.
std::vector<int> previousRows (const GuessEngine& engine)
{
    const auto n = engine.history.size();
    std::vector<int> previous (n, -1);
    const auto& oldIds = engine.distanceRowIds;
    const bool usable = engine.entryIds.size() == n && std::is_sorted (oldIds.begin(), oldIds.end())
                     && std::is_sorted (engine.entryIds.begin(), engine.entryIds.end());
    if (! usable)
        return previous;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        while (r < oldIds.size() && oldIds[r] < engine.entryIds[i])
            ++r;
        if (r < oldIds.size() && oldIds[r] == engine.entryIds[i])
            previous[i] = static_cast<int> (r++);
    }
    return previous;
}

// Of the previous rows, those whose distances can be kept: the cache is the previous refit's and
// the sound is bit for bit the same.
std::vector<int> keptRows (const GuessEngine& engine, const DistanceTable& current, std::vector<int> previous)
{
    const auto oldCount = at (engine.distanceRows.size());
    const auto dims = at (engine.dimensions());
    const bool usable = engine.distanceRowIds.size() == oldCount && engine.distanceCache.size() == oldCount * oldCount * dims;
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (previous[i] >= 0 && (! usable || ! current.sameRow (static_cast<int> (i), engine.distanceRows, previous[i])))
            previous[i] = -1;
    return previous;
}

// Pair (a, b) of the kept rows sits at (index[a] * stride + index[b]) * dims.
struct PairLayout
{
    const std::vector<std::size_t>& index;
    std::size_t stride;

    std::size_t at (std::size_t a, std::size_t b) const noexcept { return index[a] * stride + index[b]; }
    // Whether kept rows b and b + 1 sit next to each other.
    bool adjacent (std::size_t b) const noexcept { return index[b + 1] == index[b] + 1; }
};

// Moves every kept pair's vector from one layout to the other, runs of neighbouring pairs at a
// time: front to back when no vector moves towards the back, else back to front when none moves
// towards the front, so that no vector is overwritten before it has moved. False (and nothing
// moved) when neither holds.
bool movePairs (std::vector<double>& cache, const PairLayout& from, const PairLayout& to, std::size_t dims)
{
    // A vector's move is the move of its row plus that of its column, so the largest and the
    // smallest column moves decide every row.
    const std::size_t kept = from.index.size();
    using Offset = std::ptrdiff_t;
    Offset columnMost = std::numeric_limits<Offset>::min(), columnLeast = std::numeric_limits<Offset>::max();
    for (std::size_t b = 0; b < kept; ++b)
    {
        const Offset move = static_cast<Offset> (to.index[b]) - static_cast<Offset> (from.index[b]);
        columnMost = std::max (columnMost, move);
        columnLeast = std::min (columnLeast, move);
    }
    bool towardsFront = true, towardsBack = true;
    for (std::size_t a = 0; a < kept; ++a)
    {
        const Offset rowMove = static_cast<Offset> (to.index[a] * to.stride) - static_cast<Offset> (from.index[a] * from.stride);
        towardsFront = towardsFront && rowMove + columnMost <= 0;
        towardsBack = towardsBack && rowMove + columnLeast >= 0;
    }
    auto move = [&] (std::size_t a, std::size_t first, std::size_t end) {
        std::memmove (cache.data() + to.at (a, first) * dims, cache.data() + from.at (a, first) * dims, (end - first) * dims * sizeof (double));
    };
    if (towardsFront)
    {
        for (std::size_t a = 0; a < kept; ++a)
            for (std::size_t b = 0; b < kept;)
            {
                std::size_t e = b + 1;
                while (e < kept && from.adjacent (e - 1) && to.adjacent (e - 1))
                    ++e;
                move (a, b, e);
                b = e;
            }
        return true;
    }
    if (towardsBack)
    {
        for (std::size_t a = kept; a-- > 0;)
            for (std::size_t e = kept; e > 0;)
            {
                std::size_t b = e - 1;
                while (b > 0 && from.adjacent (b - 1) && to.adjacent (b - 1))
                    --b;
                move (a, b, e);
                e = b;
            }
        return true;
    }
    return false;
}

// Moves the distance vectors of every pair of kept rows from the old layout (oldCount rows) to
// the new one (source.size() rows) in place, directly when the order allows it, otherwise
// through kept x kept at the front.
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
    std::vector<std::size_t> compact (newIndex.size());
    std::iota (compact.begin(), compact.end(), std::size_t { 0 });

    const PairLayout before { oldIndex, oldCount }, after { newIndex, n }, between { compact, compact.size() };
    cache.resize (std::max (cache.size(), n * n * dims));
    if (! movePairs (cache, before, after, dims))
    {
        movePairs (cache, before, between, dims);
        movePairs (cache, between, after, dims);
    }
    cache.resize (n * n * dims);
}

// Brings the cache up to the present history: pairs of unchanged sounds keep their vectors,
// every pair with a new or changed sound is computed, the diagonal is 0. True when nothing in
// the cache changed.
bool updateDistances (GuessEngine& engine, const std::vector<int>& previous)
{
    const auto n = engine.history.size();
    const auto dims = at (engine.dimensions());
    DistanceTable table (engine.space);
    for (const auto& p : engine.points)
        table.add (p);

    const auto source = keptRows (engine, table, previous);
    auto& cache = engine.distanceCache;
    const bool anyKept = std::any_of (source.begin(), source.end(), [] (int r) { return r >= 0; });
    if (anyKept)
        moveKeptPairs (cache, at (engine.distanceRows.size()), source, dims);
    else
        cache.assign (n * n * dims, 0.0);

    // Each new or changed sound's row and column, tile by tile so that the mirrored copies land
    // near each other; a kept diagonal came from an old one, 0.
    constexpr std::size_t tile = 16;
    for (std::size_t i = 0; i < n; ++i)
        if (source[i] < 0)
            std::fill (cache.data() + (i * n + i) * dims, cache.data() + (i * n + i + 1) * dims, 0.0);
    for (std::size_t i0 = 0; i0 < n; i0 += tile)
        for (std::size_t j0 = 0; j0 <= i0; j0 += tile)
            for (std::size_t i = i0; i < std::min (n, i0 + tile); ++i)
                for (std::size_t j = j0; j < std::min (i, j0 + tile); ++j)
                {
                    if (source[i] >= 0 && source[j] >= 0)
                        continue;
                    double* ij = cache.data() + (i * n + j) * dims;
                    table.distances (static_cast<int> (i), static_cast<int> (j), ij);
                    std::copy (ij, ij + dims, cache.data() + (j * n + i) * dims);
                }
    bool unchanged = n == at (engine.distanceRows.size());
    for (std::size_t i = 0; i < n && unchanged; ++i)
        unchanged = source[i] == static_cast<int> (i);
    engine.distanceRows = std::move (table);
    engine.distanceRowIds = engine.entryIds;
    return unchanged;
}

// The latent utilities the fit starts from: each entry's own from the previous fit (0 for a new
// one), when the model was last trained on the previous rows and some of them are still there;
// empty otherwise (the model then keeps its own warm start).
std::vector<double> carriedWarmStart (const GuessEngine& engine, const std::vector<int>& previous)
{
    const auto& latent = engine.model.latent();
    const bool anyStayed = std::any_of (previous.begin(), previous.end(), [] (int r) { return r >= 0; });
    std::vector<double> start;
    if (latent.size() != engine.distanceRowIds.size() || ! anyStayed)
        return start;
    start.assign (previous.size(), 0.0);
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (previous[i] >= 0)
            start[i] = latent[at (previous[i])];
    return start;
}

std::vector<int> differingDimensions (const std::vector<double>& cache, int n, int dims, const std::vector<int>& involved)
{
    // The largest distance per dimension over the pairs of involved entries; a distance that is
    // not a number is passed over, as it never counts as differing.
    std::vector<double> largest (at (dims), 0.0);
    for (std::size_t x = 0; x < involved.size(); ++x)
    {
        for (std::size_t y = 0; y < x; ++y)
        {
            const double* d = cache.data() + (at (involved[x]) * at (n) + at (involved[y])) * at (dims);
            for (std::size_t k = 0; k < largest.size(); ++k)
                largest[k] = largest[k] < d[k] ? d[k] : largest[k];
        }
    }
    std::vector<int> result;
    for (int k = 0; k < dims; ++k)
        if (largest[at (k)] > sameDistance)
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
    const auto oldRows = previousRows (*this);
    const auto warmStart = carriedWarmStart (*this, oldRows);
    const bool sameDistances = updateDistances (*this, oldRows);
    const auto involved = involvedEntries();
    const auto tuned = differingDimensions (distanceCache, n, dims, involved);

    // Only the answers changed (a rating, a comparison): the model still holds these distances.
    if (sameDistances && distanceCacheTraining != 0 && distanceCacheTraining == model.trainingIdentity() && model.count() == n)
    {
        model.setObservations (std::move (observed));
    }
    else
    {
        model.setTraining (n, distanceCache, std::move (observed));
        distanceCacheTraining = model.trainingIdentity();
        // After older entries have left, the utilities move to their entries' new places.
        if (! warmStart.empty())
            model.setWarmStart (warmStart);
    }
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
