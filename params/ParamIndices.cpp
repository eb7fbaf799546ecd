/*
 * Finds the registry position of every parameter the engine reads, so that later reads use plain
 * integers instead of string lookups. buildParamIndices goes module by module, forms each id from
 * a module prefix and a field name, and stores the result in the matching field. Every lookup ends
 * in requireParamIndex, so a misspelt or removed id stops the build with an exception instead of
 * leaving a wrong index. paramIndices keeps one table built from the shared registry.
 */
#include "params/ParamIndices.h"

#include "params/ParamRegistry.h"

#include <stdexcept>
#include <string>

namespace quillotone::params
{
namespace
{
// Resolves ids of one module: prefix + "_" + field name.
class Resolver
{
public:
    // Keeps a reference to the registry but its own copy of the prefix, so it may be built from a
    // temporary string yet must not outlive the registry.
    Resolver (const ParamRegistry& r, std::string modulePrefix) : reg (r), prefix (std::move (modulePrefix)) {}

    // With prefix "oscA", the field "warpMode" looks up "oscA_warpMode".
    std::int32_t operator() (const char* field) const { return requireParamIndex (reg, prefix + "_" + field); }

private:
    const ParamRegistry& reg;
    std::string prefix;
};

OscIndices resolveOscillator (const ParamRegistry& r, const std::string& prefix)
{
    const Resolver f (r, prefix);
    // A field left unassigned here would keep 0, which is a valid index (oscA_on), so no error
    // would show it. A field added to the struct needs its line below.
    OscIndices o;
    o.on = f ("on");
    o.table = f ("table");
    o.pos = f ("pos");
    o.warpMode = f ("warpMode");
    o.warp = f ("warp");
    o.oct = f ("oct");
    o.semi = f ("semi");
    o.fine = f ("fine");
    o.uniVoices = f ("uniVoices");
    o.uniDetune = f ("uniDetune");
    o.uniBlend = f ("uniBlend");
    o.uniWidth = f ("uniWidth");
    o.phase = f ("phase");
    o.phaseRand = f ("phaseRand");
    o.pan = f ("pan");
    o.level = f ("level");
    o.route = f ("route");
    return o;
}

SubIndices resolveSub (const ParamRegistry& r)
{
    const Resolver f (r, "sub");
    SubIndices s;
    s.on = f ("on");
    s.shape = f ("shape");
    s.oct = f ("oct");
    s.level = f ("level");
    s.pan = f ("pan");
    s.route = f ("route");
    return s;
}

NoiseIndices resolveNoise (const ParamRegistry& r)
{
    const Resolver f (r, "noise");
    NoiseIndices n;
    n.on = f ("on");
    n.color = f ("color");
    n.decay = f ("decay");
    n.level = f ("level");
    n.pan = f ("pan");
    n.route = f ("route");
    return n;
}

FilterIndices resolveFilter (const ParamRegistry& r, const std::string& prefix)
{
    const Resolver f (r, prefix);
    FilterIndices x;
    x.on = f ("on");
    x.type = f ("type");
    x.morph = f ("morph");
    x.cutoff = f ("cutoff");
    x.res = f ("res");
    x.drive = f ("drive");
    x.key = f ("key");
    x.env = f ("env");
    x.mix = f ("mix");
    return x;
}

EnvIndices resolveEnvelope (const ParamRegistry& r, const std::string& prefix)
{
    const Resolver f (r, prefix);
    EnvIndices e;
    e.attack = f ("attack");
    e.hold = f ("hold");
    e.decay = f ("decay");
    e.sustain = f ("sustain");
    e.release = f ("release");
    e.attackCurve = f ("attackCurve");
    e.decayCurve = f ("decayCurve");
    e.releaseCurve = f ("releaseCurve");
    return e;
}

LfoIndices resolveLfo (const ParamRegistry& r, const std::string& prefix)
{
    const Resolver f (r, prefix);
    LfoIndices l;
    l.shape = f ("shape");
    l.mode = f ("mode");
    l.sync = f ("sync");
    l.rateHz = f ("rateHz");
    l.rateSync = f ("rateSync");
    l.rise = f ("rise");
    l.phase = f ("phase");
    return l;
}

void resolveEffects (const ParamRegistry& r, ParamIndices& p)
{
    const Resolver dist (r, "fxDist");
    // These lists fill the structs by position, so they must follow the declaration order in
    // ParamIndices.h. All members have the same integer type, and swapping two entries would still
    // compile.
    p.dist = { dist ("on"), dist ("type"), dist ("drive"), dist ("tone"), dist ("mix") };
    const Resolver chorus (r, "fxChorus");
    p.chorus = { chorus ("on"), chorus ("rate"), chorus ("depth"), chorus ("feedback"), chorus ("mix") };
    const Resolver delay (r, "fxDelay");
    p.delay = { delay ("on"),       delay ("sync"),     delay ("timeMs"), delay ("timeSync"),
                delay ("feedback"), delay ("pingPong"), delay ("tone"),   delay ("mix") };
    const Resolver reverb (r, "fxReverb");
    p.reverb = { reverb ("on"),      reverb ("size"),  reverb ("decay"), reverb ("predelay"),
                 reverb ("damping"), reverb ("width"), reverb ("mix") };
}

void resolveGlobals (const ParamRegistry& r, ParamIndices& p)
{
    p.masterLevel = requireParamIndex (r, "master_level");
    p.voicePoly = requireParamIndex (r, "voice_poly");
    p.voiceMode = requireParamIndex (r, "voice_mode");
    p.voiceGlide = requireParamIndex (r, "voice_glide");
    p.voiceBendUp = requireParamIndex (r, "voice_bendUp");
    p.voiceBendDown = requireParamIndex (r, "voice_bendDown");
    p.quality = requireParamIndex (r, "quality");
    // Array positions start at 0 and ids at 1: p.macro[0] holds the index of "macro1".
    for (std::size_t m = 0; m < p.macro.size(); ++m)
        p.macro[m] = requireParamIndex (r, "macro" + std::to_string (m + 1));
}
} // namespace

std::int32_t requireParamIndex (const ParamRegistry& registry, std::string_view id)
{
    // indexOf reports an unknown id as -1, which would be an invalid subscript later, so it is
    // turned into an exception here.
    const auto index = registry.indexOf (id);
    if (index < 0)
        throw std::logic_error ("unknown parameter " + std::string (id));
    return index;
}

std::int32_t requireParamIndex (std::string_view id)
{
    return requireParamIndex (registry(), id);
}

ParamIndices buildParamIndices (const ParamRegistry& r)
{
    ParamIndices p;
    // Needs one letter for each of the kNumOscillators entries, because the loop below subscripts
    // it by oscillator.
    const char* letters[] = { "A", "B", "C" };
    for (std::size_t i = 0; i < p.osc.size(); ++i)
        p.osc[i] = resolveOscillator (r, std::string ("osc") + letters[i]);
    p.sub = resolveSub (r);
    p.noise = resolveNoise (r);
    for (std::size_t i = 0; i < p.filter.size(); ++i)
        p.filter[i] = resolveFilter (r, "flt" + std::to_string (i + 1));
    p.filterRouting = requireParamIndex (r, "flt_routing");
    for (std::size_t i = 0; i < p.env.size(); ++i)
        p.env[i] = resolveEnvelope (r, "env" + std::to_string (i + 1));
    // Velocity exists only for envelope 1 and amount only for envelope 3, so they have fields of
    // their own outside EnvIndices.
    p.ampVelocity = requireParamIndex (r, "env1_velocity");
    p.pitchAmount = requireParamIndex (r, "env3_amount");
    for (std::size_t i = 0; i < p.lfo.size(); ++i)
        p.lfo[i] = resolveLfo (r, "lfo" + std::to_string (i + 1));
    resolveEffects (r, p);
    for (std::size_t i = 0; i < p.matrix.size(); ++i)
    {
        const Resolver f (r, "mtx" + std::to_string (i + 1));
        // Positional as well: source, destination, amount. Slot 0 reads the "mtx1" ids.
        p.matrix[i] = { f ("src"), f ("dst"), f ("amt") };
    }
    resolveGlobals (r, p);
    return p;
}

const ParamIndices& paramIndices()
{
    // The first call also builds the registry if nothing has used it yet. If a lookup throws, the
    // static stays uninitialised and the next call tries again.
    static const ParamIndices instance = buildParamIndices (registry());
    return instance;
}
} // namespace quillotone::params
