#include "processor/QuillotoneProcessor.h"

#include "params/HostParameters.h"

namespace quillotone
{
QuillotoneProcessor::QuillotoneProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QuillotoneState", params::createParameterLayout())
{
}

QuillotoneProcessor::~QuillotoneProcessor() = default;

void QuillotoneProcessor::prepareToPlay (double, int) {}

bool QuillotoneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty() && ! layouts.getMainInputChannelSet().isDisabled())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void QuillotoneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}
} // namespace quillotone
