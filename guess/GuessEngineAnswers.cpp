/*
 * Turns the user's answers to offered sounds into preference events and history entries, and moves
 * the search state along with them. Adding an entry can drop an old one and renumber the rest, so
 * indices kept across an add are passed as held pointers or found again by identity. New answers
 * only set dirty, and the surrogate learns from them at the next refit(). The flag
 * lastGuessFromModel lets a model-made guess move the trust region, and it is cleared once an
 * answer has used it.
 */
#include "guess/GuessEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

// A line answer this close to an end counts as that end.
constexpr double lineEndMargin = 0.03;
constexpr double sameSoundDistance = 1e-12;
} // namespace

// ---- Preferences ---------------------------------------------------------------------------

bool GuessEngine::isSameSound (int a, int b) const noexcept
{
    if (a == b)
        return true;
    if (! isValidIndex (a) || ! isValidIndex (b))
        return false;
    // Sounds the surrogate cannot tell apart in any dimension.
    std::array<double, 64> distances {};
    // The buffer holds 64 distances, so more than 58 groups plus the 6 descriptor dimensions would
    // overrun it; such sounds are compared by exact patch values instead.
    if (dimensions() > static_cast<int> (distances.size()))
        return history[at (a)].patch == history[at (b)].patch;
    pointDistances (points[at (a)], points[at (b)], distances.data());
    return std::all_of (distances.begin(), distances.begin() + dimensions(), [] (double d) { return d <= sameSoundDistance; });
}

void GuessEngine::addChoice (int preferred, int other)
{
    // A choice between two renders of one sound says nothing about either.
    if (isValidIndex (preferred) && isValidIndex (other) && ! isSameSound (preferred, other))
        events.push_back ({ eventChoice, preferred, other, 1 });
}

int GuessEngine::distinctShownCategories() const
{
    // Sorted as a copy, because std::unique removes only neighbouring duplicates and the member
    // must keep its order: {4, 1, 4} becomes {1, 4, 4} and counts 2.
    auto seen = shownCategories;
    std::sort (seen.begin(), seen.end());
    return static_cast<int> (std::unique (seen.begin(), seen.end()) - seen.begin());
}

// ---- Answers -------------------------------------------------------------------------------

void GuessEngine::pick (int i)
{
    if (pendingGallery.empty())
        return;
    // Taking the tiles out first means a gallery can be answered once; a second pick returns at
    // the empty check above.
    const auto tiles = std::move (pendingGallery);
    pendingGallery.clear();
    const int n = static_cast<int> (tiles.size());
    const bool picked = i >= 0 && i < n;

    // Refitted before the tiles enter the history, so "None of these" is held against the best
    // sound as it stood when the gallery was answered.
    refit();
    int bestBefore = isValidIndex (bestIndex) ? bestIndex : -1;
    int before = current;
    int pickedEntry = -1;
    // One refit for the whole gallery when the history is full, not one per tile.
    makeRoom (n, { &bestBefore, &before });

    // Tiles are found again by identity: a full history drops its oldest entries while they
    // are added, which renumbers everything below them.
    std::vector<std::uint64_t> tileIds;
    for (int j = 0; j < n; ++j)
    {
        const int added = entryFromCandidate (tiles[at (j)], { &bestBefore, &before, &pickedEntry });
        auto& entry = history[at (added)];
        entry.answer = 2;
        entry.kind = 1;
        entry.shown = picked && j == i;
        if (entry.shown)
            pickedEntry = added;
        tileIds.push_back (entryId (added));
    }

    std::vector<int> tileIndex;
    for (const auto id : tileIds)
        tileIndex.push_back (indexOfEntry (id));

    // With four tiles, picking one records three choices, the picked tile over each other tile.
    // "None of these" records up to four, the old best over each tile, and none when there was no
    // best. addChoice skips tiles that have left the history.
    for (int j = 0; j < n; ++j)
    {
        if (picked && j != i)
            addChoice (pickedEntry, tileIndex[at (j)]);
        else if (! picked && bestBefore >= 0)
            addChoice (bestBefore, tileIndex[at (j)]);
    }

    if (lastGuessFromModel)
        updateTrustRegion (picked ? 4 : 2);
    lastGuessFromModel = false;

    // After "None of these" current does not move, so previous and current name the same entry and
    // a following rate() stores no second sound.
    previous = before;
    if (picked && isValidIndex (pickedEntry))
    {
        current = pickedEntry;
        lastConfidence = tiles[at (i)].confidence;
        const bool allSeeds = std::all_of (tiles.begin(), tiles.end(), [] (const Candidate& c) {
            return c.source == CandidateSource::openingSeed;
        });
        if (allSeeds && n > 1)
            openingDone = true;
    }
    lastGuess = current;
    ++guessesMade;
    dirty = true;
}

void GuessEngine::commit (const LineProposal& proposal, double x)
{
    // The proposal's own index may be out of date, so the start is looked up again. NaN is refused
    // here because std::clamp would let it through.
    int start = lineStart (proposal);
    if (start < 0 || std::isnan (x))
        return;
    flushTweak ({ &start });
    if (start < 0)
        return;

    x = std::clamp (x, 0.0, 1.0);
    const bool atStart = x <= lineEndMargin;
    const bool atFarEnd = x >= 1.0 - lineEndMargin;

    LineProposal resolved = proposal;
    resolved.start = start;
    resolved.startEntry = entryId (start);
    // Computed before anything is added, while the start is certain to be in the history at the
    // index just resolved.
    auto keptValues = pointOnLine (resolved, x);

    makeRoom (atStart || atFarEnd ? 1 : 2, { &start });
    // Set before the far end is added, so the start is also protected and renumbered as a member
    // index.
    previous = start;
    int farEnd = entryFromCandidate (proposal.farEnd, { &start });
    history[at (farEnd)].answer = 1;
    history[at (farEnd)].kind = 0;
    history[at (farEnd)].shown = atFarEnd;

    int answered = start;
    if (atFarEnd)
    {
        addChoice (farEnd, start);
        answered = farEnd;
    }
    else if (atStart)
    {
        addChoice (start, farEnd);
        // A rating of the start next compares it with the far end the user turned away from,
        // never with itself.
        previous = farEnd;
    }
    else
    {
        // A stop between the ends is a sound of its own, preferred to both: x = 0.5 records it
        // over the start and over the far end, but nothing between the two ends.
        HistoryEntry kept;
        kept.patch = std::move (keptValues);
        kept.confidence = proposal.farEnd.confidence;
        kept.features = space.estimateFeatures (kept.patch);
        kept.answer = 1;
        answered = addEntry (std::move (kept), { &start, &farEnd });
        addChoice (answered, start);
        addChoice (answered, farEnd);
    }

    // A model-made line at x = 0.8 is a success and at 0.1 a failure; 0.5 leaves the radii and
    // both counters alone.
    if (lastGuessFromModel)
    {
        if (x >= 0.75)
            updateTrustRegion (4);
        else if (x <= 0.25)
            updateTrustRegion (2);
    }
    lastGuessFromModel = false;

    if (proposal.farEnd.source == CandidateSource::openingSeed && x >= 0.9 && distinctShownCategories() >= 2)
        openingDone = true;

    current = lastGuess = answered;
    ++guessesMade;
    lastConfidence = proposal.farEnd.confidence;
    dirty = true;
}

void GuessEngine::rate (int r)
{
    flushTweak();
    if (! isValidIndex (current))
        return;

    // Rating a sound against itself carries nothing: the rating is kept without a second sound.
    const int against = isSameSound (current, previous) ? -1 : previous;
    const int rated = current;
    // Rating the same pair again replaces the earlier event, so 2 followed by 4 leaves only the 4.
    // Ratings of this sound against another one stay.
    std::erase_if (events, [rated, against] (const SearchEvent& e) {
        return e.type == eventRating && e.a == rated && e.b == against;
    });
    events.push_back ({ eventRating, rated, against, r });
    history[at (rated)].rating = r;

    // Only the newest guess steers the search, and only its first rating moves the radii, since
    // the flag is cleared afterwards.
    if (rated == lastGuess)
    {
        if (r == 5 && (distinctShownCategories() >= 2 || guessesMade >= settings.openingGuesses))
            openingDone = true;
        if (lastGuessFromModel)
            updateTrustRegion (r);
        lastGuessFromModel = false;
    }
    dirty = true;
}

void GuessEngine::clearRating (int i)
{
    if (! isValidIndex (i))
        return;
    const auto newest = std::find_if (events.rbegin(), events.rend(), [i] (const SearchEvent& e) {
        return e.type == eventRating && e.a == i;
    });
    // A reverse iterator's base() points one element past it, so stepping on once before taking
    // base() erases the event that was found.
    if (newest != events.rend())
        events.erase (std::next (newest).base());
    history[at (i)].rating.reset();
    dirty = true;
}

void GuessEngine::keep (const Candidate& c)
{
    flushTweak();
    previous = current;
    current = lastGuess = entryFromCandidate (c);
    ++guessesMade;
    lastConfidence = std::isfinite (c.confidence) ? std::clamp (c.confidence, 0.0f, 1.0f) : 0.0f;
    dirty = true;
}

void GuessEngine::compareWithBest (int answer)
{
    flushTweak();
    // Runs after the tweak is entered, so the best sound is chosen with the edited sound already
    // in the history.
    refit();
    const int bestEntry = bestIndex;
    if (! isValidIndex (current) || ! isValidIndex (bestEntry) || isSameSound (current, bestEntry))
        return;

    const int compared = current;
    std::erase_if (events, [compared, bestEntry] (const SearchEvent& e) {
        return e.type == eventComparison && e.a == compared && e.b == bestEntry;
    });
    const int warmer = answer == 1 ? 1 : 0;
    events.push_back ({ eventComparison, compared, bestEntry, warmer });
    history[at (compared)].comparison = warmer;
    dirty = true;
}

void GuessEngine::tweak (const std::vector<float>& values)
{
    if (! isValidIndex (current))
        return;
    // Editing back to the stored patch cancels the pending tweak, and a later edit replaces an
    // earlier one, so just the final state is entered.
    if (values == history[at (current)].patch)
        pendingTweak.reset();
    else
        pendingTweak = values;
}

// ---- Trust region --------------------------------------------------------------------------

void GuessEngine::updateTrustRegion (int code)
{
    const double before = radius;
    // From a radius of 0.3, code 1 gives 0.15 at once, while two failures give 0.18 and two
    // successes 0.39. Code 3 touches neither counter, so a "same" between two failures does not
    // break the pair.
    switch (code)
    {
        case 1:
            successes = failures = 0;
            radius = before * 0.5;
            break;
        case 2:
            successes = 0;
            if (++failures >= 2)
            {
                failures = 0;
                radius = before * 0.6;
            }
            break;
        case 3:
            radius = before * settings.sameGrowth;
            break;
        case 4:
            failures = 0;
            if (++successes >= 2)
            {
                successes = 0;
                radius = before * 1.3;
            }
            break;
        case 5:
            successes = failures = 0;
            radius = before * 0.75;
            break;
        default:
            break;
    }
    radius = std::clamp (radius, settings.minRadius, settings.maxRadius);
    // Scaled by the change that survived the clamp: with the defaults, 0.5 grows to 0.65 but is
    // held at 0.6, so a sound radius of 0.6 becomes 0.72.
    soundRadius = std::clamp (soundRadius * radius / std::max (before, 1e-9), settings.minSoundRadius, settings.maxSoundRadius);
}

} // namespace quillotone::guess
