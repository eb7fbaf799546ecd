/*
 * Draws the raw candidate sounds for one proposal around an anchor entry of the history.
 * buildPool() first gathers the sounds, groups, elite and directions into one fixed set of inputs,
 * then adds module toggles, then lets a PoolBuilder make one weighted random draw after another.
 * Items record their source and the entry they came from, but are neither scored nor described
 * here. The randomness comes from the engine's generator, so adding, removing or reordering a draw
 * changes what follows for the same seed.
 */
#include "guess/GuessEngine.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

constexpr int moduleToggles = 6;
constexpr int eliteSize = 3;
constexpr int ratingDirections = 6;
constexpr double groupWeightFloor = 0.3;
constexpr double secondGroupChance = 0.4;
constexpr double directionShare = 0.15;
// This share, currentShare and seedShareEnd are cumulative limits on one random number. With the
// default choiceMutationShare of 0.15 the slices are 70% local steps, 10% steps around current,
// 15% choice mutations, 2.5% category seeds and 2.5% crossovers.
constexpr double localShare = 0.7;
constexpr double currentShare = 0.8;
constexpr double seedShareEnd = 0.975;
constexpr double newestDirectionChance = 0.5;
constexpr double choiceStepChance = 0.5;
constexpr double extraJitterGroupChance = 0.5;
constexpr double jitterRate = 0.5;
constexpr double smallestDirection = 1e-6;

// Everything one pool draw reads, fixed when the pool is built.
struct PoolInputs
{
    int anchor = -1;
    int current = -1;
    std::vector<float> anchorSound;
    std::vector<float> currentSound;
    std::vector<float> relevance;
    std::uint32_t lockBits = 0;
    std::vector<int> anchorGroups;
    std::vector<int> currentGroups;
    std::vector<int> elite;
    std::vector<Direction> directions;
};

// Normalised differences (to - from) over the searched parameters that are not choices.
std::vector<float> differenceOf (const GuessEngine& engine, int to, int from, float factor)
{
    const auto& space = engine.space;
    std::vector<float> d (at (space.parameterCount()), 0.0f);
    const auto& a = engine.points[at (to)].normalised;
    const auto& b = engine.points[at (from)].normalised;
    // Globals and choices keep a difference of 0, so a move along the result leaves them alone.
    for (const int p : space.searched)
        if (space.isChoice[at (p)] == 0 && at (p) < a.size() && at (p) < b.size())
            d[at (p)] = factor * (a[at (p)] - b[at (p)]);
    return d;
}

double squaredLength (const std::vector<float>& d) noexcept
{
    double sum = 0.0;
    for (const float v : d)
        sum += static_cast<double> (v) * v;
    return sum;
}

// The involved entries other than the anchor that the fit scored, best utility first.
std::vector<int> eliteOf (GuessEngine& engine, int anchor)
{
    const auto& utility = engine.model.latent();
    std::vector<int> elite;
    for (const int i : engine.involvedEntries())
        if (i != anchor && engine.model.isUsed (i) && at (i) < utility.size())
            elite.push_back (i);
    // The entries arrive in ascending index order and the sort is stable, so of two equal
    // utilities the older entry comes first.
    std::stable_sort (elite.begin(), elite.end(), [&utility] (int x, int y) { return utility[at (x)] > utility[at (y)]; });
    if (elite.size() > at (eliteSize))
        elite.resize (at (eliteSize));
    return elite;
}

// Up to six directions from the newest ratings that were not "Same", then one towards the best
// runner-up.
std::vector<Direction> directionsOf (const GuessEngine& engine, const std::vector<int>& elite, int anchor)
{
    std::vector<Direction> directions;
    for (auto e = engine.events.rbegin(); e != engine.events.rend() && directions.size() < at (ratingDirections); ++e)
    {
        // A rating stored without a second sound has b = -1 and is skipped here, as it gives no
        // direction.
        if (e->type != eventRating || ! engine.isValidIndex (e->a) || ! engine.isValidIndex (e->b))
            continue;
        const int rating = std::clamp (static_cast<int> (e->value), 1, 5);
        if (rating == 3)
            continue;
        // A good rating points from the compared sound to the rated one; a bad one points back at
        // half length. With the rated sound at 0.8, the other at 0.4 and a rating of 2, the entry
        // is -0.2, and steps of 0.4 to 1.3 move by -0.08 to -0.26.
        const float factor = rating >= 4 ? 1.0f : -0.5f;
        Direction d { differenceOf (engine, e->a, e->b, factor), 0.4, 1.3 };
        if (squaredLength (d.values) > smallestDirection)
            directions.push_back (std::move (d));
    }
    // Steps of 0.25 to 0.75 stop between the anchor and the runner-up, whereas rating directions
    // may overshoot.
    if (! elite.empty())
        directions.push_back ({ differenceOf (engine, elite.front(), anchor, 1.0f), 0.25, 0.75 });
    return directions;
}

class PoolBuilder
{
public:
    PoolBuilder (GuessEngine& e, PoolInputs in) : engine (e), inputs (std::move (in)) {}

    void addToggles (std::vector<PoolItem>& pool)
    {
        for (int t = 0; t < moduleToggles; ++t)
        {
            auto toggled = engine.space.toggleModule (inputs.anchorSound, inputs.lockBits, engine.rng);
            // A toggle that changed nothing would only repeat the anchor, so the pool can start
            // with fewer than six toggles.
            if (toggled != inputs.anchorSound)
                pool.push_back ({ std::move (toggled), CandidateSource::moduleToggle, inputs.anchor });
        }
    }

    PoolItem draw()
    {
        double w = uniform();
        if (! inputs.directions.empty())
        {
            if (w < directionShare)
                return moveAlongDirection();
            // Stretches the rest of the range back to 0..1 so the limits below still apply: w =
            // 0.575 becomes 0.5. With directions present, local steps thus fall from 70% to 59.5%
            // of the draws.
            w = (w - directionShare) / (1.0 - directionShare);
        }
        if (w < localShare)
            return localStep();
        // When the current sound is the anchor, this slice goes to local steps, which then take
        // 80% of the range.
        if (w < currentShare)
            return inputs.current != inputs.anchor ? stepAroundCurrent() : localStep();
        if (w < currentShare + engine.settings.choiceMutationShare)
            return choiceMutation();
        // Without an elite there is no donor for a crossover, so seeds take that slice as well.
        if (w < seedShareEnd || inputs.elite.empty())
            return categorySeed();
        return crossover();
    }

private:
    GuessEngine& engine;
    PoolInputs inputs;

    double uniform() { return engine.rng.uniform(); }
    int index (int n) { return engine.rng.index (n); }

    std::vector<int> pickGroups (const std::vector<int>& from)
    {
        std::vector<int> groups;
        if (from.empty())
            return groups;
        groups.push_back (engine.pickGroup (from, inputs.relevance));
        // The second pick may hit the first group again and is then dropped: with two equally
        // weighted groups, both are chosen in 0.4 * 0.5 = 20% of the calls.
        if (from.size() >= 2 && uniform() < secondGroupChance)
        {
            const int second = engine.pickGroup (from, inputs.relevance);
            if (second != groups.front())
                groups.push_back (second);
        }
        return groups;
    }

    // Log-uniform between the smallest and largest radius while sounds are described, else the trust radius.
    double groupStepSize()
    {
        if (! engine.listener)
            return engine.radius;
        const auto& s = engine.settings;
        // With the defaults this is 0.05 * 12^u, so half of the steps are below about 0.17; an
        // even spread would put less than a quarter there.
        return s.minRadius * std::pow (s.maxRadius / s.minRadius, uniform());
    }

    PoolItem moveAlongDirection()
    {
        const auto& directions = inputs.directions;
        // Directions are stored newest rating first, so index 0 is the newest usable one. It can
        // also come up in the even draw: among four directions it is taken 62.5% of the time.
        const int k = uniform() < newestDirectionChance ? 0 : index (static_cast<int> (directions.size()));
        const auto& d = directions[at (k)];
        const double step = d.lo + uniform() * (d.hi - d.lo);
        return { engine.space.moveAlong (inputs.anchorSound, d.values, step, inputs.lockBits), CandidateSource::moveAlongDirection, inputs.anchor };
    }

    PoolItem localStep()
    {
        if (uniform() < engine.settings.jitterShare)
        {
            auto groups = pickGroups (inputs.anchorGroups);
            const auto& all = inputs.anchorGroups;
            // The extra group is drawn evenly, not by relevance, and may repeat one already in the
            // list.
            if (all.size() >= 3 && uniform() < extraJitterGroupChance)
                groups.push_back (all[at (index (static_cast<int> (all.size())))]);
            const double step = 0.1 + 0.4 * uniform();
            return { engine.space.jitterGroups (inputs.anchorSound, groups, step, jitterRate, inputs.lockBits, engine.rng),
                     CandidateSource::jitter, inputs.anchor };
        }
        const double step = groupStepSize();
        const auto groups = pickGroups (inputs.anchorGroups);
        return { engine.space.mutateGroups (inputs.anchorSound, groups, step, inputs.lockBits, engine.rng),
                 CandidateSource::stepAroundBest, inputs.anchor };
    }

    PoolItem stepAroundCurrent()
    {
        const double step = groupStepSize();
        // Uses the current sound's own active groups, which can differ from the anchor's.
        const auto groups = pickGroups (inputs.currentGroups);
        return { engine.space.mutateGroups (inputs.currentSound, groups, step, inputs.lockBits, engine.rng),
                 CandidateSource::stepAroundCurrent, inputs.current };
    }

    PoolItem choiceMutation()
    {
        auto sound = engine.space.mutateChoice (inputs.anchorSound, inputs.lockBits, engine.rng);
        if (uniform() < choiceStepChance)
        {
            // The groups are read again from the changed sound, because a switched choice can
            // alter which ones are active.
            const auto groups = pickGroups (engine.space.activeGroups (sound, inputs.lockBits));
            sound = engine.space.mutateGroups (sound, groups, engine.radius * 0.5, inputs.lockBits, engine.rng);
        }
        return { std::move (sound), CandidateSource::choiceMutation, inputs.anchor };
    }

    PoolItem categorySeed()
    {
        const auto& order = seedCategoryOrder();
        const SoundCategory c = order[at (index (static_cast<int> (order.size())))];
        // The seed is not built from a history entry, hence parent -1. Locks are ignored at this
        // stage; makeCandidate() later puts the base's locked groups back.
        return { engine.jitterSeed (engine.space.seed (c)), CandidateSource::categorySeed, -1 };
    }

    PoolItem crossover()
    {
        const int donor = inputs.elite[at (index (static_cast<int> (inputs.elite.size())))];
        const int g = index (engine.groupCount());
        auto sound = inputs.anchorSound;
        // The group is drawn from all groups, so a locked one can come up and the item is then a
        // plain copy of the anchor. Otherwise the donor's searched values replace the whole group,
        // choices included.
        if ((inputs.lockBits >> g & 1u) == 0)
        {
            const auto& donorSound = engine.history[at (donor)].patch;
            for (const int p : engine.space.searched)
                if (engine.space.groupOf[at (p)] == g && at (p) < donorSound.size() && at (p) < sound.size())
                    sound[at (p)] = donorSound[at (p)];
        }
        return { std::move (sound), CandidateSource::groupCrossover, inputs.anchor };
    }
};
} // namespace

int GuessEngine::pickGroup (const std::vector<int>& groups, const std::vector<float>& groupRelevance)
{
    if (groups.empty())
        return -1;
    // The floor keeps groups of zero relevance in play: relevances 0.7 and 0 weigh 1.0 and 0.3, so
    // the second is still picked about 23% of the time. A missing or non-finite relevance counts
    // as 0.
    auto weightOf = [&groupRelevance] (int g) {
        const float r = g >= 0 && at (g) < groupRelevance.size() ? groupRelevance[at (g)] : 0.0f;
        return (std::isfinite (r) ? static_cast<double> (r) : 0.0) + groupWeightFloor;
    };
    double total = 0.0;
    for (const int g : groups)
        total += weightOf (g);

    double r = rng.uniform() * total;
    for (const int g : groups)
    {
        r -= weightOf (g);
        if (r <= 0.0)
            return g;
    }
    // Rounding in the subtractions can leave r just above zero after the last group, which then
    // takes the draw.
    return groups.back();
}

std::vector<PoolItem> GuessEngine::buildPool (int anchor)
{
    if (! isValidIndex (anchor))
        return {};

    PoolInputs inputs;
    inputs.anchor = anchor;
    // Without a valid current sound the anchor stands in, which also turns steps around current
    // into local steps.
    inputs.current = isValidIndex (current) ? current : anchor;
    inputs.anchorSound = history[at (anchor)].patch;
    inputs.currentSound = history[at (inputs.current)].patch;
    inputs.relevance = relevance();
    inputs.lockBits = lockBits();
    inputs.anchorGroups = space.activeGroups (inputs.anchorSound, inputs.lockBits);
    inputs.currentGroups = space.activeGroups (inputs.currentSound, inputs.lockBits);
    inputs.elite = eliteOf (*this, anchor);
    inputs.directions = directionsOf (*this, inputs.elite, anchor);

    // With the defaults, 96 draws while a listener is installed and 400 otherwise, with the
    // toggles on top.
    const int draws = listener ? 3 * settings.describedPerProposal : settings.poolSize;
    std::vector<PoolItem> pool;
    pool.reserve (at (std::max (draws, 0) + moduleToggles));

    // inputs is moved from here and must not be read afterwards.
    PoolBuilder builder (*this, std::move (inputs));
    builder.addToggles (pool);
    for (int k = 0; k < draws; ++k)
        pool.push_back (builder.draw());
    return pool;
}

} // namespace quillotone::guess
