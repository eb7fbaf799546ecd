#pragma once

#include "engine/PlayState.h"
#include "engine/filters/FilterKernels.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/Lfo.h"
#include "engine/modulation/ModMatrix.h"
#include "engine/oscillators/NoiseSource.h"
#include "engine/oscillators/SubOscillator.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "params/ParamIndices.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillotone
{
namespace params
{
struct ParamRegistry;
}

class WavetableBanks;

// The bus a source feeds (the oscX_route, sub_route and noise_route choices).
enum class OscRoute : int
{
    Filter1 = 0,
    Filter2 = 1,
    Both = 2,
    Direct = 3
};

// Where a note comes from. Notes of the two origins are told apart everywhere: a note-off ends only
// notes of its own origin.
enum class NoteOrigin : std::uint8_t
{
    played = 0,  // the keyboard, the host and every MIDI channel but the preview's
    preview = 1, // the audition notes, on MIDI channel 16
};

// One synth voice: three wavetable oscillators, sub and noise mixed into four buses, two filters in
// serial or parallel routing, three envelopes, two LFOs and the modulation matrix. A plain class;
// nothing it does after prepare allocates or locks.
//
// The voice runs in control intervals on its own clock: one starts at every fresh note-on and then
// every control-interval samples of voice time, whatever lengths render is called with (an interval
// that a call does not finish goes on in the next call), so the output does not depend on how the
// host or the engine splits blocks. At the start of each interval, updateControls reads the
// parameters through the matrix and prepares everything the sample loop needs; values that change
// from one interval to the next (pitch increments, voice gain, filter settings and mixes, sub and
// noise levels) move linearly across the interval instead of stepping.
class Voice
{
public:
    // Longest run of samples prepared by one control update; longer intervals are split.
    static constexpr int maxIntervalSamples = 64;

    Voice();

    // Readies the voice for a sample rate (the engine rate times the oversampling factor) and
    // silences it, as setSampleRate does. Builds the wavetable banks if nobody has yet and sizes the
    // filter buffers; allocates only for a rate above every rate this voice was prepared for, so
    // prepare for the highest rate first.
    void prepare (double voiceSampleRate, int oversamplingFactor);

    // Silences the voice and re-derives everything that depends on the rate, without allocating:
    // for the audio thread (a quality change). The buffers must already fit the rate (an earlier
    // prepare at this rate or above); for a rate they do not fit, or one that is not a positive
    // number, it returns false and the voice stays silent until prepared.
    bool setSampleRate (double voiceSampleRate, int oversamplingFactor) noexcept;

    // Starts a note. glideStart is a pitch in note numbers to glide from, or NaN for no glide. A
    // legato note on a sounding voice that is not releasing only moves the pitch target.
    void noteOn (int note, float velocity, float glideStart, bool legato, std::uint32_t seed,
                 std::uint64_t stamp, const PlayState& state, NoteOrigin origin = NoteOrigin::played);

    // Starts the release of every envelope that is neither idle nor already releasing.
    void noteOff() noexcept;

    // Raises the output linearly from silence to full level over the next samples (the new note of a
    // voice whose previous sound fades out beside it). A note-on or a kill ends it.
    void fadeIn (int samples) noexcept;

    // Stops the voice at once: inactive, every envelope idle at level 0, no matrix offset.
    void kill() noexcept;

    // Adds count samples (at the voice sample rate) into left and right, going on with the control
    // interval the previous call left unfinished. The voice becomes inactive at the end of the
    // control interval in which its amplitude envelope finishes.
    void render (const PlayState& state, float* left, float* right, int count) noexcept;

    // Rendering a chunk of count samples (at most maxIntervalSamples) with the filters of several
    // voices side by side, the same samples as render gives (which routes each piece it renders
    // through the same steps, its own filters between them): renderSources, then the engine runs
    // every voice's filterJob (0) through a FilterBatch, then betweenFilters, filterJob (1) likewise,
    // and finishChunk adds the chunk into the output. canShareFilters says whether this voice can
    // take part in the next chunk: it sounds, a filter is on, and neither the filters' types, nor
    // which are on, nor the routing change within the chunk, and neither is a comb. Otherwise the
    // chunk goes through render.
    bool canShareFilters (const PlayState& state) const noexcept;
    void renderSources (const PlayState& state, int count) noexcept;
    // False when the filter is off for this chunk.
    bool filterJob (int index, FilterJob& job) noexcept;
    void betweenFilters() noexcept;
    void finishChunk (float* left, float* right) noexcept;

    // Recomputes everything the sample loop reads for the next interval of n samples.
    void updateControls (const PlayState& state, int n) noexcept;

    // The plain value of a parameter as this voice's matrix offsets move it: the plain value when
    // the offset is 0, otherwise the normalised value plus the offset, limited to 0..1 and mapped
    // back to plain. Inline: the control update reads some thirty values this way per interval.
    float modulatedValue (const PlayState& state, int paramIndex) const noexcept
    {
        if (paramIndex < 0 || paramIndex >= parameterCount)
            return 0.0f;
        const float offset = matrix.offset (paramIndex);
        return offset == 0.0f ? state.plain[paramIndex] : movedValue (state, paramIndex, offset);
    }

    bool isActive() const noexcept { return active; }
    int getNote() const noexcept { return note; }
    NoteOrigin getOrigin() const noexcept { return origin; }
    // Whether the voice sounds this note of this origin.
    bool plays (int key, NoteOrigin from) const noexcept { return active && note == key && origin == from; }
    float getVelocity() const noexcept { return velocity; }
    std::uint64_t getStamp() const noexcept { return stamp; }
    double getCurrentPitch() const noexcept { return currentPitch; }
    double getTargetPitch() const noexcept { return targetPitch; }
    float getRandomValue() const noexcept { return randomValue; }
    void setPolyPressure (float pressure) noexcept { polyPressure = pressure; }

    // True while the amplitude envelope is in its release stage.
    bool isReleasing() const noexcept { return envelopes[ampEnvelope].isReleasing(); }

    // Read-only views for the engine and for tests. Envelope 0 is the amplitude envelope, 1 the
    // modulation envelope, 2 the pitch envelope.
    const Envelope& getEnvelope (int index) const noexcept { return envelopes[static_cast<std::size_t> (index)]; }
    const Lfo& getLfo (int index) const noexcept { return lfos[static_cast<std::size_t> (index)]; }
    float getLfoOutput (int index) const noexcept { return lfoOutputs[static_cast<std::size_t> (index)]; }
    const ModMatrix& getMatrix() const noexcept { return matrix; }
    const FilterModel& getFilter (int index) const noexcept { return filters[static_cast<std::size_t> (index)]; }
    float getVoiceGain() const noexcept { return gain.end; }

private:
    static constexpr std::size_t ampEnvelope = 0, modEnvelope = 1, pitchEnvelope = 2;
    static constexpr int busCount = 4;

    // A value that moves linearly from start to end across one interval; sample i of n reads
    // start + step (i + 1) with step = (end - start) / n, however the interval is cut into calls.
    struct Ramp
    {
        float start = 0.0f, end = 0.0f;
        void moveTo (float value, bool jump) noexcept
        {
            start = jump ? value : end;
            end = value;
        }
        float step (int n) const noexcept { return (end - start) / static_cast<float> (n); }
    };

    // Phase increment of one pitched source across an interval, and the note it was computed for.
    struct IncrementRamp
    {
        double start = 0.0, end = 0.0;
        double note = std::numeric_limits<double>::quiet_NaN();
        double increment = 0.0;
    };

    struct OscillatorControl
    {
        bool on = false;
        bool wasOn = false;
        int route = 0;
        bool readsModulation = false; // FM, PM or RM: reads its neighbour's last output
        IncrementRamp ramp;
        float lastOutput = 0.0f;
    };

    struct SubControl
    {
        bool on = false;
        bool wasOn = false;
        int route = 3;
        float shape = 0.0f;
        Ramp level;
        float panLeft = 1.0f, panRight = 1.0f;
        IncrementRamp ramp;
    };

    struct NoiseControl
    {
        bool on = false;
        bool wasOn = false;
        int route = 0;
        float colour = 0.0f;
        Ramp level;
        float panLeft = 1.0f, panRight = 1.0f;
        float decayFactor = 1.0f;
        float decaySeconds = std::numeric_limits<float>::quiet_NaN(); // the setting decayFactor was computed for
    };

    struct FilterControl
    {
        bool on = false;
        bool wasOn = false;
        Ramp mix;
    };

    // Four stereo buses of one interval, in structure-of-arrays form.
    struct Buses
    {
        alignas (32) float left[busCount][maxIntervalSamples];
        alignas (32) float right[busCount][maxIntervalSamples];
    };

    float movedValue (const PlayState& state, int paramIndex, float offset) const noexcept;
    void copyEnvelopeSettings (const PlayState& state) noexcept;
    void advanceLfos (const PlayState& state, double dt) noexcept;
    ModSourceValues sourceValues (const PlayState& state) const noexcept;
    void glidePitch (const PlayState& state, double dt) noexcept;
    void configureOscillators (const PlayState& state, double basePitch, int n) noexcept;
    void configureSub (const PlayState& state, double basePitch) noexcept;
    void configureNoise (const PlayState& state) noexcept;
    void configureFilters (const PlayState& state, int n) noexcept;
    void updateIncrement (IncrementRamp& ramp, double noteNumber, bool fresh) const noexcept;

    void startInterval (const PlayState& state) noexcept;
    // Renders the interval until the voice has rendered count samples or fell silent, calling
    // piece (done, from, m) for each run of m samples starting at sample from of an interval; returns
    // the samples rendered.
    template <typename Piece>
    int renderIntervals (const PlayState& state, int count, Piece&& piece) noexcept;

    // Each renders samples [from, from + m) of the current interval (intervalLength samples).
    void renderInterval (float* left, float* right, int from, int m) noexcept;
    void filterAlone (int index) noexcept;
    // The amplitude envelope (with the fade-in) and the buses with every source mixed in.
    void renderAmplitude (float* amplitude, int m) noexcept;
    void renderSources (Buses& buses, float* amplitude, int from, int m) noexcept;
    // Whether the amplitude envelope gives nothing but zeros until the note is released, or until it
    // ends, and nothing the voice computes meanwhile can carry to another note.
    bool holdsSilence() const noexcept;
    // Whether a source feeds the bus in the current interval: on and routed there.
    bool feeds (OscRoute bus) const noexcept { return ((fedBuses >> static_cast<int> (bus)) & 1u) != 0; }
    unsigned busesFed() const noexcept;
    // Whether a source may feed the bus within the next chunk: it feeds it now, or it does in state.
    bool mayFeed (const PlayState& state, OscRoute bus) const noexcept;
    void recordSources (int at, int from, int m) noexcept;
    void routeSources (int at, int from, int m) noexcept;
    void renderOscillators (Buses& buses, int from, int m) noexcept;
    // Returns the mono output of the last sample; writes every sample's into mono when not null.
    float renderOscillator (std::size_t x, int from, int m, const float* modulation, float* left, float* right,
                            float* mono) noexcept;
    void renderSub (Buses& buses, int from, int m) noexcept;
    void renderNoise (Buses& buses, int from, int m) noexcept;

    const params::ParamIndices* indices;
    const params::ParamRegistry* registry;
    int parameterCount;
    const std::vector<int>* destinations;
    const WavetableBanks* banks = nullptr;

    double sampleRate = 48000.0;
    double sizedRate = 0.0; // the highest rate the filter buffers fit; 0 before the first prepare
    bool playable = false;  // prepared for the current rate
    bool active = false;
    int note = 60;
    NoteOrigin origin = NoteOrigin::played;
    float velocity = 1.0f;
    float polyPressure = 0.0f;
    float randomValue = 0.0f;
    std::uint64_t stamp = 0;
    double currentPitch = 60.0;
    double targetPitch = 60.0;

    std::array<WavetableOscillator, params::kNumOscillators> oscillators;
    SubOscillator sub;
    NoiseSource noise;
    std::array<FilterModel, params::kNumFilters> filters;
    std::array<Envelope, params::kNumEnvelopes> envelopes;
    std::array<EnvelopeSettings, params::kNumEnvelopes> envelopeSettings;
    std::array<Lfo, params::kNumLfos> lfos;
    std::array<float, params::kNumLfos> lfoOutputs {};
    ModMatrix matrix;

    std::array<OscillatorControl, params::kNumOscillators> oscControls;
    SubControl subControl;
    NoiseControl noiseControl;
    std::array<FilterControl, params::kNumFilters> filterControls;
    bool parallelRouting = false;
    unsigned fedBuses = 0; // bit b: a source feeds bus b in the current interval
    bool polyMode = true; // notes take a voice over only after it stopped
    Ramp gain { 1.0f, 1.0f };
    bool needsInit = true;

    // The samples being routed through the filters (routeSources): a chunk whose filters run beside
    // other voices', or a piece of an interval the voice renders alone. Each filter's input and
    // output, the bus that joins filter 2 after filter 1 in serial routing, the direct bus, the gain
    // of each sample (voice gain times amplitude) and each filter's mix.
    struct Chunk
    {
        alignas (32) float inLeft[params::kNumFilters][maxIntervalSamples];
        alignas (32) float inRight[params::kNumFilters][maxIntervalSamples];
        alignas (32) float wetLeft[params::kNumFilters][maxIntervalSamples];
        alignas (32) float wetRight[params::kNumFilters][maxIntervalSamples];
        alignas (32) float joinLeft[maxIntervalSamples];
        alignas (32) float joinRight[maxIntervalSamples];
        alignas (32) float directLeft[maxIntervalSamples];
        alignas (32) float directRight[maxIntervalSamples];
        alignas (32) float gain[maxIntervalSamples];
        alignas (32) float mix[params::kNumFilters][maxIntervalSamples];
        int rendered = 0;
        bool parallel = false;
        bool joins = false;  // a source feeds the join bus (serial routing)
        bool direct = false; // a source feeds the direct bus
        std::array<bool, params::kNumFilters> filterOn {};
    };
    Chunk chunk;
    std::array<FilterSchedule, params::kNumFilters> schedules;

    // The current control interval: its length and how many of its samples are rendered. A new
    // one starts when the position reaches the length (both 0 after a fresh note-on).
    int intervalLength = 0;
    int intervalPosition = 0;

    // The fade-in: its length and how many of its samples are rendered (equal when none runs).
    int fadeInLength = 0;
    int fadeInDone = 0;
};
} // namespace quillotone
