#include "guess/SplitFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillotone::guess
{
namespace
{
struct Complex
{
    float re = 1.0f, im = 0.0f;
};

Complex times (Complex w, float re, float im) noexcept
{
    return { w.re * re - w.im * im, w.re * im + w.im * re };
}

// The four outputs of one radix-4 butterfly:
// (a + c) + (b + d), w1 ((a - c) - i (b - d)), w2 ((a + c) - (b + d)), w3 ((a - c) + i (b - d)).
struct Butterfly
{
    Complex y0, y1, y2, y3;
};

Butterfly butterfly (Complex a, Complex b, Complex c, Complex d, Complex w1, Complex w2, Complex w3) noexcept
{
    const float apcR = a.re + c.re, apcI = a.im + c.im;
    const float amcR = a.re - c.re, amcI = a.im - c.im;
    const float bpdR = b.re + d.re, bpdI = b.im + d.im;
    const float bmdR = b.re - d.re, bmdI = b.im - d.im;
    return { { apcR + bpdR, apcI + bpdI },
             times (w1, amcR + bmdI, amcI - bmdR),
             times (w2, apcR - bpdR, apcI - bpdI),
             times (w3, amcR - bmdI, amcI + bmdR) };
}

// The four inputs of the butterflies: a quarter of a sequence each.
struct Quad
{
    const float* __restrict ar;
    const float* __restrict ai;
    const float* __restrict br;
    const float* __restrict bi;
    const float* __restrict cr;
    const float* __restrict ci;
    const float* __restrict dr;
    const float* __restrict di;

    Complex a (int i) const noexcept { return { ar[i], ai[i] }; }
    Complex b (int i) const noexcept { return { br[i], bi[i] }; }
    Complex c (int i) const noexcept { return { cr[i], ci[i] }; }
    Complex d (int i) const noexcept { return { dr[i], di[i] }; }
};

// One butterfly position of stride interleaved sequences, with the same twiddles for each,
// written to four rows. (The pointers are parameters and members: the compiler vectorises no
// loop over restrict-qualified locals, nor one that stores through a structure's members.)
inline void butterflies (const Quad& x, float* __restrict y0r, float* __restrict y0i, float* __restrict y1r,
                         float* __restrict y1i, float* __restrict y2r, float* __restrict y2i, float* __restrict y3r,
                         float* __restrict y3i, int stride, Complex w1, Complex w2, Complex w3) noexcept
{
    for (int q = 0; q < stride; ++q)
    {
        const auto y = butterfly (x.a (q), x.b (q), x.c (q), x.d (q), w1, w2, w3);
        y0r[q] = y.y0.re;
        y0i[q] = y.y0.im;
        y1r[q] = y.y1.re;
        y1i[q] = y.y1.im;
        y2r[q] = y.y2.re;
        y2i[q] = y.y2.im;
        y3r[q] = y.y3.re;
        y3i[q] = y.y3.im;
    }
}

// One twiddle per butterfly for each of the three rotated outputs.
struct TwiddleRows
{
    const float* __restrict w1r;
    const float* __restrict w1i;
    const float* __restrict w2r;
    const float* __restrict w2i;
    const float* __restrict w3r;
    const float* __restrict w3i;
};

// The butterflies of one sequence: butterfly p reads position p of each quarter and writes 4p .. 4p + 3.
inline void unstridedButterflies (const Quad& x, const TwiddleRows& w, float* __restrict yr, float* __restrict yi, int quarter) noexcept
{
    for (int p = 0; p < quarter; ++p)
    {
        const auto y = butterfly (x.a (p), x.b (p), x.c (p), x.d (p), { w.w1r[p], w.w1i[p] }, { w.w2r[p], w.w2i[p] },
                                  { w.w3r[p], w.w3i[p] });
        yr[4 * p] = y.y0.re;
        yi[4 * p] = y.y0.im;
        yr[4 * p + 1] = y.y1.re;
        yi[4 * p + 1] = y.y1.im;
        yr[4 * p + 2] = y.y2.re;
        yi[4 * p + 2] = y.y2.im;
        yr[4 * p + 3] = y.y3.re;
        yi[4 * p + 3] = y.y3.im;
    }
}

inline void sumsAndDifferences (const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
                                const float* __restrict bi, float* __restrict sumR, float* __restrict sumI,
                                float* __restrict differenceR, float* __restrict differenceI, int n) noexcept
{
    for (int q = 0; q < n; ++q)
    {
        sumR[q] = ar[q] + br[q];
        sumI[q] = ai[q] + bi[q];
        differenceR[q] = ar[q] - br[q];
        differenceI[q] = ai[q] - bi[q];
    }
}
} // namespace

SplitFft::SplitFft (int order)
    : length (1 << std::clamp (order, 0, 24))
{
    int n = length;
    int stride = 1;
    std::size_t twiddles = 0;
    for (; n >= 4; n /= 4, stride *= 4)
    {
        stages.push_back ({ n / 4, stride, twiddles });
        twiddles += static_cast<std::size_t> (n / 4);
    }
    endsWithRadix2 = n == 2;

    for (auto* table : { &w1re, &w1im, &w2re, &w2im, &w3re, &w3im })
        table->resize (twiddles);
    for (const auto& stage : stages)
    {
        const double step = -2.0 * std::numbers::pi / (4.0 * stage.quarter);
        for (int p = 0; p < stage.quarter; ++p)
        {
            const auto at = stage.twiddle + static_cast<std::size_t> (p);
            w1re[at] = static_cast<float> (std::cos (step * p));
            w1im[at] = static_cast<float> (std::sin (step * p));
            w2re[at] = static_cast<float> (std::cos (step * 2 * p));
            w2im[at] = static_cast<float> (std::sin (step * 2 * p));
            w3re[at] = static_cast<float> (std::cos (step * 3 * p));
            w3im[at] = static_cast<float> (std::sin (step * 3 * p));
        }
    }
    workRe.assign (static_cast<std::size_t> (length), 0.0f);
    workIm.assign (static_cast<std::size_t> (length), 0.0f);
}

void SplitFft::perform (float* re, float* im) noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = workRe.data();
    float* yi = workIm.data();
    for (const auto& stage : stages)
    {
        if (stage.stride == 1)
            radix4Unstrided (stage, xr, xi, yr, yi);
        else
            radix4 (stage, xr, xi, yr, yi);
        std::swap (xr, yr);
        std::swap (xi, yi);
    }
    if (endsWithRadix2)
    {
        radix2 (xr, xi, yr, yi);
        std::swap (xr, yr);
        std::swap (xi, yi);
    }
    if (xr != re)
    {
        std::copy (xr, xr + length, re);
        std::copy (xi, xi + length, im);
    }
}

// Sequence length 4 * quarter, stride sequences interleaved: butterfly p takes positions
// p, p + quarter, p + 2 quarter and p + 3 quarter of each sequence and writes 4p .. 4p + 3.
void SplitFft::radix4 (const Stage& stage, const float* xr, const float* xi, float* yr, float* yi) const noexcept
{
    const int s = stage.stride;
    const int quarter = stage.quarter;
    for (int p = 0; p < quarter; ++p)
    {
        const auto at = stage.twiddle + static_cast<std::size_t> (p);
        const Complex w1 { w1re[at], w1im[at] }, w2 { w2re[at], w2im[at] }, w3 { w3re[at], w3im[at] };
        const int a = s * p, b = s * (p + quarter), c = s * (p + 2 * quarter), d = s * (p + 3 * quarter);
        const Quad x { xr + a, xi + a, xr + b, xi + b, xr + c, xi + c, xr + d, xi + d };
        const int y = s * 4 * p;
        butterflies (x, yr + y, yi + y, yr + y + s, yi + y + s, yr + y + 2 * s, yi + y + 2 * s, yr + y + 3 * s,
                     yi + y + 3 * s, s, w1, w2, w3);
    }
}

// The first stage (one sequence): the loop runs along the butterflies, whose inputs are
// contiguous, with a twiddle of its own for each.
void SplitFft::radix4Unstrided (const Stage& stage, const float* xr, const float* xi, float* yr, float* yi) const noexcept
{
    const int quarter = stage.quarter;
    const Quad x { xr, xi, xr + quarter, xi + quarter, xr + 2 * quarter, xi + 2 * quarter, xr + 3 * quarter, xi + 3 * quarter };
    const auto t = stage.twiddle;
    const TwiddleRows w { w1re.data() + t, w1im.data() + t, w2re.data() + t, w2im.data() + t, w3re.data() + t, w3im.data() + t };
    unstridedButterflies (x, w, yr, yi, quarter);
}

// The last stage of an odd order: sequences of two, length / 2 of them, no twiddles.
void SplitFft::radix2 (const float* xr, const float* xi, float* yr, float* yi) const noexcept
{
    const int s = length / 2;
    sumsAndDifferences (xr, xi, xr + s, xi + s, yr, yi, yr + s, yi + s, s);
}

} // namespace quillotone::guess
