#include "tests/controller/ControllerHarness.h"

#include <gtest/gtest.h>

namespace quillotone
{
using ControllerTest = testing::ControllerHarness;

TEST (ListeningPoolSize, OneLessThanTheHardwareThreadsFromOneToThree)
{
    struct Case { unsigned hardware; int threads; };
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 1 }, Case { 3, 2 }, Case { 4, 3 }, Case { 16, 3 } })
        EXPECT_EQ (ListeningPool::threadCountFor (c.hardware), c.threads) << c.hardware;
}

TEST_F (ControllerTest, AFreshControllerStartsSearchOneAroundThePresentSound)
{
    EXPECT_EQ (controller.searchNumber, 1);
    ASSERT_EQ (controller.engine.historySize(), 1);
    EXPECT_EQ (controller.engine.history[0].patch, controller.currentValues());
    EXPECT_FALSE (controller.isBusy());
    EXPECT_EQ (controller.answerKind(), AnswerKind::Rate);
}

TEST_F (ControllerTest, TwoPressesStartOneJobAndGuessingShowsAfter150Ms)
{
    controller.proposeNext (false);
    controller.proposeNext (false);
    EXPECT_TRUE (controller.isBusy());
    now += 149.0;
    EXPECT_FALSE (controller.isBusyVisible());
    now += 2.0;
    EXPECT_TRUE (controller.isBusyVisible());

    ASSERT_TRUE (pumpUntil ([this] { return ! controller.isBusy(); }));
    EXPECT_FALSE (controller.isBusyVisible());
    EXPECT_EQ (controller.proposalCount, 1);
    ASSERT_TRUE (controller.pendingGallery.has_value());
    EXPECT_EQ (controller.pendingGallery->candidates.size(), 4u);
    EXPECT_EQ (controller.pendingGallery->loudness.size(), 4u);
    EXPECT_EQ (controller.answerKind(), AnswerKind::Gallery);
    // The job's result was installed once: a second result would have counted again.
    pumpFor (50);
    EXPECT_EQ (controller.proposalCount, 1);
}
} // namespace quillotone
