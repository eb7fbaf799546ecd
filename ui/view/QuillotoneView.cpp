// The view's construction and destruction, its 16 ms poll and session sync, and what its painters read.

#include "ui/view/QuillotoneView.h"

#include "params/LockGroups.h"
#include "params/ParamRegistry.h"
#include "processor/QuillotoneProcessor.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/EmbeddedAssets.h"
#include "ui/paint/PianoKeys.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// Returns null when the asset is empty or does not parse as XML, so users of lockup must allow for
// a missing picture.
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
    : processor (&owner), sessionLink (owner)
{
    const auto& registry = params::registry();
    // Parameters are stored in registry order, so one index addresses both this list and the
    // registry, as valueText and steppedValue rely on.
    for (const auto& def : registry.defs)
    {
        parameters.push_back (owner.apvts.getParameter (def.id));
        jassert (parameters.back() != nullptr);
    }

    pages = loadEmbeddedLayout();
    DesignTokens::get();
    lockup = loadHeaderLockup();

    for (int n = 1; n <= 8; ++n)
    {
        // Slot 0 takes the ids mtx1_src, mtx1_dst and mtx1_amt. An id that is not found leaves a
        // negative index, which modulationAmount skips.
        const auto prefix = "mtx" + std::to_string (n) + "_";
        slots[static_cast<std::size_t> (n - 1)] = { registryIndex (prefix + "src"), registryIndex (prefix + "dst"),
                                                           registryIndex (prefix + "amt") };
    }
    // An empty destination still takes a place, as -1, so that positions here keep matching the
    // choice numbers of the destination parameters.
    for (const auto& destination : params::modDestinationIds())
        destinationIndices.push_back (destination.empty() ? -1 : registryIndex (destination));

    // -1 lies outside the normalised range, so the first poll sees the parameters as changed and
    // paints the whole view.
    poll.lastValues.assign (parameters.size(), -1.0f);
    animation.relevance.assign (static_cast<std::size_t> (params::kLockGroupCount), 0.0f);

    setWantsKeyboardFocus (true);
    setSize (static_cast<int> (designWidth), static_cast<int> (designHeight));

    // The first sync runs before the callback and the timer are set, so the state is complete when
    // polling starts. The callback just raises a flag; the work waits for the next poll.
    syncFromController();
    sessionLink.setOnChange ([this] { poll.needsRefresh = true; });
    startTimer (16);
}

QuillotoneView::~QuillotoneView()
{
    // The callback captures this view, so it is detached before anything else goes. A rename still
    // open keeps its typed text, and the holds are ended here because no later tick can do it.
    sessionLink.setOnChange (nullptr);
    stopTimer();
    if (rename.field != nullptr && rename.macro >= 0)
        writeMacroName (rename.macro, rename.field->getText());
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
    // A negative time means the opening period has not begun; it starts at the first tick on which
    // the view is showing, not when it gets its parent.
    if (openedAtMs < 0.0)
        openedAtMs = now;
    // Passing true counts focus in a child as well, so an open rename field is not robbed of the
    // keyboard while the window settles.
    if (now - openedAtMs > openingMs)
        openingOver = true;
    else if (! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

// A clock that has been set replaces the system timer. Times are compared by subtraction, so
// stamps from the two must not be mixed.
double QuillotoneView::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void QuillotoneView::setScale (float newScale)
{
    navigation.windowScale = newScale;
    repaint();
}

// The painter keeps a reference to hitList, so whatever it draws registers its regions in this
// view's own list.
ViewPainter QuillotoneView::painter()
{
    return ViewPainter (*this, hitList);
}

// With no limit function set, any scale fits. The small tolerance absorbs float rounding: against
// a limit of 1.5, a scale of 1.50005 still passes.
bool QuillotoneView::windowScaleFits (float windowScale) const
{
    return ! largestScale || windowScale <= largestScale() + 1.0e-4f;
}

void QuillotoneView::syncFromController()
{
    auto& a = animation;
    a.confidence = sessionLink.confidence();
    a.bestIndex = sessionLink.bestIndex();
    auto groupRelevance = sessionLink.relevance();
    // An empty answer keeps the last relevance, so the vector sized in the constructor is not
    // replaced by an empty one.
    if (! groupRelevance.empty())
        a.relevance = std::move (groupRelevance);

    const int level = DesignTokens::get().temperatureLevel (a.confidence);
    const int n = sessionLink.historySize();
    // The first sync takes the session as it stands: an editor opening on a warm search replays
    // neither the temperature's wipe nor the history's growth.
    if (! a.syncedOnce)
    {
        a.syncedOnce = true;
        a.temperatureLevel = a.previousTemperatureLevel = level;
        a.historyLength = n;
        return;
    }

    if (level != a.temperatureLevel)
    {
        // The old level is saved before it is overwritten, since the wipe needs both the level it
        // leaves and the one it reaches.
        a.previousTemperatureLevel = a.temperatureLevel;
        a.temperatureLevel = level;
        a.temperatureChangedAt = nowMs();
    }

    // Growth from 5 to 6 entries drops the manual scroll position and starts the growth animation.
    // A shorter history just updates the stored length.
    if (n > a.historyLength)
    {
        navigation.historyScroll.reset();
        a.historyGrewAt = nowMs();
    }
    a.historyLength = n;
}

void QuillotoneView::timerCallback()
{
    // These three steps come before the poll, so that what they change can show in this same
    // tick's repaint.
    releaseKeyWithoutPress();
    letGoOfIdleHolds();
    takeKeyboardWhileOpening();
    if (pollForChanges())
        for (const auto& area : poll.changedArea)
            repaint (area);
}

// Compares the current state with what the last poll saw, collects the areas to repaint in
// poll.changedArea and returns whether there are any.
bool QuillotoneView::pollForChanges()
{
    const double now = nowMs();
    bool changed = false;

    if (poll.needsRefresh)
    {
        // The flag is cleared before the sync, so a change announced while it runs asks for
        // another refresh instead of being lost.
        poll.needsRefresh = false;
        syncFromController();
        changed = true;
    }

    auto& lastValues = poll.lastValues;
    // The loop does not stop at the first difference, because each last value must be brought up
    // to date or the next poll would report it again.
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const float value = parameters[i]->getValue();
        // A NaN counts as a change on each poll that sees it, and once more when a number replaces
        // it.
        if (value != lastValues[i] || std::isnan (value) || std::isnan (lastValues[i]))
        {
            lastValues[i] = value;
            changed = true;
        }
    }

    const int proposals = sessionLink.proposalCount();
    if (proposals != poll.lastProposalCount)
    {
        poll.lastProposalCount = proposals;
        // A new proposal shrinks the visited range to the current line position, or to 1.0 when
        // there is none, and forgets the previous answer's marks.
        const double position = sessionLink.linePosition().value_or (1.0);
        answer.visitedMin = answer.visitedMax = position;
        answer.keptOnSlider = false;
        answer.pickedTile = -1;
        changed = true;
    }
    else if (! sessionLink.isBusy() && (answer.keptOnSlider || answer.pickedTile >= 0))
    {
        // The proposal count is unchanged and the session is no longer busy, so marks left by an
        // answer are dropped; otherwise they would stay until the next proposal.
        answer.keptOnSlider = false;
        answer.pickedTile = -1;
        changed = true;
    }

    // The page is only repainted for a change (the animations repaint their own parts).
    if (const auto marks = sessionMarks(); marks != poll.lastMarks)
    {
        poll.lastMarks = marks;
        changed = true;
    }

    const bool playing = sessionLink.previewPlaying();
    // This depends on the time passed in, so it can change with no callback from the session;
    // comparing it on each poll catches that.
    const bool undoOpen = sessionLink.undoOpen (now);
    const bool noOutput = noAudioOutput();
    if (playing != poll.previewWasPlaying || undoOpen != poll.undoWasOpen || noOutput != poll.noAudioOutputShown)
    {
        poll.previewWasPlaying = playing;
        poll.undoWasOpen = undoOpen;
        poll.noAudioOutputShown = noOutput;
        changed = true;
    }

    // Animations repaint only what they move: the guess panel (the wipe, the strip's growth, the
    // busy label, playheads and sound bars), the row a tooltip appears in, the meters.
    const bool panelMoves = (animation.temperatureChangedAt >= 0.0 && now - animation.temperatureChangedAt < 600.0)
                         || (animation.historyGrewAt >= 0.0 && now - animation.historyGrewAt < 300.0)
                         || sessionLink.isBusy()
                         || (playing && (sessionLink.galleryPending() || input.sliderDragging));
    // The row is repainted on each tick until 700 ms after the hover began, so a tooltip that
    // appears after a delay needs no timer of its own.
    const bool tooltipWaits = input.tooltip.id.isNotEmpty() && now - input.tooltip.since < 700.0;

    bool metersMoved = false;
    auto& meterLevels = animation.meterLevels;
    for (std::size_t c = 0; c < meterLevels.size(); ++c)
    {
        // A meter jumps up to a new peak at once and falls by a tenth per tick. From 0.5 in
        // silence it goes to 0.45, which repaints; from 0.01 it goes to 0.009, below the 0.002
        // threshold, so the level is stored without a repaint.
        const float shown = std::max (meterLevels[c] * 0.9f, processor->peakLevels[c].load());
        if (std::abs (shown - meterLevels[c]) > 0.002f)
            metersMoved = true;
        meterLevels[c] = shown;
    }

    auto& changedArea = poll.changedArea;
    // The list is emptied on each poll, so timerCallback repaints what this tick found and nothing
    // left from the one before.
    changedArea.clear();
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

// A compact summary of session state that pollForChanges compares with the previous one, to avoid
// repainting the page when nothing moved.
SessionMarks QuillotoneView::sessionMarks() const
{
    SessionMarks marks;
    const auto& changed = sessionLink.changedParameters();
    marks.changedCount = changed.size();
    for (const int index : changed)
        marks.changedSum += index;
    marks.glides = sessionLink.runningGlideCount();
    // Locks are packed one bit per group into a 64-bit mask; the cap keeps the shift below 64,
    // beyond which it would be undefined.
    for (int group = 0; group < std::min (sessionLink.lockGroupCount(), 64); ++group)
        marks.locks |= sessionLink.isLocked (group) ? 1ull << group : 0ull;
    // Notes outside the drawn keys are left out, so playing them does not repaint the view through
    // these marks.
    for (int note = lowestKeyNote; note <= highestKeyNote; ++note)
        marks.keys[static_cast<std::size_t> (note)] = noteShownDown (note);
    return marks;
}

bool QuillotoneView::noteShownDown (int note) const
{
    // The mask has one bit for each of the 16 MIDI channels, so a note held on any channel shows
    // its key down.
    return processor->keyboardState.isNoteOnForChannels (0xffff, note);
}

// A control without a condition is shown. Otherwise the condition names either the envelope tab or
// a parameter whose display text must match.
bool QuillotoneView::controlShown (const LayoutControl& control) const
{
    static constexpr const char* envelopeTabNames[] = { "Amp", "Mod", "Pitch" };
    const auto& condition = control.condition;
    if (condition.isEmpty())
        return true;
    const int tab = navigation.envelopeTab;
    if (condition.key == "envelopeTab")
        return tab >= 1 && tab <= 3 && condition.value == envelopeTabNames[tab - 1];
    const int index = paramIndex (condition.key);
    // The comparison uses the text from valueText, so changing a choice's wording there also
    // affects which controls appear. An unknown parameter id leaves the control visible.
    return index < 0 || valueText (index) == condition.value;
}

bool QuillotoneView::noAudioOutput() const
{
    // The standalone shell prepares the instrument whenever it opens an audio device, and
    // releases it when the device closes.
    return processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone && ! processor->isPreparedToPlay();
}

bool QuillotoneView::keyboardShown() const
{
    // The keyboard is shown until the Interface tree holds a value that says otherwise.
    return static_cast<bool> (processor->interfaceState.getProperty ("keyboard", true));
}
} // namespace quillotone::ui
