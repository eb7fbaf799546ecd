/*
 * Decides which kind of proposal is due and builds it: a gallery of tiles, a line from the best
 * sound, or a single sound. All three draw on generateCandidates, which tries a pending hint
 * first, then the opening seeds, then the fitted model, and last steps made without it. A single
 * enters the history at once, while a gallery waits in pendingGallery and a line just returns its
 * two ends. Candidates pass through makeCandidate, which restores locked parameters from the base
 * patch.
 */
#include "guess/GuessEngine.h"

#include <algorithm>
#include <cmath>

namespace quillotone::guess
{

namespace
{
constexpr std::size_t at (int index) noexcept { return static_cast<std::size_t> (index); }

bool differs (float a, float b) noexcept
{
    return ! (a == b); // a value that is not a number differs from everything
}
} // namespace

// A pending tweak, or a tweaked current entry without a rating, asks for a single even when a hint
// is set. With openingGuesses at 5 and 4 guesses made, the gallery is still due unless openingDone
// is set.
ProposalKind GuessEngine::kind() const
{
    if (pendingTweak)
        return ProposalKind::single;
    if (isValidIndex (current))
    {
        const auto& entry = history[at (current)];
        if (entry.fromTweak && ! entry.rating)
            return ProposalKind::single;
    }
    if (! hint && (openingDone || guessesMade >= settings.openingGuesses))
        return ProposalKind::line;
    return ProposalKind::gallery;
}

std::vector<Candidate> GuessEngine::gallery (int n)
{
    flushTweak();
    pendingGallery = generateCandidates (std::max (n, 1), ProposalKind::gallery);
    if (listener)
        describeGallery();
    // Perception derives from the descriptor, so it has to wait until describeGallery has filled
    // descriptors in and erased tiles.
    for (auto& c : pendingGallery)
        c.perception = perceptionOf (c.descriptor);
    return pendingGallery;
}

// Describes the tiles in one call. A tile the listener answered with a descriptor the model
// cannot use is described once more and, failing again, left out while other tiles remain;
// tiles beyond the answer's reach stay undescribed.
void GuessEngine::describeGallery()
{
    // Returns the tiles with an unusable answer in the order given. A tile beyond a short answer
    // is in neither group, so it is not asked about again.
    auto describe = [this] (const std::vector<std::size_t>& tiles) {
        std::vector<const std::vector<float>*> request;
        for (const auto j : tiles)
            request.push_back (&pendingGallery[j].values);
        auto described = listener (request);
        std::vector<std::size_t> unusable;
        for (std::size_t k = 0; k < tiles.size() && k < described.size(); ++k)
        {
            auto& c = pendingGallery[tiles[k]];
            if (isUsablyDescribed (described[k]))
                c.descriptor = std::move (described[k]);
            else
                unusable.push_back (tiles[k]);
        }
        return unusable;
    };

    std::vector<std::size_t> missing;
    for (std::size_t j = 0; j < pendingGallery.size(); ++j)
    {
        if (! isUsablyDescribed (pendingGallery[j].descriptor))
        {
            pendingGallery[j].descriptor.clear();
            missing.push_back (j);
        }
    }
    if (missing.empty())
        return;
    auto failed = describe (missing);
    if (! failed.empty())
        failed = describe (failed);
    // Erasing must leave at least one tile: with two of three failed one remains, with three of
    // three all stay, undescribed.
    if (failed.size() >= pendingGallery.size())
        return;
    // The indices ascend, so erasing from the back keeps the earlier ones right. With tiles 1 and
    // 3 failed, erasing 1 first would shift tile 3 to place 2.
    for (auto j = failed.rbegin(); j != failed.rend(); ++j)
        pendingGallery.erase (pendingGallery.begin() + static_cast<std::ptrdiff_t> (*j));
}

LineProposal GuessEngine::line()
{
    flushTweak();
    pendingGallery.clear();
    // bestIndex is read next, and new answers may have moved it.
    refit();

    LineProposal proposal;
    proposal.hasBest = isValidIndex (bestIndex);
    proposal.start = proposal.hasBest ? bestIndex : current;
    proposal.startEntry = entryId (proposal.start);
    auto candidates = generateCandidates (1, ProposalKind::line);
    if (! candidates.empty())
        proposal.farEnd = std::move (candidates.front());
    return proposal;
}

Candidate GuessEngine::single()
{
    flushTweak();
    pendingGallery.clear();
    auto candidates = generateCandidates (1, ProposalKind::single);
    Candidate c = candidates.empty() ? Candidate {} : std::move (candidates.front());
    // Without values there is nothing to enter, so the current entry and the guess count stay as
    // they are.
    if (c.values.empty())
        return c;

    previous = current;
    current = lastGuess = entryFromCandidate (c);
    ++guessesMade;
    lastConfidence = c.confidence;
    // refit returns at once while this flag is clear, and would leave the new entry out of the
    // model.
    dirty = true;
    return c;
}

// ---- Candidate generation -----------------------------------------------------------------

std::vector<Candidate> GuessEngine::generateCandidates (int count, ProposalKind proposal)
{
    count = std::max (count, 1);
    const auto base = isValidIndex (current) ? history[at (current)].patch : space.defaults();

    if (hint)
        return hintCandidates (count, base);

    if (! openingDone && guessesMade < settings.openingGuesses)
    {
        // Any seed at all ends the search here, so the result can be shorter than count when few
        // categories are left.
        auto seeds = unseenSeeds (count, base);
        if (! seeds.empty())
        {
            lastGuessFromModel = false;
            return seeds;
        }
    }

    refit();
    if (fitted && isValidIndex (bestIndex))
    {
        auto guided = modelGuidedCandidates (count, proposal);
        if (! guided.empty())
            return guided;
    }
    return candidatesWithoutSurrogate (count, base);
}

std::vector<Candidate> GuessEngine::hintCandidates (int count, const std::vector<float>& base)
{
    const SoundCategory h = *hint;
    // A hint serves one proposal; the copy in h outlives the reset.
    hint.reset();
    shownCategories.push_back (h);
    openingDone = true;
    lastGuessFromModel = false;

    std::vector<Candidate> result;
    for (int k = 0; k < count; ++k)
    {
        // Each candidate starts from the same seed, and the jitter is what sets them apart.
        auto c = makeCandidate (jitterSeed (space.seed (h)), base, lastConfidence, CandidateSource::hintSeed);
        c.category = h;
        result.push_back (std::move (c));
    }
    return result;
}

std::vector<Candidate> GuessEngine::unseenSeeds (int count, const std::vector<float>& base)
{
    std::vector<Candidate> result;
    while (static_cast<int> (result.size()) < count)
    {
        const auto next = nextUnseenCategory();
        if (! next)
            break;
        // seedCandidate records the category as shown, which is what lets this loop move on and
        // end.
        result.push_back (seedCandidate (*next, base));
    }
    return result;
}

std::vector<Candidate> GuessEngine::candidatesWithoutSurrogate (int count, const std::vector<float>& base)
{
    lastGuessFromModel = false;
    std::vector<Candidate> result;
    while (static_cast<int> (result.size()) < count)
    {
        if (const auto next = nextUnseenCategory())
        {
            result.push_back (seedCandidate (*next, base));
            continue;
        }
        // Once the categories run out, random steps from the base fill the rest of the count.
        auto step = space.mutateGroups (base, space.activeGroups (base, lockBits()), radius, lockBits(), rng);
        result.push_back (makeCandidate (std::move (step), base, 0.0f, CandidateSource::stepWithoutSurrogate));
    }
    return result;
}

std::optional<SoundCategory> GuessEngine::nextUnseenCategory() const
{
    for (const SoundCategory c : seedCategoryOrder())
        if (std::find (shownCategories.begin(), shownCategories.end(), c) == shownCategories.end())
            return c;
    return std::nullopt;
}

Candidate GuessEngine::seedCandidate (SoundCategory c, const std::vector<float>& base)
{
    shownCategories.push_back (c);
    auto candidate = makeCandidate (jitterSeed (space.seed (c)), base, 0.0f, CandidateSource::openingSeed);
    candidate.category = c;
    return candidate;
}

Candidate GuessEngine::makeCandidate (std::vector<float> values, const std::vector<float>& base, float confidence,
                                      CandidateSource source) const
{
    std::vector<float> paddedBase;
    const auto& from = space.conformed (base, paddedBase);
    if (static_cast<int> (values.size()) != space.parameterCount())
        values = space.conformedCopy (values);
    // Locks go in before the choices are compared, so a locked choice never counts as switched.
    applyLocks (values, from);

    Candidate c;
    // std::clamp would pass on a value that is not a number, hence the separate test.
    c.confidence = std::isfinite (confidence) ? std::clamp (confidence, 0.0f, 1.0f) : 0.0f;
    c.source = source;
    c.switchesChoice = std::any_of (space.searched.begin(), space.searched.end(), [&] (int p) {
        return space.isChoice[at (p)] != 0 && differs (values[at (p)], from[at (p)]);
    }) ? 1 : 0;
    c.values = std::move (values);
    return c;
}

void GuessEngine::applyLocks (std::vector<float>& values, const std::vector<float>& base) const
{
    const auto bits = lockBits();
    const auto n = std::min ({ values.size(), base.size(), at (space.parameterCount()) });
    for (std::size_t p = 0; p < n; ++p)
        if (space.isLockedIn (static_cast<int> (p), bits))
            values[p] = base[p];
}

std::vector<float> GuessEngine::jitterSeed (const std::vector<float>& values)
{
    // Locks are left out here (bits 0), as makeCandidate puts the locked values back afterwards.
    return space.jitterGroups (values, space.activeGroups (values, 0), 0.08, 0.15, 0, rng);
}

} // namespace quillotone::guess
