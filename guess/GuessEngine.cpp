/*
 * Keeps the bounded history of sounds, with model points and entry ids in parallel lists, and the
 * indices and events that refer to it. Sounds from reset, a candidate or a pending tweak pass
 * through addEntry, which makes room, asks the listener for a descriptor if one is lacking, and
 * appends to the three lists together. removeEntry erases from all three and renumbers the
 * engine's own indices, so an index held elsewhere can go stale while an entry id does not.
 * Adding, removing or describing entries sets dirty, and best and makeRoom call refit before they
 * rely on bestIndex.
 */
#include "guess/GuessEngine.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
// A negative index would turn into a huge size, so callers check the range first.
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }
} // namespace

// ---- Construction and lifetime -------------------------------------------------------------

GuessEngine::GuessEngine (std::uint64_t seed, GuessSettings tuning)
    : space(), settings (tuning), rng (seed), model (space.groupCount() + descriptorDimensions), distanceRows (space)
{
    // Sized here and not in reset, so locks outlive a reset.
    locked.assign (at (space.groupCount()), false);
    lengthScales.assign (at (dimensions()), settings.initialLengthScale);
    reset (space.defaults());
}

// Written out by hand because the source has to be emptied afterwards. A new member must be added
// here and in the assignment, and in leaveEmpty too if it refers to the history.
GuessEngine::GuessEngine (GuessEngine&& other) noexcept
    : space (std::move (other.space)),
      settings (other.settings),
      rng (other.rng),
      history (std::move (other.history)),
      points (std::move (other.points)),
      events (std::move (other.events)),
      current (other.current),
      previous (other.previous),
      pendingTweak (std::move (other.pendingTweak)),
      locked (std::move (other.locked)),
      hint (other.hint),
      shownCategories (std::move (other.shownCategories)),
      guessesMade (other.guessesMade),
      lastGuess (other.lastGuess),
      lastGuessFromModel (other.lastGuessFromModel),
      sinceStructural (other.sinceStructural),
      openingDone (other.openingDone),
      radius (other.radius),
      soundRadius (other.soundRadius),
      successes (other.successes),
      failures (other.failures),
      listener (std::move (other.listener)),
      lastConfidence (other.lastConfidence),
      pendingGallery (std::move (other.pendingGallery)),
      model (std::move (other.model)),
      lengthScales (std::move (other.lengthScales)),
      distanceCache (std::move (other.distanceCache)),
      distanceRows (std::move (other.distanceRows)),
      distanceRowIds (std::move (other.distanceRowIds)),
      distanceCacheTraining (other.distanceCacheTraining),
      dirty (other.dirty),
      fitted (other.fitted),
      bestIndex (other.bestIndex),
      entryIds (std::move (other.entryIds)),
      nextEntryId (other.nextEntryId)
{
    // Moved-from containers hold unspecified contents, so the source is emptied explicitly to keep
    // its lists and indices in agreement.
    other.leaveEmpty();
}

GuessEngine& GuessEngine::operator= (GuessEngine&& other) noexcept
{
    // Without this check a self-move would end in leaveEmpty and wipe the engine.
    if (this == &other)
        return *this;
    space = std::move (other.space);
    settings = other.settings;
    rng = other.rng;
    history = std::move (other.history);
    points = std::move (other.points);
    events = std::move (other.events);
    current = other.current;
    previous = other.previous;
    pendingTweak = std::move (other.pendingTweak);
    locked = std::move (other.locked);
    hint = other.hint;
    shownCategories = std::move (other.shownCategories);
    guessesMade = other.guessesMade;
    lastGuess = other.lastGuess;
    lastGuessFromModel = other.lastGuessFromModel;
    sinceStructural = other.sinceStructural;
    openingDone = other.openingDone;
    radius = other.radius;
    soundRadius = other.soundRadius;
    successes = other.successes;
    failures = other.failures;
    listener = std::move (other.listener);
    lastConfidence = other.lastConfidence;
    pendingGallery = std::move (other.pendingGallery);
    model = std::move (other.model);
    lengthScales = std::move (other.lengthScales);
    distanceCache = std::move (other.distanceCache);
    distanceRows = std::move (other.distanceRows);
    distanceRowIds = std::move (other.distanceRowIds);
    distanceCacheTraining = other.distanceCacheTraining;
    dirty = other.dirty;
    fitted = other.fitted;
    bestIndex = other.bestIndex;
    entryIds = std::move (other.entryIds);
    nextEntryId = other.nextEntryId;
    other.leaveEmpty();
    return *this;
}

// Leaves no entry at all, unlike reset, which ends with a first sound as the current one.
void GuessEngine::leaveEmpty() noexcept
{
    history.clear();
    points.clear();
    events.clear();
    pendingTweak.reset();
    locked.clear();
    hint.reset();
    shownCategories.clear();
    listener = nullptr;
    pendingGallery.clear();
    lengthScales.clear();
    distanceCache.clear();
    distanceRows.clear();
    distanceRowIds.clear();
    distanceCacheTraining = 0;
    entryIds.clear();
    // -1 stands for no entry; the old positions would point into a history that is now empty.
    current = previous = lastGuess = bestIndex = -1;
}

// Starts a new search from the given values. Locks, the listener and nextEntryId carry over;
// because the ids go on counting, an id handed out before the reset does not match a new entry.
void GuessEngine::reset (const std::vector<float>& values)
{
    history.clear();
    points.clear();
    events.clear();
    entryIds.clear();
    distanceCache.clear();
    distanceRows.clear();
    distanceRowIds.clear();
    distanceCacheTraining = 0;
    pendingTweak.reset();
    hint.reset();
    shownCategories.clear();

    guessesMade = 0;
    lastGuess = -1;
    lastGuessFromModel = false;
    openingDone = false;
    radius = settings.initialRadius;
    soundRadius = settings.initialSoundRadius;
    successes = failures = 0;
    lastConfidence = 0.0f;
    lengthScales.assign (at (dimensions()), settings.initialLengthScale);
    dirty = true;
    fitted = false;
    bestIndex = -1;
    current = previous = -1;

    // With the history empty and a limit of at least 1 there is room without any removal, so this
    // entry gets index 0.
    HistoryEntry first;
    first.patch = sanitisedValues (values);
    first.features = space.estimateFeatures (first.patch);
    current = addEntry (std::move (first));
}

// ---- Small operations ----------------------------------------------------------------------

int GuessEngine::best()
{
    // Entries may have come or gone since the last fit, so bestIndex is read only after this call.
    refit();
    return isValidIndex (bestIndex) ? bestIndex : -1;
}

void GuessEngine::select (int i)
{
    flushTweak();
    // Selecting the current entry again must not overwrite previous, or the way back to the
    // earlier sound would be lost.
    if (isValidIndex (i) && i != current)
    {
        previous = current;
        current = i;
    }
}

// A group out of range reads as unlocked.
bool GuessEngine::isLocked (int group) const noexcept
{
    return group >= 0 && group < static_cast<int> (locked.size()) && locked[at (group)];
}

void GuessEngine::setLocked (int group, bool on) noexcept
{
    if (group >= 0 && group < static_cast<int> (locked.size()))
        locked[at (group)] = on;
}

void GuessEngine::unlockAll() noexcept
{
    std::fill (locked.begin(), locked.end(), false);
}

std::uint32_t GuessEngine::lockBits() const noexcept
{
    std::uint32_t bits = 0;
    // Groups from 32 on have no bit, and shifting a 32-bit value that far would be undefined.
    // Groups 0 and 3 locked give 1 + 8 = 9.
    for (std::size_t g = 0; g < locked.size() && g < 32; ++g)
        if (locked[g])
            bits |= std::uint32_t { 1 } << g;
    return bits;
}

// A new listener is asked at once about the entries that lack a descriptor; passing an empty one
// keeps the descriptors already there.
void GuessEngine::setListener (SoundListener newListener)
{
    listener = std::move (newListener);
    if (listener)
        describeMissing();
    dirty = true;
}

// A non-finite feature leaves the stored value as it was, while a loudness that is not finite or
// not positive becomes 0. The model's points do not hold these values, so dirty stays unchanged.
void GuessEngine::setSound (int i, const FeatureValues& features, float loudness) noexcept
{
    if (! isValidIndex (i))
        return;
    auto& entry = history[at (i)];
    for (std::size_t k = 0; k < features.size(); ++k)
        if (std::isfinite (features[k]))
            entry.features[k] = std::clamp (features[k], 0.0f, 1.0f);
    entry.loudness = std::isfinite (loudness) && loudness > 0.0f ? loudness : 0.0f;
}

// ---- History bookkeeping -------------------------------------------------------------------

int GuessEngine::removableEntry (std::initializer_list<int*> held) const noexcept
{
    // Entries are appended, so the search from 0 finds the oldest one that neither the engine nor
    // the caller holds.
    for (int i = 0; i < historySize(); ++i)
    {
        const bool isHeld = std::any_of (held.begin(), held.end(), [i] (const int* h) { return h != nullptr && *h == i; });
        if (i != current && i != previous && i != lastGuess && i != bestIndex && ! isHeld)
            return i;
    }
    return -1;
}

int GuessEngine::addEntry (HistoryEntry entry, std::initializer_list<int*> held)
{
    if (static_cast<int> (entry.patch.size()) != space.parameterCount())
        entry.patch = space.conformedCopy (entry.patch);

    // Room is made before appending, so the index returned at the end is not shifted by a removal.
    // Indices the caller still needs must be in held to be protected and renumbered.
    makeRoom (1, held);

    // A descriptor the model cannot use never enters; the sound is described again instead.
    if (! isUsablyDescribed (entry.sound))
        entry.sound.clear();
    if (listener && entry.sound.empty())
    {
        // The request points into entry, which is moved into the history below, so the listener
        // may use the pointer only during the call.
        const std::vector<const std::vector<float>*> request { &entry.patch };
        auto described = listener (request);
        // Without a usable answer the entry is still added with an empty descriptor, and
        // describeMissing can ask for it later.
        if (! described.empty() && isUsablyDescribed (described.front()))
            entry.sound = std::move (described.front());
    }

    auto point = space.modelPoint (entry.patch);
    point.descriptor = entry.sound;
    points.push_back (std::move (point));
    history.push_back (std::move (entry));
    // Ids grow with the position, which the binary search in indexOfEntry depends on.
    entryIds.push_back (nextEntryId++);
    dirty = true;
    return historySize() - 1;
}

void GuessEngine::makeRoom (int count, std::initializer_list<int*> held)
{
    const int limit = std::max (settings.maxHistory, 1);
    // A request above the limit is cut to the limit, since no removal could satisfy it. With a
    // limit of 5, five entries and a count of 1, one entry leaves.
    const int room = std::clamp (count, 0, limit);
    if (historySize() + room <= limit)
        return;
    // Brings bestIndex up to date before anything is chosen, so that removableEntry protects the
    // sound that is best now.
    refit();
    while (historySize() + room > limit)
    {
        const int leaving = removableEntry (held);
        // When all remaining entries are held, the history is allowed to exceed the limit.
        if (leaving < 0)
            break;
        removeEntry (leaving);
        // Follows the shift in the caller's indices: 6 becomes 5 when entry 2 leaves. A pointer
        // listed twice would be shifted twice, so each may appear once.
        for (int* h : held)
        {
            // The engine's own indices are renumbered by removeEntry already.
            if (h == nullptr || h == &current || h == &previous || h == &lastGuess || h == &bestIndex)
                continue;
            if (*h == leaving)
                *h = -1;
            else if (*h > leaving)
                --*h;
        }
    }
}

int GuessEngine::entryFromCandidate (const Candidate& c, std::initializer_list<int*> held)
{
    HistoryEntry entry;
    entry.patch = c.values;
    entry.kind = c.switchesChoice;
    entry.confidence = c.confidence;
    entry.features = space.estimateFeatures (c.values);
    // Passing the candidate's descriptor on spares addEntry a call to the listener, provided it is
    // usable.
    entry.sound = c.descriptor;
    return addEntry (std::move (entry), held);
}

void GuessEngine::removeEntry (int i)
{
    if (! isValidIndex (i))
        return;
    history.erase (history.begin() + i);
    points.erase (points.begin() + i);
    entryIds.erase (entryIds.begin() + i);

    // Must come before the renumbering, after which i would name the next entry. Removing 2 drops
    // the event (2, 5) and turns (4, 1) into (3, 1).
    std::erase_if (events, [i] (const SearchEvent& e) { return e.a == i || e.b == i; });
    for (auto& e : events)
    {
        if (e.a > i)
            --e.a;
        if (e.b > i)
            --e.b;
    }
    // An index to the removed entry becomes -1 instead of silently moving on to its neighbour.
    for (int* index : { &current, &previous, &lastGuess, &bestIndex })
    {
        if (*index == i)
            *index = -1;
        else if (*index > i)
            --*index;
    }
    dirty = true;
}

// Gathers all entries without a descriptor into one request, so the listener is called at most
// once.
void GuessEngine::describeMissing()
{
    if (! listener)
        return;
    std::vector<int> missing;
    std::vector<const std::vector<float>*> request;
    for (int i = 0; i < historySize(); ++i)
    {
        if (! isDescribed (history[at (i)].sound))
        {
            missing.push_back (i);
            request.push_back (&history[at (i)].patch);
        }
    }
    if (missing.empty())
        return;

    auto described = listener (request);
    // Answers are matched by position. A short reply leaves the remaining entries undescribed, and
    // so does an unusable answer.
    for (std::size_t j = 0; j < missing.size() && j < described.size(); ++j)
    {
        if (! isUsablyDescribed (described[j]))
            continue;
        const auto i = at (missing[j]);
        history[i].sound = std::move (described[j]);
        // The model reads the descriptor from points, so this copy has to follow the one in
        // history.
        points[i].descriptor = history[i].sound;
    }
    dirty = true;
}

std::uint64_t GuessEngine::entryId (int i) const noexcept
{
    return isValidIndex (i) && at (i) < entryIds.size() ? entryIds[at (i)] : 0;
}

int GuessEngine::indexOfEntry (std::uint64_t id) const noexcept
{
    // Ids stay ascending because entries are appended with growing ids and erased in place. Among
    // 4, 7, 9 the id 7 gives index 1, while 8 lands on 9 and gives -1.
    const auto found = std::lower_bound (entryIds.begin(), entryIds.end(), id);
    if (id == 0 || found == entryIds.end() || *found != id)
        return -1;
    return static_cast<int> (found - entryIds.begin());
}

int GuessEngine::lineStart (const LineProposal& line) const noexcept
{
    // The id takes precedence because it still finds the start after removals have shifted the
    // indices. If that entry has left, the result is -1 and the plain index is not tried.
    if (line.startEntry != 0)
        return indexOfEntry (line.startEntry);
    return isValidIndex (line.start) ? line.start : -1;
}

std::vector<float> GuessEngine::pointOnLine (const LineProposal& line, double x) const
{
    const int start = lineStart (line);
    // With the start gone there is nothing to interpolate from, so the far end is returned for any
    // x.
    if (start < 0)
        return line.farEnd.values;
    // clamp would let a NaN through, so it is turned into the start of the line first; 1.4 becomes
    // 1.
    const double t = std::isnan (x) ? 0.0 : std::clamp (x, 0.0, 1.0);
    const auto& from = history[at (start)].patch;
    auto result = space.interpolate (from, line.farEnd.values, t);
    if (! isValidIndex (current))
        return result;

    // The start may be the best sound and the far end was made from the current one, so the
    // two can differ in globals and locked groups; there the point keeps the current sound.
    std::vector<float> paddedEnd;
    const auto& to = space.conformed (line.farEnd.values, paddedEnd);
    const auto& here = history[at (current)].patch;
    const auto bits = lockBits();
    for (std::size_t p = 0; p < result.size(); ++p)
    {
        if (! space.isLockedIn (static_cast<int> (p), bits))
            continue;
        // Keeps such a parameter from gliding along the line: ends of 0.2 and 0.2 give 0.2, while
        // 0.2 and 0.7 give the current sound's value at any x.
        result[p] = from[p] == to[p] ? from[p] : here[p];
    }
    return result;
}

void GuessEngine::flushTweak (std::initializer_list<int*> held)
{
    if (! pendingTweak)
        return;
    HistoryEntry entry;
    entry.patch = sanitisedValues (*pendingTweak);
    // Cleared before addEntry, so nothing called from there finds the tweak still pending.
    pendingTweak.reset();
    entry.confidence = lastConfidence;
    entry.fromTweak = true;
    entry.features = space.estimateFeatures (entry.patch);

    const int added = addEntry (std::move (entry), held);
    // current is read after addEntry, which may have renumbered it. A tweak that sounds the same
    // as the current entry records no event, though it still becomes the current entry.
    if (isValidIndex (current) && ! isSameSound (added, current))
        events.push_back ({ eventTweak, added, current, 1 });
    previous = current;
    current = added;
    dirty = true;
}

std::vector<float> GuessEngine::sanitisedValues (const std::vector<float>& values) const
{
    // Conforming comes first, so that there is a value for each parameter the loop visits.
    auto result = space.conformedCopy (values);
    for (int p = 0; p < space.parameterCount(); ++p)
        result[at (p)] = space.def (p).sanitise (result[at (p)]);
    return result;
}

} // namespace quillotone::guess
