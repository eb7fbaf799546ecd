#pragma once

#include "guess/MersenneTwister.h"
#include "guess/SoundCategory.h"
#include "params/LockGroups.h"
#include "params/ParamDef.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillotone::guess
{

// One sound as the surrogate sees it: every registry parameter normalised, which searched
// parameters are audible, and the descriptor values (empty until the sound is described).
struct ModelPoint
{
    std::vector<float> normalised;
    std::vector<std::uint8_t> active;
    std::vector<float> descriptor;

    bool operator== (const ModelPoint&) const = default;
};

// Five features in 0..1, in the order brightness, noisiness, attack, duration, periodicity.
using FeatureValues = std::array<float, 5>;

struct SwitchedModule
{
    int onIndex = -1;
    std::vector<int> params; // every searched parameter with the module's prefix, the switch included
};

struct OscillatorLayout
{
    int on = -1, warpMode = -1, warp = -1, uniVoices = -1, uniDetune = -1, uniBlend = -1, uniWidth = -1;
    std::vector<int> params;
};

struct LfoLayout
{
    int sync = -1, rateHz = -1, rateSync = -1;
    std::vector<int> params;
};

struct MatrixSlotIndices
{
    int src = -1, dst = -1, amt = -1;
};

// What the guess search may change and how two sounds compare. A sound is always a plain
// value vector (one float per registry parameter, registry order, the parameter's own units);
// whatever moves or compares values does so in normalised units.
//
// Lock bits: bit g set means lock group g is locked and its parameters are left alone.
class SearchSpace
{
public:
    // Built from the parameter registry and the lock groups; throws std::logic_error when the
    // tables do not fit what the search relies on.
    SearchSpace();
    // Built from another table (which must outlive the space); for checking the table checks.
    SearchSpace (const std::vector<params::ParamDef>& table, const std::vector<params::LockGroup>& groups);

    std::vector<std::string> groupIds;
    std::vector<int> groupOf;
    std::vector<std::uint8_t> isChoice;
    std::vector<float> weights;
    std::vector<double> groupWeight;
    std::vector<int> searched;
    std::vector<OscillatorLayout> oscillators;
    SwitchedModule sub;
    SwitchedModule noise;
    std::vector<SwitchedModule> filters;
    std::vector<SwitchedModule> effects;
    std::vector<int> filterEnvAmounts;
    int filterRouting = -1;
    std::vector<int> modEnvParams;
    std::vector<int> pitchEnvParams;
    int pitchEnvAmount = -1;
    std::vector<LfoLayout> lfos;
    std::array<int, 3> delayTiming { -1, -1, -1 }; // sync, timeMs, timeSync
    std::vector<MatrixSlotIndices> matrixSlots;
    std::vector<int> macros;

    int parameterCount() const noexcept { return static_cast<int> (groupOf.size()); }
    int groupCount() const noexcept { return static_cast<int> (groupIds.size()); }
    const params::ParamDef& def (int p) const noexcept { return (*defs)[static_cast<std::size_t> (p)]; }

    // Registry index of an id; throws std::logic_error "unknown parameter <id>" when absent.
    int paramIndex (std::string_view id) const;
    // Position of a lock-group id in groupIds, or -1.
    int groupIndexOf (std::string_view groupId) const noexcept;
    std::vector<int> withPrefix (std::string_view prefix) const;
    std::vector<float> defaults() const;
    // The values when they hold one per parameter; otherwise scratch filled with them, padded
    // with defaults (or cut), so that every query accepts a vector of any length.
    const std::vector<float>& conformed (const std::vector<float>& values, std::vector<float>& scratch) const;
    std::vector<float> conformedCopy (const std::vector<float>& values) const;

    // ---- Audibility and distances -------------------------------------------------------
    std::vector<std::uint8_t> activeMask (const std::vector<float>& values) const;
    ModelPoint modelPoint (const std::vector<float>& values) const;
    // Weighted mean squared difference per lock group (groupCount() values, each 0..1).
    void groupDistances (const ModelPoint& a, const ModelPoint& b, double* out) const noexcept;
    void groupDistances (const ModelPoint& a, const ModelPoint& b, std::vector<double>& out) const;
    double totalDistance (const ModelPoint& a, const ModelPoint& b) const noexcept;
    // The sound at position t on the line from a to b; modules switched on at one end only
    // keep that end's settings and fade their level or mix towards the other end.
    std::vector<float> interpolate (const std::vector<float>& a, const std::vector<float>& b, double t) const;
    // Unlocked groups, ascending, that hold an audible parameter that is not a choice.
    std::vector<int> activeGroups (const std::vector<float>& values, std::uint32_t lockBits) const;

    // ---- Seeds and mutations (all return a new sound; the input is not changed) ---------
    std::vector<float> seed (SoundCategory category) const;
    std::vector<float> mutateChoice (const std::vector<float>& sound, std::uint32_t lockBits, MersenneTwister64& rng) const;
    std::vector<float> toggleModule (const std::vector<float>& sound, std::uint32_t lockBits, MersenneTwister64& rng) const;
    std::vector<float> mutateGroups (const std::vector<float>& sound, const std::vector<int>& groups, double step,
                                     std::uint32_t lockBits, MersenneTwister64& rng) const;
    std::vector<float> jitterGroups (const std::vector<float>& sound, const std::vector<int>& groups, double step,
                                     double rate, std::uint32_t lockBits, MersenneTwister64& rng) const;
    std::vector<float> moveAlong (const std::vector<float>& sound, const std::vector<float>& direction, double step,
                                  std::uint32_t lockBits) const;
    // Change parameter p in place; true when its value changed.
    bool stepParameter (std::vector<float>& sound, int p, double step, MersenneTwister64& rng) const;
    bool jitterParameter (std::vector<float>& sound, int p, double step, MersenneTwister64& rng) const;
    // The five features estimated from the parameters alone.
    FeatureValues estimateFeatures (const std::vector<float>& sound) const;

    bool isLockedIn (int p, std::uint32_t lockBits) const noexcept
    {
        const int g = groupOf[static_cast<std::size_t> (p)];
        return g < 0 || (lockBits >> g & 1u) != 0;
    }

private:
    void build (const std::vector<params::LockGroup>& groups);
    void fadeSwitchedModule (const SwitchedModule& module, const std::vector<float>& a, const std::vector<float>& b,
                             double t, std::vector<float>& result) const;
    double parameterDifference (const ModelPoint& a, const ModelPoint& b, int p) const noexcept;
    std::vector<int> numericCandidates (const std::vector<float>& sound, const std::vector<int>& groups,
                                        std::uint32_t lockBits) const;
    const std::string& idOf (int p) const noexcept;

    const std::vector<params::ParamDef>* defs = nullptr;
    bool usesRegistry = true;
};

// The weight of a parameter in the distances and mutations, by its id.
float parameterWeight (std::string_view id);

// A choice value read as its label position: rounded, halves away from zero (any float is
// accepted; a value that is not a number reads as 0).
int labelOf (float value) noexcept;
// An off/on switch counts as on from 0.5.
bool switchedOn (float value) noexcept;

} // namespace quillotone::guess
