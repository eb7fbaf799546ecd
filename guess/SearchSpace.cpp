/*
 * Turns a full vector of parameter values into what the preference search compares: normalised
 * values, a mask of the parameters that matter for that sound, and weighted distances per lock
 * group. Construction resolves ids into index tables and throws std::logic_error where the
 * parameter table does not have the layout the rules expect; the remaining methods are const and
 * read those tables. activeMask is the centre: modelPoint stores its result with the normalised
 * values, and the distance methods then compare two such points without looking at the raw values
 * again. interpolate works on raw values instead and blends two sounds, fading modules that are on
 * in just one of them. Inputs of the wrong length are first brought to table length by conformed.
 */
#include "guess/SearchSpace.h"

#include "params/ParamRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace quillotone::guess
{

namespace
{
bool startsWith (std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && text.substr (0, prefix.size()) == prefix;
}

bool endsWith (std::string_view text, std::string_view suffix) noexcept
{
    // The size test has to come first: with a suffix longer than the text, the unsigned
    // subtraction would wrap and substr would throw out of this noexcept function.
    return text.size() >= suffix.size() && text.substr (text.size() - suffix.size()) == suffix;
}

bool endsWithAny (std::string_view id, std::initializer_list<std::string_view> suffixes) noexcept
{
    return std::any_of (suffixes.begin(), suffixes.end(), [id] (std::string_view s) { return endsWith (id, s); });
}

bool isAnyOf (std::string_view id, std::initializer_list<std::string_view> ids) noexcept
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

// Matrix source label positions the audibility rules rely on.
constexpr int sourceNone = 0;
// Positions from here to sourceMacro1 are compared with the real labels at the end of build, so a
// reordered label list stops construction instead of shifting the audibility rules.
constexpr int sourceModEnv = 2;
constexpr int sourcePitchEnv = 3;
constexpr int sourceLfo1 = 4;
constexpr int sourceModWheel = 8;
constexpr int sourceAftertouch = 9;
constexpr int sourceMacro1 = 11;
constexpr int sourceMacro4 = 14;
// Size of the sourceUsed array in activeMask; a source label at or above it is never recorded as
// used.
constexpr int trackedSources = 16;
} // namespace

// ---- Shared reading rules ----------------------------------------------------------------

int labelOf (float value) noexcept
{
    // The negated comparison also catches NaN, which fails both sign tests and becomes 0.
    // Infinities and huge values become plus or minus 1000000, so only values of moderate size
    // reach the rounding.
    if (! (std::abs (value) < 1.0e6f))
        return value > 0.0f ? 1000000 : (value < 0.0f ? -1000000 : 0);
    return params::roundedInt (value);
}

// NaN fails the comparison and therefore counts as off.
bool switchedOn (float value) noexcept { return value >= 0.5f; }

// Tells how much a parameter counts in the distances: 1, 0.5 or 0.15. The prefix picks the module
// and the suffix the weight within it, so a new id falls into its module's last return unless its
// suffix is listed. For example, oscA_warpMode gets 1, oscA_warp gets 0.5 and oscA_pan would get
// 0.15.
float parameterWeight (std::string_view id)
{
    if (startsWith (id, "osc"))
    {
        if (endsWithAny (id, { "_on", "_table", "_pos", "_oct", "_level", "_warpMode", "_uniVoices" }))
            return 1.0f;
        if (endsWithAny (id, { "_warp", "_semi", "_uniDetune", "_route" }))
            return 0.5f;
        return 0.15f;
    }
    if (startsWith (id, "sub_"))
    {
        if (endsWith (id, "_pan"))
            return 0.15f;
        return endsWithAny (id, { "_shape", "_route" }) ? 0.5f : 1.0f;
    }
    if (startsWith (id, "noise_"))
    {
        if (endsWith (id, "_pan"))
            return 0.15f;
        return endsWithAny (id, { "_on", "_level" }) ? 1.0f : 0.5f;
    }
    if (startsWith (id, "flt"))
    {
        // The prefix has no digit, so flt_routing also lands in this branch; it matches none of
        // the suffixes and gets 0.5.
        if (endsWithAny (id, { "_on", "_type", "_cutoff", "_res", "_env" }))
            return 1.0f;
        return endsWith (id, "_key") ? 0.15f : 0.5f;
    }
    if (startsWith (id, "env1_"))
        return endsWithAny (id, { "_attack", "_decay", "_sustain", "_release" }) ? 1.0f : 0.15f;
    if (startsWith (id, "env2_"))
        return endsWithAny (id, { "_attack", "_decay", "_sustain", "_release" }) ? 0.5f : 0.15f;
    if (startsWith (id, "env3_"))
    {
        if (endsWith (id, "_amount"))
            return 1.0f;
        return endsWith (id, "_decay") ? 0.5f : 0.15f;
    }
    if (startsWith (id, "lfo"))
        return endsWithAny (id, { "_rateHz", "_rateSync", "_shape" }) ? 0.5f : 0.15f;
    if (startsWith (id, "mtx"))
        return 0.5f;
    if (startsWith (id, "fx"))
    {
        if (endsWith (id, "_on") || isAnyOf (id, { "fxReverb_mix", "fxDist_drive" }))
            return 1.0f;
        if (isAnyOf (id, { "fxReverb_decay", "fxReverb_size", "fxDelay_mix", "fxDelay_feedback", "fxChorus_depth",
                           "fxChorus_mix", "fxDist_mix", "fxDist_type" }))
            return 0.5f;
        return 0.15f;
    }
    // Ids outside the modules above, such as macro1, get the middle weight.
    return 0.5f;
}

// ---- Construction ------------------------------------------------------------------------

SearchSpace::SearchSpace() : defs (&params::registry().defs), usesRegistry (true)
{
    build (params::lockGroups());
}

// The table is kept by pointer, not copied, so it must outlive this object and must not be
// reallocated meanwhile. The groups are read during construction only.
SearchSpace::SearchSpace (const std::vector<params::ParamDef>& table, const std::vector<params::LockGroup>& groups)
    : defs (&table), usesRegistry (false)
{
    build (groups);
}

const std::string& SearchSpace::idOf (int p) const noexcept { return def (p).id; }

// An unknown id throws rather than returning -1, so build can store the results as indices without
// checking them again.
int SearchSpace::paramIndex (std::string_view id) const
{
    int index = -1;
    if (usesRegistry)
    {
        index = params::paramIndexOf (id);
    }
    else
    {
        const auto found = std::find_if (defs->begin(), defs->end(), [id] (const auto& d) { return d.id == id; });
        if (found != defs->end())
            index = static_cast<int> (found - defs->begin());
    }
    if (index < 0)
        throw std::logic_error ("unknown parameter " + std::string (id));
    return index;
}

int SearchSpace::groupIndexOf (std::string_view groupId) const noexcept
{
    for (int g = 0; g < groupCount(); ++g)
        if (groupIds[at (g)] == groupId)
            return g;
    return -1;
}

// Returns indices in ascending table order, because searched is filled that way. Global parameters
// are left out, and the result is empty until build has filled searched.
std::vector<int> SearchSpace::withPrefix (std::string_view prefix) const
{
    std::vector<int> found;
    for (const int p : searched)
        if (startsWith (idOf (p), prefix))
            found.push_back (p);
    return found;
}

std::vector<float> SearchSpace::defaults() const
{
    std::vector<float> values;
    values.reserve (defs->size());
    for (const auto& d : *defs)
        values.push_back (d.defaultValue);
    return values;
}

// Order matters: group ids come first because parameters look their group up, and searched must be
// complete before withPrefix collects any module's parameters.
void SearchSpace::build (const std::vector<params::LockGroup>& groups)
{
    for (const auto& group : groups)
        groupIds.push_back (group.id);

    const int n = static_cast<int> (defs->size());
    // These defaults remain for Global parameters: group -1, weight 0 and no place in searched.
    // Code that indexes by groupOf must therefore go through searched.
    groupOf.assign (at (n), -1);
    isChoice.assign (at (n), 0);
    weights.assign (at (n), 0.0f);
    groupWeight.assign (groupIds.size(), 0.0);

    for (int i = 0; i < n; ++i)
    {
        const auto& d = def (i);
        if (d.kind == params::ParamKind::Global)
            continue;
        const int g = groupIndexOf (d.group);
        if (g < 0)
            throw std::logic_error ("parameter " + d.id + " has an unknown lock group");
        groupOf[at (i)] = g;
        isChoice[at (i)] = d.kind == params::ParamKind::Choice ? 1 : 0;
        weights[at (i)] = parameterWeight (d.id);
        // The sum of weights is the divisor that turns a group's summed differences into a
        // weighted mean in groupDistances.
        groupWeight[at (g)] += static_cast<double> (weights[at (i)]);
        searched.push_back (i);
    }

    for (const char* letter : { "A", "B", "C" })
    {
        const std::string prefix = std::string ("osc") + letter + "_";
        OscillatorLayout osc;
        osc.on = paramIndex (prefix + "on");
        osc.warpMode = paramIndex (prefix + "warpMode");
        osc.warp = paramIndex (prefix + "warp");
        osc.uniVoices = paramIndex (prefix + "uniVoices");
        osc.uniDetune = paramIndex (prefix + "uniDetune");
        osc.uniBlend = paramIndex (prefix + "uniBlend");
        osc.uniWidth = paramIndex (prefix + "uniWidth");
        osc.params = withPrefix (prefix);
        oscillators.push_back (std::move (osc));
    }

    sub = { paramIndex ("sub_on"), withPrefix ("sub_") };
    noise = { paramIndex ("noise_on"), withPrefix ("noise_") };
    filters = { { paramIndex ("flt1_on"), withPrefix ("flt1_") }, { paramIndex ("flt2_on"), withPrefix ("flt2_") } };
    filterEnvAmounts = { paramIndex ("flt1_env"), paramIndex ("flt2_env") };
    filterRouting = paramIndex ("flt_routing");

    // activeMask reads a module's route as the last entry of its parameter list. This check ties
    // that shortcut to the table order: a parameter added after the route stops construction
    // instead of being read as a route.
    const auto checkRoute = [this] (const std::vector<int>& moduleParams, int switchIndex) {
        if (moduleParams.empty() || idOf (moduleParams.back()).find ("_route") == std::string::npos)
            throw std::logic_error ("expected a route parameter at the end of " + idOf (switchIndex));
    };
    checkRoute (sub.params, sub.onIndex);
    checkRoute (noise.params, noise.onIndex);
    for (const auto& osc : oscillators)
        checkRoute (osc.params, osc.on);

    modEnvParams = withPrefix ("env2_");
    pitchEnvAmount = paramIndex ("env3_amount");
    pitchEnvParams = withPrefix ("env3_");
    // The amount is taken out of the list so that it stays active when the rest of the envelope is
    // inactive; a change of amount from zero then still counts as a difference.
    std::erase (pitchEnvParams, pitchEnvAmount);

    for (const char* prefix : { "lfo1_", "lfo2_" })
    {
        const std::string pre (prefix);
        lfos.push_back ({ paramIndex (pre + "sync"), paramIndex (pre + "rateHz"), paramIndex (pre + "rateSync"), withPrefix (pre) });
    }

    for (const char* prefix : { "fxDist_", "fxChorus_", "fxDelay_", "fxReverb_" })
    {
        const std::string pre (prefix);
        effects.push_back ({ paramIndex (pre + "on"), withPrefix (pre) });
    }
    // Read by position in activeMask: the sync switch, the time in milliseconds, the synced time.
    delayTiming = { paramIndex ("fxDelay_sync"), paramIndex ("fxDelay_timeMs"), paramIndex ("fxDelay_timeSync") };

    for (int slot = 1; slot <= 8; ++slot)
    {
        const std::string pre = "mtx" + std::to_string (slot) + "_";
        matrixSlots.push_back ({ paramIndex (pre + "src"), paramIndex (pre + "dst"), paramIndex (pre + "amt") });
    }
    // Macro m sits at index m - 1, which matches source label minus sourceMacro1: label 12 reads
    // macros[1], macro2.
    for (int m = 1; m <= 4; ++m)
        macros.push_back (paramIndex ("macro" + std::to_string (m)));

    const auto& labels = def (matrixSlots.front().src).choices;
    const std::array<std::pair<int, std::string_view>, 6> expected { { { 2, "ENV 2 (Mod)" },
                                                                       { 3, "ENV 3 (Pitch)" },
                                                                       { 4, "LFO 1" },
                                                                       { 8, "Mod Wheel" },
                                                                       { 9, "Aftertouch" },
                                                                       { 11, "Macro 1" } } };
    // The size test guards the reads below it, the highest of which is label 11. Beyond the labels
    // compared here, activeMask takes the second LFO to be at 5 and macros 2 to 4 at 12 to 14.
    const bool sourcesFit = labels.size() >= 12
                            && std::all_of (expected.begin(), expected.end(), [&labels] (const auto& e) {
                                   return labels[at (e.first)] == e.second;
                               });
    if (! sourcesFit)
        throw std::logic_error ("matrix source indices are out of date");
}

// ---- Audibility ---------------------------------------------------------------------------

namespace
{
// Callers pass the module's switch as the exception, so that switching a silent module on still
// registers as a difference.
void setInactive (std::vector<std::uint8_t>& mask, const std::vector<int>& indices, int except = -1)
{
    for (const int p : indices)
        if (p != except)
            mask[at (p)] = 0;
}

// Which filters a sound source feeds, by its route label.
void addRouteTargets (int route, std::array<bool, 2>& fed) noexcept
{
    // Route 0 feeds the first filter, 1 the second and 2 both; any other label feeds neither.
    if (route == 0 || route == 2)
        fed[0] = true;
    if (route == 1 || route == 2)
        fed[1] = true;
}
} // namespace

// Marks with 1 the parameters that count for this sound. It starts with every searched parameter
// active and clears those without effect. The steps depend on each other: the sources decide which
// filters are fed, and the filters and matrix slots decide which envelopes and LFOs are in use.
std::vector<std::uint8_t> SearchSpace::activeMask (const std::vector<float>& input) const
{
    std::vector<float> padded;
    // The reference may point into padded, which therefore has to live as long as values is read.
    const auto& values = conformed (input, padded);
    const auto v = [&values] (int p) { return values[at (p)]; };

    // Entries of Global parameters stay 0, since only searched ones are raised below.
    std::vector<std::uint8_t> mask (at (parameterCount()), 0);
    for (const int p : searched)
        mask[at (p)] = 1;

    std::array<bool, 2> fed { false, false };
    for (const auto& osc : oscillators)
    {
        if (! switchedOn (v (osc.on)))
        {
            // An oscillator that is off keeps just its switch active, and skipping the rest means
            // its route feeds no filter.
            setInactive (mask, osc.params, osc.on);
            continue;
        }
        if (v (osc.warpMode) < 0.5f)
            mask[at (osc.warp)] = 0;
        // With a single unison voice, detune, blend and width have nothing to spread.
        if (v (osc.uniVoices) < 1.5f)
            mask[at (osc.uniDetune)] = mask[at (osc.uniBlend)] = mask[at (osc.uniWidth)] = 0;
        addRouteTargets (labelOf (v (osc.params.back())), fed);
    }
    for (const auto* module : { &sub, &noise })
    {
        if (switchedOn (v (module->onIndex)))
            addRouteTargets (labelOf (v (module->params.back())), fed);
        else
            setInactive (mask, module->params, module->onIndex);
    }

    std::array<bool, 2> filterUsed {};
    for (std::size_t k = 0; k < filters.size() && k < 2; ++k)
    {
        // A filter counts only when it is on and some sounding source is routed to it. If all
        // active sources have route 0, filter 2 is unused even when switched on: it keeps only its
        // switch active, and the filter routing goes inactive too.
        filterUsed[k] = switchedOn (v (filters[k].onIndex)) && fed[k];
        if (! filterUsed[k])
            setInactive (mask, filters[k].params, filters[k].onIndex);
    }
    if (! (filterUsed[0] && filterUsed[1]))
        mask[at (filterRouting)] = 0;

    std::array<bool, trackedSources> sourceUsed {};
    for (const auto& slot : matrixSlots)
    {
        const int s = labelOf (v (slot.src));
        const int d = labelOf (v (slot.dst));
        // The range test comes before the lookup, so macros is indexed with 0 to 3 only.
        const bool silentMacro = s >= sourceMacro1 && s <= sourceMacro4 && v (macros[at (s - sourceMacro1)]) < 0.01f;
        if (s == sourceNone || s == sourceModWheel || s == sourceAftertouch || silentMacro)
        {
            // The source itself stays active, so picking another source still counts as a change;
            // destination and amount mean nothing until then.
            mask[at (slot.dst)] = mask[at (slot.amt)] = 0;
        }
        else if (d == 0)
        {
            mask[at (slot.amt)] = 0;
        }
        else if (s >= 0 && s < trackedSources && std::abs (v (slot.amt)) > 0.01f)
        {
            // A slot with a nearly zero amount keeps its own parameters active but does not bring
            // its source's envelope or LFO into play.
            sourceUsed[at (s)] = true;
        }
    }

    // The modulation envelope is heard through a matrix slot or through the envelope amount of a
    // filter that is in use; an amount on an unused filter does not count.
    bool modEnvUsed = sourceUsed[sourceModEnv];
    for (std::size_t k = 0; k < filterEnvAmounts.size() && k < 2; ++k)
        if (filterUsed[k] && std::abs (v (filterEnvAmounts[k])) > 0.01f)
            modEnvUsed = true;
    if (! modEnvUsed)
        setInactive (mask, modEnvParams);

    if (std::abs (v (pitchEnvAmount)) < 0.5f && ! sourceUsed[sourcePitchEnv])
        setInactive (mask, pitchEnvParams);

    for (std::size_t k = 0; k < lfos.size(); ++k)
    {
        const auto& lfo = lfos[k];
        // LFO k is matrix source 4 + k. When in use, it keeps just one of its two rates active,
        // chosen by its sync switch.
        if (! sourceUsed[at (sourceLfo1) + k])
            setInactive (mask, lfo.params);
        else if (v (lfo.sync) < 0.5f)
            mask[at (lfo.rateSync)] = 0;
        else
            mask[at (lfo.rateHz)] = 0;
    }

    for (const auto& effect : effects)
        if (! switchedOn (v (effect.onIndex)))
            setInactive (mask, effect.params, effect.onIndex);

    // Clears the delay time that the sync setting ignores: with sync at 0 that is the synced time,
    // at 1 the milliseconds. When the delay is off, both are already 0 and nothing changes.
    mask[at (v (delayTiming[0]) < 0.5f ? delayTiming[2] : delayTiming[1])] = 0;
    return mask;
}

// Returns values itself when the length fits, otherwise scratch filled with defaults and
// overwritten from the front; surplus values are dropped. The result refers to one of the two
// arguments, so both must outlive its use.
const std::vector<float>& SearchSpace::conformed (const std::vector<float>& values, std::vector<float>& scratch) const
{
    if (static_cast<int> (values.size()) == parameterCount())
        return values;
    scratch = defaults();
    std::copy_n (values.begin(), std::min (values.size(), scratch.size()), scratch.begin());
    return scratch;
}

std::vector<float> SearchSpace::conformedCopy (const std::vector<float>& values) const
{
    std::vector<float> scratch;
    const auto& fitted = conformed (values, scratch);
    // Comparing addresses tells whether scratch was filled; when the length already fitted it is
    // still empty.
    return &fitted == &values ? values : scratch;
}

ModelPoint SearchSpace::modelPoint (const std::vector<float>& input) const
{
    std::vector<float> padded;
    const auto& values = conformed (input, padded);
    ModelPoint point;
    point.normalised.resize (values.size());
    for (int p = 0; p < parameterCount(); ++p)
        point.normalised[at (p)] = def (p).normalise (values[at (p)]);
    // The mask is taken from the conformed values, so both vectors of the point have one entry per
    // parameter.
    point.active = activeMask (values);
    return point;
}

// Lists, in ascending order, the groups with at least one active parameter that is neither a
// choice nor locked. A group whose only active parameters are choices is left out.
std::vector<int> SearchSpace::activeGroups (const std::vector<float>& values, std::uint32_t lockBits) const
{
    const auto mask = activeMask (values);
    std::vector<std::uint8_t> marked (groupIds.size(), 0);
    for (const int p : searched)
        if (mask[at (p)] != 0 && isChoice[at (p)] == 0 && ! isLockedIn (p, lockBits))
            marked[at (groupOf[at (p)])] = 1;

    std::vector<int> groups;
    for (int g = 0; g < groupCount(); ++g)
        if (marked[at (g)] != 0)
            groups.push_back (g);
    return groups;
}

// ---- Distances -----------------------------------------------------------------------------

double SearchSpace::parameterDifference (const ModelPoint& a, const ModelPoint& b, int p) const noexcept
{
    const auto i = at (p);
    // A point with short or empty vectors is read as inactive from there on, so a
    // default-constructed point causes no read past the end.
    const bool activeA = i < a.active.size() && i < a.normalised.size() && a.active[i] != 0;
    const bool activeB = i < b.active.size() && i < b.normalised.size() && b.active[i] != 0;
    if (! activeA && ! activeB)
        return 0.0;
    // A parameter that matters in just one of the sounds counts as fully different, whatever the
    // two values are.
    if (activeA != activeB)
        return 1.0;
    if (isChoice[i] != 0)
        return a.normalised[i] == b.normalised[i] ? 0.0 : 1.0;
    const double difference = static_cast<double> (a.normalised[i]) - static_cast<double> (b.normalised[i]);
    // Squaring makes small changes count little: normalised 0.2 against 0.7 gives 0.25, and 0.2
    // against 0.3 only about 0.01.
    return difference * difference;
}

// Writes one weighted mean per group; out must have room for groupCount() values. With weights 1
// and 0.5 and differences 0.25 and 1, the group's distance is (0.25 + 0.5) / 1.5 = 0.5.
void SearchSpace::groupDistances (const ModelPoint& a, const ModelPoint& b, double* out) const noexcept
{
    std::fill_n (out, groupIds.size(), 0.0);
    for (const int p : searched)
        out[groupOf[at (p)]] += static_cast<double> (weights[at (p)]) * parameterDifference (a, b, p);
    // A group without searched parameters has weight 0 and keeps its distance of 0 instead of
    // dividing by zero.
    for (std::size_t g = 0; g < groupIds.size(); ++g)
        if (groupWeight[g] > 0.0)
            out[g] /= groupWeight[g];
}

void SearchSpace::groupDistances (const ModelPoint& a, const ModelPoint& b, std::vector<double>& out) const
{
    out.resize (groupIds.size());
    groupDistances (a, b, out.data());
}

// Uses the same terms as groupDistances but without the division per group, so groups with more
// total weight contribute more.
double SearchSpace::totalDistance (const ModelPoint& a, const ModelPoint& b) const noexcept
{
    double sum = 0.0;
    for (const int p : searched)
        sum += static_cast<double> (weights[at (p)]) * parameterDifference (a, b, p);
    return sum;
}

// ---- Lines ---------------------------------------------------------------------------------

std::vector<float> SearchSpace::interpolate (const std::vector<float>& aInput, const std::vector<float>& bInput, double t) const
{
    std::vector<float> paddedA;
    const auto& a = conformed (aInput, paddedA);
    // Starting from B means Global parameters keep B's values at any t. The copy below is needed
    // because result is overwritten while B's values are still read.
    auto result = conformedCopy (bInput);
    const auto b = result;

    for (const int p : searched)
    {
        const auto i = at (p);
        const auto& d = def (p);
        // Values with no meaningful midpoint jump from A to B, and t = 0.5 already takes B.
        if (isChoice[i] != 0 || ! d.choices.empty() || d.integer)
        {
            result[i] = t < 0.5 ? a[i] : b[i];
            continue;
        }
        // Blending happens on the normalised scale, so a parameter with a curved range moves
        // evenly along that curve: 0.2 and 0.6 at t = 0.25 give 0.3.
        const double blended = static_cast<double> (d.normalise (a[i])) * (1.0 - t) + static_cast<double> (d.normalise (b[i])) * t;
        result[i] = d.denormalise (static_cast<float> (blended));
    }

    // At the ends the switches must stay as blended. Fading at t = 0 would turn a module that is
    // off in A on at zero level. The negated test also returns here when t is NaN.
    if (! (t > 0.0 && t < 1.0))
        return result;

    for (const auto& osc : oscillators)
        fadeSwitchedModule ({ osc.on, osc.params }, a, b, t, result);
    fadeSwitchedModule (sub, a, b, t, result);
    fadeSwitchedModule (noise, a, b, t, result);
    for (const auto& filter : filters)
        fadeSwitchedModule (filter, a, b, t, result);
    for (const auto& effect : effects)
        fadeSwitchedModule (effect, a, b, t, result);
    return result;
}

// Replaces the halfway jump of a module that is on in one sound only: it stays on along the whole
// line while its level moves to or from zero. It has to run after the blend in interpolate, whose
// values for this module it overwrites.
void SearchSpace::fadeSwitchedModule (const SwitchedModule& module, const std::vector<float>& a, const std::vector<float>& b,
                                      double t, std::vector<float>& result) const
{
    const bool onA = switchedOn (a[at (module.onIndex)]);
    const bool onB = switchedOn (b[at (module.onIndex)]);
    if (onA == onB)
        return;

    const auto level = std::find_if (module.params.begin(), module.params.end(), [this] (int p) {
        return endsWithAny (idOf (p), { "_level", "_mix" });
    });
    // A module with no level or mix parameter has nothing to fade, so its switch keeps the jump at
    // the halfway point.
    if (level == module.params.end())
        return;

    // All settings come from the side where the module sounds, so the unheard settings of the
    // other side do not colour the fade.
    const auto& on = onA ? a : b;
    for (const int p : module.params)
        result[at (p)] = on[at (p)];
    result[at (module.onIndex)] = 1.0f;

    // The fade scales the normalised level. With 0.8 on the sounding side and t = 0.25, the result
    // is 0.6 when that side is A and 0.2 when it is B.
    const double fade = onA ? 1.0 - t : t;
    const auto& d = def (*level);
    result[at (*level)] = d.denormalise (static_cast<float> (static_cast<double> (d.normalise (on[at (*level)])) * fade));
}

} // namespace quillotone::guess
