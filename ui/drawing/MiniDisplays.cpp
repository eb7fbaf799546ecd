// The shapes of the wavetable, sub, noise, filter, envelope, LFO and effect displays, and their paint.

#include "ui/drawing/MiniDisplays.h"

#include "engine/effects/EffectsSection.h"
#include "engine/filters/FilterModel.h"
#include "engine/oscillators/WavetableBanks.h"
#include "params/ParamDef.h"
#include "ui/design/DesignTokens.h"

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cmath>
#include <string>

namespace quillotone::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Eight random steps plus a ninth entry equal to the first, so that lfoShapeSample can blend step
// 7 into entry 8 and the cycle closes without a jump.
constexpr std::array<float, 9> smoothRandomTable { 0.6f, -0.4f, 0.9f, -0.8f, 0.2f, -0.1f, 0.7f, -0.6f, 0.6f };

// Floor, not truncation, so negative phases wrap as well: -0.25 becomes 0.75.
float fract (float x) noexcept { return x - std::floor (x); }

// Choice parameters arrive as floats; rounding keeps a value such as 1.9999 from selecting entry
// 1.
int whole (const ValueSource& values, const std::string& id)
{
    return static_cast<int> (params::roundHalfAway (values.plain (id.c_str())));
}

float displayed (const ValueSource& values, const std::string& id) { return values.displayed (id.c_str()); }
float plain (const ValueSource& values, const std::string& id) { return values.plain (id.c_str()); }

// Adds a separate sub-path and leaves what the path already holds, which lets chorusShape put two
// traces into one line. No points leave the path unchanged.
void addPolyline (juce::Path& path, const std::vector<juce::Point<float>>& points)
{
    if (points.empty())
        return;
    path.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);
}

// The line through the points, and the area between it and the base line.
DisplayShape curveShape (const std::vector<juce::Point<float>>& points, float base)
{
    DisplayShape shape;
    addPolyline (shape.line, points);
    if (! points.empty())
    {
        // The same curve again, then down to the base at its right end, back along the base and
        // closed. Waves pass the centre line as base and levels pass the bottom edge.
        addPolyline (shape.area, points);
        shape.area.lineTo (points.back().x, base);
        shape.area.lineTo (points.front().x, base);
        shape.area.closeSubPath();
    }
    return shape;
}

// Instance 0 reads the parameters starting with "oscA_", 1 those with "oscB_"; this matches the
// letters parseDisplayName turns into numbers.
DisplayShape wavetableShape (int instance, const ValueSource& values, juce::Rectangle<float> r)
{
    const std::string p = std::string ("osc") + static_cast<char> ('A' + instance) + "_";
    const auto& banks = WavetableBanks::instance();
    // The clamp keeps a table number outside the available banks from indexing past them.
    const auto& bank = banks.bank (std::clamp (whole (values, p + "table"), 0, banks.count() - 1));
    const int mode = whole (values, p + "warpMode");
    const float warp = displayed (values, p + "warp");
    const float position = displayed (values, p + "pos");
    return curveShape (modulePreviewPoints (r, 129, 0.45f, [&] (float t) { return wavetableDisplaySample (bank, mode, warp, position, t); }),
                       r.getCentreY());
}

DisplayShape noiseShape (const ValueSource& values, juce::Rectangle<float> r)
{
    const float colour = plain (values, "noise_color");
    std::vector<juce::Point<float>> points;
    for (int k = 0; k <= 64; ++k)
    {
        const float c = static_cast<float> (k) / 64.0f;
        // The jitter depends on k alone, so the same colour gives the same picture at each
        // rebuild; a real random source would make the display flicker and change its fingerprint.
        const double s = std::sin (12.9898 * k + 4.1) * 43758.5;
        const auto jitter = static_cast<float> (s - std::floor (s));
        // The colour tilts the line about its middle: at the right end (c = 1) a colour of 1 lifts
        // it by 0.35 of the height, and at c = 0.5 it has no effect. The jitter lifts a point by
        // up to a quarter of the height.
        points.push_back ({ r.getX() + c * r.getWidth(), r.getY() + r.getHeight() * (0.55f - 0.7f * (c - 0.5f) * colour - 0.25f * jitter + 0.12f) });
    }
    return curveShape (points, r.getBottom());
}

DisplayShape filterShape (int instance, const ValueSource& values, juce::Rectangle<float> r)
{
    const std::string p = "flt" + std::to_string (instance) + "_";
    // This refers into the shared cache. Use it before the next lookup, which may empty the cache.
    const auto& levels = filterResponseCurve (whole (values, p + "type"), plain (values, p + "cutoff"), plain (values, p + "res"),
                                              plain (values, p + "drive"), plain (values, p + "morph"));
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < filterResponsePoints; ++i)
    {
        // The display spans 54 dB, from -36 at the bottom to +18 at the top, so 0 dB lies a third
        // of the way down. Levels beyond that run along the edge.
        const float level = std::clamp (levels[static_cast<size_t> (i)], -36.0f, 18.0f);
        // The divisor 96 must match the frequency steps in computeFilterResponse, or the curve no
        // longer spans the width.
        points.push_back ({ r.getX() + r.getWidth() * static_cast<float> (i) / 96.0f, r.getY() + r.getHeight() * (1.0f - (36.0f + level) / 54.0f) });
    }
    return curveShape (points, r.getBottom());
}

DisplayShape envelopeShape (int tab, const ValueSource& values, juce::Rectangle<float> r)
{
    const std::string p = "env" + std::to_string (tab) + "_";
    const auto v = [&] (const char* name) { return displayed (values, p + name); };
    // Maps a displayed 0 to 1 onto the -1 to 1 that envelopePolyline takes; 0.5 gives a straight
    // segment.
    const auto curve = [&] (const char* name) { return 2.0f * v (name) - 1.0f; };
    const float attack = v ("attack"), hold = v ("hold"), decay = v ("decay"), sustain = v ("sustain"), release = v ("release");

    std::vector<juce::Point<float>> timeLevel;
    // Running end times of attack, hold, decay and sustain. Hold counts half, and sustain, which
    // has no length of its own, gets a fixed 0.35.
    const float a = attack, h = a + hold / 2.0f, d = h + decay, s = d + 0.35f;
    envelopePolyline (timeLevel, 0.0f, a, 0.0f, 1.0f, curve ("attackCurve"));
    timeLevel.push_back ({ h, 1.0f });
    // The sign is flipped for falling segments so that a positive curve bows them below the
    // straight line, just as it does the attack.
    envelopePolyline (timeLevel, h, d, 1.0f, sustain, -curve ("decayCurve"));
    timeLevel.push_back ({ s, sustain });
    envelopePolyline (timeLevel, s, s + release, sustain, 0.0f, -curve ("releaseCurve"));

    // Dividing by the total fits the whole envelope into the width, so lengthening one stage
    // narrows the others. With only decay and release at 0.5 each, the total is 1.351 and the
    // sustain takes about 26 % of the width.
    const float total = attack + hold / 2.0f + decay + 0.35f + release + 0.001f;
    std::vector<juce::Point<float>> points;
    // Level 0 lies 3 px above the bottom and level 1 lies 5 px below the top, which leaves room
    // for the stroke.
    for (const auto& tl : timeLevel)
        points.push_back ({ r.getX() + r.getWidth() * tl.x / total, r.getBottom() - 3.0f - tl.y * (r.getHeight() - 8.0f) });
    return curveShape (points, r.getBottom());
}

// Unlike the oscillators, LFOs use their number in the parameter id as it is, with no shift to a
// letter.
DisplayShape lfoShape (int instance, const ValueSource& values, juce::Rectangle<float> r)
{
    const std::string p = "lfo" + std::to_string (instance) + "_";
    const int shape = whole (values, p + "shape");
    const float phase = displayed (values, p + "phase"), rise = displayed (values, p + "rise");
    return curveShape (modulePreviewPoints (r, 129, 0.4f, [&] (float t) { return lfoShapeSample (shape, phase, rise, t); }), r.getCentreY());
}

DisplayShape distortionShape (const ValueSource& values, juce::Rectangle<float> r)
{
    const int type = whole (values, "fxDist_type");
    const float drive = displayed (values, "fxDist_drive");
    // Input and output share one square scale, so a curve with slope 1 is drawn at 45 degrees
    // whatever the panel's proportions.
    const float side = 0.9f * std::min (r.getWidth(), r.getHeight());
    std::vector<juce::Point<float>> points;
    for (int m = 0; m <= 128; ++m)
    {
        const float u = 2.0f * (static_cast<float> (m) / 128.0f) - 1.0f;
        points.push_back ({ r.getCentreX() - side / 2.0f + side * static_cast<float> (m) / 128.0f,
                            r.getCentreY() - 0.5f * distortionCurve (type, drive, u) * side });
    }
    return curveShape (points, r.getCentreY());
}

DisplayShape chorusShape (const ValueSource& values, juce::Rectangle<float> r)
{
    const float rate = displayed (values, "fxChorus_rate"), depth = displayed (values, "fxChorus_depth");
    DisplayShape shape;
    // Two traces 1.4 radians apart. The area stays empty, so paintDisplay strokes them without a
    // fill.
    for (const float phase : { 0.0f, 1.4f })
    {
        std::vector<juce::Point<float>> points;
        for (int i = 0; i <= 96; ++i)
        {
            // A rate of 0 shows one cycle and 1 shows four. Depth takes the amplitude from 0.12 to
            // 0.36 of the height, so the waves stay visible at depth 0.
            const float wave = std::sin ((3.0f * rate + 1.0f) * twoPi * static_cast<float> (i) / 96.0f + phase);
            points.push_back ({ r.getX() + r.getWidth() * static_cast<float> (i) / 96.0f,
                                r.getCentreY() - wave * (0.6f * depth + 0.3f) * r.getHeight() * 0.4f });
        }
        addPolyline (shape.line, points);
    }
    return shape;
}

DisplayShape delayShape (const ValueSource& values, juce::Rectangle<float> r)
{
    DisplayShape shape;
    // Makes paintDisplay stroke the echoes as plain bars; it is set before the early return so
    // that an empty shape carries it too.
    shape.lineOnly = true;
    // Synced times are drawn at half a second per beat, that is at 120 BPM, and do not follow the
    // actual tempo.
    const float seconds = whole (values, "fxDelay_sync") != 1
                              ? plain (values, "fxDelay_timeMs") / 1000.0f
                              : 0.5f * static_cast<float> (delaySyncBeats (std::clamp (whole (values, "fxDelay_timeSync"), 0, 11)));
    const float feedback = displayed (values, "fxDelay_feedback");
    const float w = r.getWidth();
    // Half the delay in seconds as a share of the width: 500 ms puts the echoes a quarter of the
    // width apart. The lower bound of 0.03 keeps very short delays from drawing a dense block of
    // bars.
    const float step = std::min (std::max (0.5f * seconds, 0.03f), 1.0f) * w;
    // The first bar is at 4 px and bars keep 2 px from the right edge, so narrower panels have
    // room for none.
    if (w < 6.0f)
        return shape;
    // The bars end when they get too quiet or reach the edge. Feedback 0.5 gives at most six, the
    // last at 0.03125; with feedback 1 only the edge ends the loop.
    for (float offset = 4.0f, level = 1.0f; level > 0.03f && offset <= w - 2.0f; offset += step, level *= feedback)
    {
        shape.line.startNewSubPath (r.getX() + offset, r.getBottom());
        shape.line.lineTo (r.getX() + offset, r.getBottom() - level * (r.getHeight() - 6.0f));
    }
    return shape;
}

DisplayShape reverbShape (const ValueSource& values, juce::Rectangle<float> r)
{
    const float decay = plain (values, "fxReverb_decay");
    const float predelay = plain (values, "fxReverb_predelay") / 1000.0f;
    std::vector<juce::Point<float>> points;
    for (int k = 0; k <= 80; ++k)
    {
        // The time axis is fixed at 6 seconds, so a longer decay visibly fills more of the panel.
        const float t = 6.0f * static_cast<float> (k) / 80.0f;
        // exp (-6.9) is about 0.001, so the level has fallen by 60 dB once the decay time has
        // passed after the predelay.
        const float level = t < predelay ? 0.0f : std::exp (-6.9f * (t - predelay) / decay);
        points.push_back ({ r.getX() + r.getWidth() * static_cast<float> (k) / 80.0f, r.getBottom() - level * (r.getHeight() - 4.0f) });
    }
    return curveShape (points, r.getBottom());
}
} // namespace

// Letters count from 0 and numbers are taken as written: "wavetable B" gives instance 1 and
// "filter 2" gives 2. A missing second word, or one that is no number, gives 0.
DisplayName parseDisplayName (const juce::String& displayText)
{
    const auto words = juce::StringArray::fromTokens (displayText, " ", "");
    DisplayName name { words.isEmpty() ? juce::String() : words[0], 0 };
    if (words.size() < 2)
        return name;
    const auto& second = words[1];
    if (second.containsOnly ("ABC"))
        name.instance = static_cast<int> (second[0]) - 'A';
    else
        name.instance = second.getIntValue();
    return name;
}

// The envelope takes its number from envelopeTab and ignores the instance. The global displays use
// neither.
DisplayShape buildDisplayShape (const juce::String& kind, int instance, int envelopeTab, const ValueSource& values,
                                juce::Rectangle<float> r)
{
    if (kind == "wavetable")
        return wavetableShape (instance, values, r);
    // The parameter is read once, at capture, and not again for each point.
    if (kind == "sub")
        return curveShape (modulePreviewPoints (r, 97, 0.4f, [s = values.displayed ("sub_shape")] (float t) { return subShapeSample (s, t); }),
                           r.getCentreY());
    if (kind == "noise")
        return noiseShape (values, r);
    if (kind == "filter")
        return filterShape (instance, values, r);
    if (kind == "envelope")
        return envelopeShape (envelopeTab, values, r);
    if (kind == "lfo")
        return lfoShape (instance, values, r);
    if (kind == "distortion")
        return distortionShape (values, r);
    if (kind == "chorus")
        return chorusShape (values, r);
    if (kind == "delay")
        return delayShape (values, r);
    if (kind == "reverb")
        return reverbShape (values, r);
    return {};
}

// A 64-bit FNV-1a hash over all path elements, for telling whether a shape changed without keeping
// the old one. Floats go in by their bits, so even the smallest change of a coordinate counts.
std::uint64_t shapeFingerprint (const DisplayShape& shape)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash] (std::uint32_t word)
    {
        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (word >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    for (const auto* path : { &shape.line, &shape.area })
    {
        // Without the marker, elements moved from the end of the line to the start of the area
        // would give the same hash.
        add (0xfffffffeu); // between the paths
        for (juce::Path::Iterator i (*path); i.next();)
        {
            add (static_cast<std::uint32_t> (i.elementType));
            for (const float value : { i.x1, i.y1, i.x2, i.y2, i.x3, i.y3 })
                add (std::bit_cast<std::uint32_t> (value));
        }
    }
    // The flag changes how paintDisplay draws the same paths, so it has to count as well.
    add (shape.lineOnly ? 1u : 0u);
    return hash;
}

void paintDisplay (juce::Graphics& g, juce::Rectangle<float> area, const DisplayShape& shape)
{
    g.setColour (tokenColour ("display-ground"));
    g.fillRect (area);
    // Restores the caller's clip on both ways out, the early return for bars included.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());
    g.setColour (tokenColour ("display-line"));
    if (shape.lineOnly)
    {
        g.strokePath (shape.line, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        return;
    }
    // The fill goes first so that the line stays on top at full strength; the line colour then has
    // to be set again.
    if (! shape.area.isEmpty())
    {
        g.setColour (tokenColour ("display-area"));
        g.fillPath (shape.area);
        g.setColour (tokenColour ("display-line"));
    }
    g.strokePath (shape.line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Measures the filter instead of using a formula: it sends one impulse through a fresh
// FilterModel, which holds no state from earlier curves, and takes the spectrum of what comes out.
FilterResponse computeFilterResponse (int type, float cutoffHz, float resonance, float drive, float morph)
{
    constexpr int order = 12, size = 1 << order;
    FilterModel filter;
    filter.prepare (48000.0);
    filter.setParameters (type, cutoffHz, resonance, drive, morph);
    // Twice the transform size, because the JUCE call works in place and needs the second half as
    // room.
    std::vector<float> response (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        // The impulse is 0.05 high and the output is divided by 0.05 again, so a filter that
        // changes nothing reads 0 dB. Both channels get the same input, and the left one is read.
        float left = i == 0 ? 0.05f : 0.0f, right = left;
        filter.process (left, right);
        response[static_cast<size_t> (i)] = left / 0.05f;
    }
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (response.data());

    FilterResponse levels {};
    for (int i = 0; i < filterResponsePoints; ++i)
    {
        // Equal ratios from 20 Hz to 20 kHz: point 48 is about 632 Hz and falls into bin 53 of
        // 4096.
        const double frequency = 20.0 * std::pow (1000.0, i / 96.0);
        // The cap keeps the index in the lower half of the spectrum, below the mirrored bins. Near
        // 20 Hz neighbouring points share a bin, as bins are about 11.7 Hz wide.
        const auto bin = static_cast<size_t> (std::floor (std::min (frequency / 48000.0 * size, 2047.0)));
        // The small addend keeps silence at -120 dB instead of minus infinity.
        levels[static_cast<size_t> (i)] = 20.0f * std::log10 (response[bin] + 1.0e-6f);
    }
    return levels;
}

// Finds a curve by the exact parameter values, so each new knob position costs one computation and
// returning to a kept one costs none.
const FilterResponse& FilterResponseCache::levels (int type, float cutoffHz, float resonance, float drive, float morph)
{
    const Key key { type, cutoffHz, resonance, drive, morph };
    if (const auto found = entries.find (key); found != entries.end())
        return found->second;
    // Empties the whole cache instead of dropping single entries; references handed out earlier
    // are dead after this.
    if (entries.size() >= capacity)
        entries.clear();
    ++computedCount;
    return entries.emplace (key, computeFilterResponse (type, cutoffHz, resonance, drive, morph)).first->second;
}

// One cache for all displays, built on first use. Lookups take no lock, so they must not run on
// several threads at once.
FilterResponseCache& filterResponseCache()
{
    static FilterResponseCache cache;
    return cache;
}

const FilterResponse& filterResponseCurve (int type, float cutoffHz, float resonance, float drive, float morph)
{
    return filterResponseCache().levels (type, cutoffHz, resonance, drive, morph);
}

// Most modes move the read position p before the table is read. At warp 0 they leave the wave as
// it is, except that mode 8 still reads it in 256 steps. The exponent e runs from 1 to 4.
float wavetableDisplaySample (const WavetableBank& bank, int warpMode, float warp, float position, float p)
{
    const float w = warp, e = 3.0f * w + 1.0f;
    // Keeps the position just below 1, where the next cycle would begin.
    const auto read = [&] (float q) { return bank.displaySample (position, std::clamp (q, 0.0f, 0.999999f)); };
    // Bends each half of the cycle as a mirror image of the other, with 0.5 fixed. Exponent 4
    // takes 0.25 to about 0.03, and its inverse takes 0.25 to about 0.42.
    const auto bend = [] (float x, float exponent)
    { return x < 0.5f ? std::pow (2.0f * x, exponent) / 2.0f : 1.0f - std::pow (2.0f - 2.0f * x, exponent) / 2.0f; };
    switch (warpMode)
    {
        // Runs through the wave up to 8 times within one cycle and jumps back wherever a pass is
        // cut off.
        case 1: return read (fract ((7.0f * w + 1.0f) * p));
        case 2: return read (bend (p, e));
        case 3: return read (bend (p, 1.0f / e));
        case 4:
        {
            // Squeezes the wave into the first part of the cycle, down to 5 % at full warp, and
            // leaves the rest silent.
            const float b = 1.0f - 0.95f * w;
            return p >= b ? 0.0f : read (p / b);
        }
        // Modes 5 and 6 lean the wave to opposite sides: at full warp the middle of the cycle
        // reads position 0.0625 here and 0.9375 in mode 6.
        case 5: return read (std::pow (p, e));
        case 6: return read (1.0f - std::pow (1.0f - p, e));
        case 7:
        {
            // Runs forward to the middle and back again; the warp blends this mirrored wave with
            // the plain one.
            const float m = p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
            return w * read (std::min (m, 0.999999f)) + (1.0f - w) * read (p);
        }
        case 8:
        {
            // The cube makes the step count fall quickly: 256 at warp 0, about 34 at 0.5 and 2 at
            // 1.
            const float steps = 254.0f * std::pow (1.0f - w, 3.0f) + 2.0f;
            return read (std::floor (p * steps) / steps);
        }
        // Both modes share one picture: the position sways by up to a quarter cycle, and fract
        // wraps it where it leaves the range.
        case 9:
        case 10: return read (fract (p + 0.25f * w * std::sin (4.0f * pi * p)));
        // Changes the level and not the position: at full warp the wave is multiplied by three
        // cycles of a sine.
        case 11: return (w * std::sin (6.0f * pi * p) + (1.0f - w)) * read (p);
        default: return read (p);
    }
}

// Blends sine, triangle, saw and square in turn, a third of the range for each step. A shape of
// 0.5 gives u = 1.5, half triangle and half saw; at each border both sides give the same pure
// wave.
float subShapeSample (float shape, float p)
{
    const float sine = std::sin (twoPi * p);
    // The shift by a quarter cycle lets the triangle start at 0 and peak at 0.25 like the sine, so
    // blending the two does not cancel them.
    const float triangle = 1.0f - 4.0f * std::abs (std::fmod (p + 0.25f, 1.0f) - 0.5f);
    const float saw = 2.0f * std::fmod (p + 0.5f, 1.0f) - 1.0f;
    const float square = p < 0.5f ? 1.0f : -1.0f;
    const float u = 3.0f * shape;
    if (shape < 1.0f / 3.0f)
        return (1.0f - u) * sine + u * triangle;
    if (shape < 2.0f / 3.0f)
        return (2.0f - u) * triangle + (u - 1.0f) * saw;
    return 0.9f * (u - 2.0f) * square + (3.0f - u) * saw;
}

float lfoShapeSample (int shape, float phase, float rise, float p)
{
    // Two cycles fit across the display, starting at the phase.
    const float f = fract (2.0f * p + phase);
    // Fades the wave in from the left edge: a rise of 1 reaches full level at 90 % of the width.
    // The 0.001 avoids 0 / 0 at the first point when there is no rise.
    const float envelope = std::min (p / std::max (0.9f * rise, 0.001f), 1.0f);
    // The remainder guards against a step of 8 from rounding, so that entry (k + 1) stays within
    // the nine table entries.
    const int k = static_cast<int> (std::floor (8.0f * f)) % 8;
    const auto entry = [] (int i) { return smoothRandomTable[static_cast<size_t> (i)]; };
    float wave = 0.0f;
    switch (shape)
    {
        case 1: wave = 1.0f - 4.0f * std::abs (f - 0.5f); break;
        case 2: wave = 2.0f * f - 1.0f; break;
        case 3: wave = 1.0f - 2.0f * f; break;
        case 4: wave = f < 0.5f ? 1.0f : -1.0f; break;
        case 5: wave = entry (k); break;
        case 6:
        {
            // Eases from one random value to the next with level ends. For f = 0.3, k is 2, t is
            // 0.4 and s is 0.352, which gives 0.648 * 0.9 - 0.352 * 0.8, about 0.30.
            const float t = 8.0f * f - static_cast<float> (k);
            const float s = (3.0f - 2.0f * t) * t * t;
            wave = (1.0f - s) * entry (k) + s * entry (k + 1);
            break;
        }
        default: wave = std::sin (twoPi * f); break;
    }
    return envelope * wave;
}

float distortionCurve (int type, float drive, float u)
{
    // Drive raises the gain from 1 to 31; the types scale it further before they limit.
    const float gain = 30.0f * drive + 1.0f;
    switch (type)
    {
        case 1: return std::clamp (0.5f * gain * u, -1.0f, 1.0f);
        // The offset makes the two halves saturate differently; subtracting its own tanh keeps
        // zero input at zero output.
        case 2: return std::tanh (0.4f * gain * u + 0.15f * drive) - std::tanh (0.15f * drive);
        // No limiting here: rising drive sends the input through more of the sine, so the curve
        // folds back.
        case 3: return std::sin ((6.0f * drive + 1.0f) * u);
        case 4:
        {
            // From 32 steps per unit at no drive down to 2 at full drive, where 0.3 becomes 0.5.
            const float steps = params::roundHalfAway (30.0f * (1.0f - drive)) + 2.0f;
            return params::roundHalfAway (u * steps) / steps;
        }
        default: return std::tanh (0.35f * gain * u);
    }
}

// Adds 21 points that begin at l0 and end at l1 for any k, so neighbouring segments meet. Halfway
// in time, k = 1 has covered 0.125 of the change, 0 half of it and -1 0.875.
void envelopePolyline (std::vector<juce::Point<float>>& points, float t0, float t1, float l0, float l1, float k)
{
    for (int i = 0; i <= 20; ++i)
    {
        const float g = static_cast<float> (i) / 20.0f;
        const float m = k >= 0.0f ? std::pow (g, 1.0f + 2.0f * k) : 1.0f - std::pow (1.0f - g, 1.0f - 2.0f * k);
        points.push_back ({ t0 + (t1 - t0) * g, l0 + (l1 - l0) * m });
    }
}
} // namespace quillotone::ui
