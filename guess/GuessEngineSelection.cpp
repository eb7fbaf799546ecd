/*
 * Picks the next candidates with the fitted preference model and estimates the confidence in the
 * best entry. ModelGuidedPath filters a pool of patches by parameter distance, then by sound when
 * there is a listener, and scores the survivors with a predicted mean and variance. selectIndices
 * turns the scores into pool indices by expected improvement, an upper confidence bound or joint
 * Thompson sampling. Distance tables hold the history in their first rows, and the code relies on
 * row h being entry h. The model must be fitted to the present history before a path is run.
 */
#include "guess/GuessEngine.h"

#include "guess/DistanceTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

constexpr double sameSoundDistance = 1e-9;
// With a listener the least parameter move shrinks to this share, since filterBySound then judges
// novelty by ear: a minMove of 0.2 becomes 0.02.
constexpr double listeningMoveShare = 0.1;
constexpr int leastKept = 8;
// After this many singles in a row without a module toggle, the next single is taken from the
// toggles if there are any.
constexpr int sinceStructuralLimit = 2;
constexpr int confidenceCandidates = 24;
// Each draw that holds adds 1/200, so the share of holds moves in steps of 0.005.
constexpr int confidenceDraws = 200;
constexpr std::uint64_t goldenRatio64 = 0x9E3779B97F4A7C15ull;
constexpr double improvementMargin = 0.01;
constexpr double tinyDeviation = 1e-12;
// Rounds after the first: a silent step is drawn anew at most 3 times, which makes up to 4
// listener calls.
constexpr int describedFallbackRounds = 3;

// A silent render describes as a flat zero timbre with every envelope level 60 dB or more
// below its peak; no sound that can be heard describes like that.
constexpr float silentTolerance = 1e-4f;

// Box-Muller transform, using two uniform numbers for each normal one. The floor on u1 keeps the
// logarithm finite and bounds the result at about 37 deviations.
double standardNormal (MersenneTwister64& random)
{
    const double u1 = std::max (1e-300, random.uniform());
    const double u2 = random.uniform();
    return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * std::numbers::pi * u2);
}

double optimism (const ScoredCandidate& c, double sdFactor) noexcept
{
    // Rounding can leave a variance just below 0; it counts as 0 so that the root stays a number.
    return c.mean + sdFactor * std::sqrt (std::max (0.0, c.variance));
}

// Positions in scored of the (at most limit) candidates with the highest mean + 2 sd, highest first.
std::vector<std::size_t> mostPromising (const std::vector<ScoredCandidate>& scored, int limit)
{
    std::vector<std::size_t> order (scored.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    // The stable sort keeps equal candidates in their order in scored, so the same scores give the
    // same choice.
    std::stable_sort (order.begin(), order.end(), [&scored] (std::size_t x, std::size_t y) {
        return optimism (scored[x], 2.0) > optimism (scored[y], 2.0);
    });
    order.resize (std::min (order.size(), at (std::max (limit, 0))));
    return order;
}

// The joint posterior of a few points: their means and the Cholesky factor of their covariance.
struct JointPosterior
{
    std::vector<double> means;
    CholeskyFactor factor;
    // Stays false when the covariance cannot be factorised; the factor must not be sampled then.
    bool valid = false;
};

// A distance table holding every history entry first (rows 0 to n - 1).
DistanceTable historyTable (const GuessEngine& engine)
{
    DistanceTable table (engine.space);
    for (const auto& p : engine.points)
        table.add (p);
    return table;
}

// The distance vectors of one row of the table to every history entry.
void distancesToHistoryOf (const DistanceTable& table, int row, int historySize, double* out)
{
    const auto dims = at (table.dimensions());
    for (int h = 0; h < historySize; ++h)
        table.distances (row, h, out + at (h) * dims);
}

// The points take rows n to n + m - 1 behind the history. Their distances to the history and to
// each other give the model's joint covariance, whose factor lets sampleOf draw them together. The
// means are taken as given and must be in the order of pointList.
JointPosterior jointPosteriorOf (const GuessEngine& engine, const std::vector<const ModelPoint*>& pointList,
                                 const std::vector<double>& means)
{
    auto table = historyTable (engine);
    const int n = engine.historySize();
    const int m = static_cast<int> (pointList.size());
    for (const auto* p : pointList)
        table.add (*p);

    const auto dims = at (table.dimensions());
    // Point p to entry h starts at (p * n + h) * dims: with n = 10 and dims = 4, point 2 to entry
    // 5 starts at 100.
    std::vector<double> toTraining (at (m) * at (n) * dims);
    std::vector<double> toEachOther (at (m) * at (m) * dims, 0.0);
    for (int p = 0; p < m; ++p)
    {
        distancesToHistoryOf (table, n + p, n, toTraining.data() + at (p) * at (n) * dims);
        // Each pair is computed once and mirrored; the diagonal keeps its initial 0.
        for (int q = 0; q < p; ++q)
        {
            double* pq = toEachOther.data() + (at (p) * at (m) + at (q)) * dims;
            table.distances (n + p, n + q, pq);
            std::copy (pq, pq + dims, toEachOther.data() + (at (q) * at (m) + at (p)) * dims);
        }
    }

    JointPosterior joint;
    joint.means = means;
    joint.valid = joint.factor.factorise (engine.model.covariance (m, toTraining, toEachOther));
    return joint;
}

// mean + L z for one vector z of standard normal draws.
std::vector<double> sampleOf (const JointPosterior& joint, MersenneTwister64& random)
{
    const auto m = joint.means.size();
    std::vector<double> z (m);
    for (auto& v : z)
        v = standardNormal (random);
    std::vector<double> sample (m);
    // The factor gives the independent draws the covariance of the points, so similar sounds rise
    // and fall together within one sample.
    joint.factor.multiplyLower (z.data(), sample.data());
    for (std::size_t i = 0; i < m; ++i)
        sample[i] += joint.means[i];
    return sample;
}

// Returns a pool index, not a position in scored, and -1 for an empty list. The strict comparison
// lets the first of equal scores win.
template <typename Score>
int firstHighest (const std::vector<ScoredCandidate>& scored, Score score)
{
    int chosen = -1;
    double highest = 0.0;
    for (const auto& c : scored)
    {
        const double s = score (c);
        if (chosen < 0 || s > highest)
        {
            chosen = c.poolIndex;
            highest = s;
        }
    }
    return chosen;
}

// The mean gain over x + improvementMargin, counting a shortfall as 0. With mean 0.51, x 0.3 and
// variance 0.04, both e and s are 0.2 and z is 1, which gives 0.2 * 0.841 + 0.2 * 0.242 = 0.217.
double expectedImprovement (const ScoredCandidate& c, double x)
{
    const double s = std::sqrt (std::max (0.0, c.variance));
    const double e = c.mean - x - improvementMargin;
    // With next to no deviation the outcome is the mean itself, and dividing by s would blow up.
    if (s < tinyDeviation)
        return std::max (e, 0.0);
    const double z = e / s;
    const double cdf = 0.5 * std::erfc (-z / std::numbers::sqrt2);
    const double pdf = std::exp (-0.5 * z * z) / std::sqrt (2.0 * std::numbers::pi);
    return e * cdf + s * pdf;
}

// The candidates kept for joint Thompson sampling and their joint posterior; built once per
// selection, since every draw of one selection samples the same posterior.
struct ThompsonSetup
{
    // Positions in scored, in the same order as the means and rows of joint.
    std::vector<std::size_t> kept;
    JointPosterior joint;
};

ThompsonSetup thompsonSetupOf (const GuessEngine& engine, const std::vector<ScoredCandidate>& scored)
{
    ThompsonSetup setup;
    // At least one candidate is kept whatever the setting says, but never more than there are.
    const int limit = std::min (std::max (engine.settings.thompsonCandidates, 1), static_cast<int> (scored.size()));
    setup.kept = mostPromising (scored, limit);
    std::vector<const ModelPoint*> pointList;
    std::vector<double> means;
    for (const auto k : setup.kept)
    {
        pointList.push_back (&scored[k].point);
        means.push_back (scored[k].mean);
    }
    setup.joint = jointPosteriorOf (engine, pointList, means);
    return setup;
}

int thompsonDraw (const ThompsonSetup& setup, const std::vector<ScoredCandidate>& scored, MersenneTwister64& random)
{
    if (setup.kept.empty())
        return -1;
    // Without a usable factor the draw falls back on the candidate with the highest mean + 2 sd,
    // which stands first in kept.
    if (! setup.joint.valid)
        return scored[setup.kept.front()].poolIndex;
    const auto sample = sampleOf (setup.joint, random);
    const auto highest = std::max_element (sample.begin(), sample.end()); // the first of equal values
    // Three steps lead back to the pool: place in the sample, place in scored, pool index. If
    // place 2 is highest and kept[2] is 7, the result is scored[7].poolIndex.
    return scored[setup.kept[at (static_cast<int> (highest - sample.begin()))]].poolIndex;
}

// One pool item that passed the parameter filters.
struct Survivor
{
    // Stays the same through all filtering, so that values, source and parent can still be looked
    // up in the pool.
    int poolIndex = -1;
    ModelPoint point;
};
} // namespace

bool soundsSilent (const Descriptor& d) noexcept
{
    if (! isDescribed (d))
        return false;
    // The comparisons here and below are negated so that a value that is not a number makes the
    // sound count as not silent.
    for (std::size_t i = descriptorIndex::timbre; i < descriptorIndex::timbre + timbreBandCount; ++i)
        if (! (std::abs (d[i]) <= silentTolerance))
            return false;
    for (std::size_t i = descriptorIndex::envelope; i < descriptorIndex::envelope + envelopePointCount; ++i)
        if (! (d[i] <= -1.0f + silentTolerance))
            return false;
    return true;
}

// ---- Model-guided candidate generation --------------------------------------------------------

namespace
{
// Carries the state of one selection and is meant for a single run. The table gains a row for
// every point tested, and the indices handed around refer to this pool, so the pool must not be
// reordered or shortened once filtering has begun.
class ModelGuidedPath
{
public:
    // bestEntry must be a valid index: it stands in for the current entry when there is none, and
    // the history is then read at that place.
    ModelGuidedPath (GuessEngine& e, int bestEntry)
        : engine (e), best (bestEntry), currentEntry (e.isValidIndex (e.current) ? e.current : bestEntry),
          base (e.history[at (currentEntry)].patch), table (historyTable (e))
    {
    }

    std::vector<Candidate> run (int count, ProposalKind proposal)
    {
        pool = engine.buildPool (best);
        auto survivors = filterByParameters();
        if (engine.listener && ! survivors.empty())
            survivors = filterBySound (std::move (survivors));

        auto scored = score (survivors);
        engine.lastGuessFromModel = true;
        // The confidence has to be set before fallback or choose runs, because both write it into
        // their candidates. With no steps around the best sound it is the last confidence again.
        confidence = engine.estimateConfidence (best, withSource (scored, CandidateSource::stepAroundBest));
        if (scored.empty())
            return fallback (count);
        return choose (std::move (scored), count, proposal == ProposalKind::single);
    }

private:
    // Members are initialised in this order, and base depends on currentEntry being set before it.
    GuessEngine& engine;
    int best;
    int currentEntry;
    std::vector<float> base;
    std::vector<PoolItem> pool;
    DistanceTable table;
    float confidence = 0.0f;

    const PoolItem& item (int k) const { return pool[at (k)]; }

    bool isKnownSound (const ModelPoint& point)
    {
        // The new row lands behind the history's, so the loop over rows 0 to n - 1 never compares
        // the point with itself.
        const int row = table.add (point);
        for (int h = 0; h < engine.historySize(); ++h)
            if (table.sumOfGroupsBelow (row, h, sameSoundDistance))
                return true;
        return false;
    }

    std::vector<Survivor> filterByParameters()
    {
        const double leastMove = engine.settings.minMove * (engine.listener ? listeningMoveShare : 1.0);
        const auto& currentPoint = engine.points[at (currentEntry)];
        std::vector<Survivor> survivors;
        for (int k = 0; k < static_cast<int> (pool.size()); ++k)
        {
            auto& values = pool[at (k)].values;
            // The locks are written into the pool itself before measuring. A patch that differs
            // from the current one just in locked parameters is thus measured as no move at all.
            engine.applyLocks (values, base);
            auto point = engine.space.modelPoint (values);
            // The distance is tested first, so a patch that hardly moves adds no row to the table.
            if (engine.space.totalDistance (point, currentPoint) < leastMove || isKnownSound (point))
                continue;
            survivors.push_back ({ k, std::move (point) });
        }
        return survivors;
    }

    // Describes the first survivors and keeps those that sound new and stay inside the trust
    // region in sound space (or, when too few do, the nearest ones outside it).
    std::vector<Survivor> filterBySound (std::vector<Survivor> survivors)
    {
        // The cut keeps pool order, so items early in the pool have the better chance of being
        // heard. A setting of 0 or less leaves none, and run then ends in fallback.
        if (survivors.size() > at (std::max (engine.settings.describedPerProposal, 0)))
            survivors.resize (at (std::max (engine.settings.describedPerProposal, 0)));

        std::vector<const std::vector<float>*> request;
        for (const auto& s : survivors)
            request.push_back (&item (s.poolIndex).values);
        auto described = engine.listener (request);
        // A survivor without a usable answer keeps the descriptor that modelPoint gave it.
        for (std::size_t j = 0; j < survivors.size() && j < described.size(); ++j)
            if (isUsablyDescribed (described[j]))
                survivors[j].point.descriptor = std::move (described[j]);

        const auto& currentSound = engine.points[at (currentEntry)].descriptor;
        std::vector<double> fromCurrent, fromParent;
        for (const auto& s : survivors)
        {
            const auto& d = s.point.descriptor;
            // A silent sound is dropped like one that sounds the same as the current sound.
            fromCurrent.push_back (soundsSilent (d) ? 0.0 : soundDistance (d, currentSound));
            const int parent = item (s.poolIndex).parent;
            // An item without a valid parent has distance 0 and so counts as inside the trust
            // region.
            fromParent.push_back (engine.isValidIndex (parent) ? soundDistance (d, engine.points[at (parent)].descriptor) : 0.0);
        }

        const double novel = engine.settings.minSoundDistance;
        std::vector<Survivor> kept;
        std::vector<std::size_t> outside;
        for (std::size_t j = 0; j < survivors.size(); ++j)
        {
            // Written as a negation so that a distance that is not a number is dropped as well.
            if (! (fromCurrent[j] >= novel))
                continue;
            // A module toggle may land outside the sound radius and still be kept, but it has to
            // pass the novelty test above like the rest.
            const bool toggle = item (survivors[j].poolIndex).source == CandidateSource::moduleToggle;
            if (fromParent[j] <= engine.soundRadius || toggle)
                kept.push_back (survivors[j]);
            else if (isDescribed (survivors[j].point.descriptor))
                outside.push_back (j);
        }
        // With 5 kept and 6 outside, the 3 outside sounds nearest to their parents are added,
        // which makes 8. Fewer remain when outside runs out.
        if (kept.size() < at (leastKept))
        {
            std::stable_sort (outside.begin(), outside.end(), [&fromParent] (std::size_t x, std::size_t y) { return fromParent[x] < fromParent[y]; });
            for (std::size_t k = 0; k < outside.size() && kept.size() < at (leastKept); ++k)
                kept.push_back (survivors[outside[k]]);
        }
        return kept;
    }

    std::vector<ScoredCandidate> score (std::vector<Survivor>& survivors)
    {
        const int n = engine.historySize();
        std::vector<double> toHistory (at (n) * at (table.dimensions()));
        std::vector<ScoredCandidate> scored;
        scored.reserve (survivors.size());
        for (auto& s : survivors)
        {
            // The rows added by isKnownSound date from before the listener answered, so each point
            // is added again with its present descriptor. This has to come before the point is
            // moved into scored.
            distancesToHistoryOf (table, table.add (s.point), n, toHistory.data());
            const auto prediction = engine.model.predict (toHistory);
            scored.push_back ({ s.poolIndex, prediction.mean, prediction.variance, std::move (s.point) });
        }
        return scored;
    }

    std::vector<ScoredCandidate> withSource (const std::vector<ScoredCandidate>& scored, CandidateSource source) const
    {
        std::vector<ScoredCandidate> result;
        for (const auto& c : scored)
            if (item (c.poolIndex).source == source)
                result.push_back (c);
        return result;
    }

    Candidate stepAroundBest()
    {
        const auto& bestSound = engine.history[at (best)].patch;
        const auto bits = engine.lockBits();
        // The step starts from the best patch, while makeCandidate takes the locked values from
        // base, the current entry's patch.
        auto values = engine.space.mutateGroups (bestSound, engine.space.activeGroups (bestSound, bits), engine.radius, bits, engine.rng);
        return engine.makeCandidate (std::move (values), base, confidence, CandidateSource::stepAroundBest);
    }

    // Random steps around the best sound. While sounds are described, a step that renders silent
    // is drawn again (a few times at most), and the steps keep their descriptors.
    std::vector<Candidate> fallback (int count)
    {
        std::vector<Candidate> result;
        for (int k = 0; k < count; ++k)
            result.push_back (stepAroundBest());
        if (! engine.listener)
            return result;

        std::vector<std::size_t> toDescribe (result.size());
        std::iota (toDescribe.begin(), toDescribe.end(), std::size_t { 0 });
        for (int round = 0; round <= describedFallbackRounds && ! toDescribe.empty(); ++round)
        {
            // Round 0 describes the steps already made; later rounds replace just those that came
            // back silent.
            if (round > 0)
                for (const auto j : toDescribe)
                    result[j] = stepAroundBest();
            std::vector<const std::vector<float>*> request;
            for (const auto j : toDescribe)
                request.push_back (&result[j].values);
            auto described = engine.listener (request);
            std::vector<std::size_t> silent;
            for (std::size_t r = 0; r < toDescribe.size(); ++r)
            {
                auto& c = result[toDescribe[r]];
                if (r < described.size() && isUsablyDescribed (described[r]))
                    c.descriptor = std::move (described[r]);
                // A step left undescribed does not count as silent, so it is kept and not drawn
                // again.
                if (soundsSilent (c.descriptor))
                    silent.push_back (toDescribe[r]);
            }
            // Steps still silent after the last round stay in the result, so the caller gets count
            // candidates either way.
            toDescribe = std::move (silent);
        }
        return result;
    }

    // Only single proposals count towards, and are forced to, a structural change.
    std::vector<Candidate> choose (std::vector<ScoredCandidate> scored, int count, bool single)
    {
        if (single && engine.sinceStructural >= sinceStructuralLimit)
        {
            // Without a toggle among the candidates the full list stays in use, and the count goes
            // on rising until one is chosen.
            auto toggles = withSource (scored, CandidateSource::moduleToggle);
            if (! toggles.empty())
                scored = std::move (toggles);
        }

        // The utility of the best entry is the level that expected improvement has to beat.
        const double x = engine.model.latent()[at (best)];
        std::vector<Candidate> result;
        for (const int k : engine.selectIndices (scored, x, count))
        {
            // k is a pool index, and filtering has left gaps, so the entry must be searched for.
            // An index of -1 finds nothing and is skipped.
            const auto found = std::find_if (scored.begin(), scored.end(), [k] (const ScoredCandidate& c) { return c.poolIndex == k; });
            if (found == scored.end())
                continue;
            const auto source = item (k).source;
            // Two plain singles bring the count to 2, which limits the third to toggles; choosing
            // a toggle sets it back to 0.
            if (single)
                engine.sinceStructural = source == CandidateSource::moduleToggle ? 0 : engine.sinceStructural + 1;
            auto c = engine.makeCandidate (item (k).values, base, confidence, source);
            // makeCandidate leaves the descriptor empty, so the one that was scored is handed on
            // here.
            c.descriptor = found->point.descriptor;
            result.push_back (std::move (c));
        }
        return result;
    }
};
} // namespace

std::vector<Candidate> GuessEngine::modelGuidedCandidates (int count, ProposalKind proposal)
{
    refit();
    // The path reads the utility of the best entry, so the entry must lie within the model's
    // latent values as well as the history.
    if (! fitted || ! isValidIndex (bestIndex) || static_cast<std::size_t> (bestIndex) >= model.latent().size())
        return {};
    return ModelGuidedPath (*this, bestIndex).run (std::max (count, 1), proposal);
}

// ---- Acquisition -----------------------------------------------------------------------------

std::vector<int> GuessEngine::selectIndices (const std::vector<ScoredCandidate>& scored, double x, int count)
{
    if (scored.empty())
        return {};
    if (count <= 1 || scored.size() < 2)
        return { drawCandidate (scored, x) };

    std::vector<int> chosen;
    // Passes over -1 and indices already chosen, so the result holds no duplicates.
    auto choose = [&chosen] (int k) {
        if (k >= 0 && std::find (chosen.begin(), chosen.end(), k) == chosen.end())
            chosen.push_back (k);
    };

    const bool thompson = settings.acquisition == 2;
    // The joint posterior is the same for every draw of this selection, so it is built once,
    // outside the loop.
    const auto setup = thompson ? thompsonSetupOf (*this, scored) : ThompsonSetup {};
    // Thompson draws can repeat, hence up to 4 attempts per place. The other rules give the same
    // index each time, so for them the ranking below supplies every place after the first.
    for (int attempt = 0; attempt < 4 * count && static_cast<int> (chosen.size()) < count; ++attempt)
        choose (thompson ? thompsonDraw (setup, scored, rng) : drawCandidate (scored, x));

    if (static_cast<int> (chosen.size()) < count)
    {
        // Open places go to the highest mean + 1 sd. The result is still shorter than count when
        // scored holds fewer candidates.
        std::vector<std::size_t> byOneSd (scored.size());
        std::iota (byOneSd.begin(), byOneSd.end(), std::size_t { 0 });
        std::stable_sort (byOneSd.begin(), byOneSd.end(), [&scored] (std::size_t a, std::size_t b) {
            return optimism (scored[a], 1.0) > optimism (scored[b], 1.0);
        });
        for (std::size_t k = 0; k < byOneSd.size() && static_cast<int> (chosen.size()) < count; ++k)
            choose (scored[byOneSd[k]].poolIndex);
    }
    return chosen;
}

int GuessEngine::drawCandidate (const std::vector<ScoredCandidate>& scored, double x)
{
    if (scored.empty())
        return -1;
    // 2 selects Thompson sampling and 0 expected improvement; any other value means the upper
    // confidence bound with ucbKappa.
    if (settings.acquisition == 2)
        return thompsonDraw (thompsonSetupOf (*this, scored), scored, rng);
    if (settings.acquisition == 0)
        return firstHighest (scored, [x] (const ScoredCandidate& c) { return expectedImprovement (c, x); });
    const double kappa = settings.ucbKappa;
    return firstHighest (scored, [kappa] (const ScoredCandidate& c) { return optimism (c, kappa); });
}

// ---- Confidence ------------------------------------------------------------------------------

float GuessEngine::estimateConfidence (int bestEntry, const std::vector<ScoredCandidate>& stepsAroundBest) const
{
    const auto& utility = model.latent();
    // The code below reads utilities by history index, entry 0 included, so both lists must have
    // the same length. Otherwise the last confidence stands.
    if (stepsAroundBest.empty() || ! fitted || ! model.isFitted() || ! isValidIndex (bestEntry)
        || utility.size() != history.size())
        return lastConfidence;

    const auto kept = mostPromising (stepsAroundBest, confidenceCandidates);
    // The best entry goes first, which makes f[0] its utility in every sample below and the rest
    // its rivals.
    std::vector<const ModelPoint*> pointList { &points[at (bestEntry)] };
    for (const auto k : kept)
        pointList.push_back (&stepsAroundBest[k].point);
    auto table = historyTable (*this);
    std::vector<double> toHistory (at (historySize()) * at (table.dimensions()));
    std::vector<double> means;
    for (const auto* p : pointList)
    {
        distancesToHistoryOf (table, table.add (*p), historySize(), toHistory.data());
        means.push_back (model.predict (toHistory).mean);
    }

    const auto joint = jointPosteriorOf (*this, pointList, means);
    if (! joint.valid)
        return lastConfidence;

    // A generator of its own, seeded from the history size, leaves the engine's random sequence
    // untouched and repeats the same draws for the same history size.
    MersenneTwister64 random (static_cast<std::uint64_t> (historySize()) ^ goldenRatio64);
    // This is the cut between ratings 3 and 4 in observationOf. The best entry holds when no rival
    // beats it by more than that.
    const double margin = settings.ratingCuts[2];
    int holds = 0;
    for (int draw = 0; draw < confidenceDraws; ++draw)
    {
        const auto f = sampleOf (joint, random);
        // The guard at the top ensures at least one step, so there is always a rival to compare
        // with.
        const double rival = *std::max_element (f.begin() + 1, f.end());
        if (f[0] >= rival - margin)
            ++holds;
    }

    // Half the lead over the first history entry, limited to 0 to 1. A lead of 1.2 gives 0.6, and
    // with 150 of 200 draws held the result is 0.6 * 0.65 + 0.75 * 0.35 = 0.6525.
    const double gain = std::clamp ((utility[at (bestEntry)] - utility[0]) * 0.5, 0.0, 1.0);
    const double result = gain * 0.65 + (static_cast<double> (holds) / confidenceDraws) * 0.35;
    return std::isfinite (result) ? static_cast<float> (result) : lastConfidence;
}

} // namespace quillotone::guess
