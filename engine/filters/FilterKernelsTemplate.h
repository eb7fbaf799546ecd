/*
 * Runs one filter model over several jobs at once: the jobs' scalar memories are packed into
 * vectors, the sample loop works on those vectors, and the results are spread back to each job's
 * own buffers. makeFilterKernels fills a table with one runLaneJobs per model; runLaneJobs sets up
 * a LaneGroup and picks the held or the scheduled form of runLanes. The memories are read once
 * before the loop and written once after it, so nothing else may use them during a call. A lane
 * that fails is only reported in the returned bits; its memories are written back as they stand.
 */
#pragma once

// The filter kernels (FilterKernels.h): the filters of several voices side by side, one voice per
// lane, written once for every instruction set's kernels. Lanes describes the vector: V, width, set
// (one float per lane, lane 0 first), mask (one bool per lane), store and bits (the lanes of a mask).
// Include it only in FilterKernelsSse2.cpp, FilterKernelsAvx2.cpp and FilterKernelsAvx512.cpp;
// everything here is internal to each of them, so that no copy built for a wider instruction set can
// stand in for another.

#include "engine/filters/CleanFilter.h"
#include "engine/filters/DiodeFilter.h"
#include "engine/filters/FilterKernels.h"
#include "engine/filters/FormantFilter.h"
#include "engine/filters/LadderFilter.h"
#include "engine/filters/NotchFilter.h"
#include "engine/filters/SallenKeyFilter.h"
#include "engine/filters/VintageFilter.h"

#include <limits>
#include <utility>

namespace quillotone
{
namespace
{
// Holds only pointers, so jobs, schedules and buffers must outlive it. The packs J... expand to
// one argument per lane, lane 0 first.
template <typename Lanes>
struct LaneGroup
{
    using V = typename Lanes::V;
    static constexpr int width = Lanes::width;
    using Index = std::make_index_sequence<static_cast<std::size_t> (width)>;

    FilterMemories* memories[2][Lanes::width];
    const float* in[2][Lanes::width];
    float* out[2][Lanes::width];
    const FilterSchedule::Step* steps[Lanes::width];
    const FilterSchedule::FormantStep* formant[Lanes::width];
    const float* mix[Lanes::width];
    const bool* mixed[Lanes::width];
    int stride[Lanes::width]; // 0 for a held schedule, 1 otherwise

    template <std::size_t... J>
    QUILLOTONE_FORCE_INLINE LaneCoefficients<V> coefficientsAt (int i, std::index_sequence<J...>) const noexcept
    {
        // A stride of 0 pins a lane to entry 0: for i = 5 a held lane reads entry 0 while a
        // gliding neighbour reads entry 5, so both can share a vector.
        const FilterSchedule::Step* c[Lanes::width] = { steps[J] + i * stride[J]... };
        const FilterSchedule::FormantStep* f[Lanes::width] = { formant[J] + i * stride[J]... };
        LaneCoefficients<V> r;
        r.g = Lanes::set (c[J]->g...);
        r.k = Lanes::set (c[J]->k...);
        r.morph = Lanes::set (c[J]->morph...);
        r.drive = Lanes::set (c[J]->drive...);
        r.diodeGain = Lanes::set (c[J]->diodeGain...);
        r.formantQ = Lanes::set (f[J]->formantQ...);
        r.a1 = Lanes::set (c[J]->a1...);
        r.a2 = Lanes::set (c[J]->a2...);
        r.a3 = Lanes::set (c[J]->a3...);
        for (std::size_t b = 0; b < 3; ++b)
        {
            r.formantA1[b] = Lanes::set (f[J]->formantA1[b]...);
            r.formantA2[b] = Lanes::set (f[J]->formantA2[b]...);
            r.formantA3[b] = Lanes::set (f[J]->formantA3[b]...);
        }
        r.driveGain = Lanes::set (c[J]->driveGain...);
        r.outputGain = Lanes::set (c[J]->outputGain...);
        return r;
    }

    template <std::size_t... J>
    QUILLOTONE_FORCE_INLINE V inputAt (int channel, int i, std::index_sequence<J...>) const noexcept
    {
        return Lanes::set (in[channel][J][i]...);
    }

    template <std::size_t... J>
    QUILLOTONE_FORCE_INLINE V mixAt (int i, std::index_sequence<J...>) const noexcept
    {
        return Lanes::set (mix[J][i * stride[J]]...);
    }

    template <std::size_t... J>
    QUILLOTONE_FORCE_INLINE V mixedAt (int i, std::index_sequence<J...>) const noexcept
    {
        return Lanes::mask (mixed[J][i * stride[J]]...);
    }

    // Each lane has a buffer of its own, so the vector goes through an aligned array and is
    // written out float by float.
    QUILLOTONE_FORCE_INLINE void output (int channel, int i, V y) const noexcept
    {
        alignas (64) float lanes[Lanes::width];
        Lanes::store (lanes, y);
        for (int j = 0; j < width; ++j)
            out[channel][j][i] = lanes[j];
    }

    template <typename Model, std::size_t... J>
    BasicFilterMemories<V> pack (int channel, std::index_sequence<J...>) const noexcept
    {
        BasicFilterMemories<V> m;
        Model::forEachMemory ([] (V& into, auto... x) { into = Lanes::set (x...); }, m, *memories[channel][J]...);
        return m;
    }

    // The reverse of pack; both must go through the same Model::forEachMemory, so that each vector
    // returns to the memory it came from.
    template <typename Model, std::size_t... J>
    void unpack (int channel, BasicFilterMemories<V>& m, std::index_sequence<J...>) const noexcept
    {
        Model::forEachMemory (
            [] (V from, auto&... x) {
                alignas (64) float lanes[Lanes::width];
                Lanes::store (lanes, from);
                // The comma fold runs left to right, so the j-th memory gets lane j.
                int j = 0;
                ((x = lanes[j++]), ...);
            },
            m, *memories[channel][J]...);
    }
};

// Drive stage, the model, output scaling; a lane that is not finite is silenced and flagged, as in
// FilterModel.
template <typename Model, typename V>
QUILLOTONE_FORCE_INLINE V laneSample (const LaneCoefficients<V>& c, BasicFilterMemories<V>& m, V x, V& failed) noexcept
{
    const V y = Model::step (c, m, driveStage (c, x)) * c.outputGain;
    // Infinity is not less than itself and NaN compares as not less, so one test catches both.
    const V notFinite = notLess (abs (y), broadcastAs<V> (std::numeric_limits<float>::infinity()));
    failed = either (failed, notFinite);
    return select (notFinite, broadcastAs<V> (0.0f), y);
}

// failed is added to, not reset, so the caller must start it at zero.
template <typename Lanes, typename Model, bool scheduled>
QUILLOTONE_FORCE_INLINE void runLanes (const LaneGroup<Lanes>& group, int numSamples, typename Lanes::V (&failed)[2]) noexcept
{
    using V = typename Lanes::V;
    using Group = LaneGroup<Lanes>;
    const typename Group::Index index;
    auto left = group.template pack<Model> (0, index);
    auto right = group.template pack<Model> (1, index);
    const LaneCoefficients<V> held = group.coefficientsAt (0, index);
    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written, so a job may filter in place.
        const V dryL = limitInput (group.inputAt (0, i, index));
        const V dryR = limitInput (group.inputAt (1, i, index));
        if constexpr (scheduled)
        {
            const LaneCoefficients<V> c = group.coefficientsAt (i, index);
            const V yL = laneSample<Model> (c, left, dryL, failed[0]);
            const V yR = laneSample<Model> (c, right, dryR, failed[1]);
            const V mix = group.mixAt (i, index), mixed = group.mixedAt (i, index);
            // With dry 0.8, wet 0.4 and mix 0.25 this gives 0.7. Unmixed lanes take yL itself,
            // since dry + 1 * (wet - dry) can round differently.
            group.output (0, i, select (mixed, dryL + mix * (yL - dryL), yL));
            group.output (1, i, select (mixed, dryR + mix * (yR - dryR), yR));
        }
        else
        {
            group.output (0, i, laneSample<Model> (held, left, dryL, failed[0]));
            group.output (1, i, laneSample<Model> (held, right, dryR, failed[1]));
        }
    }
    group.template unpack<Model> (0, left, index);
    group.template unpack<Model> (1, right, index);
}

// count must not exceed width, nor numSamples FilterSchedule::maxSamples, the length of the
// silence, the spare output and the schedules.
template <typename Lanes, typename Model>
int runLaneJobs (const FilterJob* jobs, int count, int numSamples) noexcept
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    // Lanes without a job filter silence into scratch memories and outputs.
    alignas (64) static constexpr float silence[FilterSchedule::maxSamples] {};
    // Held by default, so an idle lane never forces the scheduled form.
    static constexpr FilterSchedule restSchedule {};
    FilterMemories spareMemories[2][Lanes::width];
    alignas (64) float spareOutput[FilterSchedule::maxSamples];

    LaneGroup<Lanes> group;
    bool scheduled = false;
    for (int j = 0; j < width; ++j)
    {
        const bool used = j < count;
        const FilterJob* job = used ? jobs + j : nullptr;
        const FilterSchedule& schedule = used ? *job->schedule : restSchedule;
        for (int ch = 0; ch < 2; ++ch)
        {
            group.memories[ch][j] = used ? job->memories[ch] : &spareMemories[ch][j];
            group.in[ch][j] = used ? (ch == 0 ? job->inLeft : job->inRight) : silence;
            group.out[ch][j] = used ? (ch == 0 ? job->outLeft : job->outRight) : spareOutput;
        }
        group.steps[j] = schedule.steps;
        group.formant[j] = schedule.formant;
        group.mix[j] = schedule.mix;
        group.mixed[j] = schedule.mixed;
        group.stride[j] = schedule.held ? 0 : 1;
        // One gliding job puts the whole group in the scheduled form; held lanes in it keep
        // reading entry 0, which is marked unmixed.
        scheduled = scheduled || ! schedule.held;
    }

    V failed[2] = { broadcastAs<V> (0.0f), broadcastAs<V> (0.0f) };
    if (scheduled)
        runLanes<Lanes, Model, true> (group, numSamples, failed);
    else
        runLanes<Lanes, Model, false> (group, numSamples, failed);

    // With 3 jobs the mask is 7, which drops whatever idle lanes report. A failure in job 1's left
    // and job 2's right channel returns 2 | (4 << 16), or 0x40002. With 16 jobs bit 31 can be set
    // and the result negative, so test bits, not the sign.
    const int lanesUsed = (1 << count) - 1;
    return (Lanes::bits (failed[0]) & lanesUsed) | ((Lanes::bits (failed[1]) & lanesUsed) << 16);
}

// The comb's entry stays null, because run starts zeroed and nothing here sets it; a caller must
// not call it.
template <typename Lanes>
FilterKernels makeFilterKernels() noexcept
{
    FilterKernels k;
    k.width = Lanes::width;
    k.run[static_cast<int> (FilterType::Clean)] = runLaneJobs<Lanes, CleanFilter>;
    k.run[static_cast<int> (FilterType::Ladder)] = runLaneJobs<Lanes, LadderFilter>;
    k.run[static_cast<int> (FilterType::Diode)] = runLaneJobs<Lanes, DiodeFilter>;
    k.run[static_cast<int> (FilterType::Vintage)] = runLaneJobs<Lanes, VintageFilter>;
    k.run[static_cast<int> (FilterType::SallenKey)] = runLaneJobs<Lanes, SallenKeyFilter>;
    k.run[static_cast<int> (FilterType::Formant)] = runLaneJobs<Lanes, FormantFilter>;
    k.run[static_cast<int> (FilterType::Notch)] = runLaneJobs<Lanes, NotchFilter>;
    return k;
}
} // namespace
} // namespace quillotone
