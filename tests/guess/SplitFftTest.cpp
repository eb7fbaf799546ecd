#include "guess/SplitFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace quillotone::guess;

namespace
{
std::vector<std::complex<double>> directDft (const std::vector<float>& re, const std::vector<float>& im)
{
    const std::size_t n = re.size();
    std::vector<std::complex<double>> out (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<double> sum;
        for (std::size_t j = 0; j < n; ++j)
        {
            // The angle's index reduced exactly, so the reference keeps full double precision.
            const double angle = -2.0 * std::numbers::pi * static_cast<double> ((j * k) % n) / static_cast<double> (n);
            sum += std::complex<double> (re[j], im[j]) * std::polar (1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}
} // namespace

// Float rounding grows with the number of stages: over random data the largest error of any
// bin, against the root of the input's energy, measured 3e-8 to 4e-8 times the order (4.3e-7
// at order 11). 1.5e-7 times the order leaves room for other compilers; a wrong twiddle or
// ordering gives errors of the order of the signal itself.
TEST (SplitFftTest, MatchesADirectTransformForEveryOrder)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (const int order : { 0, 1, 2, 3, 4, 5, 8, 10, 11 })
    {
        SCOPED_TRACE (order);
        SplitFft fft (order);
        const auto n = static_cast<std::size_t> (1) << order;
        ASSERT_EQ (fft.size(), static_cast<int> (n));

        std::vector<float> re (n), im (n);
        double energy = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            re[i] = unit (random);
            im[i] = unit (random);
            energy += static_cast<double> (re[i]) * re[i] + static_cast<double> (im[i]) * im[i];
        }
        const auto expected = directDft (re, im);
        fft.perform (re.data(), im.data());

        double largestError = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            largestError = std::max (largestError, std::abs (std::complex<double> (re[k], im[k]) - expected[k]));
        EXPECT_LE (largestError / std::sqrt (energy), 1.5e-7 * std::max (order, 1));
    }
}

// A tone of bin 37 in the real parts and one of bin 100 in the imaginary parts come apart
// as the two sides' spectra: each peak where its tone is, nothing of either elsewhere.
TEST (SplitFftTest, TwoRealSequencesSeparateFromOneTransform)
{
    constexpr int order = 10;
    constexpr int n = 1 << order;
    SplitFft fft (order);
    std::vector<float> re (n), im (n);
    for (int i = 0; i < n; ++i)
    {
        re[static_cast<std::size_t> (i)] = static_cast<float> (std::cos (2.0 * std::numbers::pi * 37.0 * i / n));
        im[static_cast<std::size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 100.0 * i / n));
    }
    fft.perform (re.data(), im.data());

    for (int k = 1; k <= n / 2; ++k)
    {
        const std::complex<float> z (re[static_cast<std::size_t> (k)], im[static_cast<std::size_t> (k)]);
        const auto m = static_cast<std::size_t> ((n - k) % n);
        const auto mirror = std::conj (std::complex<float> (re[m], im[m]));
        const float first = std::abs ((z + mirror) * 0.5f);
        const float second = std::abs ((z - mirror) * 0.5f);
        EXPECT_NEAR (first, k == 37 ? n / 2.0f : 0.0f, 1e-3f) << k;
        EXPECT_NEAR (second, k == 100 ? n / 4.0f : 0.0f, 1e-3f) << k;
    }
}
