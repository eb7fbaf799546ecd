// The "Session" tree: the whole search written to and read back from a ValueTree, its numbers as base64 text.

#include "controller/GuessController.h"

#include "params/Rounding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace quillotone
{
namespace
{
// These names are both written and looked for on reading. With one of them changed, sessions saved
// earlier would no longer be recognised.
const juce::Identifier sessionType { "Session" };
const juce::Identifier engineType { "Engine" };
const juce::Identifier entryType { "Entry" };

// The framework's reader skips characters outside its table and fills missing ones with zeros;
// here such a text does not decode at all.
bool isWholeBase64Text (const juce::String& s)
{
    // The text is a byte count, a dot and the data. A missing dot gives -1 and a missing count
    // gives 0, and both are refused.
    const int dot = s.indexOfChar ('.');
    if (dot <= 0 || ! s.substring (0, dot).containsOnly ("0123456789"))
        return false;
    const auto data = s.substring (dot + 1);
    if (! data.containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        return false;
    // Each character carries 6 bits, and together they must cover the stated bytes. Four bytes are
    // 32 bits: six characters hold 36 and pass, five hold 30 and are refused.
    return static_cast<juce::int64> (data.length()) * 6 >= s.substring (0, dot).getLargeIntValue() * 8;
}

std::vector<std::byte> bytesFromBase64 (const juce::var& text)
{
    const auto s = text.toString();
    juce::MemoryBlock block;
    // Text that does not decode gives the same empty result as encoded emptiness, so callers treat
    // both as no data.
    if (! isWholeBase64Text (s) || ! block.fromBase64Encoding (s))
        return {};
    std::vector<std::byte> bytes (block.getSize());
    if (! bytes.empty())
        std::memcpy (bytes.data(), block.getData(), bytes.size());
    return bytes;
}

juce::String bytesToBase64 (const void* data, std::size_t size)
{
    return juce::MemoryBlock (data, size).toBase64Encoding();
}

template <typename Number>
juce::String joinNumbers (const std::vector<Number>& values, int decimals)
{
    juce::String text;
    // Every number is followed by a comma, the last one too: 1 and 2 become "1,2,". The function
    // pieces drops the empty piece this leaves at the end.
    for (const auto v : values)
        text << (decimals > 0 ? juce::String (static_cast<double> (v), decimals) : juce::String (static_cast<int> (v))) << ",";
    return text;
}

std::vector<juce::String> pieces (const juce::var& text)
{
    juce::StringArray parts;
    parts.addTokens (text.toString(), ",", {});
    std::vector<juce::String> out;
    for (const auto& p : parts)
        if (p.trim().isNotEmpty())
            out.push_back (p.trim());
    return out;
}

// A number outside the range of an int (a property read from XML is text) is no int at all:
// the framework's conversion would wrap it around.
bool fitsInt (const juce::var& v)
{
    // Text is read as a double first, so that "3000000000" is seen as too large before any
    // conversion to int. Text without a number reads as 0 and fits; a NaN fails both comparisons
    // below.
    const double d = v.isString() ? v.toString().getDoubleValue() : static_cast<double> (v);
    return d >= static_cast<double> (std::numeric_limits<int>::min())
           && d <= static_cast<double> (std::numeric_limits<int>::max());
}

int intOr (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto& v = tree.getProperty (key);
    // The fallback stands in for a missing or too large value only. A number inside the int range
    // but senseless for its key comes through, so callers limit it themselves.
    return v.isVoid() || ! fitsInt (v) ? fallback : static_cast<int> (v);
}

double doubleOr (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto& v = tree.getProperty (key);
    if (v.isVoid())
        return fallback;
    const double d = static_cast<double> (v);
    // An infinity or NaN from the tree would spread through later arithmetic, so it is replaced as
    // if the property were missing.
    return std::isfinite (d) ? d : fallback;
}

bool boolOr (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    const auto& v = tree.getProperty (key);
    return v.isVoid() ? fallback : static_cast<bool> (v);
}

// A length of the Preview popover: steps of 0.25 s from 0.25 to 4.
float previewLength (double seconds, float fallback)
{
    // Tested before the clamp, because a NaN would pass through std::clamp unchanged.
    if (! std::isfinite (seconds))
        return fallback;
    // Counts in quarters and rounds to a whole one: 1.3 s is 5.2 quarters, becomes 5 and gives
    // 1.25 s. A length of 9 s is first limited to 4.
    return static_cast<float> (params::roundHalfAway (std::clamp (seconds, 0.25, 4.0) * 4.0) / 4.0);
}

// The counterpart of entryFromTree; a property added here has to be read there. An empty rating or
// comparison is written as -1, and "hidden" and "sound" are written only when there is something
// to say, which matches the reader's defaults.
juce::ValueTree entryTree (const guess::HistoryEntry& e)
{
    juce::ValueTree t (entryType);
    t.setProperty ("patch", GuessController::floatsToBase64 (e.patch), nullptr);
    t.setProperty ("kind", e.kind, nullptr);
    t.setProperty ("confidence", static_cast<double> (e.confidence), nullptr);
    t.setProperty ("rating", e.rating.value_or (-1), nullptr);
    t.setProperty ("comparison", e.comparison.value_or (-1), nullptr);
    t.setProperty ("fromTweak", e.fromTweak, nullptr);
    t.setProperty ("answer", e.answer, nullptr);
    if (! e.shown)
        t.setProperty ("hidden", true, nullptr);
    t.setProperty ("features", GuessController::floatsToBase64 ({ e.features.begin(), e.features.end() }), nullptr);
    t.setProperty ("loudness", static_cast<double> (e.loudness), nullptr);
    if (! e.sound.empty())
        t.setProperty ("sound", GuessController::floatsToBase64 (e.sound), nullptr);
    return t;
}

std::optional<guess::HistoryEntry> entryFromTree (const juce::ValueTree& t, std::size_t parameterCount)
{
    guess::HistoryEntry e;
    e.patch = GuessController::floatsFromBase64 (t.getProperty ("patch"));
    // A patch holds one value per parameter, so one of another length cannot be matched to the
    // parameters, and the whole entry is refused. This is the only check that refuses an entry;
    // the other properties fall back or are limited.
    if (e.patch.size() != parameterCount)
        return std::nullopt;
    e.kind = intOr (t, "kind", 0);
    e.confidence = static_cast<float> (doubleOr (t, "confidence", 0.0));
    // Only 1 to 5 are ratings. The written -1, or a stray 0 or 7, leaves the entry unrated.
    if (const int r = intOr (t, "rating", -1); r >= 1 && r <= 5)
        e.rating = r;
    if (const int c = intOr (t, "comparison", -1); c >= 0)
        e.comparison = c;
    e.fromTweak = boolOr (t, "fromTweak", false);
    e.answer = std::clamp (intOr (t, "answer", 0), 0, 2);
    e.shown = ! boolOr (t, "hidden", false);
    const auto features = GuessController::floatsFromBase64 (t.getProperty ("features"));
    // Takes as many features as both sides have. A shorter saved list leaves the remaining ones at
    // their initial values, and a longer one loses its surplus.
    for (std::size_t k = 0; k < std::min (features.size(), e.features.size()); ++k)
        e.features[k] = features[k];
    e.loudness = static_cast<float> (doubleOr (t, "loudness", 0.0));
    auto sound = GuessController::floatsFromBase64 (t.getProperty ("sound"));
    // A descriptor that does not pass is left out and the entry is kept. describeRestoredEntries
    // looks for such entries once the engine is restored.
    if (guess::isDescribed (sound))
        e.sound = std::move (sound);
    return e;
}
} // namespace

juce::String GuessController::floatsToBase64 (const std::vector<float>& values)
{
    // The bytes of the floats are stored as they lie in memory, so values come back bit for bit,
    // without the rounding of decimal text.
    return bytesToBase64 (values.data(), values.size() * sizeof (float));
}

std::vector<float> GuessController::floatsFromBase64 (const juce::var& text)
{
    const auto bytes = bytesFromBase64 (text);
    // The division drops an incomplete float at the end: 10 bytes give two values and the last 2
    // bytes are ignored.
    std::vector<float> values (bytes.size() / sizeof (float));
    if (! values.empty())
        std::memcpy (values.data(), bytes.data(), values.size() * sizeof (float));
    return values;
}

// Writes the settings onto the session tree itself and the search into one Engine child, with one
// Entry child per history entry. readSessionSettings and restoreEngine read the two halves back
// under the same keys.
juce::ValueTree GuessController::getSessionState()
{
    juce::ValueTree session (sessionType);
    session.setProperty ("search", searchNumber, nullptr);
    session.setProperty ("glide", glideEnabled, nullptr);
    session.setProperty ("autoPreview", autoPreview, nullptr);
    session.setProperty ("previewMode", previewSettings.mode, nullptr);
    session.setProperty ("previewNote", previewSettings.note, nullptr);
    session.setProperty ("previewNoteLength", static_cast<double> (previewSettings.noteLength), nullptr);
    session.setProperty ("previewChord", previewSettings.chord, nullptr);
    session.setProperty ("previewChordLength", static_cast<double> (previewSettings.chordLength), nullptr);
    session.setProperty ("previewHitsRate", previewSettings.hitsRate, nullptr);
    session.setProperty ("previewAccent", previewSettings.accent, nullptr);
    session.setProperty ("hint", hint.value_or (-1), nullptr);

    const auto s = engine.snapshot();
    juce::ValueTree e (engineType);
    // restoreEngine compares this count with its own and refuses the search when they differ,
    // since patches and locks go by parameter position.
    e.setProperty ("params", static_cast<int> (parameters.size()), nullptr);
    e.setProperty ("current", s.current, nullptr);
    e.setProperty ("previous", s.previous, nullptr);
    e.setProperty ("guessesMade", s.guessesMade, nullptr);
    e.setProperty ("lastGuess", s.lastGuess, nullptr);
    e.setProperty ("lastGuessFromModel", s.lastGuessFromModel, nullptr);
    e.setProperty ("openingDone", s.openingDone, nullptr);
    e.setProperty ("radius", s.radius, nullptr);
    e.setProperty ("soundRadius", s.soundRadius, nullptr);
    e.setProperty ("successes", s.successes, nullptr);
    e.setProperty ("failures", s.failures, nullptr);
    e.setProperty ("lastConfidence", static_cast<double> (s.lastConfidence), nullptr);
    e.setProperty ("rng", juce::String (s.rng), nullptr);
    e.setProperty ("hint", s.hint.value_or (-1), nullptr);
    juce::String locks;
    // One character per parameter, in order: on, off, on becomes "101".
    for (const bool on : s.locked)
        locks << (on ? "1" : "0");
    e.setProperty ("locked", locks, nullptr);
    e.setProperty ("shown", joinNumbers (s.shownCategories, 0), nullptr);
    e.setProperty ("lengthScales", joinNumbers (s.lengthScales, 6), nullptr);
    if (s.pendingTweak)
        e.setProperty ("pendingTweak", floatsToBase64 (*s.pendingTweak), nullptr);

    // Entries are encoded once and reused while they stay the same: the tree is rebuilt at every
    // notification, up to sixty times a second.
    std::unordered_map<std::uint64_t, CachedEntryTree> stillUsed;
    for (int i = 0; i < static_cast<int> (s.history.size()); ++i)
    {
        const auto& entry = s.history[static_cast<size_t> (i)];
        const auto id = engine.entryId (i);
        auto found = entryTreeCache.find (id);
        // The id alone is not enough, because an entry can change under the same id, for instance
        // when it is rated. It is then encoded afresh and replaces the cached one.
        if (found == entryTreeCache.end() || ! (found->second.entry == entry))
            found = entryTreeCache.insert_or_assign (id, CachedEntryTree { entry, entryTree (entry) }).first;
        // A ValueTree is a handle to a shared node, and a node can have only one parent. The copy
        // goes into this session, and the cached tree stays free for the next one.
        e.appendChild (found->second.tree.createCopy(), nullptr);
        stillUsed.insert (*found);
    }
    // Only entries met in this pass were carried over, so the cache does not grow with entries
    // that have left the history.
    entryTreeCache = std::move (stillUsed);

    // The events are stored as raw memory, which requires SearchEvent to stay trivially copyable.
    // A change to its layout also changes what the bytes of saved sessions mean.
    e.setProperty ("events", bytesToBase64 (s.events.data(), s.events.size() * sizeof (guess::SearchEvent)), nullptr);
    session.appendChild (e, nullptr);
    return session;
}

void GuessController::readSessionSettings (const juce::ValueTree& session)
{
    const PreviewSettings defaults;
    searchNumber = std::max (intOr (session, "search", 1), 1);
    glideEnabled = boolOr (session, "glide", true);
    autoPreview = boolOr (session, "autoPreview", true);
    // Numbers outside a setting's range are pulled to its nearest end, so 7 becomes 2 here; the
    // defaults serve only for values that are missing or unreadable.
    previewSettings.mode = std::clamp (intOr (session, "previewMode", defaults.mode), 0, 2);
    previewSettings.note = std::clamp (intOr (session, "previewNote", defaults.note), 24, 84);
    previewSettings.noteLength = previewLength (doubleOr (session, "previewNoteLength", defaults.noteLength), defaults.noteLength);
    previewSettings.chord = std::clamp (intOr (session, "previewChord", defaults.chord), 0, 4);
    previewSettings.chordLength = previewLength (doubleOr (session, "previewChordLength", defaults.chordLength), defaults.chordLength);
    previewSettings.hitsRate = std::clamp (intOr (session, "previewHitsRate", defaults.hitsRate), 1, 3);
    previewSettings.accent = boolOr (session, "previewAccent", defaults.accent);
    const int h = intOr (session, "hint", -1);
    // A category this program does not know clears the hint instead of keeping the one from the
    // replaced session.
    if (h >= 0 && guess::isKnownCategory (h))
        hint = h;
    else
        hint.reset();
    // A restored hint goes out with the next proposal.
    hintSent = false;
}

// Gathers everything in a separate snapshot and gives it to the engine in one step. The refusals
// before that step leave the engine as it was, and on false the caller starts a new search.
bool GuessController::restoreEngine (const juce::ValueTree& t)
{
    if (! t.isValid() || intOr (t, "params", 0) != static_cast<int> (parameters.size()))
        return false;

    guess::GuessEngine::Snapshot s;
    s.current = intOr (t, "current", 0);
    s.previous = intOr (t, "previous", -1);
    s.guessesMade = intOr (t, "guessesMade", 0);
    s.lastGuess = intOr (t, "lastGuess", -1);
    s.lastGuessFromModel = boolOr (t, "lastGuessFromModel", false);
    s.openingDone = boolOr (t, "openingDone", false);
    s.radius = doubleOr (t, "radius", 0.3);
    s.soundRadius = doubleOr (t, "soundRadius", 0.8);
    s.successes = intOr (t, "successes", 0);
    s.failures = intOr (t, "failures", 0);
    s.lastConfidence = static_cast<float> (doubleOr (t, "lastConfidence", 0.0));
    s.rng = t.getProperty ("rng").toString().toStdString();
    if (const int h = intOr (t, "hint", -1); h >= 0)
        s.hint = h;
    for (const auto c : t.getProperty ("locked").toString())
        s.locked.push_back (c == '1');
    for (const auto& p : pieces (t.getProperty ("shown")))
        if (fitsInt (p))
            s.shownCategories.push_back (p.getIntValue());
    for (const auto& p : pieces (t.getProperty ("lengthScales")))
        s.lengthScales.push_back (p.getDoubleValue());
    if (t.hasProperty ("pendingTweak"))
        if (auto tweak = floatsFromBase64 (t.getProperty ("pendingTweak")); tweak.size() == parameters.size())
            s.pendingTweak = std::move (tweak);

    for (const auto child : t)
        if (child.hasType (entryType))
            if (auto entry = entryFromTree (child, parameters.size()))
                s.history.push_back (std::move (*entry));

    const auto eventBytes = bytesFromBase64 (t.getProperty ("events"));
    // Only whole events are counted, so leftover bytes at the end are not copied.
    s.events.resize (eventBytes.size() / sizeof (guess::SearchEvent));
    if (! s.events.empty())
        std::memcpy (s.events.data(), eventBytes.data(), s.events.size() * sizeof (guess::SearchEvent));

    if (s.history.empty())
        return false;

    // Entries without a descriptor are described on the listening pool afterwards, not here on
    // the message thread.
    auto listener = std::move (engine.listener);
    // A moved-from object need not be empty, so the listener is cleared explicitly. It is put back
    // below whether or not the restore succeeds.
    engine.listener = nullptr;
    const bool restored = engine.restore (s);
    engine.listener = std::move (listener);
    return restored;
}

// A tree of another type is ignored and changes nothing. Otherwise the settings are taken over
// even if the engine part is refused.
void GuessController::restoreSession (const juce::ValueTree& session)
{
    if (! session.hasType (sessionType))
        return;
    // The parameters already hold the loaded sound: nothing of the replaced session may move
    // them any more, nor play by itself, nor be undone back over the loaded one.
    dropGlides();
    autoPreviewPending = false;
    // Remembers that a comparison was running, because the preview gain must then be set again
    // once the new engine is in place.
    const bool endedComparison = std::exchange (comparing, false);
    valuesBeforeCompare.clear();
    newSearchUndo.reset();
    dropPendingProposal();
    readSessionSettings (session);
    // Jobs still under way carry the old number, so applyResult drops their results. It is raised
    // before describeRestoredEntries starts its own job, which has to carry the new number.
    ++sessionGeneration;

    // Without a usable search, a new one begins from the sound the parameters now hold.
    if (! restoreEngine (session.getChildWithName (engineType)))
        engine.reset (currentValues());
    else
        describeRestoredEntries();
    if (endedComparison)
        previewGain.store (gainForLoudness (entryLoudness (engine.current)));
    changedParams.clear();
    notifyChanged();
}
} // namespace quillotone
