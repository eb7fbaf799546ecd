#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with the framework initialised, as a host would have it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
