/*
 * Checks the small parameter pictures at three levels: the sample functions behind the curves, the
 * geometry built from them and the painted pixels. Values stands in for the plugin's parameters
 * and hands its lookups to buildDisplayShape through a ValueSource. The resulting paths are
 * unpacked into point lists, so the tests can compare coordinates by index. Most expected
 * positions follow from one shared box. The filter pictures also use a process-wide cache, whose
 * counter carries over from one test to the next.
 */
#include "engine/oscillators/WavetableBanks.h"
#include "params/ParamRegistry.h"
#include "ui/design/DesignTokens.h"
#include "ui/drawing/MiniDisplays.h"

#include <gtest/gtest.h>

#include <map>

namespace quillotone::ui
{
namespace
{
// Parameter values for the pictures: normalised values by id (the registry default otherwise),
// plain values from the registry's mapping unless set directly.
struct Values
{
    // The two maps are not kept in step: a normalised entry also changes the plain value, but a
    // plain entry leaves the normalised one alone. A test has to set the kind of value that the
    // display reads.
    std::map<std::string, float> normalised, plainValues;

    // Both lambdas capture this, so the Values object must outlive the returned source. They look
    // values up at call time and therefore see later edits to the maps.
    ValueSource source() const
    {
        return { [this] (const char* id) { return displayed (id); },
                 [this] (const char* id)
                 {
                     // A directly set plain value wins and skips the registry's mapping, so it is
                     // not limited to the parameter's range here.
                     if (const auto it = plainValues.find (id); it != plainValues.end())
                         return it->second;
                     return def (id).denormalise (displayed (id));
                 } };
    }
    float displayed (const char* id) const
    {
        const auto it = normalised.find (id);
        return it != normalised.end() ? it->second : def (id).defaultNormalised();
    }
    // An unknown id is reported as a test failure, then the index is raised to 0 so that the
    // function can still return a valid reference. ASSERT_GE would not compile here because it
    // needs a void function.
    static const params::ParamDef& def (const char* id)
    {
        const auto index = params::paramIndexOf (id);
        EXPECT_GE (index, 0) << id;
        return params::registry()[std::max (index, 0)];
    }
};

using Polyline = std::vector<juce::Point<float>>;

// Makes one point list for each sub-path. Only starts and straight lines are collected; curve and
// close elements are passed over, so closing an area adds no point to its count.
std::vector<Polyline> subPaths (const juce::Path& path)
{
    std::vector<Polyline> result;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            result.emplace_back();
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            result.back().push_back ({ it.x1, it.y1 });
    }
    return result;
}

const juce::Rectangle<float> box { 10, 20, 200, 60 };

// The tab matters to the envelope picture, where it selects the envelope; the other displays are
// built with the default 1.
DisplayShape build (const char* display, const Values& values, int tab = 1, juce::Rectangle<float> r = box)
{
    const auto name = parseDisplayName (display);
    return buildDisplayShape (name.kind, name.instance, tab, values.source(), r);
}

// Returns just the first sub-path, which is the whole curve for single-line displays. Chorus and
// delay draw several, so their tests call subPaths themselves.
Polyline line (const DisplayShape& shape)
{
    const auto paths = subPaths (shape.line);
    return paths.empty() ? Polyline {} : paths.front();
}
} // namespace

TEST (MiniDisplays, DisplayNames)
{
    // Letters become zero-based indices (A is 0, C is 2), while digits keep their value ("filter
    // 2" is 2). A name without a suffix gets 0.
    const std::vector<std::tuple<const char*, const char*, int>> cases {
        { "wavetable A", "wavetable", 0 }, { "wavetable C", "wavetable", 2 }, { "filter 2", "filter", 2 },
        { "lfo 1", "lfo", 1 },             { "sub", "sub", 0 },               { "envelope", "envelope", 0 },
    };
    for (const auto& [text, kind, instance] : cases)
    {
        const auto name = parseDisplayName (text);
        EXPECT_EQ (name.kind, kind) << text;
        EXPECT_EQ (name.instance, instance) << text;
    }
}

TEST (MiniDisplays, EveryKindHasItsPointsAndBase)
{
    struct Case
    {
        const char* display;
        size_t points;
        float base; // area base; 0 for no area
    };
    // Signals that swing both ways are filled to the centre line at 50, levels and responses to
    // the bottom at 80.
    const float mid = box.getCentreY(), bottom = box.getBottom();
    const std::vector<Case> cases {
        { "wavetable B", 129, mid }, { "sub", 97, mid },     { "noise", 65, bottom },      { "filter 1", 97, bottom },
        { "envelope", 65, bottom },  { "lfo 2", 129, mid },  { "distortion", 129, mid },   { "reverb", 81, bottom },
    };
    const Values values;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.display);
        const auto shape = build (c.display, values);
        EXPECT_FALSE (shape.lineOnly);
        const auto points = line (shape);
        ASSERT_EQ (points.size(), c.points);
        for (const auto& p : points)
        {
            EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
        }
        const auto area = subPaths (shape.area);
        ASSERT_EQ (area.size(), 1u);
        // The area repeats the curve and adds two corners on the base line, the last one below or
        // above the curve's first point. For noise, indices 0 to 64 are the curve, 65 and 66 the
        // corners at y = 80.
        ASSERT_EQ (area[0].size(), c.points + 2);
        EXPECT_EQ (area[0][c.points].y, c.base);
        EXPECT_EQ (area[0][c.points + 1], juce::Point<float> (points.front().x, c.base));
    }

    const auto chorus = build ("chorus", values);
    EXPECT_TRUE (chorus.area.isEmpty());
    const auto voices = subPaths (chorus.line);
    ASSERT_EQ (voices.size(), 2u);
    EXPECT_EQ (voices[0].size(), 97u);
    EXPECT_EQ (voices[1].size(), 97u);
    EXPECT_NE (voices[0][0].y, voices[1][0].y); // the second voice starts 1.4 rad later

    EXPECT_TRUE (build ("delay", values).lineOnly);
    const auto unknown = build ("scope", values);
    EXPECT_TRUE (unknown.line.isEmpty() && unknown.area.isEmpty());
}

TEST (MiniDisplays, UnknownKindPaintsOnlyTheGround)
{
    // The image starts fully transparent, so a pixel painted outside the display would differ from
    // 0.
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        // The inner block ends the drawing context before any pixel is read.
        juce::Graphics g (image);
        paintDisplay (g, { 10, 10, 40, 20 }, build ("scope", Values {}));
    }
    const auto ground = tokenColour ("display-ground");
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
        {
            const bool inside = x >= 10 && x < 50 && y >= 10 && y < 30;
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), inside ? ground.getARGB() : 0u) << x << "," << y;
        }
}

TEST (MiniDisplays, WavetablePulseWidthWarpFlatAfterItsPulse)
{
    Values values;
    values.normalised["oscA_warp"] = 1.0f;
    values.plainValues["oscA_warpMode"] = 4; // PWM
    values.plainValues["oscA_table"] = 0;
    const auto points = line (build ("wavetable A", values));
    int away = 0;
    for (size_t k = 0; k < points.size(); ++k)
    {
        // The 129 points divide the width into 128 steps. 6 / 128 = 0.047 is still inside the
        // pulse and 7 / 128 = 0.055 is past it, so at most seven points can leave the centre line.
        const float t = static_cast<float> (k) / 128.0f;
        if (t >= 0.05f)
        {
            EXPECT_EQ (points[k].y, box.getCentreY()) << k;
        }
        else
            away += std::abs (points[k].y - box.getCentreY()) > 0.5f;
    }
    EXPECT_GT (away, 2); // the whole wave is squeezed into the first 5 %

    // Off reads the bank's own display sample, scaled by 0.45 of the height
    const auto& bank = WavetableBanks::instance().bank (0);
    // With mode 0 the warp amount of 0.3 has no effect on the sample.
    EXPECT_FLOAT_EQ (wavetableDisplaySample (bank, 0, 0.3f, 0.2f, 0.25f), bank.displaySample (0.2f, 0.25));
    EXPECT_FLOAT_EQ (wavetableDisplaySample (bank, 11, 0.0f, 0.2f, 0.25f), bank.displaySample (0.2f, 0.25)); // RM at warp 0
    EXPECT_FLOAT_EQ (wavetableDisplaySample (bank, 99, 0.7f, 0.2f, 0.3f), bank.displaySample (0.2f, 0.3)); // unknown mode reads plainly
}

TEST (MiniDisplays, NoiseTiltFollowsColourAndNeverFlickers)
{
    const auto slope = [] (float colour)
    {
        Values values;
        values.plainValues["noise_color"] = colour;
        const auto a = line (build ("noise", values));
        EXPECT_EQ (a, line (build ("noise", values))); // the same jitter on every paint
        float left = 0, right = 0;
        for (size_t k = 0; k < 16; ++k)
        {
            left += a[k].y;
            right += a[a.size() - 1 - k].y;
        }
        // Averaging 16 points at each end evens out the jitter. Screen y grows downwards, so a
        // positive result means the level falls towards the right; 20 is a third of the box
        // height.
        return (right - left) / 16.0f;
    };
    EXPECT_GT (slope (-1.0f), 20.0f); // lower on screen towards the right
    EXPECT_LT (slope (1.0f), -20.0f);
}

TEST (MiniDisplays, WaveSamples)
{
    // sub: sine at 0, triangle at 1/3, saw at 2/3, 0.9 of a square at 1
    EXPECT_NEAR (subShapeSample (0.0f, 0.25f), 1.0f, 1e-6f);
    EXPECT_NEAR (subShapeSample (1.0f / 3.0f, 0.25f), 1.0f, 1e-5f);
    EXPECT_NEAR (subShapeSample (2.0f / 3.0f, 0.25f), 0.5f, 1e-5f);
    EXPECT_NEAR (subShapeSample (1.0f, 0.75f), -0.9f, 1e-6f);

    // LFO: rise 0 draws the full wave from the left edge; rise 1 grows over 90 % of the width
    EXPECT_NEAR (lfoShapeSample (0, 0.0f, 0.0f, 0.125f), 1.0f, 1e-5f);
    // The growth is 0.225 / 0.9 = 0.25, and the square is in its high half at cycle position 0.45.
    // At 0.95 the growth is complete and the position, 1.9, falls in the low half.
    EXPECT_NEAR (lfoShapeSample (4, 0.0f, 1.0f, 0.225f), 0.25f, 1e-5f);
    EXPECT_NEAR (lfoShapeSample (4, 0.0f, 1.0f, 0.95f), -1.0f, 1e-6f);
    // Cycle position 0.25 + 2 * 0.01 = 0.27, and a rising saw gives 2 * 0.27 - 1 = -0.46.
    EXPECT_NEAR (lfoShapeSample (2, 0.25f, 0.0f, 0.01f), -0.46f, 1e-5f); // saw up, shifted by the phase
    EXPECT_NEAR (lfoShapeSample (5, 0.0f, 0.0f, 0.07f), -0.4f, 1e-6f); // S&H step k = 1
    EXPECT_NEAR (lfoShapeSample (6, 0.0f, 0.0f, 0.46875f), 0.0f, 1e-6f); // smooth random halfway from the last step to the first value
    EXPECT_NEAR (lfoShapeSample (42, 0.0f, 0.0f, 0.125f), 1.0f, 1e-5f); // unknown shapes draw the sine

    // distortion transfer curves
    EXPECT_NEAR (distortionCurve (1, 1.0f, 0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR (distortionCurve (1, 0.0f, 0.5f), 0.25f, 1e-6f);
    EXPECT_NEAR (distortionCurve (0, 0.0f, 1.0f), std::tanh (0.35f), 1e-6f);
    EXPECT_NEAR (distortionCurve (2, 0.5f, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR (distortionCurve (3, 0.0f, 1.0f), std::sin (1.0f), 1e-6f);
    // The levels lie 0.5 apart, and 0.3 is nearer to 0.5 than to 0.
    EXPECT_NEAR (distortionCurve (4, 1.0f, 0.3f), 0.5f, 1e-6f); // two steps
}

TEST (MiniDisplays, EnvelopeOfTheChosenTabEvenAtZero)
{
    Values values;
    for (const char* id : { "env2_attack", "env2_hold", "env2_decay", "env2_sustain", "env2_release", "env2_attackCurve",
                            "env2_decayCurve", "env2_releaseCurve" })
        values.normalised[id] = 0.0f;
    const auto zero = line (build ("envelope", values, 2));
    ASSERT_EQ (zero.size(), 65u);
    for (const auto& p : zero)
    {
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
    }
    // the sustain plateau (0.35 of 0.351) and the margin keep the time axis open
    EXPECT_NEAR (zero.back().x, box.getX() + box.getWidth() * 0.35f / 0.351f, 1e-3f);
    EXPECT_EQ (zero.back().y, box.getBottom() - 3.0f);
    EXPECT_NE (line (build ("envelope", values, 1)), zero); // tab 1 draws the amp envelope instead

    std::vector<juce::Point<float>> segment;
    envelopePolyline (segment, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f);
    // 21 points put index 10 at g = 0.5, where the two curve signs give 0.25 and 0.75.
    ASSERT_EQ (segment.size(), 21u);
    EXPECT_NEAR (segment[10].y, 0.25f, 1e-6f); // g^2
    // Emptied so that index 10 can only come from the second curve.
    segment.clear();
    envelopePolyline (segment, 0.0f, 1.0f, 0.0f, 1.0f, -0.5f);
    EXPECT_NEAR (segment[10].y, 0.75f, 1e-6f); // 1 - (1 - g)^2
}

TEST (MiniDisplays, DelayEchoBars)
{
    // Each returned sub-path is one bar: point 0 is its foot on the bottom edge, point 1 its top.
    const auto bars = [] (float feedback, float sync, float timeMs, float division)
    {
        Values values;
        values.normalised["fxDelay_feedback"] = feedback;
        values.plainValues["fxDelay_sync"] = sync;
        values.plainValues["fxDelay_timeMs"] = timeMs;
        values.plainValues["fxDelay_timeSync"] = division;
        return subPaths (build ("delay", values).line);
    };
    const auto single = bars (0.0f, 0, 500, 0);
    ASSERT_EQ (single.size(), 1u);
    // The first bar stands 4 px in, from y = 80 up to 26, so full height is 54.
    EXPECT_EQ (single[0], (Polyline { { box.getX() + 4, box.getBottom() }, { box.getX() + 4, box.getY() + 6 } }));

    // The width stands for two seconds, so 200 ms is 20 px. With feedback 1 the bars never shrink
    // and only the right edge ends the row: the next offset, 204, is beyond 200.
    const auto endless = bars (1.0f, 0, 200, 0); // step 0.1 w = 20: offsets 4, 24 .. 184
    ASSERT_EQ (endless.size(), 10u);
    EXPECT_NEAR (endless.back()[0].x - box.getX(), 184.0f, 1e-3f);

    // With sync on, the 1 ms time is ignored. Bars stand 50 px apart and the second is 0.9 * 54 =
    // 48.6 px tall.
    const auto beat = bars (0.9f, 1, 1, 8); // a quarter note at 120 bpm: 0.5 s, a bar every quarter of the width
    ASSERT_GE (beat.size(), 4u);
    EXPECT_NEAR (beat[1][0].x - beat[0][0].x, box.getWidth() * 0.25f, 1e-3f);
    EXPECT_NEAR (beat[1][0].y - beat[1][1].y, 0.9f * (box.getHeight() - 6), 1e-3f);

    // A box 5 px wide gets no bars. The temporary Values lives until the full expression ends, so
    // the lambdas that point to it remain valid during the build.
    EXPECT_TRUE (subPaths (buildDisplayShape ("delay", 0, 1, Values {}.source(), { 0, 0, 5, 20 }).line).empty());
}

TEST (MiniDisplays, ReverbFallsSixtyDecibelsOverItsDecay)
{
    Values values;
    values.plainValues["fxReverb_predelay"] = 0;
    values.plainValues["fxReverb_decay"] = 3.0f;
    const auto points = line (build ("reverb", values));
    EXPECT_EQ (points.front().y, box.getY() + 4.0f);
    // The 81 points cover six seconds, 0.075 s apart, which puts index 40 at 3 s. Sixty decibels
    // down is a factor of 0.001.
    const float level = (box.getBottom() - points[40].y) / (box.getHeight() - 4.0f); // t = 3 s
    EXPECT_NEAR (level, 0.001f, 1e-4f);

    values.plainValues["fxReverb_predelay"] = 250;
    const auto late = line (build ("reverb", values));
    EXPECT_EQ (late[3].y, box.getBottom()); // t = 0.225 s, still silent
    // Index 4 is t = 0.3 s, 0.05 s into the tail. The level there is about 0.89 of the 56 px
    // height, roughly 50 px above the bottom.
    EXPECT_LT (late[4].y, box.getBottom() - 40.0f);
}

TEST (MiniDisplays, FilterResponseShowsItsCutoff)
{
    const auto lowPass = computeFilterResponse (0, 1000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (lowPass[0], 0.0f, 1.0f);       // 20 Hz passes
    EXPECT_LT (lowPass[96], -24.0f);            // 20 kHz does not
    const auto brighter = computeFilterResponse (0, 8000.0f, 0.0f, 0.0f, 0.0f);
    // This point lies above the 1 kHz cutoff but below the 8 kHz one, so only the first filter is
    // already falling.
    EXPECT_GT (brighter[70], lowPass[70] + 12.0f); // about 3.2 kHz
}

TEST (MiniDisplays, FilterResponseCacheKeepsSixtyFiveEntries)
{
    FilterResponseCache cache;
    const auto first = cache.levels (1, 500.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ (cache.computed(), 1);
    EXPECT_EQ (cache.levels (1, 500.0f, 0.5f, 0.0f, 0.0f), first);
    EXPECT_EQ (cache.computed(), 1); // one model for the same inputs
    cache.levels (1, 500.0f, 0.5f, 0.0f, 1e-7f);
    EXPECT_EQ (cache.computed(), 2); // inputs compare exactly

    // Adds 63 new cutoffs to the two entries already held, which makes 65 entries and 65
    // computations.
    for (int i = 2; i < 65; ++i)
        cache.levels (0, 100.0f + static_cast<float> (i), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (cache.size(), 65u);
    cache.levels (1, 500.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ (cache.size(), 65u); // still held
    cache.levels (0, 5000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (cache.size(), 1u); // the 66th input starts it again
    EXPECT_EQ (cache.computed(), 66);

    // the display reads the process-wide cache: a still picture computes nothing new
    Values values;
    // Earlier tests in the same process may have used this cache, so the first build loads the
    // entry and the counter is then compared with its own earlier reading, not with a fixed
    // number.
    build ("filter 2", values);
    const int before = filterResponseCache().computed();
    build ("filter 2", values);
    EXPECT_EQ (filterResponseCache().computed(), before);
    values.normalised["flt2_cutoff"] = 0.3f;
    build ("filter 2", values);
    EXPECT_EQ (filterResponseCache().computed(), before + 1);
}

TEST (MiniDisplays, PaintFillsTheGroundAndDrawsInsideOnly)
{
    Values values;
    values.normalised["sub_shape"] = 1.0f; // a square: a line at the top and bottom of its swing
    juce::Image image (juce::Image::ARGB, 240, 100, true);
    {
        juce::Graphics g (image);
        paintDisplay (g, box, build ("sub", values));
    }
    // The colour is compared without tolerance, so the stroke has to cover the sampled pixel
    // completely; a blended edge would fail.
    const auto lineColour = tokenColour ("display-line");
    // the top of the square wave: mid - 0.9 * 0.4 * h
    const int top = juce::roundToInt (box.getCentreY() - 0.36f * box.getHeight());
    EXPECT_EQ (image.getPixelAt (60, top).getARGB(), lineColour.getARGB());
    // between the line and the middle lies the area tint over the ground
    const auto between = image.getPixelAt (60, juce::roundToInt (box.getCentreY()) - 6);
    const auto tint = tokenColour ("display-ground").overlaidWith (tokenColour ("display-area"));
    // A tolerance of 2 leaves room for rounding when the translucent tint is blended.
    EXPECT_NEAR (between.getRed(), tint.getRed(), 2);
    EXPECT_NEAR (between.getGreen(), tint.getGreen(), 2);
    EXPECT_NEAR (between.getBlue(), tint.getBlue(), 2);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}
} // namespace quillotone::ui
