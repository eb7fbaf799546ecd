/*
 * Builds the table of synth parameters once and converts their values between plain units and the
 * 0..1 scale. The add functions describe each parameter as a ParamSpec, and ParamRegistryBuilder
 * turns it into a ParamDef under the group and name prefix set last by beginGroup. Registration
 * order becomes the registry index, so moving a row renumbers those after it. The modulation
 * matrix is added after the modulatable parameters because its destination list is collected from
 * them. buildRegistry then moves the table into the registry and indexes it by id, and registry()
 * shares the result.
 */
#include "params/ParamRegistry.h"

#include <array>
#include <cmath>
#include <mutex>
#include <utility>

namespace quillotone::params
{
namespace
{
using Choices = std::vector<std::string>;

// A choice parameter's plain value is a position in one of these lists, so inserting or reordering
// entries changes what an already stored number selects.
struct ChoiceLists
{
    // The spelling matters: isOffOnSwitch compares these exact texts, and makeParameter relies on
    // it to create a boolean.
    Choices switchList { "Off", "On" };
    Choices banks { "Basic Shapes", "Analog Saws", "Vocal Formants", "Digital Grit",
                    "Bells", "Spectral Pads", "Perc Noises", "Organ Drawbars" };
    Choices warpModes { "Off", "Sync", "Bend+", "Bend\xE2\x88\x92", "PWM", "Asym+",
                        "Asym\xE2\x88\x92", "Mirror", "Quantize", "FM", "PM", "RM" };
    Choices routes { "Filter 1", "Filter 2", "Both", "Direct" };
    Choices filterTypes { "Clean", "Ladder", "Diode", "Vintage", "Sallen-Key", "Comb", "Formant", "Notch" };
    Choices filterRoutings { "Serial", "Parallel" };
    Choices lfoShapes { "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "S&H", "Smooth Random" };
    Choices lfoModes { "Retrigger", "Free", "One-shot" };
    Choices syncModes { "Free", "Tempo" };
    Choices lfoDivisions { "1/64", "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D",
                           "1/4T", "1/4", "1/4D", "1/2", "1 bar", "2 bars", "4 bars", "8 bars" };
    // Not interchangeable with the LFO list: "1/4" is position 8 here but 9 there.
    Choices delayDivisions { "1/64", "1/32", "1/16T", "1/16", "1/16D", "1/8T",
                             "1/8", "3/16", "1/4", "1/4D", "1/2", "1 bar" };
    Choices distortionTypes { "Soft", "Hard", "Tube", "Fold", "Crush" };
    Choices matrixSources { "None", "ENV 1 (Amp)", "ENV 2 (Mod)", "ENV 3 (Pitch)", "LFO 1", "LFO 2",
                            "Velocity", "Note", "Mod Wheel", "Aftertouch", "Random",
                            "Macro 1", "Macro 2", "Macro 3", "Macro 4" };
    Choices voiceModes { "Poly", "Mono", "Legato" };
    Choices qualityLevels { "Eco", "Standard", "High" };
};

// Position of a label or id in a list; the list's length when absent.
float positionIn (const Choices& list, const std::string& entry)
{
    // Callers look up entries known to be listed. The length returned for an absent one would lie
    // one past the parameter's maximum.
    std::size_t i = 0;
    while (i < list.size() && list[i] != entry)
        ++i;
    return static_cast<float> (i);
}

float clamp01 (float t) noexcept
{
    // Written so that a NaN passes unchanged; callers screen non-finite input first.
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return t;
}

// Compact ParamSpec constructors for the table below.
ParamSpec numeric (std::string unit, float lo, float hi, float def)
{
    ParamSpec s;
    s.unit = std::move (unit);
    s.minValue = lo;
    s.maxValue = hi;
    s.defaultValue = def;
    return s;
}

ParamSpec choice (const Choices& list, float def)
{
    // The range is left alone because add() derives it from the number of choices.
    ParamSpec s;
    s.choices = list;
    s.defaultValue = def;
    return s;
}

ParamSpec centred (ParamSpec s, float centre)
{
    // The helpers from here on take a spec by value and return the changed copy, so they nest
    // freely, as in modulatable (centred (numeric (...))). The centre is the plain value wanted at
    // normalised 0.5; add() works out the skew.
    s.skewMode = SkewMode::Centre;
    s.centre = centre;
    return s;
}

ParamSpec autoCentred (ParamSpec s)
{
    // No centre is given here because add() picks one from the final range.
    s.skewMode = SkewMode::AutoCentre;
    return s;
}

ParamSpec modulatable (ParamSpec s)
{
    s.modulatable = true;
    return s;
}

ParamSpec whole (ParamSpec s)
{
    s.integer = true;
    return s;
}

// The kind also affects rounding: add() marks S parameters as whole-numbered, so the octave and
// semitone rows need no whole().
constexpr auto C = ParamKind::Continuous;
constexpr auto S = ParamKind::Stepped;
constexpr auto K = ParamKind::Choice;
constexpr auto G = ParamKind::Global;

void addOscillator (ParamRegistryBuilder& b, const ChoiceLists& l, const std::string& letter)
{
    const auto id = [&] (const char* suffix) { return "osc" + letter + "_" + suffix; };
    // The first argument is the lock group id, the second the start of the long names, giving "Osc
    // A WT Pos" for oscA_pos.
    b.beginGroup ("osc" + letter, "Osc " + letter);
    // Oscillator A alone starts switched on.
    b.add (id ("on"), "On", K, choice (l.switchList, letter == "A" ? 1.0f : 0.0f));
    b.add (id ("table"), "Wavetable", K, choice (l.banks, 0));
    b.add (id ("pos"), "WT Pos", C, modulatable (numeric ("", 0, 1, 0)));
    b.add (id ("warpMode"), "Warp", K, choice (l.warpModes, 0));
    b.add (id ("warp"), "Warp Amt", C, modulatable (numeric ("%", 0, 1, 0)));
    b.add (id ("oct"), "Octave", S, numeric ("oct", -3, 3, 0));
    b.add (id ("semi"), "Semi", S, numeric ("st", -12, 12, 0));
    b.add (id ("fine"), "Fine", C, modulatable (numeric ("ct", -100, 100, 0)));
    b.add (id ("uniVoices"), "Unison", S, numeric ("voices", 1, 16, 1));
    // Detune is skewed so that 0.2 sits at the middle of the control; the default of 0.25 then
    // lands at about 0.55.
    b.add (id ("uniDetune"), "Detune", C, modulatable (centred (numeric ("%", 0, 1, 0.25f), 0.2f)));
    b.add (id ("uniBlend"), "Blend", C, modulatable (numeric ("%", 0, 1, 0.75f)));
    b.add (id ("uniWidth"), "Width", C, modulatable (numeric ("%", 0, 1, 1)));
    b.add (id ("phase"), "Phase", C, modulatable (numeric ("\xC2\xB0", 0, 360, 0)));
    b.add (id ("phaseRand"), "Rand", C, numeric ("%", 0, 1, 1));
    b.add (id ("pan"), "Pan", C, modulatable (numeric ("L/R", -1, 1, 0)));
    b.add (id ("level"), "Level", C, modulatable (numeric ("dB", 0, 1, 0.75f)));
    b.add (id ("route"), "Route", K, choice (l.routes, 0));
}

void addSubAndNoise (ParamRegistryBuilder& b, const ChoiceLists& l)
{
    b.beginGroup ("subNoise", "Sub");
    b.add ("sub_on", "Sub", K, choice (l.switchList, 0));
    b.add ("sub_shape", "Shape", C, modulatable (numeric ("", 0, 1, 0)));
    b.add ("sub_oct", "Octave", S, numeric ("oct", -3, 1, -1));
    b.add ("sub_level", "Level", C, modulatable (numeric ("dB", 0, 1, 0.5f)));
    b.add ("sub_pan", "Pan", C, numeric ("L/R", -1, 1, 0));
    // Position 3 is "Direct", whereas the oscillators and the noise default to "Filter 1".
    b.add ("sub_route", "Route", K, choice (l.routes, 3));

    // Same lock group as the sub oscillator; only the long-name prefix changes.
    b.beginGroup ("subNoise", "Noise");
    b.add ("noise_on", "Noise", K, choice (l.switchList, 0));
    b.add ("noise_color", "Color", C, modulatable (numeric ("bip", -1, 1, 0)));
    // Built in a local because holdAtMax has no helper of its own. The default of 5 is also the
    // maximum, so the parameter starts at the top of its range.
    auto decay = modulatable (centred (numeric ("s", 0.005f, 5, 5), 0.2f));
    decay.holdAtMax = true;
    b.add ("noise_decay", "Decay", C, decay);
    b.add ("noise_level", "Level", C, modulatable (numeric ("dB", 0, 1, 0.5f)));
    b.add ("noise_pan", "Pan", C, numeric ("L/R", -1, 1, 0));
    b.add ("noise_route", "Route", K, choice (l.routes, 0));
}

void addFilter (ParamRegistryBuilder& b, const ChoiceLists& l, int n)
{
    const auto num = std::to_string (n);
    const auto id = [&] (const char* suffix) { return "flt" + num + "_" + suffix; };
    b.beginGroup ("filter" + num, "Filter " + num);
    b.add (id ("on"), "On", K, choice (l.switchList, n == 1 ? 1.0f : 0.0f));
    b.add (id ("type"), "Type", K, choice (l.filterTypes, 0));
    b.add (id ("morph"), "Morph", C, modulatable (numeric ("", 0, 1, 0)));
    // Filter 1 starts on with its cutoff at the maximum, filter 2 off at 1000, which is also the
    // skew centre and therefore normalised 0.5.
    b.add (id ("cutoff"), "Cutoff", C, modulatable (centred (numeric ("Hz", 20, 20000, n == 1 ? 20000.0f : 1000.0f), 1000)));
    b.add (id ("res"), "Resonance", C, modulatable (numeric ("%", 0, 1, 0.1f)));
    b.add (id ("drive"), "Drive", C, modulatable (numeric ("%", 0, 1, 0)));
    b.add (id ("key"), "Keytrack", C, numeric ("%", 0, 1, 0));
    b.add (id ("env"), "Env Amt", C, modulatable (numeric ("bip", -1, 1, 0)));
    b.add (id ("mix"), "Mix", C, modulatable (numeric ("%", 0, 1, 1)));
}

struct EnvelopeDefaults
{
    // Filled positionally by addEnvelopes, so the order of these fields must match the braces
    // there. Hold is absent because it starts at 0 for each envelope.
    float attack, decay, sustain, release;
};

void addEnvelope (ParamRegistryBuilder& b, int n, const char* group, const char* prefix, EnvelopeDefaults d)
{
    const auto num = std::to_string (n);
    const auto id = [&] (const char* suffix) { return "env" + num + "_" + suffix; };
    b.beginGroup (group, prefix);
    b.add (id ("attack"), "Attack", C, centred (numeric ("s", 0.0005f, 10, d.attack), 0.1f));
    // The range starts at 0, so the automatic centre is 0.08 * 5 = 0.4 s.
    b.add (id ("hold"), "Hold", C, autoCentred (numeric ("s", 0, 5, 0)));
    b.add (id ("decay"), "Decay", C, centred (numeric ("s", 0.001f, 10, d.decay), 0.3f));
    b.add (id ("sustain"), "Sustain", C, numeric ("%", 0, 1, d.sustain));
    b.add (id ("release"), "Release", C, centred (numeric ("s", 0.001f, 20, d.release), 0.3f));
    b.add (id ("attackCurve"), "A Curve", C, numeric ("bip", -1, 1, 0));
    b.add (id ("decayCurve"), "D Curve", C, numeric ("bip", -1, 1, 0));
    b.add (id ("releaseCurve"), "R Curve", C, numeric ("bip", -1, 1, 0));
}

void addEnvelopes (ParamRegistryBuilder& b)
{
    addEnvelope (b, 1, "ampEnv", "Amp Env", { 0.002f, 1.0f, 1.0f, 0.05f });
    addEnvelope (b, 2, "modEnv", "Mod Env", { 0.002f, 0.5f, 0.0f, 0.3f });
    addEnvelope (b, 3, "pitchEnv", "Pitch Env", { 0.0005f, 0.08f, 0.0f, 0.05f });
    // Reopens the group so that velocity joins the amp envelope's lock group although it is
    // registered after all three envelopes. Members of a group need not be adjacent, since
    // makeParameterGroup scans the whole table.
    b.beginGroup ("ampEnv", "Amp Env");
    b.add ("env1_velocity", "Velocity", C, numeric ("%", 0, 1, 0.5f));
    b.beginGroup ("pitchEnv", "Pitch Env");
    // The explicit long name replaces "Pitch Env Pitch Amt", which the prefix and short name would
    // give.
    b.add ("env3_amount", "Pitch Amt", C, modulatable (numeric ("st", -48, 48, 0)), "Pitch Env Amount");
}

void addLfo (ParamRegistryBuilder& b, const ChoiceLists& l, int n)
{
    const auto num = std::to_string (n);
    const auto id = [&] (const char* suffix) { return "lfo" + num + "_" + suffix; };
    const auto prefix = "LFO " + num;
    b.beginGroup ("lfo" + num, prefix);
    b.add (id ("shape"), "Shape", K, choice (l.lfoShapes, 0));
    b.add (id ("mode"), "Mode", K, choice (l.lfoModes, 0));
    b.add (id ("sync"), "Sync", K, choice (l.syncModes, 1));
    // Both rates have the short name "Rate"; the explicit long names keep them apart in a host's
    // list.
    b.add (id ("rateHz"), "Rate", C, modulatable (centred (numeric ("Hz", 0.01f, 50, 1), 2)), prefix + " Rate (Hz)");
    // S rather than K, since the divisions form an ordered scale. Looking the default up by label
    // gives 9 and keeps it on "1/4" if the list changes.
    b.add (id ("rateSync"), "Rate", S, choice (l.lfoDivisions, positionIn (l.lfoDivisions, "1/4")), prefix + " Rate (Sync)");
    b.add (id ("rise"), "Rise", C, autoCentred (numeric ("s", 0, 10, 0)));
    b.add (id ("phase"), "Phase", C, numeric ("\xC2\xB0", 0, 360, 0));
}

void addEffects (ParamRegistryBuilder& b, const ChoiceLists& l)
{
    // The four effects share the lock group "fx" and differ in their prefix only.
    b.beginGroup ("fx", "Distortion");
    b.add ("fxDist_on", "Distortion", K, choice (l.switchList, 0));
    b.add ("fxDist_type", "Type", K, choice (l.distortionTypes, 0));
    b.add ("fxDist_drive", "Drive", C, modulatable (numeric ("%", 0, 1, 0.3f)));
    b.add ("fxDist_tone", "Tone", C, numeric ("bip", -1, 1, 0));
    b.add ("fxDist_mix", "Mix", C, modulatable (numeric ("%", 0, 1, 1)));

    b.beginGroup ("fx", "Chorus");
    b.add ("fxChorus_on", "Chorus", K, choice (l.switchList, 0));
    // Both ends are above 0, so the automatic centre is the geometric mean, sqrt (0.01 * 10),
    // about 0.32 Hz.
    b.add ("fxChorus_rate", "Rate", C, autoCentred (numeric ("Hz", 0.01f, 10, 0.5f)));
    b.add ("fxChorus_depth", "Depth", C, modulatable (numeric ("%", 0, 1, 0.5f)));
    b.add ("fxChorus_feedback", "Feedback", C, numeric ("%", 0, 0.95f, 0.2f));
    b.add ("fxChorus_mix", "Mix", C, modulatable (numeric ("%", 0, 1, 0.5f)));

    b.beginGroup ("fx", "Delay");
    b.add ("fxDelay_on", "Delay", K, choice (l.switchList, 0));
    b.add ("fxDelay_sync", "Sync", K, choice (l.syncModes, 1));
    b.add ("fxDelay_timeMs", "Time", C, autoCentred (numeric ("ms", 1, 2000, 375)), "Delay Time (ms)");
    b.add ("fxDelay_timeSync", "Time", S, choice (l.delayDivisions, positionIn (l.delayDivisions, "3/16")), "Delay Time (Sync)");
    b.add ("fxDelay_feedback", "Feedback", C, modulatable (numeric ("%", 0, 0.95f, 0.35f)));
    b.add ("fxDelay_pingPong", "Ping-Pong", K, choice (l.switchList, 0));
    b.add ("fxDelay_tone", "Tone", C, numeric ("%", 0, 1, 0.5f));
    b.add ("fxDelay_mix", "Mix", C, modulatable (numeric ("%", 0, 1, 0.25f)));

    b.beginGroup ("fx", "Reverb");
    b.add ("fxReverb_on", "Reverb", K, choice (l.switchList, 0));
    b.add ("fxReverb_size", "Size", C, numeric ("%", 0, 1, 0.5f));
    b.add ("fxReverb_decay", "Decay", C, modulatable (centred (numeric ("s", 0.1f, 20, 2), 2)));
    b.add ("fxReverb_predelay", "Pre-delay", C, numeric ("ms", 0, 250, 10));
    b.add ("fxReverb_damping", "Damping", C, numeric ("%", 0, 1, 0.5f));
    b.add ("fxReverb_width", "Width", C, numeric ("%", 0, 1, 1));
    b.add ("fxReverb_mix", "Mix", C, modulatable (numeric ("%", 0, 1, 0.25f)));
}

struct Destinations
{
    // Parallel lists: a matrix slot's destination value is a position in both, so they must grow
    // together.
    Choices ids;
    Choices labels;
};

Destinations buildDestinations (const std::vector<ParamDef>& defsSoFar)
{
    // Position 0 means no destination, which lets a default of 0 leave a slot unrouted.
    Destinations d { { "" }, { "None" } };
    for (const auto& def : defsSoFar)
    {
        // Positions follow registration order, so oscA_pos is 1 and flt1_cutoff is 34. Making
        // another parameter modulatable shifts the destinations after it, and stored slot values
        // with them.
        if (! def.modulatable)
            continue;
        d.ids.push_back (def.id);
        d.labels.push_back (longDisplayName (def));
    }
    // Appended by hand: allPitch is not a parameter id in this table, and master_level is
    // registered later, by addGlobals. A destination id therefore cannot be assumed to resolve
    // through indexOf.
    d.ids.insert (d.ids.end(), { "allPitch", "master_level" });
    d.labels.insert (d.labels.end(), { "All osc pitch", "Master level" });
    return d;
}

void addMatrix (ParamRegistryBuilder& b, const ChoiceLists& l, const Destinations& d)
{
    struct SlotDefault
    {
        const char* source;
        const char* destination;
    };
    // The first three slots start with a source and a destination but an amount of 0, like the
    // rest. Names are resolved to positions below, so "LFO 1" becomes 4 and these rows survive
    // changes to the lists.
    const std::array<SlotDefault, 3> routed { { { "LFO 1", "oscA_pos" }, { "LFO 2", "allPitch" }, { "Mod Wheel", "flt1_cutoff" } } };

    for (int n = 1; n <= 8; ++n)
    {
        const auto num = std::to_string (n);
        const auto id = [&] (const char* suffix) { return "mtx" + num + "_" + suffix; };
        const bool hasDefault = n <= static_cast<int> (routed.size());
        const auto source = hasDefault ? positionIn (l.matrixSources, routed[static_cast<std::size_t> (n - 1)].source) : 0.0f;
        const auto destination = hasDefault ? positionIn (d.ids, routed[static_cast<std::size_t> (n - 1)].destination) : 0.0f;
        b.beginGroup ("matrix", "Matrix " + num);
        b.add (id ("src"), "Source", K, choice (l.matrixSources, source));
        // The host sees the labels while the default was looked up among the ids; this works
        // because the two lists run in parallel.
        b.add (id ("dst"), "Destination", K, choice (d.labels, destination));
        b.add (id ("amt"), "Amount", C, numeric ("bip", -1, 1, 0));
    }
}

void addGlobals (ParamRegistryBuilder& b, const ChoiceLists& l)
{
    // An empty group id marks the parameters that belong to no lock group, and with an empty
    // prefix the long name is the short name unless one is given.
    b.beginGroup ("", "");
    b.add ("master_level", "Master", G, numeric ("dB", 0, 1.995f, 0.5012f));
    // whole() is needed because kind G, unlike S, does not imply rounding.
    b.add ("voice_poly", "Voices", G, whole (numeric ("", 1, 32, 16)));
    b.add ("voice_mode", "Mode", G, choice (l.voiceModes, 0), "Voice Mode");
    b.add ("voice_glide", "Glide", G, autoCentred (numeric ("s", 0, 5, 0)));
    b.add ("voice_bendUp", "Bend up", G, whole (numeric ("st", 0, 48, 2)));
    b.add ("voice_bendDown", "Bend down", G, whole (numeric ("st", 0, 48, 2)));
    b.add ("quality", "Quality", G, choice (l.qualityLevels, 1));
    for (int n = 1; n <= 4; ++n)
        b.add ("macro" + std::to_string (n), "Macro " + std::to_string (n), G, numeric ("%", 0, 1, 0));
}

bool endsWithOn (const std::string& id)
{
    // At least one character must precede "_on". The size test also keeps the subtraction from
    // wrapping around on short ids.
    return id.size() >= 4 && id.compare (id.size() - 3, 3, "_on") == 0;
}

struct DisplayPrefix
{
    const char* idPrefix;
    const char* display;
};

// Used for destination labels, separately from the builder's long-name prefixes. The display texts
// carry their own trailing space, and the empty one leaves "Pitch Amt" bare. Ids matching no row,
// such as those starting with env1_, fall back to the short name, so making one of them
// modulatable calls for a row here.
constexpr std::array<DisplayPrefix, 14> displayPrefixes { {
    { "oscA_", "Osc A " }, { "oscB_", "Osc B " }, { "oscC_", "Osc C " }, { "sub_", "Sub " },
    { "noise_", "Noise " }, { "flt1_", "Filter 1 " }, { "flt2_", "Filter 2 " }, { "env3_", "" },
    { "lfo1_", "LFO 1 " }, { "lfo2_", "LFO 2 " }, { "fxDist_", "Dist " }, { "fxChorus_", "Chorus " },
    { "fxDelay_", "Delay " }, { "fxReverb_", "Reverb " },
} };
} // namespace

float ParamDef::defaultNormalised() const noexcept
{
    // Repeats the mapping of normalise() instead of calling it, because normalise() falls back to
    // this method. maxValue must exceed minValue, or the division has no usable result.
    auto t = clamp01 ((defaultValue - minValue) / (maxValue - minValue));
    if (skew != 1.0f)
        t = std::pow (t, skew);
    return t;
}

float ParamDef::normalise (float plain) const noexcept
{
    if (! std::isfinite (plain))
        return defaultNormalised();
    auto t = clamp01 ((plain - minValue) / (maxValue - minValue));
    // A skew below 1 gives the low end of the range more of the control's travel. The clamp comes
    // first so that the power never sees a negative base.
    if (skew != 1.0f)
        t = std::pow (t, skew);
    return t;
}

float ParamDef::denormalise (float normalised) const noexcept
{
    if (! std::isfinite (normalised))
        return defaultValue;
    auto x = clamp01 (normalised);
    // This is x to the power 1 / skew, the inverse of the power in normalise(). Zero skips the
    // logarithm, which is not finite there, and stays at the minimum.
    if (skew != 1.0f && x > 0.0f)
        x = std::exp (std::log (x) / skew);
    const auto v = minValue + (maxValue - minValue) * x;
    // Rounding happens in plain units: for 1..16, a normalised 0.5 gives 8.5 and then 9.
    return integer ? roundHalfAway (v) : v;
}

float ParamDef::sanitise (float plain) const noexcept
{
    if (! std::isfinite (plain))
        return defaultValue;
    // Limiting comes before rounding. The whole-numbered parameters in this table have
    // whole-number bounds, so rounding cannot push a value back outside.
    auto v = plain < minValue ? minValue : (plain > maxValue ? maxValue : plain);
    return integer ? roundHalfAway (v) : v;
}

bool ParamDef::isOffOnSwitch() const noexcept
{
    // Other two-entry lists, such as "Serial" and "Parallel", do not count and stay ordinary
    // choices.
    return choices.size() == 2 && choices[0] == "Off" && choices[1] == "On";
}

std::int32_t ParamRegistry::indexOf (std::string_view id) const
{
    // Each lookup constructs a string for the key, so code that runs often does better to keep the
    // index, as ParamIndices does.
    const auto it = index.find (std::string (id));
    return it == index.end() ? -1 : it->second;
}

void ParamRegistryBuilder::beginGroup (std::string newGroupId, std::string newDisplayPrefix)
{
    // Stays in force for each following add() until the next call.
    groupId = std::move (newGroupId);
    displayPrefix = std::move (newDisplayPrefix);
}

void ParamRegistryBuilder::add (std::string id, std::string shortName, ParamKind kind, const ParamSpec& spec, std::string explicitLongName)
{
    ParamDef def;
    def.id = std::move (id);
    def.name = std::move (shortName);
    def.kind = kind;
    def.unit = spec.unit;
    def.defaultValue = spec.defaultValue;
    def.holdAtMax = spec.holdAtMax;
    def.modulatable = spec.modulatable;
    def.group = groupId;
    def.integer = spec.integer || kind == ParamKind::Stepped;

    if (! spec.choices.empty())
    {
        def.choices = spec.choices;
        def.minValue = 0.0f;
        // Four routes give the range 0..3. For a list, the spec's own minimum and maximum are
        // ignored.
        def.maxValue = static_cast<float> (spec.choices.size() - 1);
        def.integer = true;
    }
    else
    {
        def.minValue = spec.minValue;
        def.maxValue = spec.maxValue;
    }

    if (spec.skewMode == SkewMode::Linear)
    {
        def.centre = 0.0f;
        def.skew = 1.0f;
    }
    else
    {
        const double lo = def.minValue;
        const double hi = def.maxValue;
        double c = spec.centre;
        // The geometric mean needs a lower bound above 0; ranges starting at or below it use 8 %
        // of the maximum instead.
        if (spec.skewMode == SkewMode::AutoCentre)
            c = lo <= 0.0 ? 0.08 * hi : std::sqrt (lo * hi);
        def.centre = static_cast<float> (c);
        // Solves ((c - lo) / (hi - lo)) ^ skew = 0.5. For a cutoff of 20..20000 centred on 1000,
        // the fraction is 980 / 19980, about 0.049, and the skew about 0.23. The centre must lie
        // strictly between the bounds, or the logarithm is zero or undefined.
        def.skew = static_cast<float> (std::log (0.5) / std::log ((c - lo) / (hi - lo)));
    }

    // An explicit name wins. Otherwise on-switches read "Distortion On" rather than "Distortion
    // Distortion". The test reads def.id because the id argument has already been moved from.
    if (! explicitLongName.empty())
        def.longName = std::move (explicitLongName);
    else if (! displayPrefix.empty())
        def.longName = displayPrefix + " " + (endsWithOn (def.id) ? std::string ("On") : def.name);
    else
        def.longName = def.name;

    defs.push_back (std::move (def));
}

std::string longDisplayName (const ParamDef& def)
{
    // The first matching prefix wins; the rows end in an underscore, so none is the beginning of
    // another.
    for (const auto& p : displayPrefixes)
        if (def.id.starts_with (p.idPrefix))
            return p.display + def.name;
    return def.name;
}

void buildRegistry (ParamRegistry& registry)
{
    const ChoiceLists lists;
    ParamRegistryBuilder b;
    for (const char* letter : { "A", "B", "C" })
        addOscillator (b, lists, letter);
    addSubAndNoise (b, lists);
    addFilter (b, lists, 1);
    addFilter (b, lists, 2);
    // The routing belongs to the first filter's lock group but gets the neutral long name "Filter
    // Routing".
    b.beginGroup ("filter1", "Filter");
    b.add ("flt_routing", "Routing", K, choice (lists.filterRoutings, 0));
    addEnvelopes (b);
    addLfo (b, lists, 1);
    addLfo (b, lists, 2);
    addEffects (b, lists);

    // Must run after the last modulatable parameter is added and before the matrix, whose slots
    // offer this list as choices. It holds copies, so the definitions may reallocate while the
    // matrix is added.
    auto destinations = buildDestinations (b.definitions());
    addMatrix (b, lists, destinations);
    addGlobals (b, lists);

    // Nothing may be added to the builder after this move. The destination labels need no moving
    // because each matrix slot already has its copy.
    registry.defs = std::move (b.definitions());
    registry.modDestinationIds = std::move (destinations.ids);
    registry.index.clear();
    registry.index.reserve (registry.defs.size());
    // Indices are taken from the final order. emplace keeps the first entry for a repeated id, so
    // a second definition with that id would be in defs but not reachable by name.
    for (std::size_t i = 0; i < registry.defs.size(); ++i)
        registry.index.emplace (registry.defs[i].id, static_cast<std::int32_t> (i));
}

const ParamRegistry& registry()
{
    // A function-local static: one thread builds, concurrent first callers wait, and a
    // build that throws is retried on the next call.
    static const ParamRegistry instance = [] {
        ParamRegistry r;
        buildRegistry (r);
        return r;
    }();
    // The registry is const and lives until the program ends, so references to its definitions can
    // be kept, as the host parameters do.
    return instance;
}

std::int32_t paramIndexOf (std::string_view id)
{
    return registry().indexOf (id);
}

const std::vector<std::string>& modDestinationIds()
{
    return registry().modDestinationIds;
}
} // namespace quillotone::params
