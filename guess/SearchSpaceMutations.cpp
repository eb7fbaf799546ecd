/*
 * Builds seed sounds, makes changed copies of a sound and estimates its features from parameter
 * values alone, without a render. The group, module and choice operators leave their input
 * untouched and edit a conformed copy, while stepParameter and jitterParameter write into the
 * caller's vector and report whether the value moved. The numeric operators and the label change
 * draw their candidates from searched parameters that are active and unlocked. All randomness
 * comes from the generator passed in, so the number and order of draws decide the result, and an
 * added or moved draw changes what a given generator state produces.
 */
#include "guess/SearchSpace.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

double clamp01 (double x) noexcept
{
    // The NaN test is needed because std::clamp compares with less-than and would hand a NaN
    // straight back.
    return std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);
}

bool contains (const std::vector<int>& list, int value) noexcept
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

// Picks an index by roulette over the weights (one draw); zero weights are never picked.
// -1 when no weight is positive.
int rouletteIndex (const std::vector<double>& weights, MersenneTwister64& rng)
{
    double sum = 0.0;
    for (const double w : weights)
        sum += w;
    // Written as a negated comparison so that a NaN sum is refused as well; no draw is used up in
    // that case.
    if (! (sum > 0.0))
        return -1;

    // With weights 1, 0, 3 and a draw of 0.5, r starts at 2, falls to 1 after index 0, skips index
    // 1 and ends at -2 on index 2, which is picked.
    double r = rng.uniform() * sum;
    int lastPositive = -1;
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        if (! (weights[i] > 0.0))
            continue;
        lastPositive = static_cast<int> (i);
        r -= weights[i];
        if (r <= 0.0)
            return lastPositive;
    }
    // Reached when rounding leaves r just above zero after the last subtraction; the last index
    // with a positive weight takes the remainder.
    return lastPositive;
}

bool matrixSourceOutsideRender (int label) noexcept
{
    // "Mod Wheel", "Aftertouch" and the macros do not move in an offline render; "Random" does.
    return label >= 8 && label != 10;
}
} // namespace

// ---- Seeds ---------------------------------------------------------------------------------

std::vector<float> SearchSpace::seed (SoundCategory category) const
{
    auto values = defaults();
    // Recipe values are plain parameter units, written over the defaults without conversion or
    // clamping; parameters the recipe leaves out keep their default.
    for (const auto& [id, value] : seedRecipe (category))
        values[at (paramIndex (id))] = static_cast<float> (value);
    return values;
}

// ---- Single-parameter steps ----------------------------------------------------------------

bool SearchSpace::stepParameter (std::vector<float>& sound, int p, double step, MersenneTwister64& rng) const
{
    const auto& d = def (p);
    const float v = sound[at (p)];
    const double n = d.normalise (v);
    // Both draws are taken up front, so a call uses exactly two whatever the outcome.
    const double u1 = rng.uniform();
    const double u2 = rng.uniform();
    // The size lies between 0.3 and 1 times step, so a step is never vanishingly small: step 0.2
    // with u1 = 0.5 gives 0.13.
    const double magnitude = (u1 * 0.7 + 0.3) * step;
    double g = u2 < 0.5 ? -magnitude : magnitude;
    // Turns back at the ends of the range instead of sticking there: 0.95 + 0.13 would leave it,
    // so the step becomes -0.13 and lands on 0.82. If the other side is out of range too, the
    // clamp below stops it at the end.
    if (n + g < 0.0 || n + g > 1.0)
        g = -g;

    float next = d.denormalise (static_cast<float> (std::clamp (n + g, 0.0, 1.0)));
    // A small step on an integer parameter can come back to the same whole value. It then moves
    // one unit in the direction of g, unless that unit lies outside the range, in which case the
    // call reports no change.
    if (d.integer && next == v)
    {
        const float neighbour = g > 0.0 ? v + 1.0f : (g < 0.0 ? v - 1.0f : v);
        if (neighbour >= d.minValue && neighbour <= d.maxValue)
            next = neighbour;
    }
    if (next == v)
        return false;
    sound[at (p)] = next;
    return true;
}

bool SearchSpace::jitterParameter (std::vector<float>& sound, int p, double step, MersenneTwister64& rng) const
{
    const auto& d = def (p);
    const float v = sound[at (p)];
    const double n = d.normalise (v);
    const double u = rng.uniform();
    // The offset is spread evenly over -step to step, so unlike stepParameter it may be close to
    // zero, and it is clamped at the ends rather than reversed. With step 0.2, u = 0.75 gives
    // +0.1.
    float next = d.denormalise (static_cast<float> (std::clamp (n + (u * 2.0 * step - step), 0.0, 1.0)));

    if (d.integer && next == v)
    {
        const float up = v + 1.0f;
        const float down = v - 1.0f;
        // The second draw happens only when both neighbours are in range; at either end the single
        // valid neighbour is taken without one.
        if (up <= d.maxValue)
            next = down < d.minValue ? up : (rng.uniform() < 0.5 ? up : down);
        else if (down >= d.minValue)
            next = down;
    }
    if (next == v)
        return false;
    sound[at (p)] = next;
    return true;
}

// ---- Group operators -----------------------------------------------------------------------

std::vector<int> SearchSpace::numericCandidates (const std::vector<float>& sound, const std::vector<int>& groups,
                                                 std::uint32_t lockBits) const
{
    // Activity depends on the values in sound, so the callers pass their conformed copy, not the
    // raw input.
    const auto mask = activeMask (sound);
    std::vector<int> candidates;
    for (const int p : searched)
        if (mask[at (p)] != 0 && isChoice[at (p)] == 0 && ! isLockedIn (p, lockBits) && contains (groups, groupOf[at (p)]))
            candidates.push_back (p);
    return candidates;
}

std::vector<float> SearchSpace::mutateGroups (const std::vector<float>& input, const std::vector<int>& groups, double step,
                                              std::uint32_t lockBits, MersenneTwister64& rng) const
{
    auto sound = conformedCopy (input);
    const auto candidates = numericCandidates (sound, groups, lockBits);
    if (candidates.empty())
        return sound;

    std::vector<double> weight;
    weight.reserve (candidates.size());
    // Integer parameters get 0.3 of their weight, so they are picked less often than continuous
    // ones of equal weight.
    for (const int p : candidates)
        weight.push_back (static_cast<double> (weights[at (p)]) * (def (p).integer ? 0.3 : 1.0));

    // How many changes are wanted, and within how many attempts.
    const double u = rng.uniform();
    // One change for u below 0.4, two below 0.7, three below 0.9, and four to six above that.
    int wanted = 3;
    if (u < 0.4)
        wanted = 1;
    else if (u < 0.7)
        wanted = 2;
    else if (u >= 0.9)
        wanted = 4 + rng.index (3);
    // The six spare attempts make up for steps that leave their parameter where it was.
    const int attempts = wanted + 6;

    int changes = 0;
    for (int attempt = 0; attempt < attempts && changes < wanted; ++attempt)
    {
        const int pick = rouletteIndex (weight, rng);
        // All weights are spent, which happens when there are fewer candidates than wanted
        // changes.
        if (pick < 0)
            break;
        if (stepParameter (sound, candidates[at (pick)], step, rng))
            ++changes;
        // Cleared whether or not the step succeeded, so no parameter is tried twice in one call.
        weight[at (pick)] = 0.0;
    }
    return sound;
}

std::vector<float> SearchSpace::jitterGroups (const std::vector<float>& input, const std::vector<int>& groups, double step,
                                              double rate, std::uint32_t lockBits, MersenneTwister64& rng) const
{
    auto sound = conformedCopy (input);
    const auto candidates = numericCandidates (sound, groups, lockBits);
    if (candidates.empty())
        return sound;

    bool changed = false;
    for (const int p : candidates)
    {
        const double chance = def (p).integer ? 0.3 * rate : rate;
        if (rng.uniform() < chance && jitterParameter (sound, p, step, rng))
            changed = true;
    }
    // At a low rate the pass above may touch nothing. Up to eight forced tries on random
    // candidates then look for one change; if they all fail, the conformed input comes back as it
    // was.
    for (int attempt = 0; attempt < 8 && ! changed; ++attempt)
    {
        const int p = candidates[at (rng.index (static_cast<int> (candidates.size())))];
        changed = jitterParameter (sound, p, step, rng);
    }
    return sound;
}

std::vector<float> SearchSpace::moveAlong (const std::vector<float>& input, const std::vector<float>& direction, double step,
                                           std::uint32_t lockBits) const
{
    auto sound = conformedCopy (input);
    const auto mask = activeMask (sound);
    for (const int p : searched)
    {
        const auto i = at (p);
        // Entries beyond a short direction vector count as zero. Skipping zeros also spares those
        // values the trip through normalise and denormalise, which could shift them by rounding.
        if (isChoice[i] != 0 || mask[i] == 0 || i >= direction.size() || direction[i] == 0.0f || isLockedIn (p, lockBits))
            continue;
        const auto& d = def (p);
        // The move is made in normalised units: 0.5 with direction -0.5 and step 0.2 becomes 0.4.
        const double moved = static_cast<double> (d.normalise (sound[i])) + static_cast<double> (direction[i]) * step;
        sound[i] = d.denormalise (static_cast<float> (clamp01 (moved)));
    }
    return sound;
}

// ---- Module and choice operators -----------------------------------------------------------

std::vector<float> SearchSpace::toggleModule (const std::vector<float>& input, std::uint32_t lockBits, MersenneTwister64& rng) const
{
    auto sound = conformedCopy (input);

    struct Module
    {
        int onIndex;
        // Points into the lists owned by this SearchSpace; nothing is copied.
        const std::vector<int>* params;
        bool isSource;
    };
    std::vector<Module> all;
    for (const auto& osc : oscillators)
        all.push_back ({ osc.on, &osc.params, true });
    all.push_back ({ sub.onIndex, &sub.params, true });
    all.push_back ({ noise.onIndex, &noise.params, true });
    for (const auto& filter : filters)
        all.push_back ({ filter.onIndex, &filter.params, false });
    for (const auto& effect : effects)
        all.push_back ({ effect.onIndex, &effect.params, false });

    // Counted over all sources, locked ones included, since a locked source that is on still keeps
    // the sound audible.
    const auto sourcesOn = std::count_if (all.begin(), all.end(), [&sound] (const Module& m) {
        return m.isSource && switchedOn (sound[at (m.onIndex)]);
    });

    std::vector<Module> modules;
    std::vector<double> weight;
    for (const auto& m : all)
    {
        if (isLockedIn (m.onIndex, lockBits))
            continue;
        const bool on = switchedOn (sound[at (m.onIndex)]);
        modules.push_back (m);
        // A source that is the only one on gets weight 0 and so cannot be switched off, while a
        // source that is off gets 3. One lit source, one dark source and two effects weigh 0, 3,
        // 1, 1, so the dark source comes on three times in five.
        weight.push_back (! m.isSource ? 1.0 : (on ? (sourcesOn > 1 ? 1.0 : 0.0) : 3.0));
    }

    const int pick = rouletteIndex (weight, rng);
    if (pick < 0)
        return sound;
    const auto& module = modules[at (pick)];

    if (switchedOn (sound[at (module.onIndex)]))
    {
        sound[at (module.onIndex)] = 0.0f;
        return sound;
    }

    sound[at (module.onIndex)] = 1.0f;
    for (const int p : *module.params)
    {
        // The switch was just set and routing stays as it was; everything else in the module may
        // be varied.
        if (p == module.onIndex || def (p).id.find ("_route") != std::string::npos)
            continue;
        const auto& d = def (p);
        if (isChoice[at (p)] != 0 && d.choices.size() >= 2)
        {
            if (rng.uniform() < 0.6)
                sound[at (p)] = static_cast<float> (rng.index (static_cast<int> (d.choices.size())));
        }
        else if (rng.uniform() < 0.6)
        {
            stepParameter (sound, p, d.integer ? 0.3 : 0.5, rng);
        }
    }
    // Runs after the random changes so that it sees the final levels, and lifts low ones so that
    // the new module can be heard.
    for (const int p : *module.params)
    {
        const auto& d = def (p);
        // The length test must come first: size() - 6 is unsigned and would wrap around for a
        // shorter id.
        if (p == module.onIndex || d.id.size() < 6 || d.id.compare (d.id.size() - 6, 6, "_level") != 0)
            continue;
        // A normalised level of 0.1 with a draw of 0.5 becomes 0.575; levels of 0.35 and above are
        // kept.
        if (d.normalise (sound[at (p)]) < 0.35f)
            sound[at (p)] = d.denormalise (static_cast<float> (0.35 + rng.uniform() * (0.8 - 0.35)));
    }
    return sound;
}

std::vector<float> SearchSpace::mutateChoice (const std::vector<float>& input, std::uint32_t lockBits, MersenneTwister64& rng) const
{
    auto sound = conformedCopy (input);
    if (rng.uniform() < 0.5)
    {
        auto toggled = toggleModule (sound, lockBits, rng);
        // toggleModule returns an equal sound when it has nothing to pick, and control then falls
        // through to a label change.
        if (toggled != sound)
            return toggled;
    }

    // Source switches are kept out of the label change, which does not check whether another
    // source is still on as toggleModule does.
    std::vector<int> sourceSwitches;
    for (const auto& osc : oscillators)
        sourceSwitches.push_back (osc.on);
    sourceSwitches.push_back (sub.onIndex);
    sourceSwitches.push_back (noise.onIndex);

    const auto mask = activeMask (sound);
    std::vector<int> candidates;
    for (const int p : searched)
        if (isChoice[at (p)] != 0 && mask[at (p)] != 0 && ! contains (sourceSwitches, p) && ! isLockedIn (p, lockBits))
            candidates.push_back (p);
    if (candidates.empty())
        return sound;

    const int p = candidates[at (rng.index (static_cast<int> (candidates.size())))];
    const int labels = static_cast<int> (def (p).choices.size());
    if (labels < 2)
        return sound;
    const int m = labelOf (sound[at (p)]);
    const auto drawLabel = [&rng, labels, m] {
        // Draws among the labels other than m by closing the gap at m: with 5 labels and m = 2, a
        // draw of 0.5 gives c = 2, which is shifted to 3. The min guards against rounding up past
        // the last slot.
        const int c = std::min (static_cast<int> (rng.uniform() * (labels - 1)), labels - 2);
        return c < m ? c : c + 1;
    };

    const bool isMatrixSource = std::any_of (matrixSlots.begin(), matrixSlots.end(), [p] (const auto& s) { return s.src == p; });
    int label = drawLabel();
    // Matrix sources are redrawn until one moves in a render; after 16 draws the last label stands
    // regardless.
    for (int draws = 1; isMatrixSource && matrixSourceOutsideRender (label) && draws < 16; ++draws)
        label = drawLabel();
    if (label == m)
        return sound;
    // Stored before the loop below, which reads the slot's source and destination back from sound.
    sound[at (p)] = static_cast<float> (label);

    for (const auto& slot : matrixSlots)
    {
        if (slot.src != p && slot.dst != p)
            continue;
        // A source with no destination does nothing, so a destination from label 1 upwards is
        // drawn: with 6 choices, a draw of 0.5 gives label 3.
        if (sound[at (slot.src)] >= 0.5f && sound[at (slot.dst)] < 0.5f)
        {
            const int count = static_cast<int> (def (slot.dst).choices.size());
            const int c = std::min (static_cast<int> (rng.uniform() * (count - 1)), count - 2);
            sound[at (slot.dst)] = static_cast<float> (c + 1);
        }
        // An amount near zero would hide the new label, so it is replaced by 0.2 to 0.7 with a
        // random sign.
        if (std::abs (sound[at (slot.amt)]) < 0.05f)
        {
            const double sign = rng.uniform() < 0.5 ? -1.0 : 1.0;
            sound[at (slot.amt)] = static_cast<float> (sign * (0.2 + rng.uniform() * (0.7 - 0.2)));
        }
    }
    return sound;
}

// ---- Feature estimate ----------------------------------------------------------------------

FeatureValues SearchSpace::estimateFeatures (const std::vector<float>& input) const
{
    // Declared here so that it outlives each use of sound, which may refer to it.
    std::vector<float> padded;
    const auto& sound = conformed (input, padded);
    const auto plain = [this, &sound] (std::string_view id) { return sound[at (paramIndex (id))]; };
    const auto norm = [this, &sound] (std::string_view id) {
        const int p = paramIndex (id);
        return static_cast<double> (def (p).normalise (sound[at (p)]));
    };

    const double noisePart = switchedOn (plain ("noise_on")) ? norm ("noise_level") * 0.85 : 0.0;
    const double warpPart = labelOf (plain ("oscA_warpMode")) >= 9 ? norm ("oscA_warp") * 0.25 : 0.0;
    const double bankPart = labelOf (plain ("oscA_table")) == 6 ? 0.4 : 0.0;
    const double noisiness = clamp01 (warpPart + noisePart + bankPart);

    // A filter that is off counts as 0.85, more than the 0.75 a fully open one can reach.
    const double filterPart = switchedOn (plain ("flt1_on")) ? norm ("flt1_cutoff") * 0.75 : 0.85;
    const double brightness = clamp01 (norm ("oscA_pos") * 0.25 + filterPart);
    const double attack = clamp01 (1.0 - norm ("env1_attack") * 1.4);
    // The three weights add up to 1.1, so long settings together rely on the clamp.
    const double duration = clamp01 (norm ("env1_sustain") * 0.45 + norm ("env1_decay") * 0.35 + norm ("env1_release") * 0.3);
    const double pitchAmount = std::abs (static_cast<double> (plain ("env3_amount")));
    // Builds on noisiness from above: noisiness 0.5 and a pitch amount of 24 give 1 - 0.45 - 0.15
    // = 0.4. The sign of the amount was dropped, so upward and downward sweeps count alike.
    const double periodicity = clamp01 (1.0 - noisiness * 0.9 - pitchAmount / 48.0 * 0.3);

    // The order must match the index constants in namespace feature.
    return { static_cast<float> (brightness), static_cast<float> (noisiness), static_cast<float> (attack),
             static_cast<float> (duration), static_cast<float> (periodicity) };
}

} // namespace quillotone::guess
