/*
 * Copies the engine's search state into a plain snapshot and rebuilds an engine from one without
 * relying on its contents. Restoring first works on locals: it parses the generator text, picks
 * the usable history rows, trims them and maps old row numbers to new ones. It gives up there if
 * the text cannot be parsed or no row is usable. Only then are members overwritten, with numbers
 * limited to their ranges and row references passed through the map. Model points and entry ids
 * are not in the snapshot, so they are rebuilt from the restored history.
 */
#include "guess/GuessEngine.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

// The bounds the surrogate's length-scale search keeps to.
constexpr double minLengthScale = 0.03;
constexpr double maxLengthScale = 3.0;

// NaN and infinities take the fallback, while finite values outside the range move to the nearer
// end: 1.7 gives 1, NaN gives the fallback.
float unitOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : fallback;
}

// A finite value limited to the range; a value that is not finite keeps the fallback.
double limitedOr (double value, double lo, double hi, double fallback) noexcept
{
    return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
}
} // namespace

GuessEngine::Snapshot GuessEngine::snapshot() const
{
    Snapshot s;
    s.history = history;
    s.events = events;
    s.current = current;
    s.previous = previous;
    s.pendingTweak = pendingTweak;
    s.locked = locked;
    s.hint = hint;
    s.shownCategories = shownCategories;
    s.guessesMade = guessesMade;
    s.lastGuess = lastGuess;
    s.lastGuessFromModel = lastGuessFromModel;
    s.openingDone = openingDone;
    s.radius = radius;
    s.soundRadius = soundRadius;
    s.successes = successes;
    s.failures = failures;
    s.lastConfidence = lastConfidence;
    s.lengthScales = lengthScales;
    s.rng = rng.toText();
    return s;
}

// The patch is cleaned first because the feature estimates are computed from it; each stored
// feature that is not finite then takes the estimate for the cleaned patch. An unusable sound
// description is emptied rather than repaired.
HistoryEntry GuessEngine::sanitisedEntry (const HistoryEntry& entry) const
{
    HistoryEntry e = entry;
    e.patch = sanitisedValues (entry.patch);
    e.confidence = unitOr (entry.confidence, 0.0f);
    const auto estimated = space.estimateFeatures (e.patch);
    for (std::size_t k = 0; k < e.features.size(); ++k)
        e.features[k] = unitOr (entry.features[k], estimated[k]);
    e.loudness = std::isfinite (entry.loudness) && entry.loudness > 0.0f ? entry.loudness : 0.0f;
    if (! isUsablyDescribed (e.sound))
        e.sound.clear();
    return e;
}

bool GuessEngine::restore (const Snapshot& s)
{
    // Everything is checked before anything changes, so a refused snapshot leaves the engine as it was.
    auto restoredRng = rng;
    // Parsing goes into the copy, so a failure leaves the engine's own generator untouched. An
    // empty text is accepted and keeps the generator's present state.
    if (! s.rng.empty() && ! restoredRng.fromText (s.rng))
        return false;

    // Entries of another parameter count (another build) cannot be used; the others move up.
    const int given = static_cast<int> (s.history.size());
    // Accepts any index, including -1 and ones past the end, so stored references can be tested
    // without a range check beforehand.
    const auto isUsableRow = [&s, given, this] (int i) {
        return i >= 0 && i < given && static_cast<int> (s.history[at (i)].patch.size()) == space.parameterCount();
    };
    std::vector<int> usableRows;
    for (int i = 0; i < given; ++i)
        if (isUsableRow (i))
            usableRows.push_back (i);
    if (usableRows.empty())
        return false;

    // current: the nearest usable entry at or before the clamped index, else the first.
    int currentRow = usableRows.front();
    // With current 3 and rows 2 and 3 unusable, the walk goes 3, 2, 1 and settles on row 1.
    for (int i = std::clamp (s.current, 0, given - 1); i >= 0; --i)
    {
        if (isUsableRow (i))
        {
            currentRow = i;
            break;
        }
    }
    const int previousRow = isUsableRow (s.previous) ? s.previous : -1;
    const int lastGuessRow = isUsableRow (s.lastGuess) ? s.lastGuess : -1;

    // A history longer than this engine keeps loses its oldest entries but current, previous and
    // last guess, all in one pass.
    int excess = static_cast<int> (usableRows.size()) - std::max (settings.maxHistory, 1);
    std::vector<int> newIndex (at (given), -1);
    std::vector<HistoryEntry> kept;
    for (const int i : usableRows)
    {
        const bool held = i == currentRow || i == previousRow || i == lastGuessRow;
        if (excess > 0 && ! held)
        {
            --excess;
            continue;
        }
        newIndex[at (i)] = static_cast<int> (kept.size());
        kept.push_back (sanitisedEntry (s.history[at (i)]));
    }

    const auto remapped = [&newIndex, given] (int i) { return i >= 0 && i < given ? newIndex[at (i)] : -1; };

    std::vector<SearchEvent> keptEvents;
    for (const auto& e : s.events)
    {
        const int a = remapped (e.a);
        // A b of -1 is a legal value and survives as it is; an event whose a, or whose other b,
        // lost its row is dropped.
        const int b = e.b == -1 ? -1 : remapped (e.b);
        if (a >= 0 && (e.b == -1 || b >= 0))
            keptEvents.push_back ({ e.type, a, b, e.value });
    }

    history = std::move (kept);
    points.clear();
    entryIds.clear();
    for (const auto& entry : history)
    {
        // history, points and entryIds stay parallel, one element per entry. The ids continue from
        // the running counter instead of restarting.
        auto point = space.modelPoint (entry.patch);
        point.descriptor = entry.sound;
        points.push_back (std::move (point));
        entryIds.push_back (nextEntryId++);
    }
    events = std::move (keptEvents);
    // The current row is always held during trimming, so its new index is never -1; the other two
    // references may be.
    current = newIndex[at (currentRow)];
    previous = remapped (previousRow);
    lastGuess = remapped (lastGuessRow);

    pendingTweak.reset();
    if (s.pendingTweak && static_cast<int> (s.pendingTweak->size()) == space.parameterCount())
        pendingTweak = sanitisedValues (*s.pendingTweak);

    // On a size mismatch the engine keeps the locks it already has.
    if (s.locked.size() == locked.size())
        locked = s.locked;
    hint = s.hint && isKnownCategory (*s.hint) ? s.hint : std::nullopt;
    shownCategories.clear();
    for (const int c : s.shownCategories)
        if (isKnownCategory (c))
            shownCategories.push_back (c);

    guessesMade = std::max (s.guessesMade, 0);
    lastGuessFromModel = s.lastGuessFromModel;
    openingDone = s.openingDone;
    // A radius that is not finite keeps the engine's present value, whereas a bad length scale
    // below falls back to the initial setting.
    radius = limitedOr (s.radius, settings.minRadius, settings.maxRadius, radius);
    soundRadius = limitedOr (s.soundRadius, settings.minSoundRadius, settings.maxSoundRadius, soundRadius);
    // Both counters return to 0 when they reach 2.
    successes = std::clamp (s.successes, 0, 1);
    failures = std::clamp (s.failures, 0, 1);
    lastConfidence = unitOr (s.lastConfidence, 0.0f);

    if (static_cast<int> (s.lengthScales.size()) == dimensions())
        for (std::size_t d = 0; d < lengthScales.size(); ++d)
            lengthScales[d] = limitedOr (s.lengthScales[d], minLengthScale, maxLengthScale, settings.initialLengthScale);

    rng = restoredRng;
    // The fit and the cached distances belonged to the replaced history, so they are discarded
    // before anything can use them with the new rows.
    distanceCache.clear();
    dirty = true;
    fitted = false;
    bestIndex = -1;

    describeMissing();
    return true;
}

} // namespace quillotone::guess
