/*
 * Synthesises the wavetable banks from harmonic spectra and hands out pointers into them. The
 * first call of WavetableBanks::instance builds every bank: fillFrames runs a recipe for each
 * frame, addFrame turns the spectrum into one table per mip level through spectrumToTable and
 * inverseFft, then scales and stores them. Readers go through framePair, which maps a position to
 * two neighbouring frames and a weight. The lookups clamp level and frame index, so they return a
 * frame inside the storage.
 */
#include "engine/oscillators/WavetableBanks.h"

#include "engine/oscillators/WavetableRecipes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quillotone
{
namespace
{
constexpr int maxTableSize = WavetableBank::maxTableSize;
// Where the phases start in a spectrum: the amplitude of harmonic h is at h, its phase at 1024 +
// h.
constexpr int phaseOffset = 1024;
constexpr float framePeak = 0.9f;

int clampLevel (int level) noexcept { return std::clamp (level, 0, WavetableBank::levelCount - 1); }

// Mirrors the lowest bits of value: with 3 bits, 3 (011) becomes 6 (110).
int bitReversed (int value, int bits) noexcept
{
    int result = 0;
    for (int b = 0; b < bits; ++b)
        result |= ((value >> b) & 1) << (bits - 1 - b);
    return result;
}

struct FrameBlend
{
    int frameA;
    int frameB;
    float fraction;
};

// Position 0.5 lands on 15.5 and gives frames 15 and 16 with fraction 0.5. Position 1 gives frame
// 31 twice with fraction 0, so the blend never reaches past the last frame.
FrameBlend frameBlendAt (float position) noexcept
{
    const float fr = static_cast<float> (WavetableBank::frameCount - 1) * std::clamp (position, 0.0f, 1.0f);
    const int f0 = std::min (static_cast<int> (fr), WavetableBank::frameCount - 1);
    const int f1 = std::min (f0 + 1, WavetableBank::frameCount - 1);
    return { f0, f1, fr - static_cast<float> (f0) };
}
} // namespace

//==============================================================================
void inverseFft (double* real, double* imag, int size)
{
    // The base-2 logarithm of size, 11 for 2048. It is exact only for a power of two.
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;

    for (int i = 0; i < size; ++i)
    {
        const int j = bitReversed (i, bits);
        // Each pair is met twice, as i and as j; swapping only when j is larger keeps the second
        // visit from undoing the first.
        if (j > i)
        {
            std::swap (real[i], real[j]);
            std::swap (imag[i], imag[j]);
        }
    }

    // Each pass joins transforms of half the length into ones of this length. The twiddle factor
    // depends on k alone, so k is the outer loop and each sine and cosine serves all blocks.
    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const double step = 2.0 * std::numbers::pi / length;
        for (int k = 0; k < half; ++k)
        {
            const double wr = std::cos (step * k);
            const double wi = std::sin (step * k); // positive exponent
            for (int start = 0; start < size; start += length)
            {
                const int a = start + k;
                const int b = a + half;
                const double tr = real[b] * wr - imag[b] * wi;
                const double ti = real[b] * wi + imag[b] * wr;
                // The b entries are written first because they need the old value at a.
                real[b] = real[a] - tr;
                imag[b] = imag[a] - ti;
                real[a] += tr;
                imag[a] += ti;
            }
        }
    }
}

void spectrumToTable (const double* spectrum, int highestHarmonicKept, int tableSize, double* table)
{
    // Fixed stack buffers: tableSize must not exceed maxTableSize.
    double real[maxTableSize];
    double imag[maxTableSize];
    std::fill (real, real + tableSize, 0.0);
    std::fill (imag, imag + tableSize, 0.0);

    // Stays below the bin at tableSize / 2, which is its own mirror image and could not hold a
    // conjugate pair.
    const int top = std::min (highestHarmonicKept, tableSize / 2 - 1);
    for (int h = 1; h <= top; ++h)
    {
        const double amplitude = spectrum[h];
        if (amplitude == 0.0)
            continue;
        const double phase = spectrum[phaseOffset + h];
        // Half of the sine goes to bin h and its complex conjugate to bin N - h, so the two add up
        // to a real a sin (x + phase). Amplitude 1 with phase 0 gives -0.5i and +0.5i, a plain
        // sine.
        real[h] = 0.5 * amplitude * std::sin (phase);
        imag[h] = -0.5 * amplitude * std::cos (phase);
        real[tableSize - h] = real[h];
        imag[tableSize - h] = -imag[h];
    }

    inverseFft (real, imag, tableSize);
    // The imaginary part holds only rounding error, since the spectrum is conjugate symmetric, and
    // is dropped.
    std::copy (real, real + tableSize, table);
}

//==============================================================================
WavetableBank::WavetableBank (std::string name) : bankName (std::move (name))
{
    // Allocated once and zeroed, so a frame that is never added reads as silence. Level 0 takes 32
    // x 2049 + 4 = 65572 floats.
    for (int level = 0; level < levelCount; ++level)
        levels[static_cast<size_t> (level)].assign (static_cast<size_t> (frameCount * (tableSize (level) + 1) + readPadding), 0.0f);
}

const float* WavetableBank::frame (int level, int frameIndex) const noexcept
{
    const int l = clampLevel (level);
    const int f = std::clamp (frameIndex, 0, frameCount - 1);
    // Frames lie N + 1 values apart because of the guard sample: frame 3 of level 0 starts at
    // 6147.
    return levels[static_cast<size_t> (l)].data() + f * (tableSize (l) + 1);
}

FramePair WavetableBank::framePair (int level, float position) const noexcept
{
    const auto blend = frameBlendAt (position);
    return { frame (level, blend.frameA), frame (level, blend.frameB), blend.fraction, tableSize (level) };
}

float WavetableBank::displaySample (float position, double phase) const
{
    const auto pair = framePair (displayLevel, position);
    const double x = phase * pair.tableSize;
    // At phase 1 the index stays at 511 and u becomes 1, so the result is the guard sample, the
    // same value as at phase 0.
    const int i = std::clamp (static_cast<int> (x), 0, pair.tableSize - 1);
    const auto u = static_cast<float> (x - i);
    const float s0 = pair.frameA[i] + (pair.frameA[i + 1] - pair.frameA[i]) * u;
    const float s1 = pair.frameB[i] + (pair.frameB[i + 1] - pair.frameB[i]) * u;
    return s0 + (s1 - s0) * pair.fraction;
}

void WavetableBank::fillFrames (SpectrumGenerator generator)
{
    std::vector<double> spectrum (spectrumSize);
    for (int f = 0; f < frameCount; ++f)
    {
        // Generators rely on a zeroed spectrum and may set only the harmonics they use; without
        // this, those of the previous frame would leak in.
        std::fill (spectrum.begin(), spectrum.end(), 0.0);
        generator (static_cast<double> (f) / (frameCount - 1), spectrum.data());
        addFrame (f, spectrum.data());
    }
}

void WavetableBank::addFrame (int frameIndex, const double* spectrum)
{
    if (frameIndex < 0 || frameIndex >= frameCount)
        return;

    // All levels are synthesised before any is stored, because the scale needs the peak over all
    // of them. One shared scale keeps a harmonic equally loud when the oscillator changes level.
    std::vector<double> tables;
    tables.reserve (static_cast<size_t> (levelCount * maxTableSize));
    double peak = 0.0;
    for (int level = 0; level < levelCount; ++level)
    {
        const int n = tableSize (level);
        const size_t start = tables.size();
        tables.resize (start + static_cast<size_t> (n));
        spectrumToTable (spectrum, highestHarmonic (level), n, tables.data() + start);
        for (int k = 0; k < n; ++k)
            peak = std::max (peak, std::abs (tables[start + static_cast<size_t> (k)]));
    }

    // A peak of 1.8 gives a scale of 0.5. Below 1e-9 the frame is stored as zeros, which avoids
    // dividing by nothing.
    const double scale = peak > 1e-9 ? framePeak / peak : 0.0;
    const double* source = tables.data();
    for (int level = 0; level < levelCount; ++level)
    {
        const int n = tableSize (level);
        float* target = levels[static_cast<size_t> (level)].data() + frameIndex * (n + 1);
        for (int k = 0; k < n; ++k)
            target[k] = static_cast<float> (scale * source[k]);
        // The guard sample: interpolation from the last sample reads it in place of wrapping to
        // the first.
        target[n] = target[0];
        // The scratch tables are packed without guard samples, so the step here is n and not n +
        // 1.
        source += n;
    }
}

//==============================================================================
const std::array<WavetableBankEntry, 8>& wavetableBankTable() noexcept
{
    // The position in this table is the index that bank takes, so reordering entries changes which
    // bank an index selects.
    static const std::array<WavetableBankEntry, 8> table { {
        { "Basic Shapes", recipes::generateBasicShapes },
        { "Analog Saws", recipes::generateAnalogSaws },
        { "Vocal Formants", recipes::generateVocalFormants },
        { "Digital Grit", recipes::generateDigitalGrit },
        { "Bells", recipes::generateBells },
        { "Spectral Pads", recipes::generateSpectralPads },
        { "Perc Noises", recipes::generatePercNoises },
        { "Organ Drawbars", recipes::generateOrganDrawbars },
    } };
    return table;
}

WavetableBanks::WavetableBanks() { build(); }

void WavetableBanks::build()
{
    const auto& table = wavetableBankTable();
    banks.reserve (table.size());
    for (const auto& entry : table)
    {
        banks.emplace_back (entry.name);
        banks.back().fillFrames (entry.generator);
    }
}

const WavetableBanks& WavetableBanks::instance()
{
    // Initialised once even when several threads call together; the others wait until the build is
    // done.
    static const WavetableBanks banks;
    return banks;
}

const WavetableBank& WavetableBanks::bank (int index) const noexcept
{
    return banks[static_cast<size_t> (std::clamp (index, 0, count() - 1))];
}
} // namespace quillotone
