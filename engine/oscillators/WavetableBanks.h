#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace quillotone
{
// Fills a spectrum of WavetableBank::spectrumSize doubles (all zero on entry) for the frame
// position p in [0, 1]: entry h (1 .. 1023) is the amplitude of harmonic h, entry 1024 + h its
// phase in radians.
using SpectrumGenerator = void (*) (double position, double* spectrum);

// The two neighbouring frames of one mip level that a wavetable position blends.
struct FramePair
{
    const float* frameA = nullptr; // frame trunc (31 x position), tableSize + 1 values
    const float* frameB = nullptr; // the next frame (the same one at the end of the bank)
    float fraction = 0.0f;         // weight of frameB
    int tableSize = 0;             // N of the level; frameX[tableSize] repeats frameX[0]
};

// One bank of 32 single-cycle frames, each stored at 11 band-limited mip levels. Level i keeps the
// harmonics 1 .. highestHarmonic (i) in a table of tableSize (i) samples plus one guard sample that
// repeats the first, so that linear interpolation at the end of the cycle needs no wrap.
class WavetableBank
{
public:
    static constexpr int frameCount = 32;
    static constexpr int levelCount = 11;
    static constexpr int maxHarmonic = 1023;
    static constexpr int spectrumSize = 2048;
    static constexpr int displayLevel = 4;
    // Zeros after the last frame of each level, so that a read of four floats from any sample of a
    // frame (the vector kernels read two and load four) stays inside the level's storage.
    static constexpr int readPadding = 4;

    explicit WavetableBank (std::string bankName);

    const std::string& name() const noexcept { return bankName; }

    static constexpr int maxTableSize = 2048;

    // N_i = clamp (8 h_i, 256, 2048) with h_i = max (1, 1024 >> i); level clamped to 0 .. 10.
    // Inline, so that an oscillator's search for its level folds to constants.
    static constexpr int tableSize (int level) noexcept
    {
        const int h = std::max (1, 1024 >> std::clamp (level, 0, levelCount - 1));
        return std::clamp (8 * h, 256, maxTableSize);
    }
    // H_i = min (N_i / 2 - 1, h_i): the highest harmonic that level keeps.
    static constexpr int highestHarmonic (int level) noexcept
    {
        const int h = std::max (1, 1024 >> std::clamp (level, 0, levelCount - 1));
        return std::min (tableSize (level) / 2 - 1, h);
    }

    // Frame f (clamped to 0 .. 31) of a level (clamped to 0 .. 10): tableSize (level) + 1 values.
    const float* frame (int level, int frameIndex) const noexcept;

    // The frames that a position (clamped to 0 .. 1) blends at a level (clamped to 0 .. 10).
    FramePair framePair (int level, float position) const noexcept;

    // One sample of the blended frames at level 4 for the wavetable display; phase in 0 .. 1.
    float displaySample (float position, double phase) const;

    // Synthesises all 32 frames from a generator, at the positions f / 31.
    void fillFrames (SpectrumGenerator generator);

    // Synthesises frame f at every level from one spectrum; the frame is scaled so that its
    // loudest level peaks at 0.9 (silence when the spectrum is empty).
    void addFrame (int frameIndex, const double* spectrum);

private:
    std::string bankName;
    std::array<std::vector<float>, levelCount> levels;
};

// The process-wide, read-only list of the eight built-in banks, in the order of the oscX_table
// choices. Built on the first call of instance() (thread-safe); callers on the audio thread must
// only ever find it built (the engine asks for it in prepare).
class WavetableBanks
{
public:
    static const WavetableBanks& instance();

    int count() const noexcept { return static_cast<int> (banks.size()); }

    // The bank at clamp (index, 0, count - 1).
    const WavetableBank& bank (int index) const noexcept;

    WavetableBanks (const WavetableBanks&) = delete;
    WavetableBanks& operator= (const WavetableBanks&) = delete;

private:
    WavetableBanks();
    void build();

    std::vector<WavetableBank> banks;
};

struct WavetableBankEntry
{
    const char* name;
    SpectrumGenerator generator;
};

// Names and recipes of the eight banks, "Basic Shapes" to "Organ Drawbars".
const std::array<WavetableBankEntry, 8>& wavetableBankTable() noexcept;

// T[k] = sum over h = 1 .. highestHarmonic with a_h != 0 of a_h sin (2 pi h k / N + phi_h),
// k = 0 .. N - 1, through one complex inverse FFT of size N (a power of two, at most 2048).
// Writes N values into table.
void spectrumToTable (const double* spectrum, int highestHarmonicKept, int tableSize, double* table);

// In-place radix-2 complex transform with the positive exponent and no scaling; size a power of two.
void inverseFft (double* real, double* imag, int size);
} // namespace quillotone
