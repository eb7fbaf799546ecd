/*
 * Builds the view, keeps it in step with the session and works out on each timer tick what has to
 * be repainted. The session's change callback just sets needsRefresh; the next tick picks that up
 * in pollForChanges, which calls syncFromController and compares parameters, marks and meters with
 * the values remembered from the tick before. What differs goes into changedArea, which
 * timerCallback repaints. The destructor cuts the callback and the timer first, then finishes an
 * open rename and lets go of whatever the user still holds.
 */
#include "ui/QuillotoneView.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/DesignTokens.h"
#include "ui/EmbeddedAssets.h"
#include "ui/PianoKeys.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Returns null when the asset is empty or is not valid XML, so headerLockup may be null.
std::unique_ptr<juce::Drawable> loadHeaderLockup()
{
    const auto text = loadEmbeddedAsset ("header-lockup.svg").toString();
    if (text.isEmpty())
        return nullptr;
    if (auto svg = juce::XmlDocument::parse (text))
        return juce::Drawable::createFromSVG (*svg);
    return nullptr;
}

int registryIndex (const std::string& id)
{
    return params::paramIndexOf (id);
}
} // namespace

QuillotoneView::QuillotoneView (QuillotoneProcessor& owner)
    : processor (&owner), session (owner), parameterState (&owner.apvts)
{
    const auto& registry = params::registry();
    for (const auto& def : registry.defs)
    {
        // Filled in registry order, so a registry index is also an index into this list and into
        // lastValues.
        parameters.push_back (owner.apvts.getParameter (def.id));
        jassert (parameters.back() != nullptr);
    }

    loadLayout();
    DesignTokens::get();
    headerLockup = loadHeaderLockup();

    for (int n = 1; n <= 8; ++n)
    {
        // Slot 1 reads "mtx1_src", "mtx1_dst" and "mtx1_amt" and lands in element 0.
        const auto prefix = "mtx" + std::to_string (n) + "_";
        matrixSlots[static_cast<std::size_t> (n - 1)] = { registryIndex (prefix + "src"), registryIndex (prefix + "dst"),
                                                           registryIndex (prefix + "amt") };
    }
    // An empty id still takes a place, as -1, because modulationAmount uses the destination's
    // choice number as a position in this list.
    for (const auto& destination : params::modDestinationIds())
        destinationIndices.push_back (destination.empty() ? -1 : registryIndex (destination));

    // Normalised values lie between 0 and 1, so -1 makes the first poll see each parameter as
    // changed.
    lastValues.assign (parameters.size(), -1.0f);
    relevance.assign (static_cast<std::size_t> (params::kLockGroupCount), 0.0f);

    setWantsKeyboardFocus (true);
    setSize (static_cast<int> (designWidth), static_cast<int> (designHeight));

    syncFromController();
    // The callback sets a flag and leaves the work to the timer, so several changes between two
    // ticks cost one sync.
    session.setOnChange ([this] { needsRefresh = true; });
    startTimer (16);
}

QuillotoneView::~QuillotoneView()
{
    // Detached first, so that nothing the session reports during the teardown below reaches a view
    // that is going away.
    session.setOnChange (nullptr);
    stopTimer();
    // A name still being typed when the window closes is kept, not lost.
    if (renameEditor != nullptr && renameMacro >= 0)
        writeMacroName (renameMacro, renameEditor->getText());
    // Ends the held note and the three kinds of hold, so that no key stays down and no change
    // gesture stays open after the view has gone.
    releaseHeldNote();
    endParameterDrag();
    endKeyHold();
    endWheelHold();
}

void QuillotoneView::parentHierarchyChanged()
{
    // Put into a window (or onto the desktop): it takes the keyboard again once it shows there.
    openedAtMs = -1.0;
    openingOver = false;
}

// Keyboard shortcuts work as soon as the window opens, without a click first. While the window
// settles, a window manager may move the keyboard elsewhere: the view takes it back until then.
void QuillotoneView::takeKeyboardWhileOpening()
{
    if (openingOver || ! isShowing())
        return;
    const double now = nowMs();
    // The time runs from the first tick on which the view is showing, not from its construction,
    // so a slow opening does not use it up. First seen at 5000 ms, the view takes the keyboard
    // back until 6000 ms.
    if (openedAtMs < 0.0)
        openedAtMs = now;
    if (now - openedAtMs > openingMs)
        openingOver = true;
    else if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

double QuillotoneView::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void QuillotoneView::setScale (float newScale)
{
    scale = newScale;
    repaint();
}

bool QuillotoneView::windowScaleFits (float windowScale) const
{
    // The small margin absorbs float rounding, so a scale equal to the largest one is not refused.
    return ! largestScale || windowScale <= largestScale() + 1.0e-4f;
}

void QuillotoneView::syncFromController()
{
    confidence = session.confidence();
    bestIndex = session.bestIndex();
    auto groupRelevance = session.relevance();
    // An empty result leaves the last values in place, so the list keeps one entry per lock group
    // from the constructor on.
    if (! groupRelevance.empty())
        relevance = std::move (groupRelevance);

    const int level = DesignTokens::get().temperatureLevel (confidence);
    const int n = session.historySize();
    // The first sync takes the session as it stands: an editor opening on a warm search replays
    // neither the temperature's wipe nor the history's growth.
    if (! syncedOnce)
    {
        syncedOnce = true;
        temperatureLevel = previousTemperatureLevel = level;
        historyLength = n;
        return;
    }

    if (level != temperatureLevel)
    {
        // The old level is kept so that the wipe has both ends to move between; an unchanged level
        // leaves a running wipe alone.
        previousTemperatureLevel = temperatureLevel;
        temperatureLevel = level;
        temperatureChangedAt = nowMs();
    }

    if (n > historyLength)
    {
        // New entries drop the user's scroll position and start the growth animation. A shorter
        // history just updates the length.
        historyScroll.reset();
        historyGrewAt = nowMs();
    }
    historyLength = n;
}

void QuillotoneView::timerCallback()
{
    // Runs on each tick whether or not anything changed, since these are states that no input
    // event is sure to end.
    releaseKeyWithoutPress();
    letGoOfIdleHolds();
    takeKeyboardWhileOpening();
    if (pollForChanges())
        for (const auto& area : changedArea)
            repaint (area);
}

bool QuillotoneView::pollForChanges()
{
    const double now = nowMs();
    bool changed = false;

    if (needsRefresh)
    {
        // Cleared before the sync, so a change reported while it runs is picked up on the next
        // tick.
        needsRefresh = false;
        syncFromController();
        changed = true;
    }

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const float value = parameters[i]->getValue();
        if (value != lastValues[i] || std::isnan (value) || std::isnan (lastValues[i]))
        {
            lastValues[i] = value;
            changed = true;
        }
    }

    const int proposals = session.proposalCount();
    if (proposals != lastProposalCount)
    {
        lastProposalCount = proposals;
        // A new proposal starts the slider's visited range afresh at its position, or at 1.0 when
        // the session has none, and drops the marks set by guessNext.
        const double position = session.linePosition().value_or (1.0);
        sliderVisitedMin = sliderVisitedMax = position;
        keptOnSlider = false;
        pickedTile = -1;
        changed = true;
    }
    else if (! session.isBusy() && (keptOnSlider || pickedTile >= 0))
    {
        // The session went idle without a new proposal, so the marks guessNext set are taken back.
        keptOnSlider = false;
        pickedTile = -1;
        changed = true;
    }

    // The page is only repainted for a change (the animations repaint their own parts).
    if (const auto marks = sessionMarks(); marks != lastMarks)
    {
        lastMarks = marks;
        changed = true;
    }

    const bool playing = session.previewPlaying();
    const bool undoOpen = session.undoOpen (now);
    const bool noOutput = noAudioOutput();
    if (playing != previewWasPlaying || undoOpen != undoWasOpen || noOutput != noAudioOutputShown)
    {
        previewWasPlaying = playing;
        undoWasOpen = undoOpen;
        noAudioOutputShown = noOutput;
        changed = true;
    }

    // Animations repaint only what they move: the guess panel (the wipe, the strip's growth, the
    // busy label, playheads and sound bars), the row a tooltip appears in, the meters.
    const bool panelMoves = (temperatureChangedAt >= 0.0 && now - temperatureChangedAt < 600.0)
                         || (historyGrewAt >= 0.0 && now - historyGrewAt < 300.0)
                         || session.isBusy()
                         || (playing && (session.galleryPending() || sliderDragging));
    const bool tooltipWaits = tooltipId.isNotEmpty() && now - tooltipSince < 700.0;

    bool metersMoved = false;
    for (std::size_t c = 0; c < meterLevels.size(); ++c)
    {
        // Meters rise at once and fall by a tenth per tick: a level of 0.5 with a peak of 0.1
        // shows 0.45 next. From 0.02 down, that fall is too small to ask for a repaint, though the
        // level itself keeps falling.
        const float shown = std::max (meterLevels[c] * 0.9f, processor->peakLevels[c].load());
        if (std::abs (shown - meterLevels[c]) > 0.002f)
            metersMoved = true;
        meterLevels[c] = shown;
    }

    changedArea.clear();
    // A change repaints the whole view, while the cases below add just the parts they animate.
    if (changed)
        changedArea.add (getLocalBounds());
    if (panelMoves)
        changedArea.add (guessPanelArea());
    if (tooltipWaits)
        changedArea.add (tooltipRow());
    if (metersMoved)
        changedArea.add (meterArea());
    return ! changedArea.isEmpty();
}

SessionMarks QuillotoneView::sessionMarks() const
{
    SessionMarks marks;
    const auto& changed = session.changedParameters();
    marks.changedCount = changed.size();
    // The count alone would miss one changed parameter replacing another; going from index 3 to 5
    // leaves the count at 1 but moves the sum.
    for (const int index : changed)
        marks.changedSum += index;
    marks.glides = session.runningGlideCount();
    // One bit per lock group, so group 3 adds 8. The loop stops at 64 because a shift by the full
    // width of the type is undefined.
    for (int group = 0; group < std::min (session.lockGroupCount(), 64); ++group)
        marks.locks |= session.isLocked (group) ? 1ull << group : 0ull;
    // The mask 0xffff covers all sixteen MIDI channels, so a note held on any of them counts as
    // down.
    for (int note = lowestKeyNote; note <= highestKeyNote; ++note)
        marks.keys[static_cast<std::size_t> (note)] = processor->keyboardState.isNoteOnForChannels (0xffff, note);
    return marks;
}

bool QuillotoneView::noAudioOutput() const
{
    // The standalone shell prepares the instrument whenever it opens an audio device, and
    // releases it when the device closes.
    return processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone && ! processor->isPreparedToPlay();
}

bool QuillotoneView::keyboardShown() const
{
    // The keyboard is shown until the tree says otherwise.
    return static_cast<bool> (processor->interfaceState.getProperty ("keyboard", true));
}

juce::Font QuillotoneView::fontFor (const juce::String& role) const
{
    return fontForScale (role, scale);
}
} // namespace quillotone::ui
