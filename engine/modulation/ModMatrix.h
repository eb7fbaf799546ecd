#pragma once

#include "params/ParamIndices.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quillotone
{
namespace params
{
struct ParamRegistry;
}

// The mtxN_src choices.
enum class ModSource : int
{
    None = 0,
    AmpEnvelope = 1,   // amplitude envelope level, as the previous sample left it
    ModEnvelope = 2,   // modulation envelope level at the start of the interval
    PitchEnvelope = 3, // pitch envelope level at the start of the interval
    Lfo1 = 4,
    Lfo2 = 5,
    Velocity = 6,      // 0..1
    Note = 7,          // clamp ((note - 60) / 48, -1, 1)
    ModWheel = 8,      // 0..1
    Aftertouch = 9,    // the larger of polyphonic and channel pressure
    Random = 10,       // -1..1, fixed per note
    Macro1 = 11,
    Macro2 = 12,
    Macro3 = 13,
    Macro4 = 14
};

inline constexpr int modSourceCount = 15;

// One value per ModSource, filled by the voice once per control interval (entry 0 is unused).
using ModSourceValues = std::array<float, modSourceCount>;

// Entries of the destination table that are not registry indices.
inline constexpr int modTargetNone = -1;        // the empty id, or an id the registry lacks
inline constexpr int modTargetAllPitch = -2;    // "allPitch": every oscillator and the sub
inline constexpr int modTargetMasterLevel = -3; // "master_level": the voice gain

// Semitones of pitch offset per unit of slot output on "allPitch".
inline constexpr float allPitchSemitones = 24.0f;

// One entry per matrix destination choice (params::modDestinationIds order): the registry index of
// the destination, or one of the special values above.
std::vector<int> buildModDestinationTable (const params::ParamRegistry& registry);

// The process-wide table for the built-in registry, built on first use (thread-safe), read-only.
const std::vector<int>& modDestinationTable();

// Which LFOs the matrix reads: a slot counts when its amount is not 0 and its destination is not
// "None". An LFO that no slot uses is not advanced.
struct LfoUse
{
    bool lfo1 = false;
    bool lfo2 = false;
};
LfoUse matrixLfoUse (const float* plain, const std::array<params::MatrixSlotIndices, params::kNumMatrixSlots>& slots) noexcept;

// The eight-slot modulation matrix of one voice: per-parameter offsets in normalised units, a pitch
// offset in semitones and a level offset, rebuilt once per control interval. Sized at construction;
// evaluating allocates nothing.
class ModMatrix
{
public:
    static constexpr int nonZeroCapacity = 16;

    explicit ModMatrix (int parameterCount = params::kNumEngineFields);

    // Clears the previous offsets and adds every active slot's amount x source into its destination.
    // A slot is active for a source 1..14, a destination above 0 and inside the table, and an amount
    // other than 0. Sums are not limited here.
    void evaluate (const float* plain, const std::array<params::MatrixSlotIndices, params::kNumMatrixSlots>& slots,
                   const ModSourceValues& sources, const std::vector<int>& destinations) noexcept;

    // All offsets back to 0.
    void clear() noexcept;

    float offset (int paramIndex) const noexcept
    {
        return paramIndex >= 0 && paramIndex < static_cast<int> (offsets.size()) ? offsets[static_cast<std::size_t> (paramIndex)] : 0.0f;
    }
    float pitchOffset() const noexcept { return pitch; }
    float levelOffset() const noexcept { return level; }

    // The parameters that received a contribution in the last evaluation.
    std::span<const int> touchedParameters() const noexcept { return { touched.data(), static_cast<std::size_t> (touchedCount) }; }

private:
    void addToParameter (int paramIndex, float amount) noexcept;

    std::vector<float> offsets;
    std::array<int, nonZeroCapacity> touched {};
    int touchedCount = 0;
    float pitch = 0.0f;
    float level = 0.0f;
};
} // namespace quillotone
