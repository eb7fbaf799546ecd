/*
 * Checks the pure layout and text functions of the interface against worked numbers. Each test
 * passes plain values, such as counts, times, positions or history entries, and compares the
 * returned rectangles, offsets or strings, with no view or painting involved. No state is shared
 * between tests, so they can run in any order. The expected numbers are fixed window coordinates,
 * so moving or resizing an element means changing them here too.
 */
#include "HistoryEntries.h"
#include "guess/GuessEngine.h"
#include "params/ParamRegistry.h"
#include "ui/geometry/AnswerAreaGeometry.h"
#include "ui/geometry/GuessPanelGeometry.h"
#include "ui/geometry/HeaderGeometry.h"
#include "ui/geometry/HistoryStripGeometry.h"
#include "ui/geometry/OverlayGeometry.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

using namespace quillotone;
using namespace quillotone::ui;

using quillotone::test::answeredEntry;

TEST (Geometry, HistoryStripSpacingScrollAndNewestItem)
{
    struct Case
    {
        int shown;
        bool pending;
        // Empty means that the strip follows its newest item. A value is the user's own scroll,
        // which is limited to maxScroll.
        std::optional<float> userScroll;
        // The last position is where the newest item is drawn after scrolling, and a pending item
        // counts as the newest.
        float spacing, maxScroll, scroll, lastX;
    };
    // Spacing is 784 divided by the number of items, kept between 24 and 92. With 40 items 784 /
    // 40 = 19.6 rises to 24, the content is 960 long and 960 - 784 = 176 can scroll. The last disc
    // is then at 38 + 39 * 24 - 176 = 798.
    const Case cases[] = {
        { 1, false, {}, 92.0f, 0.0f, 0.0f, 38.0f },                // a fresh search: one disc at x 38
        { 7, true, {}, 92.0f, 0.0f, 0.0f, 38.0f + 7 * 92.0f },     // 8 items: 98 clamps to 92
        { 20, false, {}, 39.2f, 0.0f, 0.0f, 38.0f + 19 * 39.2f },  // fits exactly, no scroll
        { 40, false, {}, 24.0f, 176.0f, 176.0f, 798.0f },          // follows the newest item
        { 39, true, 50.0f, 24.0f, 176.0f, 50.0f, 924.0f },         // the user's scroll, pending item last
        { 40, false, 900.0f, 24.0f, 176.0f, 176.0f, 798.0f },      // a scroll past the end is clamped
        { 0, false, {}, 92.0f, 0.0f, 0.0f, 38.0f - 92.0f },        // nothing shown
    };
    for (const auto& c : cases)
    {
        const auto strip = historyStripLayout (c.shown, c.pending, c.userScroll);
        SCOPED_TRACE (c.shown);
        EXPECT_NEAR (strip.spacing, c.spacing, 1e-4f);
        EXPECT_NEAR (strip.maxScroll, c.maxScroll, 1e-3f);
        EXPECT_NEAR (strip.scroll, c.scroll, 1e-3f);
        EXPECT_NEAR (strip.lastX(), c.lastX, 1e-3f);
    }
}

TEST (Geometry, OverviewThumbSpansTheBarFromStartToEnd)
{
    auto strip = historyStripLayout (40, false, 0.0f);
    EXPECT_TRUE (strip.scrolls());
    // The thumb's share of the 840 px bar equals the visible share of the content: 784 of 960
    // gives 686 px.
    const float width = 784.0f * 840.0f / 960.0f;
    EXPECT_EQ (strip.overviewThumb(), juce::Rectangle<float> (24.0f, 145.0f, width, 4.0f));
    strip = historyStripLayout (40, false, {});
    // With no user scroll the strip is at its end, so the thumb touches the bar's right end, 24 +
    // 840 = 864.
    EXPECT_NEAR (strip.overviewThumb().getRight(), 864.0f, 1e-3f);
    EXPECT_NEAR (historyStripLayout (256, false, {}).overviewThumb().getWidth(), 784.0f * 840.0f / (256 * 24.0f), 1e-3f);
    EXPECT_FALSE (historyStripLayout (20, false, {}).scrolls());
}

TEST (Geometry, HistoryEntryRadiusFillAndPlaces)
{
    // The first argument is how the entry was answered (2 for a gallery pick, 1 for a slider
    // keep), the second its rating. Either kind of choice fixes the radius at 9; otherwise it
    // grows from 7 at rating 1 to 15 at rating 5, and is 5 when unrated.
    EXPECT_EQ (historyBaseRadius (answeredEntry (2, 5)), 9.0f); // a gallery pick, whatever its rating
    EXPECT_EQ (historyBaseRadius (answeredEntry (1)), 9.0f);
    EXPECT_EQ (historyBaseRadius (answeredEntry (0, 1)), 7.0f);
    EXPECT_EQ (historyBaseRadius (answeredEntry (0, 5)), 15.0f);
    EXPECT_EQ (historyBaseRadius (answeredEntry()), 5.0f);
    EXPECT_FALSE (historyEntryIsFilled (answeredEntry()));
    EXPECT_TRUE (historyEntryIsFilled (answeredEntry (0, 3)));
    EXPECT_TRUE (historyEntryIsFilled (answeredEntry (2)));

    // A gallery adds four candidates but shows only the picked one.
    const std::vector<guess::HistoryEntry> history { answeredEntry(), answeredEntry (0, {}, 1, false, false), answeredEntry (2, {}, 1), answeredEntry (0, {}, 1, false, false), answeredEntry (0, 4) };
    EXPECT_EQ (shownEntries (history), (std::vector<int> { 0, 2, 4 }));
    // Places count from 1 over the shown entries only, so index 4 is place 3 after two hidden
    // ones. Place 0 stands for a hidden entry as well as an index outside the history.
    EXPECT_EQ (stripPlace (history, 0), 1);
    EXPECT_EQ (stripPlace (history, 1), 0);
    EXPECT_EQ (stripPlace (history, 2), 2);
    EXPECT_EQ (stripPlace (history, 4), 3);
    EXPECT_EQ (stripPlace (history, 5), 0);
    EXPECT_EQ (stripPlace (history, -1), 0);
}

TEST (Geometry, MattersMostNamesTheTwoMostRelevantGroups)
{
    // An equal low relevance of 0.1 everywhere is not enough to name a group, and neither is an
    // empty list.
    std::vector<float> relevance (13, 0.1f);
    EXPECT_EQ (mattersMostText (relevance), "Nothing stands out yet");
    relevance[2] = 0.45f;
    EXPECT_EQ (mattersMostText (relevance), "Matters most: Osc C");
    relevance[4] = 0.5f;
    relevance[0] = 0.5f;
    // Equal relevance keeps the lock-group order; the third group is left out.
    EXPECT_EQ (mattersMostText (relevance), "Matters most: Osc A, Filter 1");
    EXPECT_EQ (mattersMostText ({}), "Nothing stands out yet");
}

TEST (Geometry, StickerLabelAndLook)
{
    EXPECT_EQ (stickerLabel (false, 130.0), "Guess next");
    // A dot is added every 125 ms and the cycle restarts after three: 1000 / 125 = 8 steps, and 8
    // mod 3 = 2 gives the third form.
    const std::pair<double, const char*> busy[] = { { 0.0, "Guessing." }, { 124.9, "Guessing." }, { 125.0, "Guessing.." },
                                                    { 250.0, "Guessing..." }, { 375.0, "Guessing." }, { 1000.0, "Guessing..." } };
    for (const auto& [now, text] : busy)
        EXPECT_EQ (stickerLabel (true, now), text) << now;
    // Being pressed wins over being hovered. Offset and shadow add up to 4 in all three looks, so
    // the sticker moves while the far edge of its shadow stays in place.
    EXPECT_EQ (stickerLook (true, true).offset, 4.0f);
    EXPECT_EQ (stickerLook (true, true).shadow, 0.0f);
    EXPECT_EQ (stickerLook (false, true).offset, -1.0f);
    EXPECT_EQ (stickerLook (false, true).shadow, 5.0f);
    EXPECT_EQ (stickerLook (false, false).offset, 0.0f);
    EXPECT_EQ (stickerLook (false, false).shadow, 4.0f);
}

TEST (Geometry, ThermometerAndWipe)
{
    // The fill never starts from nothing: 0 still shows 10 px, and full is 170.
    EXPECT_EQ (thermometerFill (0.0f), 10.0f);
    EXPECT_EQ (thermometerFill (1.0f), 170.0f);
    EXPECT_EQ (sureText (0.0f), "0% sure");
    EXPECT_EQ (sureText (0.425f), "43% sure");
    EXPECT_EQ (sureText (1.0f), "100% sure");
    // The arguments are the time now, the start and the duration. A negative start means no wipe
    // is running and counts as finished, as does a duration of 0, which could not be divided by.
    EXPECT_EQ (temperatureWipeProgress (1000.0, -1.0, 500.0f), 1.0f);
    EXPECT_EQ (temperatureWipeProgress (1250.0, 1000.0, 500.0f), 0.5f);
    EXPECT_EQ (temperatureWipeProgress (2000.0, 1000.0, 500.0f), 1.0f);
    EXPECT_EQ (temperatureWipeProgress (1000.0, 1000.0, 0.0f), 1.0f);
}

TEST (Geometry, AnswerStates)
{
    const std::vector<guess::HistoryEntry> fresh { answeredEntry() };
    const std::vector<guess::HistoryEntry> rated { answeredEntry (0, 3) };
    const std::vector<guess::HistoryEntry> two { answeredEntry(), answeredEntry() };
    // The first flag wins over the rest. With no flag set, a lone unrated entry gives the start
    // text, and a rating or a second entry turns it into the rating row. The third flag matters
    // only together with the second: it turns the slider into the rate switch.
    EXPECT_EQ (answerStateFor (true, false, false, fresh), AnswerState::gallery);
    EXPECT_EQ (answerStateFor (false, false, false, fresh), AnswerState::startText);
    EXPECT_EQ (answerStateFor (false, false, false, rated), AnswerState::ratingRow);
    EXPECT_EQ (answerStateFor (false, false, true, two), AnswerState::ratingRow);
    EXPECT_EQ (answerStateFor (false, true, true, fresh), AnswerState::rateSwitch);
    EXPECT_EQ (answerStateFor (false, true, false, fresh), AnswerState::slider);
}

TEST (Geometry, SliderThumbBarsAndTiles)
{
    // The track runs from x 276 to 588, 312 px, so 432 is (432 - 276) / 312 = 0.5. Both directions
    // clamp: x 200 gives 0 and position -3 gives 276.
    EXPECT_EQ (sliderPositionForX (200.0f), 0.0);
    EXPECT_EQ (sliderPositionForX (700.0f), 1.0);
    EXPECT_DOUBLE_EQ (sliderPositionForX (432.0f), 0.5);
    EXPECT_EQ (sliderXForPosition (1.0), 588.0f);
    EXPECT_EQ (sliderXForPosition (-3.0), 276.0f);

    struct Case
    {
        bool hovered, dragging, kept;
        float offset, shadow;
    };
    // Dragging wins over hovering and pushes the thumb down by its whole shadow of 3. A kept thumb
    // ignores hovering and lies flat without a shadow.
    const Case looks[] = { { true, false, false, -1.0f, 4.0f }, { true, true, false, 3.0f, 0.0f }, { false, true, false, 3.0f, 0.0f },
                           { true, false, true, 0.0f, 0.0f }, { false, false, false, 0.0f, 3.0f } };
    for (const auto& c : looks)
    {
        const auto look = thumbLook (c.hovered, c.dragging, c.kept, 3.0f);
        EXPECT_EQ (look.offset, c.offset);
        EXPECT_EQ (look.shadow, c.shadow);
    }
    // The bars move with time, so only their range of 3 to 8 px is checked at a few moments.
    for (int bar = 0; bar < 3; ++bar)
        for (double now : { 0.0, 77.0, 1234.5 })
        {
            EXPECT_GE (soundBarHeight (bar, now), 3.0f);
            EXPECT_LE (soundBarHeight (bar, now), 8.0f);
        }
    EXPECT_EQ (soundBarHeight (0, 0.0), 3.0f);

    // Chip widths differ but the gap is 8 px throughout: 260 + 70 + 8 = 338. Ratings count from 1,
    // hence the n - 1, while tiles below count from 0.
    const float chipX[] = { 260.0f, 338.0f, 408.0f, 470.0f, 546.0f };
    const float chipW[] = { 70.0f, 62.0f, 54.0f, 68.0f, 50.0f };
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ (ratingChipBounds (n), juce::Rectangle<float> (chipX[n - 1], 184.0f, chipW[n - 1], 40.0f));
    const float tileX[] = { 260.0f, 348.0f, 436.0f, 524.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tileBounds (i, 80.0f, 48.0f, 8.0f), juce::Rectangle<float> (tileX[i], 182.0f, 80.0f, 48.0f));
    // The chips wrap after three: k = 4 is column 1 of the second row, at x 868 + 72 = 940 and y
    // 210.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (hintChipBounds (k), juce::Rectangle<float> (868.0f + static_cast<float> (k % 3) * 72.0f, k < 3 ? 180.0f : 210.0f, 64.0f, 24.0f));

    // Without a descriptor the glyph is flat along y 218 and 36 px wide.
    const auto flat = tileGlyph (290.0f, {}, 0.0f).getBounds();
    EXPECT_EQ (flat, juce::Rectangle<float> (290.0f, 218.0f, 36.0f, 0.0f));
    std::array<float, 10> envelope {};
    // One full slot at full scale lifts the glyph's top 24 px above its base line.
    envelope[1] = 1.0f;
    EXPECT_EQ (tileGlyph (290.0f, envelope, 1.0f).getBounds().getY(), 218.0f - 24.0f);
    // The playhead crosses the 36 px glyph in 1500 ms: half of that adds 18 px, and at exactly
    // 1500 it is back at the start.
    EXPECT_EQ (playheadX (290.0f, 750.0), 308.0f);
    EXPECT_EQ (playheadX (290.0f, 1500.0), 290.0f);
}

TEST (Geometry, AnswerTexts)
{
    EXPECT_EQ (galleryHeading ({}), "Which is closest?");
    EXPECT_EQ (galleryHeading (guess::category::bass), "Which kind of bass?");
    EXPECT_EQ (galleryHeading (guess::category::fx), "Which kind of fx?");
    EXPECT_EQ (sliderStartLabel (true, 3), "Best (3)");
    EXPECT_EQ (sliderStartLabel (false, 0), "Now");
    // Only a count of exactly 1 takes the singular, so 0 reads "0 sounds".
    EXPECT_EQ (soundCountText (1, 0), "1 sound, 0 rated");
    EXPECT_EQ (soundCountText (1, 1), "1 sound, 1 rated");
    EXPECT_EQ (soundCountText (2, 1), "2 sounds, 1 rated");
    EXPECT_EQ (soundCountText (0, 0), "0 sounds, 0 rated");
}

TEST (Geometry, MeterFractions)
{
    // The scale is linear in decibels over 60 dB: level 0.5 is about -6.02 dB, so 1 - 6.02 / 60 =
    // 0.8997. Level 0.001 is -60 dB and gives 0, as does silence, whose logarithm has no finite
    // value.
    const std::pair<float, float> cases[] = { { 1.0f, 1.0f }, { 2.0f, 1.0f }, { 0.5f, 0.89965f }, { 0.001f, 0.0f }, { 0.0005f, 0.0f }, { 0.0f, 0.0f } };
    for (const auto& [level, fraction] : cases)
        EXPECT_NEAR (meterFraction (level), fraction, 1e-4f) << level;
    EXPECT_NEAR (50.0f * meterFraction (0.5f), 45.0f, 0.1f);
}

TEST (Geometry, TooltipBoxStaysInTheWindow)
{
    // The box is the text width plus 20 and is centred on the point: 500 - 50 = 450. Its top is 26
    // px above the point, and the sides keep 4 px from the window's edges.
    EXPECT_EQ (tooltipBounds ({ 500.0f, 200.0f }, 80.0f), juce::Rectangle<float> (450.0f, 174.0f, 100.0f, 22.0f));
    EXPECT_EQ (tooltipBounds ({ 10.0f, 200.0f }, 80.0f).getX(), 4.0f);
    EXPECT_EQ (tooltipBounds ({ 1090.0f, 30.0f }, 80.0f).getRight(), 1096.0f);
    EXPECT_EQ (tooltipBounds ({ 1090.0f, 30.0f }, 80.0f).getY(), 4.0f);
}

TEST (Geometry, PickListOpensDownOrUpAndClampsItsRows)
{
    // 20 choices: 12 rows, the first row at most 8, a scroll mark 2 wide at the right edge.
    auto list = pickListLayout (20, { 300.0f, 200.0f, 120.0f, 22.0f }, 15);
    // At most 12 rows are shown, so the first row can be no later than 20 - 12 = 8 and the
    // requested 15 is cut back.
    EXPECT_EQ (list.rows, 12);
    EXPECT_EQ (list.firstRow, 8);
    // The panel starts 4 px below the field, 200 + 22 + 4 = 226, and widens the 120 px field to
    // the minimum of 150. The 8 extra px of height are 4 above and 4 below the rows.
    EXPECT_EQ (list.panel, juce::Rectangle<float> (300.0f, 226.0f, 150.0f, 12 * 22.0f + 8.0f));
    const auto mark = list.scrollMark (20);
    EXPECT_EQ (mark, juce::Rectangle<float> (446.0f, 230.0f + 8.0f * 264.0f / 20.0f, 2.0f, 12.0f * 264.0f / 20.0f));
    EXPECT_EQ (list.rowY (2), 230.0f + 44.0f);

    // Low in the window the list opens above the field.
    list = pickListLayout (8, { 600.0f, 560.0f, 180.0f, 22.0f }, -3);
    EXPECT_EQ (list.firstRow, 0);
    // Opening upward leaves the same 4 px gap: 8 rows plus padding are 184 px, and 560 - 4 - 184 =
    // 372. A field wider than 150 passes its width on to the panel.
    EXPECT_EQ (list.panel, juce::Rectangle<float> (600.0f, 560.0f - 8 * 22.0f - 12.0f, 180.0f, 8 * 22.0f + 8.0f));
    EXPECT_TRUE (list.scrollMark (8).isEmpty());

    // Near the edges the panel stays inside; no choices give an empty 8 px panel.
    EXPECT_EQ (pickListLayout (3, { 2.0f, 100.0f, 40.0f, 20.0f }, 0).panel.getX(), 8.0f);
    // The minimum width is applied before the shift: 1000 + 150 would reach 1150, so the panel
    // moves left to end at 1092.
    EXPECT_EQ (pickListLayout (3, { 1000.0f, 100.0f, 40.0f, 20.0f }, 0).panel.getRight(), 1092.0f);
    list = pickListLayout (0, { 100.0f, 100.0f, 40.0f, 20.0f }, 2);
    EXPECT_EQ (list.rows, 0);
    EXPECT_EQ (list.firstRow, 0);
    EXPECT_EQ (list.panel.getHeight(), 8.0f);
}

TEST (Geometry, PopoverTexts)
{
    // A scale slightly off a size still finds it, as 1.255 gives index 2, but one that fits no
    // size gives index 1, not the nearest: 3.0 does not become the largest.
    const std::pair<float, int> sizes[] = { { 0.75f, 0 }, { 1.0f, 1 }, { 1.1f, 1 }, { 1.255f, 2 }, { 1.5f, 3 }, { 2.0f, 4 }, { 3.0f, 1 } };
    for (const auto& [scale, index] : sizes)
        EXPECT_EQ (windowSizeIndex (scale), index) << scale;
    const std::pair<double, const char*> lengths[] = { { 1.5, "1.5 s" }, { 3.0, "3 s" }, { 0.25, "0.25 s" }, { 4.0, "4 s" }, { 2.75, "2.75 s" } };
    for (const auto& [seconds, text] : lengths)
        EXPECT_EQ (secondsText (seconds), text);
    // Note 60 is C3 here, so the octave is the note divided by 12, minus 2: 61 gives 5 - 2 = 3,
    // and 11 gives -2.
    const std::pair<int, const char*> notes[] = { { 48, "C2" }, { 60, "C3" }, { 24, "C0" }, { 61, "C#3" }, { 84, "C5" }, { 71, "B3" }, { 11, "B-2" } };
    for (const auto& [note, text] : notes)
        EXPECT_EQ (noteName (note), text);
    EXPECT_EQ (noteName (61), juce::MidiMessage::getMidiNoteName (61, true, true, 3));
    EXPECT_EQ (toastTop (true), 578.0f);
    EXPECT_EQ (toastTop (false), 654.0f);
}
