/*
 * Checks a preference model from the bottom up: the likelihood of a latent difference falling in
 * an interval, the Cholesky factorisation, then the Gaussian process fitted to such observations.
 * Scenes of random points are turned into squared differences per dimension, which go to
 * setTraining together with the observations; fit then finds the latent values that predict and
 * covariance build on. setTraining and setWarmStart both leave the model unfitted, so a fit or a
 * length-scale search has to follow them. Expected values come from closed forms, finite
 * differences or a second, independent calculation.
 */
#include "guess/GaussianProcessModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

using namespace quillotone::guess;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr int dims = 19;

double normalDensity (double z)
{
    return std::exp (-0.5 * z * z) / std::sqrt (2.0 * std::numbers::pi);
}

// Sounds as points in the unit cube, compared by squared difference per dimension.
struct Scene
{
    std::vector<std::array<double, dims>> points;

    // The result is an n by n by dims block: the values for the pair (i, j) start at (i * n + j) *
    // dims. With n = 6, the pair (3, 0) starts at 18 * 19 = 342. Both orders of a pair are stored,
    // and the diagonal holds zeros.
    std::vector<double> trainingDistances() const
    {
        const auto n = points.size();
        std::vector<double> d (n * n * dims, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                fill (points[i], points[j], d.data() + (i * n + j) * dims);
        return d;
    }

    std::vector<double> distancesTo (const std::array<double, dims>& x) const
    {
        std::vector<double> d (points.size() * dims);
        for (std::size_t i = 0; i < points.size(); ++i)
            fill (x, points[i], d.data() + i * dims);
        return d;
    }

    // Stores squared differences without a root, so the kernel has to divide them by the squared
    // length scale: a difference of 0.3 is stored as 0.09, and 0.09 / (0.3 * 0.3) = 1.
    static void fill (const std::array<double, dims>& a, const std::array<double, dims>& b, double* out)
    {
        for (int k = 0; k < dims; ++k)
            out[k] = (a[static_cast<std::size_t> (k)] - b[static_cast<std::size_t> (k)]) * (a[static_cast<std::size_t> (k)] - b[static_cast<std::size_t> (k)]);
    }
};

// Points spread over a cube of side `extent`: at 0.25 a typical pair of sounds is a length
// scale or two apart, as sounds of one search are.
Scene randomScene (int n, unsigned seed, double extent = 1.0)
{
    // Coordinates are drawn point after point, so the same seed with a larger n begins with the
    // same points. The warm-start test relies on this when it grows a scene from six points to
    // seven.
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> unit (0.0, extent);
    Scene scene;
    scene.points.resize (static_cast<std::size_t> (n));
    for (auto& point : scene.points)
        for (auto& x : point)
            x = unit (random);
    return scene;
}

// Pairwise choices between consecutive points by a utility that depends on one dimension only.
std::vector<PreferenceObservation> choicesByDimension (const Scene& scene, int dimension)
{
    auto utility = [dimension] (const std::array<double, dims>& x) {
        // The utility peaks at 0.1 and falls off on both sides: 0 at 0.1, -2 at 0.6.
        const double offset = x[static_cast<std::size_t> (dimension)] - 0.1;
        return -8.0 * offset * offset;
    };
    std::vector<PreferenceObservation> observations;
    // Each point meets its predecessor and the point at half its index; point 7 meets 6 and 3. For
    // points 1 and 2 these are the same point, so that choice is entered twice.
    for (std::size_t i = 1; i < scene.points.size(); ++i)
        for (std::size_t j : { i - 1, i / 2 })
        {
            if (j == i)
                continue;
            // The winner goes first, so the interval from 0 to infinity says that first minus
            // second is positive. On a tie the earlier point j wins.
            const bool firstBetter = utility (scene.points[i]) > utility (scene.points[j]);
            observations.push_back ({ static_cast<int> (firstBetter ? i : j), static_cast<int> (firstBetter ? j : i), 0.0, inf, 0.3 });
        }
    return observations;
}

std::vector<PreferenceObservation> mixedObservations()
{
    // Fields are first, second, lower, upper and noise: latent first minus latent second, blurred
    // by the noise, should fall between the bounds. A second of -1 compares with a fixed 0. The
    // list names points 0 to 5, so a scene fitted with it needs at least six.
    return {
        { 1, 0, 0.0, inf, 0.3 },         // choice
        { 2, 1, -inf, 0.0, 0.35 },       // comparison lost
        { 3, 2, 0.15, 0.9, 0.35 },       // rating "Warmer"
        { 4, 3, -0.15, 0.15, 0.35 },     // rating "Same"
        { 0, -1, 0.0, inf, 0.6 },        // tweak against nothing
        { 5, 4, -inf, -0.9, 0.35 },      // rating "Way off"
    };
}

GaussianProcessModel fittedModel (const Scene& scene, std::vector<PreferenceObservation> observations)
{
    GaussianProcessModel model (dims);
    model.setTraining (static_cast<int> (scene.points.size()), scene.trainingDistances(), std::move (observations));
    EXPECT_TRUE (model.fit());
    return model;
}

// Rebuilds the prior covariance outside the model. The diagonal must carry the same 1e-6 that the
// model adds to its own, otherwise the gradient check in the mode test would not balance.
DenseMatrix kernelMatrix (const GaussianProcessModel& model, const Scene& scene)
{
    const auto n = static_cast<int> (scene.points.size());
    const auto d = scene.trainingDistances();
    DenseMatrix k (n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            k.at (i, j) = i == j ? 1.000001 : model.kernel (d.data() + static_cast<std::size_t> (i * n + j) * dims);
    return k;
}
} // namespace

//==============================================================================
TEST (IntervalProbit, MatchesReferenceValues)
{
    struct Case
    {
        double x, lower, upper, noise;
        double logLikelihood, derivative, curvature;
    };
    // The ratio of density to probability at z = 0, about 0.798. The first case follows from it:
    // the derivative is 0.798 / 0.3, about 2.66, and the curvature is 0.798 squared over 0.09,
    // about 7.07.
    const double lambdaAtZero = normalDensity (0.0) / 0.5;
    const Case cases[] = {
        // lower 0, upper infinite at x = 0
        { 0.0, 0.0, inf, 0.3, std::log (0.5), normalDensity (0.0) / (0.5 * 0.3), lambdaAtZero * lambdaAtZero / 0.09 },
        // symmetric interval around the difference
        { 0.0, -1.0, 1.0, 1.0, -0.38171514630212616, 0.0, 0.7088749052272069 },
        // upper bound only, difference beyond it
        { 1.0, -inf, 0.0, 0.5, -3.783184333682031, -4.74643106564568, 3.542883598343667 },
        // the "Same" interval with the difference above it
        { 0.4, -0.15, 0.15, 0.35, -1.7176709099558602, -3.073157841415887, 7.697161510794348 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x " << c.x << " in [" << c.lower << ", " << c.upper << "]");
        const auto terms = intervalProbit (c.x, c.lower, c.upper, c.noise);
        EXPECT_NEAR (terms.logLikelihood, c.logLikelihood, 1e-12);
        EXPECT_NEAR (terms.derivative, c.derivative, 1e-11);
        EXPECT_NEAR (terms.curvature, c.curvature, 1e-11);
    }
}

TEST (IntervalProbit, CarriesNoInformationWithoutFiniteBoundsOrNoise)
{
    // All three terms are zero, so such an observation has no pull on a fit. This covers having no
    // finite bound, a bound that is NaN, and noise that is zero or NaN. One NaN bound is enough,
    // even beside an infinite one.
    for (const auto& [lower, upper, noise] : { std::tuple { -inf, inf, 0.25 }, { notANumber, inf, 0.3 }, { notANumber, notANumber, 0.3 }, { 0.0, 1.0, 0.0 }, { 0.0, 1.0, notANumber } })
    {
        const auto terms = intervalProbit (0.7, lower, upper, noise);
        EXPECT_EQ (terms.logLikelihood, 0.0);
        EXPECT_EQ (terms.derivative, 0.0);
        EXPECT_EQ (terms.curvature, 0.0);
    }
}

TEST (IntervalProbit, FarTailsStayFinite)
{
    // At 1e300 the squared argument overflows to infinity and the interval's probability can be 0,
    // so a plain density over probability would give 0 / 0. The loop also asks for a curvature
    // that is not negative in the far tails.
    for (const double x : { -1e300, -1e6, -400.0, 400.0, 1e6, 1e300 })
        for (const auto& [lower, upper] : { std::pair { 0.0, inf }, { -inf, 0.0 }, { -0.15, 0.15 }, { 0.9, inf }, { 0.15, 0.9 } })
        {
            const auto terms = intervalProbit (x, lower, upper, 0.35);
            EXPECT_TRUE (std::isfinite (terms.logLikelihood)) << x << " " << lower << " " << upper;
            EXPECT_TRUE (std::isfinite (terms.derivative)) << x << " " << lower << " " << upper;
            EXPECT_TRUE (std::isfinite (terms.curvature)) << x << " " << lower << " " << upper;
            EXPECT_GE (terms.curvature, 0.0);
        }
}

TEST (IntervalProbit, IntervalFarBelowTheDifferenceUsesTheUpperBoundUnclamped)
{
    // g = (1 - 100) / 0.35 lies far below -35: the interval's probability underflows.
    const auto interval = intervalProbit (100.0, 0.15, 0.9, 0.35);
    const auto upperOnly = intervalProbit (100.0, -inf, 0.9, 0.35);
    EXPECT_EQ (interval.logLikelihood, upperOnly.logLikelihood);
    EXPECT_EQ (interval.derivative, upperOnly.derivative);
    EXPECT_EQ (interval.curvature, upperOnly.curvature);
    // The expected value is about -617, the log of the normal tail at -35, although (0.9 - 100) /
    // 0.35 is about -283. The log likelihood thus levels off in the far tail, while the derivative
    // still points down towards the interval.
    EXPECT_NEAR (interval.logLikelihood, std::log (1.1249107064725534e-268), 1e-9);
    EXPECT_LT (interval.derivative, 0.0);

    const auto aboveInterval = intervalProbit (-100.0, 0.15, 0.9, 0.35);
    const auto lowerOnly = intervalProbit (-100.0, 0.15, inf, 0.35);
    EXPECT_EQ (aboveInterval.logLikelihood, lowerOnly.logLikelihood);
    EXPECT_GT (aboveInterval.derivative, 0.0);
}

TEST (IntervalProbit, DerivativesMatchFiniteDifferences)
{
    // The curvature is the negated second derivative, hence the minus sign in bend. Dividing by h
    // * h = 1e-10 magnifies rounding errors of about 1e-16 to about 1e-6 and more, which is why
    // the curvature gets a far looser tolerance than the slope.
    const double h = 1e-5;
    for (const auto& [lower, upper, noise] : { std::tuple { 0.0, inf, 0.3 }, { -inf, 0.0, 0.35 }, { -0.15, 0.15, 0.35 }, { 0.15, 0.9, 0.35 }, { -inf, -0.9, 0.35 }, { 0.0, inf, 0.6 } })
        for (const double x : { -2.0, -0.5, -0.1, 0.0, 0.3, 0.8, 1.7 })
        {
            auto logLikelihood = [&] (double at) { return intervalProbit (at, lower, upper, noise).logLikelihood; };
            const auto terms = intervalProbit (x, lower, upper, noise);
            const double slope = (logLikelihood (x + h) - logLikelihood (x - h)) / (2.0 * h);
            const double bend = -(logLikelihood (x + h) - 2.0 * logLikelihood (x) + logLikelihood (x - h)) / (h * h);
            EXPECT_NEAR (terms.derivative, slope, 1e-6 * std::max (1.0, std::abs (slope))) << x << " in [" << lower << ", " << upper << "]";
            EXPECT_NEAR (terms.curvature, bend, 2e-3 * std::max (1.0, std::abs (bend))) << x << " in [" << lower << ", " << upper << "]";
        }
}

//==============================================================================
TEST (CholeskyFactor, FactorsSolvesAndInverts)
{
    DenseMatrix a (3, 3);
    const double values[] = { 4, 2, 0.6, 2, 5, 1.5, 0.6, 1.5, 3 };
    std::copy (std::begin (values), std::end (values), a.values.begin());

    CholeskyFactor factor;
    ASSERT_TRUE (factor.factorise (a));
    EXPECT_EQ (factor.jitter, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double product = 0.0;
            for (int k = 0; k <= std::min (i, j); ++k)
                product += factor.lower.at (i, k) * factor.lower.at (j, k);
            EXPECT_NEAR (product, a.at (i, j), 1e-12);
        }

    const std::vector<double> y { 1.0, -2.0, 0.5 };
    const auto x = factor.solve (y);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (a.at (i, 0) * x[0] + a.at (i, 1) * x[1] + a.at (i, 2) * x[2], y[static_cast<std::size_t> (i)], 1e-12);

    const auto inverse = factor.inverse();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ (inverse.at (i, j), inverse.at (j, i));
            double product = 0.0;
            for (int k = 0; k < 3; ++k)
                product += a.at (i, k) * inverse.at (k, j);
            EXPECT_NEAR (product, i == j ? 1.0 : 0.0, 1e-12);
        }

    // Expansion along the first row: 4 * 12.75 - 2 * 5.1 + 0.6 * 0 = 40.8.
    const double determinant = 4 * (5 * 3 - 1.5 * 1.5) - 2 * (2 * 3 - 1.5 * 0.6) + 0.6 * (2 * 1.5 - 5 * 0.6);
    EXPECT_NEAR (factor.logDeterminant(), std::log (determinant), 1e-12);
}

TEST (CholeskyFactor, InvertsMatricesOfEverySize)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    // Sizes around the four-row blocks the factorisation and the inverse work in, and a large one.
    for (const int n : { 1, 2, 3, 4, 5, 6, 7, 8, 13, 30, 67 })
    {
        // A = R R^T + I is symmetric positive definite.
        DenseMatrix r (n, n);
        for (auto& value : r.values)
            value = unit (random);
        DenseMatrix a (n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                double sum = i == j ? 1.0 : 0.0;
                for (int k = 0; k < n; ++k)
                    sum += r.at (i, k) * r.at (j, k);
                a.at (i, j) = sum;
            }
        CholeskyFactor factor;
        ASSERT_TRUE (factor.factorise (a));
        EXPECT_EQ (factor.jitter, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
            {
                double product = 0.0;
                for (int k = 0; k <= j; ++k)
                    product += factor.lower.at (i, k) * factor.lower.at (j, k);
                EXPECT_NEAR (product, a.at (i, j), 1e-10 * a.at (i, i)) << n << ": " << i << ", " << j;
            }
        const auto inverse = factor.inverse();
        std::vector<double> column (static_cast<std::size_t> (n));
        for (int j = 0; j < n; ++j)
        {
            // Column j of the inverse is the solution for the j-th unit vector, so this sets
            // solveInPlace and inverse against each other. The vector is refilled for each j
            // because the solve overwrites it.
            std::fill (column.begin(), column.end(), 0.0);
            column[static_cast<std::size_t> (j)] = 1.0;
            factor.solveInPlace (column.data());
            for (int i = 0; i < n; ++i)
            {
                EXPECT_NEAR (inverse.at (i, j), column[static_cast<std::size_t> (i)], 1e-10) << n << ": " << i << ", " << j;
                EXPECT_EQ (inverse.at (i, j), inverse.at (j, i));
            }
        }
        std::vector<double> z (static_cast<std::size_t> (n), 1.0), lz (static_cast<std::size_t> (n));
        // Multiplying by a vector of ones gives the row sums of L; the last row is the longest and
        // the only one compared.
        factor.multiplyLower (z.data(), lz.data());
        double rowSum = 0.0;
        for (int k = 0; k < n; ++k)
            rowSum += factor.lower.at (n - 1, k);
        EXPECT_NEAR (lz.back(), rowSum, 1e-12);
    }
}

TEST (CholeskyFactor, AddsTheSmallestJitterThatWorksOrFails)
{
    DenseMatrix singular (2, 2, 1.0); // rank one, diagonal mean 1
    CholeskyFactor factor;
    ASSERT_TRUE (factor.factorise (singular));
    EXPECT_GT (factor.jitter, 0.0);
    // The jitter grows in powers of ten relative to the diagonal mean, which is 1 here, so its
    // logarithm must be a whole number, and not below -10.
    const double exponent = std::log10 (factor.jitter);
    EXPECT_NEAR (exponent, std::round (exponent), 1e-9);
    EXPECT_GE (exponent, -10.5);

    DenseMatrix negative (2, 2, 0.0);
    negative.at (0, 0) = -1.0;
    negative.at (1, 1) = -1.0;
    EXPECT_FALSE (factor.factorise (negative));
    EXPECT_FALSE (factor.factorise (DenseMatrix (2, 3, 1.0)));

    DenseMatrix withNan (2, 2, 0.0);
    withNan.at (0, 0) = 1.0;
    withNan.at (1, 1) = 1.0;
    // Only the entry below the diagonal is NaN, so a factorisation that read the upper half alone
    // would miss it.
    withNan.at (1, 0) = notANumber;
    EXPECT_FALSE (factor.factorise (withNan));
}

//==============================================================================
TEST (GaussianProcessModel, KernelIsMatern52OfTheScaledDistance)
{
    GaussianProcessModel model (dims);
    std::vector<double> d (dims, 0.0);
    EXPECT_EQ (model.kernel (d.data()), 1.0);

    d[4] = 0.09; // one length scale (0.3) away: r = 1
    // With r = 1 the expected value is about 0.524. The default length scale of 0.3 applies, since
    // none has been set yet.
    EXPECT_NEAR (model.kernel (d.data()), (1.0 + std::sqrt (5.0) + 5.0 / 3.0) * std::exp (-std::sqrt (5.0)), 1e-15);

    std::vector<double> scales (dims, 0.3);
    scales[4] = 0.6;
    model.setLengthScales (scales);
    d[4] = 0.36; // r = 1 again with the longer scale
    EXPECT_NEAR (model.kernel (d.data()), (1.0 + std::sqrt (5.0) + 5.0 / 3.0) * std::exp (-std::sqrt (5.0)), 1e-15);
}

TEST (GaussianProcessModel, LengthScalesAreCompletedAndSanitised)
{
    GaussianProcessModel model (dims);
    // The negative and the NaN scale fall back to 0.3, as do the dimensions not given; the 40
    // values further down are cut to 19.
    const std::vector<double> partial { 0.1, -1.0, notANumber };
    model.setLengthScales (partial);
    ASSERT_EQ (model.lengthScales().size(), static_cast<std::size_t> (dims));
    EXPECT_EQ (model.lengthScales()[0], 0.1);
    EXPECT_EQ (model.lengthScales()[1], 0.3);
    EXPECT_EQ (model.lengthScales()[2], 0.3);
    EXPECT_EQ (model.lengthScales()[18], 0.3);

    model.setLengthScales (std::vector<double> (40, 0.2));
    EXPECT_EQ (model.lengthScales().size(), static_cast<std::size_t> (dims));
}

TEST (GaussianProcessModel, UnfittedModelPredictsThePrior)
{
    const auto scene = randomScene (4, 3);
    GaussianProcessModel model (dims);
    const auto d = scene.distancesTo (scene.points[0]);
    EXPECT_EQ (model.predict (d).mean, 0.0);
    EXPECT_EQ (model.predict (d).variance, 1.0);

    model.setTraining (4, scene.trainingDistances(), {});
    EXPECT_FALSE (model.fit()); // no observation
    const auto prediction = model.predict (d);
    EXPECT_EQ (prediction.mean, 0.0);
    EXPECT_EQ (prediction.variance, 1.0);

    std::vector<double> both (2 * 4 * dims, 0.0);
    std::vector<double> between (2 * 2 * dims, 0.0);
    // An unfitted model gives a covariance of zeros, unlike predict, which returns the prior
    // variance of 1. The inputs hold 2 * 4 and 2 * 2 runs of dims values: test points to training
    // points, then test points among themselves.
    const auto covariance = model.covariance (2, both, between);
    EXPECT_EQ (covariance.values, std::vector<double> (4, 0.0));
}

TEST (GaussianProcessModel, FitsASinglePointAgainstZeroWithTheLaplaceEvidence)
{
    GaussianProcessModel model (dims);
    // The observation says that the point beats a fixed 0, so its latent value must come out
    // positive, held back by the prior.
    model.setTraining (1, std::vector<double> (dims, 0.0), { { 0, -1, 0.0, inf, 0.3 } });
    ASSERT_TRUE (model.fit());
    const double f = model.latent()[0];
    EXPECT_GT (f, 0.0);

    // One dimension: the mode solves g (f) = f / K, and the evidence is Psi - 0.5 ln (1 + K W).
    const double k = 1.000001;
    const auto terms = intervalProbit (f, 0.0, inf, 0.3);
    EXPECT_NEAR (terms.derivative, f / k, 1e-9);
    // The last two terms combine to -0.5 ln (1 + K W), because K * (1 / K + W) = 1 + K W.
    const double expected = terms.logLikelihood - 0.5 * f * f / k - 0.5 * std::log (k) - 0.5 * std::log (1.0 / k + terms.curvature);
    EXPECT_NEAR (model.logEvidence(), expected, 1e-9);
}

TEST (GaussianProcessModel, FitReachesTheModeOfThePosterior)
{
    const auto scene = randomScene (12, 7);
    auto observations = mixedObservations();
    const auto more = choicesByDimension (scene, 2);
    observations.insert (observations.end(), more.begin(), more.end());
    const auto model = fittedModel (scene, observations);

    // Gradient of Psi: g - K^-1 f = 0.
    CholeskyFactor factor;
    ASSERT_TRUE (factor.factorise (kernelMatrix (model, scene)));
    auto kInverseF = factor.solve (model.latent());
    std::vector<double> gradient (12, 0.0);
    // Each observation depends on first minus second, so its derivative is added to the first
    // point and subtracted from the second; a second of -1 has no latent value to receive it.
    for (const auto& o : observations)
    {
        const double x = model.latent()[static_cast<std::size_t> (o.first)] - (o.second >= 0 ? model.latent()[static_cast<std::size_t> (o.second)] : 0.0);
        const double d = intervalProbit (x, o.lower, o.upper, o.noise).derivative;
        gradient[static_cast<std::size_t> (o.first)] += d;
        if (o.second >= 0)
            gradient[static_cast<std::size_t> (o.second)] -= d;
    }
    for (std::size_t i = 0; i < gradient.size(); ++i)
        EXPECT_NEAR (gradient[i], kInverseF[i], 1e-6) << "point " << i;
}

TEST (GaussianProcessModel, PredictsTheLatentValuesAtTrainingPoints)
{
    const auto scene = randomScene (10, 11);
    const auto model = fittedModel (scene, mixedObservations());
    for (std::size_t i = 0; i < scene.points.size(); ++i)
    {
        const auto prediction = model.predict (scene.distancesTo (scene.points[i]));
        // Not exact: the training diagonal carries an extra 1e-6 that the kernel to a test point
        // lacks, so the mean at point i differs from the latent value by 1e-6 times entry i of
        // K^-1 f.
        EXPECT_NEAR (prediction.mean, model.latent()[i], 1e-4) << "point " << i;
        EXPECT_GT (prediction.variance, 0.0);
        EXPECT_LT (prediction.variance, 1.0);
    }

    // Far from every training point the posterior falls back to the prior.
    std::array<double, dims> far {};
    // Each coordinate is at least 49 away, over 160 length scales, so the kernel underflows to 0
    // and nothing ties the point to the data.
    far.fill (50.0);
    const auto prediction = model.predict (scene.distancesTo (far));
    EXPECT_NEAR (prediction.mean, 0.0, 1e-12);
    EXPECT_NEAR (prediction.variance, 1.0, 1e-12);
}

TEST (GaussianProcessModel, CovarianceAgreesWithPredictions)
{
    const auto scene = randomScene (9, 5);
    const auto model = fittedModel (scene, mixedObservations());
    const auto tests = randomScene (3, 99);
    std::vector<double> toTraining;
    for (const auto& x : tests.points)
    {
        const auto d = scene.distancesTo (x);
        toTraining.insert (toTraining.end(), d.begin(), d.end());
    }
    const auto between = tests.trainingDistances();
    const auto covariance = model.covariance (3, toTraining, between);
    for (int p = 0; p < 3; ++p)
    {
        const auto prediction = model.predict (scene.distancesTo (tests.points[static_cast<std::size_t> (p)]));
        // The covariance has to be that of the latent values as predict reports them, with nothing
        // added to the diagonal.
        EXPECT_NEAR (covariance.at (p, p), prediction.variance, 1e-12);
        for (int q = 0; q < 3; ++q)
            EXPECT_EQ (covariance.at (p, q), covariance.at (q, p));
    }
    CholeskyFactor factor;
    EXPECT_TRUE (factor.factorise (covariance));
}

TEST (GaussianProcessModel, WarmStartSurvivesGrowthButNotShrinking)
{
    const auto scene = randomScene (6, 21);
    auto model = fittedModel (scene, mixedObservations());
    const auto latent = model.latent();

    const auto grown = randomScene (7, 21);
    model.setTraining (7, grown.trainingDistances(), mixedObservations());
    ASSERT_EQ (model.latent().size(), 7u);
    // Old points keep their latent values by index, so new points must be appended after them; the
    // added one starts at 0.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ (model.latent()[i], latent[i]);
    EXPECT_EQ (model.latent()[6], 0.0);
    EXPECT_FALSE (model.isFitted());

    const auto shrunk = randomScene (5, 21);
    // With fewer points the old indices may no longer mean the same sounds, so the start is reset
    // to zeros.
    model.setTraining (5, shrunk.trainingDistances(), { { 1, 0, 0.0, inf, 0.3 } });
    EXPECT_EQ (model.latent(), std::vector<double> (5, 0.0));
}

TEST (GaussianProcessModel, LeavesNonFiniteEntriesOutOfTheFit)
{
    const auto scene = randomScene (6, 31);
    auto observations = mixedObservations();

    // Point 3 has a descriptor that is not a number: every distance vector to it holds NaN.
    auto distances = scene.trainingDistances();
    // Both the row and the column of point 3 are spoiled, so the bad value is met in whichever
    // order a pair is read.
    for (int j = 0; j < 6; ++j)
    {
        distances[static_cast<std::size_t> ((3 * 6 + j) * dims + 15)] = notANumber;
        distances[static_cast<std::size_t> ((j * 6 + 3) * dims + 15)] = notANumber;
    }
    // And one pair (0, 5) carries an infinite distance: one of the two goes.
    distances[static_cast<std::size_t> ((5 * 6 + 0) * dims + 2)] = inf;
    distances[static_cast<std::size_t> ((0 * 6 + 5) * dims + 2)] = inf;

    GaussianProcessModel model (dims);
    model.setTraining (6, distances, observations);
    ASSERT_TRUE (model.fit());
    EXPECT_FALSE (model.isUsed (3));
    // Leaving out either end of the infinite pair is enough. The test accepts both choices and
    // later reads which one was made.
    EXPECT_NE (model.isUsed (0), model.isUsed (5));
    EXPECT_EQ (model.latent()[3], 0.0);
    for (const double f : model.latent())
        EXPECT_TRUE (std::isfinite (f));
    EXPECT_TRUE (std::isfinite (model.logEvidence()));

    // The rest fits exactly as if the left-out entries had never been there.
    const int dropped = model.isUsed (0) ? 5 : 0;
    std::vector<int> keep;
    for (int i = 0; i < 6; ++i)
        if (i != 3 && i != dropped)
            keep.push_back (i);
    Scene kept;
    for (const int i : keep)
        kept.points.push_back (scene.points[static_cast<std::size_t> (i)]);
    std::vector<PreferenceObservation> keptObservations;
    auto position = [&keep] (int i) { return static_cast<int> (std::find (keep.begin(), keep.end(), i) - keep.begin()); };
    // Observations that touch a left-out point go entirely, and the rest are renumbered. If 5 was
    // dropped, keep is 0, 1, 2, 4 and three observations remain: 1 against 0, 2 against 1, and 0
    // against nothing.
    for (auto o : observations)
    {
        const bool firstKept = std::find (keep.begin(), keep.end(), o.first) != keep.end();
        const bool secondKept = o.second < 0 || std::find (keep.begin(), keep.end(), o.second) != keep.end();
        if (! firstKept || ! secondKept)
            continue;
        o.first = position (o.first);
        if (o.second >= 0)
            o.second = position (o.second);
        keptObservations.push_back (o);
    }
    const auto reference = fittedModel (kept, keptObservations);
    for (std::size_t i = 0; i < keep.size(); ++i)
        EXPECT_NEAR (model.latent()[static_cast<std::size_t> (keep[i])], reference.latent()[i], 1e-9);
    EXPECT_NEAR (model.logEvidence(), reference.logEvidence(), 1e-9);

    // A test point whose distances are not finite is not related to anything.
    auto toTraining = scene.distancesTo (scene.points[1]);
    // One bad distance to a point in use turns the whole prediction into the prior, even though
    // the other distances would place the test point on training point 1.
    toTraining[1 * dims + 16] = notANumber;
    const auto prediction = model.predict (toTraining);
    EXPECT_EQ (prediction.mean, 0.0);
    EXPECT_EQ (prediction.variance, 1.0);
    // ... unless the bad distance is to an entry that is left out.
    auto toLeftOut = scene.distancesTo (scene.points[1]);
    toLeftOut[3 * dims + 16] = notANumber;
    EXPECT_NEAR (model.predict (toLeftOut).mean, model.latent()[1], 1e-4);
}

TEST (GaussianProcessModel, DistancesOfTheWrongSizeFitNothing)
{
    GaussianProcessModel model (dims);
    // Three points need 3 * 3 * 19 = 171 distances, so five cannot be indexed and fit must refuse.
    model.setTraining (3, std::vector<double> (5, 0.0), mixedObservations());
    EXPECT_FALSE (model.fit());
    EXPECT_FALSE (model.isFitted());
}

//==============================================================================
TEST (GaussianProcessModel, SearchWithFewerThanThreePointsOnlyFits)
{
    const auto scene = randomScene (2, 1);
    GaussianProcessModel model (dims);
    model.setTraining (2, scene.trainingDistances(), { { 1, 0, 0.0, inf, 0.3 } });
    const std::vector<int> all { 0, 1, 2, 3 };
    // With two points the search does a plain fit and leaves every scale at its default, whatever
    // the budget.
    model.optimiseLengthScales (all, 0.3, 0.7, 60);
    EXPECT_TRUE (model.isFitted());
    EXPECT_EQ (model.lengthScales(), std::vector<double> (dims, 0.3));
}

TEST (GaussianProcessModel, SearchKeepsTheBoundsAndSkipsClampedTrials)
{
    const auto scene = randomScene (8, 4);
    GaussianProcessModel model (dims);
    model.setTraining (8, scene.trainingDistances(), choicesByDimension (scene, 0));
    model.setLengthScales (std::vector<double> (dims, 3.0));
    std::vector<int> all (dims);
    std::iota (all.begin(), all.end(), 0);

    // Every upward trial clamps back onto ln 3 and costs nothing, so the five trials of a
    // budget of six are exactly one downward trial in each of the first five dimensions.
    model.optimiseLengthScales (all, 0.3, 0.7, 6);
    EXPECT_TRUE (model.isFitted());
    // One of the six evaluations goes to the fit at the starting scales. The cursor then stands at
    // dimension 5, where the next search goes on.
    EXPECT_EQ (model.searchCursor(), 5);
    for (int k = 0; k < dims; ++k)
    {
        EXPECT_LE (model.lengthScales()[static_cast<std::size_t> (k)], 3.0 * (1.0 + 1e-12));
        if (k >= 5)
        {
            // Untouched scales are compared with a tolerance because the search works on
            // logarithms, and exp (ln 3) need not be exactly 3.
            EXPECT_NEAR (model.lengthScales()[static_cast<std::size_t> (k)], 3.0, 1e-12);
        }
    }

    // A generous budget keeps every scale inside [0.03, 3].
    model.optimiseLengthScales (all, 0.3, 0.7, 400);
    for (const double scale : model.lengthScales())
    {
        EXPECT_GE (scale, 0.03 * (1.0 - 1e-12));
        EXPECT_LE (scale, 3.0 * (1.0 + 1e-12));
    }
}

TEST (GaussianProcessModel, SearchEndsWithTheFitAtItsBestScales)
{
    // Whether or not the search's last trial was its best, the model ends as a fit at the scales it reports.
    for (const int budget : { 2, 3, 4, 5, 6, 7, 20 })
    {
        SCOPED_TRACE (budget);
        const auto scene = randomScene (30, 11, 0.25);
        GaussianProcessModel model (dims);
        model.setTraining (30, scene.trainingDistances(), choicesByDimension (scene, 3));
        std::vector<int> all (dims);
        std::iota (all.begin(), all.end(), 0);
        model.optimiseLengthScales (all, 0.3, 0.7, budget);
        ASSERT_TRUE (model.isFitted());

        // Had the search kept the matrices or latent values of a rejected trial, the refitted copy
        // would differ from the model in evidence, mean or variance.
        auto refitted = model;
        refitted.setLengthScales (model.lengthScales());
        ASSERT_TRUE (refitted.fit());
        EXPECT_NEAR (refitted.logEvidence(), model.logEvidence(), 1e-7);
        for (std::size_t i = 0; i < scene.points.size(); ++i)
        {
            const auto distances = scene.distancesTo (scene.points[i]);
            EXPECT_NEAR (refitted.predict (distances).mean, model.predict (distances).mean, 1e-6);
            EXPECT_NEAR (refitted.predict (distances).variance, model.predict (distances).variance, 1e-6);
        }
    }
}

TEST (GaussianProcessModel, AnyWarmStartReachesTheSameMode)
{
    const auto scene = randomScene (40, 12, 0.25);
    auto model = fittedModel (scene, choicesByDimension (scene, 6));
    const auto mode = model.latent();
    const double evidence = model.logEvidence();

    std::mt19937 random (5);
    std::normal_distribution<double> spread (0.0, 1.0);
    for (const bool shuffled : { false, true })
    {
        std::vector<double> start (mode.size(), 0.0);
        if (shuffled)
            for (auto& value : start)
                value = spread (random);
        // The interval likelihoods and the Gaussian prior are log-concave, so there is a single
        // mode, and the start may affect only the path to it. Zeros and random values must both
        // lead back to the same latent values.
        model.setWarmStart (start);
        EXPECT_FALSE (model.isFitted());
        ASSERT_TRUE (model.fit());
        EXPECT_NEAR (model.logEvidence(), evidence, 1e-9);
        for (std::size_t i = 0; i < mode.size(); ++i)
            EXPECT_NEAR (model.latent()[i], mode[i], 1e-9) << i;
    }
}

TEST (GaussianProcessModel, SmallBudgetsStillTuneTheLaterDimensions)
{
    // The preference depends on dimension 17 only; each refit may spend six evaluations.
    const auto scene = randomScene (24, 8, 0.25);
    GaussianProcessModel model (dims);
    model.setTraining (24, scene.trainingDistances(), choicesByDimension (scene, 17));
    std::vector<int> all (dims);
    std::iota (all.begin(), all.end(), 0);

    // A search of six evaluations can spend at most five trials after its first fit, too few to
    // get from dimension 0 to 17. That dimension is reached only because the cursor is kept
    // between calls.
    for (int refit = 0; refit < 30; ++refit)
    {
        model.optimiseLengthScales (all, 0.3, 0.7, 6);
        ASSERT_TRUE (model.isFitted());
    }

    const auto& scales = model.lengthScales();
    EXPECT_LT (scales[17], 0.3);
    // A short length scale means that the preference changes quickly along a dimension, so the one
    // dimension that decides the choices must end up shortest.
    EXPECT_EQ (std::min_element (scales.begin(), scales.end()) - scales.begin(), 17);
}
