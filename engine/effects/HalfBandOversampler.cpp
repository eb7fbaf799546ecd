#include "engine/effects/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace quillotone
{
namespace
{
using simd::Float4;

// The filters juce::dsp::Oversampling uses for stage s without maximum quality.
constexpr float transitionWidth (bool upward, int stage) noexcept
{
    return (upward ? 0.12f : 0.15f) * (stage == 0 ? 0.5f : 1.0f);
}

constexpr float stopbandDecibels (bool upward, int stage) noexcept
{
    return (upward ? -70.0f : -60.0f) + 8.0f * static_cast<float> (stage);
}

// Each section: output = alpha input + state; state = input - alpha output. The sections are
// template arguments so that their states stay in registers for a whole block.
template <std::size_t count, bool lastOnDirectOnly>
struct SectionRun
{
    Float4 alpha[count];
    Float4 state[count];

    Float4 operator() (Float4 x) noexcept
    {
        for (std::size_t s = 0; s < count; ++s)
        {
            const Float4 output = alpha[s] * x + state[s];
            state[s] = x - alpha[s] * output;
            if (lastOnDirectOnly && s == count - 1)
                x = simd::select (simd::laneMask (true, false, true, false), output, x);
            else
                x = output;
        }
        return x;
    }
};

// Calls body with a SectionRun loaded from the sections' vectors, and stores its states back.
template <std::size_t count, bool lastOnDirectOnly, typename Body>
void withSections (std::vector<Float4>& coefficients, std::vector<Float4>& states, Body body) noexcept
{
    SectionRun<count, lastOnDirectOnly> run;
    for (std::size_t s = 0; s < count; ++s)
    {
        run.alpha[s] = coefficients[s];
        run.state[s] = states[s];
    }
    body (run);
    for (std::size_t s = 0; s < count; ++s)
        states[s] = run.state[s];
}

template <bool lastOnDirectOnly, typename Body>
void dispatch (std::vector<Float4>& coefficients, std::vector<Float4>& states, Body body) noexcept
{
    switch (coefficients.size())
    {
        case 1: withSections<1, lastOnDirectOnly> (coefficients, states, body); break;
        case 2: withSections<2, lastOnDirectOnly> (coefficients, states, body); break;
        case 3: withSections<3, lastOnDirectOnly> (coefficients, states, body); break;
        case 4: withSections<4, lastOnDirectOnly> (coefficients, states, body); break;
        case 5: withSections<5, lastOnDirectOnly> (coefficients, states, body); break;
        case 6: withSections<6, lastOnDirectOnly> (coefficients, states, body); break;
        default: break; // more sections than any stage designs
    }
}

template <typename Body>
void withSections (std::vector<Float4>& coefficients, std::vector<Float4>& states, bool lastOnDirectOnly, Body body) noexcept
{
    if (lastOnDirectOnly)
        dispatch<true> (coefficients, states, body);
    else
        dispatch<false> (coefficients, states, body);
}
} // namespace

void HalfBandOversampler::Sections::design (float width, float decibels)
{
    // The sections of both paths in one list (the delayed path's pure delay left out), split as
    // juce::dsp::Oversampling splits it: the first size - size / 2 form the direct path.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (width, decibels);
    std::vector<float> alphas;
    for (int i = 0; i < structure.directPath.size(); ++i)
        alphas.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        alphas.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    const std::size_t delayedCount = alphas.size() / 2;
    const std::size_t directCount = alphas.size() - delayedCount;

    coefficients.clear();
    for (std::size_t s = 0; s < directCount; ++s)
    {
        const float direct = alphas[s];
        const float delayed = s < delayedCount ? alphas[directCount + s] : 0.0f;
        coefficients.push_back (simd::lanes (direct, delayed, direct, delayed));
    }
    lastOnDirectOnly = directCount > delayedCount;
    states.assign (coefficients.size(), simd::broadcast (0.0f));
}

void HalfBandOversampler::Sections::clear() noexcept
{
    std::fill (states.begin(), states.end(), simd::broadcast (0.0f));
}

void HalfBandOversampler::prepare (int stageCount, int maximumBlockLength)
{
    stages.assign (static_cast<std::size_t> (std::clamp (stageCount, 1, 2)), Stage {});
    std::size_t length = static_cast<std::size_t> (std::max (1, maximumBlockLength));
    for (std::size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const int index = static_cast<int> (s);
        stage.upSections.design (transitionWidth (true, index), stopbandDecibels (true, index));
        stage.downSections.design (transitionWidth (false, index), stopbandDecibels (false, index));
        length *= 2;
        for (auto& channel : stage.buffer)
            channel.assign (length, 0.0f);
    }
    // The delay as the framework's class reports it for the same filters.
    juce::dsp::Oversampling<float> reference (2, stages.size(), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    latency = reference.getLatencyInSamples();
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.upSections.clear();
        stage.downSections.clear();
        stage.downDelay = simd::broadcast (0.0f);
    }
}

float* HalfBandOversampler::upsampled (int channel) noexcept
{
    return stages.back().buffer[static_cast<std::size_t> (channel)].data();
}

void HalfBandOversampler::up (const float* left, const float* right, int n) noexcept
{
    for (auto& stage : stages)
    {
        stage.up (left, right, n);
        left = stage.buffer[0].data();
        right = stage.buffer[1].data();
        n *= 2;
    }
}

void HalfBandOversampler::down (float* left, float* right, int n) noexcept
{
    for (std::size_t s = stages.size(); s-- > 1;)
        stages[s].down (stages[s - 1].buffer[0].data(), stages[s - 1].buffer[1].data(), n << s);
    stages.front().down (left, right, n);
}

// Both paths read each input sample; the direct path gives the even output, the delayed the odd.
void HalfBandOversampler::Stage::up (const float* left, const float* right, int n) noexcept
{
    float* outL = buffer[0].data();
    float* outR = buffer[1].data();
    withSections (upSections.coefficients, upSections.states, upSections.lastOnDirectOnly, [&] (auto& run) {
        for (int i = 0; i < n; ++i)
            simd::storePairs (outL + 2 * i, outR + 2 * i, run (simd::pairs (left[i], right[i])));
    });
}

// The direct path reads the even samples, the delayed one the odd; each output is the mean of the
// direct path's output and the delayed path's output of the sample before.
void HalfBandOversampler::Stage::down (float* left, float* right, int n) noexcept
{
    const float* inL = buffer[0].data();
    const float* inR = buffer[1].data();
    Float4 delay = downDelay;
    withSections (downSections.coefficients, downSections.states, downSections.lastOnDirectOnly, [&] (auto& run) {
        const Float4 half = simd::broadcast (0.5f);
        for (int i = 0; i < n; ++i)
        {
            const Float4 paths = run (simd::loadPairs (inL + 2 * i, inR + 2 * i));
            const Float4 out = (delay + paths) * half;
            left[i] = simd::firstLane (out);
            right[i] = simd::thirdLane (out);
            delay = simd::oddLanes (paths);
        }
    });
    downDelay = delay;
}
} // namespace quillotone
