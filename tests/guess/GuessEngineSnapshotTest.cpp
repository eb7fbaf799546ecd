/*
 * Checks that a guess engine can be frozen into a snapshot and rebuilt from it, and that damaged
 * snapshots are either refused whole or repaired piece by piece. One helper builds a richly filled
 * engine whose snapshot feeds most of the tests, and another builds long artificial histories for
 * the trimming tests. The table-driven tests copy that snapshot, damage one aspect, restore it
 * into a differently prepared engine and compare the result with a copy taken before. A shared
 * checker then confirms that indices, ranges and finiteness hold whatever the damage was.
 */
#include "guess/GuessEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

using namespace quillotone::guess;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();

// An engine in the middle of a search: twelve entries, some described, events, answers, locks.
GuessEngine searchInProgress()
{
    GuessEngine engine (1, GuessSettings {});
    for (int i = 1; i < 12; ++i)
    {
        Candidate c;
        c.values = engine.space.seed (i % 6);
        // Seeds repeat every six entries, so the position keeps them apart: entries 1 and 7 share
        // a seed but get 1/12 and 7/12.
        c.values[static_cast<std::size_t> (engine.space.paramIndex ("oscA_pos"))] = static_cast<float> (i) / 12.0f;
        // Only entries 3, 6 and 9 get a descriptor; the other nine stay undescribed, which the
        // listener test counts on.
        if (i % 3 == 0)
            c.descriptor.assign (descriptorSize, static_cast<float> (i) / 100.0f);
        c.confidence = 0.05f * static_cast<float> (i);
        engine.entryFromCandidate (c);
    }
    // Each of these marks sits on a different entry, so a restore that lost or shifted one would
    // show up in the history comparison.
    engine.history[4].rating = 4;
    engine.history[5].comparison = 0;
    engine.history[6].shown = false;
    engine.history[7].answer = 2;
    engine.history[7].kind = 1;
    engine.setSound (3, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, 0.08f);
    // The two numbers after the kind are entry indices, and -1 in the second place names no entry.
    // Entry 2 appears only in the last rating, so dropping that entry must remove exactly one
    // event.
    engine.events = { { eventChoice, 7, 6, 1 }, { eventRating, 4, 3, 4 }, { eventComparison, 5, 7, 0 }, { eventRating, 2, -1, 2 } };
    engine.current = 9;
    engine.previous = 8;
    engine.lastGuess = 9;
    engine.pendingTweak = engine.space.seed (category::lead);
    engine.setLocked (1, true);
    engine.setLocked (12, true);
    engine.hint = category::fx;
    engine.shownCategories = { 0, 3, 2, 4 };
    engine.guessesMade = 7;
    engine.lastGuessFromModel = true;
    engine.openingDone = true;
    // Both radii lie inside the allowed ranges and differ from the record's defaults of 0.3 and
    // 0.6, so getting them back exactly shows that they were carried over and not limited or
    // defaulted.
    engine.radius = 0.42;
    engine.soundRadius = 1.3;
    engine.successes = 1;
    engine.lastConfidence = 0.66f;
    // Every scale gets its own value, 0.1, 0.15, 0.2 and so on, so swapped positions would be
    // noticed.
    for (std::size_t d = 0; d < engine.lengthScales.size(); ++d)
        engine.lengthScales[d] = 0.1 + 0.05 * static_cast<double> (d);
    // 333 draws are more than the 312 words of generator text, so the saved state is well past the
    // one a fresh seed gives.
    for (int i = 0; i < 333; ++i)
        engine.rng();
    return engine;
}

std::vector<std::string> wordsOf (const std::string& text)
{
    std::istringstream in (text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back (w);
    return words;
}

bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

// Nothing that is not a number, and no index that names a missing entry, is left in the engine.
void expectSound (const GuessEngine& e)
{
    const int n = e.historySize();
    ASSERT_GT (n, 0);
    ASSERT_EQ (e.points.size(), e.history.size());
    // Unlike previous and lastGuess, current may not be -1: a restored engine always stands on an
    // entry.
    EXPECT_TRUE (e.current >= 0 && e.current < n);
    for (const int i : { e.previous, e.lastGuess })
        EXPECT_TRUE (i >= -1 && i < n);
    for (const auto& ev : e.events)
    {
        EXPECT_TRUE (ev.a >= 0 && ev.a < n);
        EXPECT_TRUE (ev.b >= -1 && ev.b < n);
    }
    for (std::size_t i = 0; i < e.history.size(); ++i)
    {
        const auto& h = e.history[i];
        EXPECT_EQ (h.patch.size(), 182u);
        EXPECT_TRUE (allFinite (h.patch));
        EXPECT_TRUE (allFinite (e.points[i].normalised));
        EXPECT_TRUE (allFinite (h.sound));
        // A sound is either absent or complete; a partly filled descriptor is not accepted.
        EXPECT_TRUE (h.sound.empty() || isDescribed (h.sound));
        EXPECT_TRUE (std::isfinite (h.confidence) && std::isfinite (h.loudness));
        // A NaN fails both comparisons, so this range check also covers finiteness. The same holds
        // for the radii and length scales below.
        for (const float f : h.features)
            EXPECT_TRUE (f >= 0.0f && f <= 1.0f);
    }
    if (e.pendingTweak)
    {
        EXPECT_TRUE (allFinite (*e.pendingTweak));
    }
    EXPECT_TRUE (e.radius >= e.settings.minRadius && e.radius <= e.settings.maxRadius);
    EXPECT_TRUE (e.soundRadius >= e.settings.minSoundRadius && e.soundRadius <= e.settings.maxSoundRadius);
    for (const double l : e.lengthScales)
        EXPECT_TRUE (l >= 0.03 && l <= 3.0);
    EXPECT_TRUE (std::isfinite (e.lastConfidence));
}
} // namespace

TEST (GuessEngineSnapshot, RoundTripGivesBackTheSameSearch)
{
    // Not const, because the draws at the end of the test advance its generator.
    auto original = searchInProgress();
    const auto s = original.snapshot();

    // Seed 77 differs from the source's seed 1, so matching draws can only come from the restored
    // generator text.
    GuessEngine restored (77, GuessSettings {});
    ASSERT_TRUE (restored.restore (s));

    EXPECT_EQ (restored.history, original.history);
    EXPECT_EQ (restored.events, original.events);
    EXPECT_EQ (restored.current, 9);
    EXPECT_EQ (restored.previous, 8);
    EXPECT_EQ (restored.lastGuess, 9);
    EXPECT_EQ (restored.pendingTweak, original.pendingTweak);
    EXPECT_EQ (restored.locked, original.locked);
    EXPECT_EQ (restored.hint, std::optional<int> (category::fx));
    EXPECT_EQ (restored.shownCategories, original.shownCategories);
    EXPECT_EQ (restored.guessesMade, 7);
    EXPECT_TRUE (restored.lastGuessFromModel);
    EXPECT_TRUE (restored.openingDone);
    EXPECT_EQ (restored.radius, 0.42);
    EXPECT_EQ (restored.soundRadius, 1.3);
    EXPECT_EQ (restored.successes, 1);
    EXPECT_EQ (restored.failures, 0);
    EXPECT_EQ (restored.lastConfidence, 0.66f);
    EXPECT_EQ (restored.lengthScales, original.lengthScales);
    // Has to run before the draws below, since each draw moves the generator away from the saved
    // text.
    EXPECT_EQ (restored.snapshot(), s);
    EXPECT_EQ (restored.points, original.points) << "the points are rebuilt with their descriptors";
    // The search must be worked out again after a restore: the engine comes back marked dirty and
    // without a best index.
    EXPECT_TRUE (restored.dirty);
    EXPECT_EQ (restored.bestIndex, -1);
    // 500 draws go beyond one full set of 312 state words, so the whole state has to match and not
    // just its next few numbers.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (restored.rng(), original.rng()) << "draw " << i;
}

TEST (GuessEngineSnapshot, ADefaultSnapshotHoldsTheRecordsDefaults)
{
    const GuessEngine::Snapshot s;
    // -1 stands for no entry here. Restoring a filled history with this value makes entry 0
    // current, as a case further down shows.
    EXPECT_EQ (s.current, -1);
    EXPECT_EQ (s.lastGuess, -1);
    EXPECT_EQ (s.radius, 0.3);
    EXPECT_EQ (s.soundRadius, 0.6);
    EXPECT_TRUE (s.rng.empty());
}

TEST (GuessEngineSnapshot, AFreshGeneratorsTextStartsWithTheSeed)
{
    GuessEngine engine (1, GuessSettings {});
    const auto text = engine.snapshot().rng;
    const auto words = wordsOf (text);
    ASSERT_EQ (words.size(), 312u);
    EXPECT_EQ (words.front(), "1");
    // 311 spaces for 312 words means single separators, with none at the start or end.
    EXPECT_EQ (std::count (text.begin(), text.end(), ' '), 311);
}

// Refusal is all or nothing: restore returns false and the engine keeps its state. These four
// kinds of damage leave no usable history or a generator text that cannot be read.
TEST (GuessEngineSnapshot, RefusedSnapshotsChangeNothing)
{
    const auto source = searchInProgress().snapshot();
    auto words = wordsOf (source.rng);

    std::vector<std::pair<std::string, GuessEngine::Snapshot>> refused;
    {
        auto s = source;
        s.history.clear();
        refused.emplace_back ("empty history", s);
    }
    {
        auto s = source;
        // One word short of 312 is refused, whereas a wholly empty text is tolerated and leaves
        // the engine's own generator in place.
        words.pop_back();
        s.rng.clear();
        for (const auto& w : words)
        {
            if (! s.rng.empty())
                s.rng += ' ';
            s.rng += w;
        }
        refused.emplace_back ("311 generator words", s);
    }
    {
        auto s = source;
        // Overwrites the first character of the second word, so the word count stays right and
        // only the content is wrong.
        s.rng[s.rng.find (' ') + 1] = 'x';
        refused.emplace_back ("a letter among the words", s);
    }
    {
        auto s = source;
        // With 181 values instead of 182 no entry can be kept. A single misfit entry would merely
        // be dropped, so all of them must be damaged to cause a refusal.
        for (auto& h : s.history)
            h.patch.resize (181);
        refused.emplace_back ("every entry from another build", s);
    }

    for (const auto& [name, s] : refused)
    {
        auto engine = searchInProgress();
        // The gallery and the points are compared separately from the snapshot, so a refusal that
        // cleared or rebuilt them would also be caught.
        engine.pendingGallery.resize (2);
        const auto before = engine.snapshot();
        const auto pointsBefore = engine.points;
        EXPECT_FALSE (engine.restore (s)) << name;
        EXPECT_EQ (engine.snapshot(), before) << name;
        EXPECT_EQ (engine.points, pointsBefore) << name;
        EXPECT_EQ (engine.pendingGallery.size(), 2u) << name;
    }
}

// Wrong counts and indices do not sink the whole snapshot. Lists of the wrong length leave the
// engine's own values in force, while stray indices are limited, set to -1 or dropped with their
// event.
TEST (GuessEngineSnapshot, CountsThatDoNotFitAreTolerated)
{
    const auto source = searchInProgress().snapshot();
    // damage edits a private copy of the snapshot; check gets the engine after the restore and a
    // copy of it from before, for the cases where the old value must survive.
    struct Case
    {
        const char* name;
        std::function<void (GuessEngine::Snapshot&)> damage;
        std::function<void (const GuessEngine& restored, const GuessEngine& before)> check;
    };
    const std::vector<Case> cases {
        { "current past the end", [] (auto& s) { s.current = 40; }, [] (const auto& e, const auto&) { EXPECT_EQ (e.current, 11); } },
        { "current none", [] (auto& s) { s.current = -1; }, [] (const auto& e, const auto&) { EXPECT_EQ (e.current, 0); } },
        { "previous and last guess out of range", [] (auto& s) { s.previous = 12; s.lastGuess = -5; },
          [] (const auto& e, const auto&) {
              EXPECT_EQ (e.previous, -1);
              EXPECT_EQ (e.lastGuess, -1);
          } },
        { "lock flags of another build", [] (auto& s) { s.locked.assign (182, true); },
          [] (const auto& e, const auto& before) { EXPECT_EQ (e.locked, before.locked); } },
        { "length scales of another count", [] (auto& s) { s.lengthScales.assign (13, 2.0); },
          [] (const auto& e, const auto& before) { EXPECT_EQ (e.lengthScales, before.lengthScales); } },
        { "events naming missing entries",
          [] (auto& s) { s.events = { { eventChoice, 3, 20, 1 }, { eventRating, 3, -1, 4 }, { eventTweak, 12, 1, 1 }, { eventRating, 1, -2, 3 } }; },
          [] (const auto& e, const auto&) { EXPECT_EQ (e.events, (std::vector<SearchEvent> { { eventRating, 3, -1, 4 } })); } },
        { "no generator text", [] (auto& s) { s.rng.clear(); },
          [] (const auto& e, const auto& before) { EXPECT_TRUE (e.rng == before.rng); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = GuessEngine (5, GuessSettings {});
        // This lock and the flat scales of 0.5 differ from the snapshot's, so the cases that
        // expect the engine's own values cannot pass by coincidence.
        engine.setLocked (3, true);
        engine.lengthScales.assign (19, 0.5);
        const auto before = engine;
        auto s = source;
        c.damage (s);
        ASSERT_TRUE (engine.restore (s));
        c.check (engine, before);
        expectSound (engine);
    }
}

// Finite values outside their range are limited to the nearest bound. Values that are not finite
// fall back instead, to the engine's own value, a default, an estimate or zero, depending on the
// field.
TEST (GuessEngineSnapshot, DamagedValuesAreRepairedAndNothingNonFiniteEntersTheEngine)
{
    const auto source = searchInProgress().snapshot();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Looked up once in a temporary engine so that the lambdas can capture the plain index.
    const int posIndex = GuessEngine (1, GuessSettings {}).space.paramIndex ("oscA_pos");
    struct Case
    {
        const char* name;
        std::function<void (GuessEngine::Snapshot&)> damage;
        std::function<void (const GuessEngine& restored, const GuessEngine& before)> check;
    };
    const std::vector<Case> cases {
        { "radius not a number", [] (auto& s) { s.radius = std::nan (""); },
          [] (const auto& e, const auto& before) { EXPECT_EQ (e.radius, before.radius); } },
        { "radius too large", [] (auto& s) { s.radius = 5.0; }, [] (const auto& e, const auto&) { EXPECT_EQ (e.radius, 0.6); } },
        { "radius too small", [] (auto& s) { s.radius = 0.0; }, [] (const auto& e, const auto&) { EXPECT_EQ (e.radius, 0.05); } },
        { "sound radius infinite", [] (auto& s) { s.soundRadius = inf; },
          [] (const auto& e, const auto& before) { EXPECT_EQ (e.soundRadius, before.soundRadius); } },
        { "sound radius negative", [] (auto& s) { s.soundRadius = -1.0; }, [] (const auto& e, const auto&) { EXPECT_EQ (e.soundRadius, 0.1); } },
        { "length scales out of range",
          [] (auto& s) {
              s.lengthScales[0] = std::nan ("");
              s.lengthScales[1] = 100.0;
              s.lengthScales[2] = 0.0;
              s.lengthScales[3] = -inf;
          },
          [&source] (const auto& e, const auto&) {
              EXPECT_EQ (e.lengthScales[0], 0.3);
              EXPECT_EQ (e.lengthScales[1], 3.0);
              EXPECT_EQ (e.lengthScales[2], 0.03);
              EXPECT_EQ (e.lengthScales[3], 0.3);
              EXPECT_EQ (e.lengthScales[4], source.lengthScales[4]);
          } },
        { "one entry from another build",
          [] (auto& s) { s.history[2].patch.push_back (0.0f); },
          [&source] (const auto& e, const auto&) {
              ASSERT_EQ (e.historySize(), 11);
              EXPECT_EQ (e.history[2].patch, source.history[3].patch) << "later entries move up";
              EXPECT_EQ (e.current, 8);
              EXPECT_EQ (e.previous, 7);
              EXPECT_EQ (e.events, (std::vector<SearchEvent> { { eventChoice, 6, 5, 1 }, { eventRating, 3, 2, 4 }, { eventComparison, 4, 6, 0 } }))
                  << "the rating that named the dropped entry goes with it";
          } },
        { "current entry from another build",
          [] (auto& s) { s.history[9].patch.clear(); },
          [] (const auto& e, const auto&) {
              EXPECT_EQ (e.current, 8) << "the nearest earlier entry becomes current";
              EXPECT_EQ (e.lastGuess, -1);
          } },
        { "values not numbers",
          [posIndex, nan] (auto& s) {
              s.history[1].patch[0] = nan;
              s.history[1].patch[static_cast<std::size_t> (posIndex)] = std::numeric_limits<float>::infinity();
              s.history[2].patch[static_cast<std::size_t> (posIndex)] = 7.0f;
              s.history[3].features[1] = nan;
              s.history[3].loudness = nan;
              s.history[4].confidence = nan;
              s.history[6].sound[10] = nan;
              s.history[5].sound.assign (30, 0.1f);
              s.lastConfidence = nan;
              (*s.pendingTweak)[5] = nan;
          },
          [posIndex, &source] (const auto& e, const auto&) {
              EXPECT_EQ (e.history[1].patch[0], e.space.def (0).defaultValue);
              EXPECT_EQ (e.history[1].patch[static_cast<std::size_t> (posIndex)], 0.0f);
              EXPECT_EQ (e.history[2].patch[static_cast<std::size_t> (posIndex)], 1.0f) << "limited to the range";
              EXPECT_EQ (e.history[3].features[0], 0.1f);
              EXPECT_EQ (e.history[3].features[1], e.space.estimateFeatures (e.history[3].patch)[1]);
              EXPECT_EQ (e.history[3].loudness, 0.0f);
              EXPECT_EQ (e.history[4].confidence, 0.0f);
              EXPECT_TRUE (e.history[6].sound.empty()) << "described again when a listener comes";
              EXPECT_TRUE (e.history[5].sound.empty());
              EXPECT_TRUE (e.points[6].descriptor.empty());
              EXPECT_EQ (e.history[9].sound, source.history[9].sound);
              EXPECT_EQ (e.lastConfidence, 0.0f);
              // Stops this check before the optional is dereferenced if the tweak was dropped.
              ASSERT_TRUE (e.pendingTweak.has_value());
              EXPECT_EQ ((*e.pendingTweak)[5], e.space.def (5).defaultValue);
          } },
        { "pending tweak of another build", [] (auto& s) { s.pendingTweak->pop_back(); },
          [] (const auto& e, const auto&) { EXPECT_FALSE (e.pendingTweak.has_value()); } },
        { "unknown categories", [] (auto& s) { s.hint = 9; s.shownCategories = { 0, -1, 3, 6 }; },
          [] (const auto& e, const auto&) {
              EXPECT_FALSE (e.hint.has_value());
              EXPECT_EQ (e.shownCategories, (std::vector<int> { 0, 3 }));
          } },
        { "counters out of range", [] (auto& s) { s.successes = 7; s.failures = -3; s.guessesMade = -2; },
          [] (const auto& e, const auto&) {
              EXPECT_EQ (e.successes, 1);
              EXPECT_EQ (e.failures, 0);
              EXPECT_EQ (e.guessesMade, 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = GuessEngine (5, GuessSettings {});
        // Values unlike both the snapshot's 0.42 and 1.3 and the limits, so a kept radius can be
        // told from a restored or limited one.
        engine.radius = 0.2;
        engine.soundRadius = 0.9;
        const auto before = engine;
        auto s = source;
        c.damage (s);
        ASSERT_TRUE (engine.restore (s));
        c.check (engine, before);
        expectSound (engine);
    }
}

// The listener must be asked once, with all undescribed entries in one request. The listener, the
// pending gallery and sinceStructural belong to the running engine and outlast the restore.
TEST (GuessEngineSnapshot, RestoreDescribesWhatIsMissingAndKeepsThePendingGallery)
{
    const auto s = searchInProgress().snapshot();
    GuessEngine engine (3, GuessSettings {});
    int calls = 0;
    std::size_t asked = 0;
    engine.setListener ([&] (const auto& request) {
        ++calls;
        asked = request.size();
        // Returns one full-length descriptor per requested entry, so each answer counts as
        // described.
        return std::vector<Descriptor> (request.size(), Descriptor (descriptorSize, 0.5f));
    });
    engine.pendingGallery.resize (3);
    engine.sinceStructural = 2;
    // Resets the count so that any call made while the listener was being installed is left out.
    calls = 0;

    ASSERT_TRUE (engine.restore (s));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (asked, 9u) << "the twelve entries less the three that came described";
    for (const auto& h : engine.history)
        EXPECT_TRUE (isDescribed (h.sound));
    EXPECT_EQ (engine.pendingGallery.size(), 3u);
    EXPECT_EQ (engine.sinceStructural, 2);
    EXPECT_TRUE (static_cast<bool> (engine.listener));
}

// 300 entries exceed the limit of 256 by 44. The newest moves from 299 to 255 and its event from
// 299 over 298 to 255 over 254; the four older events go because they name entries 0 to 7, which
// are trimmed.
TEST (GuessEngineSnapshot, AHistoryLongerThanTheLimitLosesItsOldestEntries)
{
    auto s = searchInProgress().snapshot();
    const auto extra = s.history.back();
    while (s.history.size() < 300)
        s.history.push_back (extra);
    s.current = 299;
    s.events.push_back ({ eventChoice, 299, 298, 1 });

    GuessEngine engine (3, GuessSettings {});
    ASSERT_TRUE (engine.restore (s));
    EXPECT_EQ (engine.historySize(), 256);
    EXPECT_EQ (engine.current, 255);
    EXPECT_EQ (engine.events, (std::vector<SearchEvent> { { eventChoice, 255, 254, 1 } }));
    expectSound (engine);
}

namespace
{
// A snapshot of n entries, each told apart by its oscillator position, the newest current and
// each entry chosen over the one before it.
GuessEngine::Snapshot longSearch (int n)
{
    GuessEngine engine (1, GuessSettings {});
    auto s = engine.snapshot();
    const auto pos = static_cast<std::size_t> (engine.space.paramIndex ("oscA_pos"));
    // Copied before the list is cleared, since it is the template for every new entry.
    auto entry = s.history.front();
    s.history.clear();
    for (int i = 0; i < n; ++i)
    {
        entry.patch[pos] = static_cast<float> (i) / static_cast<float> (n);
        s.history.push_back (entry);
        // Entry 0 has no predecessor, so n entries give n - 1 events.
        if (i > 0)
            s.events.push_back ({ eventChoice, i, i - 1, 1 });
    }
    s.current = n - 1;
    return s;
}

} // namespace

// The single-pass trimming is measured against a slow but simple reference that removes one entry
// at a time.
TEST (GuessEngineSnapshot, TrimmingALongHistoryEqualsDroppingTheOldestEntriesOneByOne)
{
    // 600 entries, some of another build, with held entries spread through them and events
    // between near and far entries.
    auto s = longSearch (600);
    // Ten values mark these four as misfits, leaving 596 entries. Current 40 thereby becomes 38
    // and previous 3 becomes 2, so removing misfits and trimming both have to renumber correctly.
    for (const int i : { 0, 7, 300, 598 })
        s.history[static_cast<std::size_t> (i)].patch.resize (10);
    // Each rating reaches back 250 entries or names none, so trimming may take one end of an event
    // while the other end stays.
    for (int i = 0; i + 250 < 600; i += 13)
        s.events.push_back ({ eventRating, i + 250, i % 3 == 0 ? -1 : i, 4 });
    s.current = 40;
    s.previous = 3;
    s.lastGuess = 599;

    GuessEngine trimmed (3, GuessSettings {});
    ASSERT_TRUE (trimmed.restore (s));

    GuessSettings roomy;
    // A limit above 600 keeps this restore from trimming, so only the misfits are gone before the
    // loop starts.
    roomy.maxHistory = 1000;
    GuessEngine reference (3, roomy);
    ASSERT_TRUE (reference.restore (s));
    while (reference.historySize() > 256)
    {
        // The search starts from 0 each time because a removal renumbers the entries. Current,
        // previous and last guess are skipped however old they are; with more than 256 entries
        // left, there is always another one to remove.
        int oldest = 0;
        while (oldest == reference.current || oldest == reference.previous || oldest == reference.lastGuess)
            ++oldest;
        reference.removeEntry (oldest);
    }

    EXPECT_EQ (trimmed.historySize(), 256);
    EXPECT_EQ (trimmed.history, reference.history);
    EXPECT_EQ (trimmed.events, reference.events);
    EXPECT_EQ (trimmed.current, reference.current);
    EXPECT_EQ (trimmed.previous, reference.previous);
    EXPECT_EQ (trimmed.lastGuess, reference.lastGuess);
    ASSERT_EQ (trimmed.points.size(), reference.points.size());
    for (std::size_t i = 0; i < trimmed.points.size(); ++i)
        EXPECT_EQ (trimmed.points[i].normalised, reference.points[i].normalised) << i;
    expectSound (trimmed);
}

TEST (GuessEngineSnapshot, AVeryLongHistoryIsTrimmedInOnePass)
{
    constexpr int n = 100000;
    const auto huge = longSearch (n);
    GuessEngine engine (3, GuessSettings {});
    ASSERT_TRUE (engine.restore (huge));
    ASSERT_EQ (engine.historySize(), 256);
    // The 256 newest must remain in order: index 0 holds source entry 99744 and index 255 holds
    // 99999.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (engine.history[static_cast<std::size_t> (i)].patch, huge.history[static_cast<std::size_t> (n - 256 + i)].patch);
    // 256 entries in a row have 255 neighbouring pairs. The event that joined the oldest kept
    // entry to its trimmed predecessor is gone.
    ASSERT_EQ (engine.events.size(), 255u);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ (engine.events[static_cast<std::size_t> (i - 1)], (SearchEvent { eventChoice, i, i - 1, 1 }));
    EXPECT_EQ (engine.current, 255);
    // How the time grows with the length: bench/GuessBench.cpp, BM_GuessEngineRestoreLongHistory.
}
