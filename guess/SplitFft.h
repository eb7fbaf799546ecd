#pragma once

#include <cstddef>
#include <vector>

namespace quillotone::guess
{

// Forward complex FFT of 2^order points on split data (real parts and imaginary parts in two
// arrays): radix-4 Stockham stages, and one radix-2 stage when the order is odd, so the result
// comes out in natural order without a bit-reversal pass. Twiddles and work buffers are built
// once by the constructor; a transform allocates nothing.
//
// Each stage runs its inner loop over contiguous samples, so the compiler vectorises it, and
// the sums are taken in the same order everywhere, so a transform gives the same bits on every
// x86-64 machine. X[k] = sum over j of x[j] * exp (-2 pi i j k / N), unscaled.
//
// Two real sequences share one transform: put one in the real parts and one in the imaginary
// parts; their spectra are A[k] = (X[k] + conj X[N - k]) / 2 and B[k] = (X[k] - conj X[N - k]) / 2i.
class SplitFft
{
public:
    explicit SplitFft (int order);

    int size() const noexcept { return length; }

    // Transforms the size() values of re and im in place. Not reentrant: one thread at a time.
    void perform (float* re, float* im) noexcept;

private:
    struct Stage
    {
        int quarter = 0;        // butterflies along the sequence: a quarter of its length
        int stride = 0;         // interleaved sequences
        std::size_t twiddle = 0; // first of this stage's twiddles
    };

    int length = 0;
    bool endsWithRadix2 = false;
    std::vector<Stage> stages;
    std::vector<float> w1re, w1im, w2re, w2im, w3re, w3im;
    std::vector<float> workRe, workIm;

    void radix4 (const Stage& stage, const float* xr, const float* xi, float* yr, float* yi) const noexcept;
    void radix4Unstrided (const Stage& stage, const float* xr, const float* xi, float* yr, float* yi) const noexcept;
    void radix2 (const float* xr, const float* xi, float* yr, float* yi) const noexcept;
};

} // namespace quillotone::guess
