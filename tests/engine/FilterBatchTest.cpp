#include "engine/filters/FilterBatch.h"

#include "engine/dsp/InstructionSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quillotone
{
namespace
{
struct LaneVoice
{
    FilterModel alone, shared;
    FilterSchedule schedule;
    std::vector<float> inL, inR, aloneL, aloneR, outL, outR;
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool sameBits (const FilterMemories& a, const FilterMemories& b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// Every instruction set this CPU runs.
std::vector<InstructionSet> instructionSets()
{
    std::vector<InstructionSet> sets { InstructionSet::sse2 };
    for (const auto set : { InstructionSet::avx2, InstructionSet::avx512 })
        if (cpuRuns (set))
            sets.push_back (set);
    return sets;
}

// Nineteen voices of one type (so that groups of four, eight and sixteen all end with a partial group),
// each with settings of its own that glide in some chunks and hold in others (some with a dry/wet
// mix), cut into two pieces
// as control intervals cut a chunk, through FilterBatch and, alone, through processBlock. The
// tolerance between the paths is zero: every lane does the arithmetic of processBlock (the wider
// kernels fuse no multiply-adds), so the outputs and the memories after them are the same bits.
TEST (FilterBatch, EveryKernelGivesTheBitsOfTheFilterAlone)
{
    const FilterType types[] = { FilterType::Clean, FilterType::Ladder, FilterType::Diode, FilterType::Vintage,
                                 FilterType::SallenKey, FilterType::Formant, FilterType::Notch };
    for (const auto set : instructionSets())
        for (const auto type : types)
        {
            SCOPED_TRACE (::testing::Message() << instructionSetName (set) << ", type " << static_cast<int> (type));
            constexpr int voiceCount = 19, chunks = 24;
            std::vector<std::unique_ptr<LaneVoice>> voices;
            for (int v = 0; v < voiceCount; ++v)
            {
                voices.push_back (std::make_unique<LaneVoice>());
                voices.back()->alone.prepare (96000.0);
                voices.back()->shared.prepare (96000.0);
            }
            std::uint32_t seed = 1;
            const auto noise = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
            };

            FilterBatch batch;
            batch.useInstructionSet (set);
            for (int c = 0; c < chunks; ++c)
            {
                const int n = c % 5 == 4 ? 17 : FilterSchedule::maxSamples;
                batch.begin (n);
                for (int v = 0; v < voiceCount; ++v)
                {
                    auto& voice = *voices[static_cast<std::size_t> (v)];
                    voice.inL.resize (static_cast<std::size_t> (n));
                    voice.inR.resize (static_cast<std::size_t> (n));
                    for (int i = 0; i < n; ++i)
                    {
                        voice.inL[static_cast<std::size_t> (i)] = 0.8f * noise();
                        voice.inR[static_cast<std::size_t> (i)] = c == 3 && i == 5 ? 3000.0f : 0.5f * noise();
                    }
                    voice.aloneL = voice.inL;
                    voice.aloneR = voice.inR;
                    voice.outL.assign (static_cast<std::size_t> (n), 0.0f);
                    voice.outR.assign (static_cast<std::size_t> (n), 0.0f);

                    const bool glides = (v + c) % 3 != 0;
                    const float cutoff = 150.0f * static_cast<float> (1 + v) * (glides ? 1.0f + 0.1f * static_cast<float> (c % 7) : 1.0f);
                    const float res = v % 3 == 0 ? 1.0f : 0.1f * static_cast<float> (v % 10);
                    const float drive = v % 2 == 0 ? 0.0f : 0.6f;
                    const float morph = static_cast<float> ((v * 7 + (glides ? c : 0)) % 11) / 10.0f;
                    int at = 0;
                    for (const int m : { 5, n - 5 })
                    {
                        const float pieceCutoff = glides && at > 0 ? 1.3f * cutoff : cutoff;
                        for (auto* f : { &voice.alone, &voice.shared })
                        {
                            f->setParameters (static_cast<int> (type), pieceCutoff, res, drive, morph, 16);
                            f->setMix (v % 4 == 1 ? 0.5f + 0.02f * static_cast<float> (c % 9) : 1.0f, 8);
                        }
                        voice.shared.scheduleBlock (voice.schedule, at, m);
                        voice.alone.processBlock (voice.aloneL.data() + at, voice.aloneR.data() + at, m);
                        at += m;
                    }
                    FilterJob job { &voice.shared,
                                        { &voice.shared.memories (0), &voice.shared.memories (1) },
                                        &voice.schedule,
                                        voice.inL.data(),
                                        voice.inR.data(),
                                        voice.outL.data(),
                                        voice.outR.data() };
                    batch.add (job);
                }
                batch.finish();
                for (int v = 0; v < voiceCount; ++v)
                {
                    const auto& voice = *voices[static_cast<std::size_t> (v)];
                    ASSERT_TRUE (sameBits (voice.outL, voice.aloneL)) << "voice " << v << ", chunk " << c;
                    ASSERT_TRUE (sameBits (voice.outR, voice.aloneR)) << "voice " << v << ", chunk " << c;
                }
            }
            for (const auto& voice : voices)
                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_TRUE (sameBits (voice->shared.memories (channel), voice->alone.memories (channel)));
        }
}

// Held settings record one set of coefficients for the whole chunk; a change within the chunk
// spreads them over the samples before it.
TEST (FilterBatch, ScheduleHoldsUntilTheSettingsMove)
{
    FilterModel f;
    f.setParameters (static_cast<int> (FilterType::Ladder), 800.0f, 0.5f, 0.0f, 0.0f, 16);
    FilterSchedule schedule;
    f.scheduleBlock (schedule, 0, 16);
    f.scheduleBlock (schedule, 16, 16);
    EXPECT_TRUE (schedule.held);

    f.setParameters (static_cast<int> (FilterType::Ladder), 1600.0f, 0.5f, 0.0f, 0.0f, 16);
    f.scheduleBlock (schedule, 32, 16);
    EXPECT_FALSE (schedule.held);
    EXPECT_EQ (schedule.steps[31].g, schedule.steps[0].g);
    EXPECT_FALSE (schedule.mixed[31]);
    EXPECT_TRUE (schedule.mixed[32]); // a gliding sample mixes, as processBlock does
    EXPECT_GT (schedule.steps[47].g, schedule.steps[40].g);
    EXPECT_GT (schedule.steps[40].g, schedule.steps[32].g);
    EXPECT_FALSE (f.isGliding()); // the glide ended with the last sample scheduled
}
} // namespace
} // namespace quillotone
