#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace quillotone::params
{
struct ParamRegistry;

// Registry indices the synth engine reads its values by, resolved once by id.
// The fields are laid out in the engine's fixed order (182 indices in all).
struct OscIndices
{
    std::int32_t on = 0, table = 0, pos = 0, warpMode = 0, warp = 0, oct = 0, semi = 0, fine = 0, uniVoices = 0,
                 uniDetune = 0, uniBlend = 0, uniWidth = 0, phase = 0, phaseRand = 0, pan = 0, level = 0, route = 0;
};

struct SubIndices
{
    std::int32_t on = 0, shape = 0, oct = 0, level = 0, pan = 0, route = 0;
};

struct NoiseIndices
{
    std::int32_t on = 0, color = 0, decay = 0, level = 0, pan = 0, route = 0;
};

struct FilterIndices
{
    std::int32_t on = 0, type = 0, morph = 0, cutoff = 0, res = 0, drive = 0, key = 0, env = 0, mix = 0;
};

struct EnvIndices
{
    std::int32_t attack = 0, hold = 0, decay = 0, sustain = 0, release = 0, attackCurve = 0, decayCurve = 0,
                 releaseCurve = 0;
};

struct LfoIndices
{
    std::int32_t shape = 0, mode = 0, sync = 0, rateHz = 0, rateSync = 0, rise = 0, phase = 0;
};

struct DistortionIndices
{
    std::int32_t on = 0, type = 0, drive = 0, tone = 0, mix = 0;
};

struct ChorusIndices
{
    std::int32_t on = 0, rate = 0, depth = 0, feedback = 0, mix = 0;
};

struct DelayIndices
{
    std::int32_t on = 0, sync = 0, timeMs = 0, timeSync = 0, feedback = 0, pingPong = 0, tone = 0, mix = 0;
};

struct ReverbIndices
{
    std::int32_t on = 0, size = 0, decay = 0, predelay = 0, damping = 0, width = 0, mix = 0;
};

struct MatrixSlotIndices
{
    std::int32_t src = 0, dst = 0, amt = 0;
};

inline constexpr int kNumOscillators = 3;
inline constexpr int kNumFilters = 2;
inline constexpr int kNumEnvelopes = 3;
inline constexpr int kNumLfos = 2;
inline constexpr int kNumMatrixSlots = 8;
inline constexpr int kNumMacros = 4;
inline constexpr int kNumEngineFields = 182;

struct ParamIndices
{
    std::array<OscIndices, kNumOscillators> osc {};      // A, B, C
    SubIndices sub {};
    NoiseIndices noise {};
    std::array<FilterIndices, kNumFilters> filter {};   // 1, 2
    std::int32_t filterRouting = 0;                      // "flt_routing"
    std::array<EnvIndices, kNumEnvelopes> env {};        // amp, mod, pitch
    std::int32_t ampVelocity = 0;                        // "env1_velocity"
    std::int32_t pitchAmount = 0;                        // "env3_amount"
    std::array<LfoIndices, kNumLfos> lfo {};
    DistortionIndices dist {};
    ChorusIndices chorus {};
    DelayIndices delay {};
    ReverbIndices reverb {};
    std::array<MatrixSlotIndices, kNumMatrixSlots> matrix {};
    std::int32_t masterLevel = 0, voicePoly = 0, voiceMode = 0, voiceGlide = 0, voiceBendUp = 0, voiceBendDown = 0,
                 quality = 0;
    std::array<std::int32_t, kNumMacros> macro {};

    // All fields in engine order.
    std::array<std::int32_t, kNumEngineFields> asArray() const noexcept
    {
        return std::bit_cast<std::array<std::int32_t, kNumEngineFields>> (*this);
    }
};

static_assert (sizeof (ParamIndices) == kNumEngineFields * sizeof (std::int32_t));

// Registry index of the id; throws std::logic_error "unknown parameter <id>" when absent.
std::int32_t requireParamIndex (std::string_view id);
std::int32_t requireParamIndex (const ParamRegistry& registry, std::string_view id);

// Resolves every engine field by id against the given registry (throws like requireParamIndex).
ParamIndices buildParamIndices (const ParamRegistry& registry);

// The process-wide index table, built on first use (thread-safe).
const ParamIndices& paramIndices();
} // namespace quillotone::params
