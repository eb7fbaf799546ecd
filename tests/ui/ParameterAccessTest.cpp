/*
 * Checks how the view looks up, sets, steps and describes parameters. Tests prepare a state in
 * plain units, which are normalised before they are set, and then read it back through the view's
 * accessors. A gesture counter attached to one parameter checks that a change opens and closes
 * exactly one gesture.
 */
#include "ViewFixture.h"
#include "params/ValueTexts.h"

namespace quillotone::test
{
namespace
{
class ParameterAccess : public ViewFixture
{
protected:
    void setPlain (const char* id, float plain) { setValue (id, view->normalisedOf (index (id), plain)); }
};

TEST_F (ParameterAccess, IndicesAndValues)
{
    EXPECT_EQ (view->paramIndex ("oscA_pos"), params::paramIndexOf ("oscA_pos"));
    EXPECT_GE (view->paramIndex ("oscA_pos"), 0);
    EXPECT_EQ (view->paramIndex ("allPitch"), -1);
    EXPECT_EQ (view->paramIndex (""), -1);
    EXPECT_EQ (view->parameters.size(), static_cast<std::size_t> (params::kParamCount));

    const int i = index ("oscA_pos");
    // Values outside 0 to 1 are held at the nearer end: -0.3 reads back as 0 and 1.7 as 1.
    const struct { float set, expected; } cases[] { { -0.3f, 0.0f }, { 1.7f, 1.0f }, { 0.25f, 0.25f } };
    for (const auto& c : cases)
    {
        view->setParameter (i, c.set);
        EXPECT_FLOAT_EQ (view->normalisedValue (i), c.expected) << c.set;
        EXPECT_FLOAT_EQ (view->displayedValue (i), c.expected) << c.set;
    }
}

TEST_F (ParameterAccess, EverySetIsOneGesture)
{
    GestureCounter gestures (parameter ("oscA_level"));
    view->setParameter (index ("oscA_level"), 0.2f);
    // The counter listens to the level only, so stepping the octave must leave its count at 1.
    view->stepParameter (index ("oscA_oct"), 1);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.mostOpen, 1);
    EXPECT_EQ (gestures.open, 0);
}

TEST_F (ParameterAccess, StepsStayInsideTheRange)
{
    const int octave = index ("oscA_oct");
    const auto& def = params::registry()[octave];
    setPlain ("oscA_oct", def.maxValue);
    // Created after the range's top has been set, so that this preparation is not counted.
    GestureCounter gestures (parameter ("oscA_oct"));
    // Already at the maximum: the value stays, yet the step still counts as one gesture.
    view->stepParameter (octave, 1);
    EXPECT_EQ (view->plainValue (octave), def.maxValue);
    EXPECT_EQ (gestures.begun, 1);
    view->stepParameter (octave, -100);
    EXPECT_EQ (view->plainValue (octave), def.minValue);
}

TEST_F (ParameterAccess, ValueTextsFollowTheRegistry)
{
    const int table = index ("oscA_table");
    setPlain ("oscA_table", 3.0f);
    EXPECT_EQ (view->valueText (table), "Digital Grit");
    EXPECT_EQ (view->valueText (index ("oscA_on")), params::valueToText (params::registry()[index ("oscA_on")],
                                                                         view->plainValue (index ("oscA_on"))));
}

TEST_F (ParameterAccess, ModulationSumsSlotsWithASourceOnTheParameter)
{
    const auto& destinations = params::modDestinationIds();
    // A slot's destination is a position in this list, not a parameter index. An id that is not
    // found would give the list's size, which the assertion below catches.
    const int cutoff = static_cast<int> (std::find (destinations.begin(), destinations.end(), "flt1_cutoff") - destinations.begin());
    ASSERT_LT (cutoff, static_cast<int> (destinations.size()));

    setPlain ("mtx1_src", 1.0f);
    setPlain ("mtx1_dst", static_cast<float> (cutoff));
    setPlain ("mtx1_amt", 0.3f);
    setPlain ("mtx2_src", 2.0f);
    setPlain ("mtx2_dst", static_cast<float> (cutoff));
    setPlain ("mtx2_amt", -0.1f);
    setPlain ("mtx3_src", 0.0f); // no source: not counted
    setPlain ("mtx3_dst", static_cast<float> (cutoff));
    setPlain ("mtx3_amt", 0.5f);
    // 0.3 from the first slot and -0.1 from the second make 0.2. Counting the third slot, which
    // has no source, would give 0.7.
    EXPECT_NEAR (view->modulationAmount (index ("flt1_cutoff")), 0.2f, 1e-4f);
    EXPECT_EQ (view->modulationAmount (index ("flt2_cutoff")), 0.0f);
}

TEST_F (ParameterAccess, ValueSourceReadsDrawnValues)
{
    setPlain ("oscA_oct", 1.0f);
    auto source = view->values();
    EXPECT_FLOAT_EQ (source.displayed ("oscA_oct"), value ("oscA_oct"));
    EXPECT_FLOAT_EQ (source.plain ("oscA_oct"), 1.0f);
}
} // namespace
} // namespace quillotone::test
