#pragma once

#include "guess/Descriptor.h"
#include "guess/DistanceTable.h"
#include "guess/GaussianProcessModel.h"
#include "guess/MersenneTwister.h"
#include "guess/SearchSpace.h"
#include "guess/SoundCategory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillotone::guess
{

// Tuning of the search; the controller passes exactly these defaults.
struct GuessSettings
{
    int poolSize = 400;
    int openingGuesses = 6;
    int acquisition = 2; // 0 expected improvement, 2 Thompson sampling, otherwise upper confidence bound
    double ucbKappa = 1.0;
    int thompsonCandidates = 120;
    double choiceMutationShare = 0.15;
    double jitterShare = 0.25;
    double minMove = 0.008;
    double initialRadius = 0.3;
    double minRadius = 0.05;
    double maxRadius = 0.6;
    double sameGrowth = 1.1;
    double initialLengthScale = 0.3;
    double lengthScalePriorWidth = 0.7;
    std::array<double, 4> ratingCuts { -0.9, -0.15, 0.15, 0.9 };
    double ratingNoise = 0.35;
    double tweakNoise = 0.6;
    double choiceNoise = 0.3;
    int maxHistory = 256;
    int describedPerProposal = 32;
    double minSoundDistance = 0.08;
    double initialSoundRadius = 0.6;
    double minSoundRadius = 0.1;
    double maxSoundRadius = 2.0;
};

// One answered or offered sound.
struct HistoryEntry
{
    std::vector<float> patch;
    int kind = 0; // 1 for gallery sounds and proposals that switched a choice, else 0
    float confidence = 0.0f;
    std::optional<int> rating;     // 1..5
    std::optional<int> comparison; // 1 warmer than the best, 0 colder
    bool fromTweak = false;
    FeatureValues features {};
    float loudness = 0.0f;
    std::vector<float> sound; // descriptor values; empty until described
    int answer = 0;           // 1 a line answer, 2 a gallery, 0 any other way
    bool shown = true;

    bool operator== (const HistoryEntry&) const = default;
};

enum class CandidateSource : int
{
    openingSeed = 0,
    hintSeed = 1,
    stepAroundBest = 2,
    stepAroundCurrent = 3,
    choiceMutation = 4,
    categorySeed = 5,
    groupCrossover = 6,
    stepWithoutSurrogate = 7,
    moveAlongDirection = 8,
    jitter = 9,
    moduleToggle = 10
};

// One proposed sound.
struct Candidate
{
    std::vector<float> values;
    std::vector<float> descriptor; // empty until described
    Perception perception;
    std::optional<SoundCategory> category;
    int switchesChoice = 0;
    CandidateSource source = CandidateSource::stepAroundBest;
    float confidence = 0.0f;
};

// A line from the best (else the current) sound to a new far end. The answer is a
// position 0..1 (0 the start, 1 the far end).
struct LineProposal
{
    int start = -1; // history index of the start, -1 in an empty proposal
    Candidate farEnd;
    bool hasBest = false;
    // Identity of the start entry (GuessEngine::entryId) so that the start is found again
    // after older entries have left the history; 0 when not tracked.
    std::uint64_t startEntry = 0;
};

enum SearchEventType : std::int32_t
{
    eventRating = 0,
    eventComparison = 1,
    eventTweak = 2,
    eventChoice = 3
};

// One preference observation; four 32-bit fields, stored in this order.
struct SearchEvent
{
    std::int32_t type = 0;
    std::int32_t a = -1;
    std::int32_t b = -1;
    std::int32_t value = 0;

    bool operator== (const SearchEvent&) const = default;
};

enum class ProposalKind : int
{
    gallery = 0,
    line = 1,
    single = 2
};

// One raw sound of the candidate pool, made from the history entry `parent` (-1 for a
// category seed).
struct PoolItem
{
    std::vector<float> values;
    CandidateSource source = CandidateSource::stepAroundBest;
    int parent = -1;
};

// A learned direction in normalised units (one entry per registry parameter, 0 for global
// and choice parameters) with the range of steps taken along it.
struct Direction
{
    std::vector<float> values;
    double lo = 0.0;
    double hi = 0.0;
};

// A pool item as the surrogate scored it.
struct ScoredCandidate
{
    int poolIndex = -1;
    double mean = 0.0;
    double variance = 1.0;
    ModelPoint point;
};

// True for the description of a silent render (a flat zero timbre, every envelope level at the
// floor): such a sound is never offered.
bool soundsSilent (const Descriptor& d) noexcept;

// Renders and describes a batch of sounds: one descriptor per requested sound (fewer when
// some could not be described).
using SoundListener = std::function<std::vector<Descriptor> (const std::vector<const std::vector<float>*>&)>;

// The preference-learning sound search behind the guess loop: a plain value class without
// locks, used by one thread at a time. Copies continue the same random sequence; a moved-from
// engine holds empty vectors, optionals and listener and may only be assigned or destroyed.
//
// Invariants: points has one entry per history entry; current, previous, lastGuess, bestIndex
// and every event index are -1 or valid history indices; the history never exceeds
// settings.maxHistory entries (while fewer entries than that are protected).
class GuessEngine
{
public:
    // Everything of a search that survives a save or an undo.
    struct Snapshot
    {
        std::vector<HistoryEntry> history;
        std::vector<SearchEvent> events;
        int current = -1;
        int previous = -1;
        std::optional<std::vector<float>> pendingTweak;
        std::vector<bool> locked;
        std::optional<SoundCategory> hint;
        std::vector<int> shownCategories;
        int guessesMade = 0;
        int lastGuess = -1;
        bool lastGuessFromModel = false;
        bool openingDone = false;
        double radius = 0.3;
        double soundRadius = 0.6;
        int successes = 0;
        int failures = 0;
        float lastConfidence = 0.0f;
        std::vector<double> lengthScales;
        std::string rng;

        bool operator== (const Snapshot&) const = default;
    };

    GuessEngine (std::uint64_t seed, GuessSettings settings);
    GuessEngine (const GuessEngine&) = default;
    GuessEngine& operator= (const GuessEngine&) = default;
    GuessEngine (GuessEngine&& other) noexcept;
    GuessEngine& operator= (GuessEngine&& other) noexcept;
    ~GuessEngine() = default;

    // ---- Search lifetime ------------------------------------------------------------------
    // Starts a new search around a sound; locks, the pending gallery, the listener, the
    // settings and the generator stay.
    void reset (const std::vector<float>& values);

    Snapshot snapshot() const;
    // Puts a snapshot back; false (and nothing changed) when it has no usable history or its
    // generator text does not read back. Values that do not fit are repaired or ignored.
    bool restore (const Snapshot& s);

    // ---- Small operations -----------------------------------------------------------------
    int best();
    void select (int i);
    int indexOf (std::string_view groupId) const noexcept { return space.groupIndexOf (groupId); }
    bool isLocked (int group) const noexcept;
    void setLocked (int group, bool on) noexcept;
    void unlockAll() noexcept;
    std::uint32_t lockBits() const noexcept;
    void setHint (std::optional<SoundCategory> category) noexcept { hint = category; }
    void setListener (SoundListener newListener);
    void setSound (int i, const FeatureValues& features, float loudness) noexcept;
    int groupCount() const noexcept { return space.groupCount(); }
    int historySize() const noexcept { return static_cast<int> (history.size()); }
    bool isValidIndex (int i) const noexcept { return i >= 0 && i < historySize(); }

    // ---- History bookkeeping --------------------------------------------------------------
    // Appends an entry (describing it first when a listener is installed) and returns its
    // index. When the history is full, the oldest entry that is neither current, previous,
    // last guess, best nor one of the held indices leaves first; the held indices (the
    // caller's own history indices, -1 allowed) are renumbered with everything else.
    int addEntry (HistoryEntry entry, std::initializer_list<int*> held = {});
    int entryFromCandidate (const Candidate& c, std::initializer_list<int*> held = {});
    // Drops the oldest unprotected entries (refitting once first) until count more entries fit;
    // the held indices are renumbered as in addEntry.
    void makeRoom (int count, std::initializer_list<int*> held = {});
    // Erases entry i, the events that name it, and renumbers every index above it.
    void removeEntry (int i);
    void describeMissing();

    // A number that names one history entry for as long as it stays in the history (never
    // reused by this engine or its copies); 0 for an invalid index.
    std::uint64_t entryId (int i) const noexcept;
    // The present index of the entry with this identity, or -1 when it has left the history.
    int indexOfEntry (std::uint64_t id) const noexcept;
    // The line's start as a present history index, or -1 when it is gone or invalid.
    int lineStart (const LineProposal& line) const noexcept;
    // The sound at position x (clamped to 0..1) on the line; the far end's values when the
    // start is gone.
    std::vector<float> pointOnLine (const LineProposal& line, double x) const;

    // Turns a pending tweak into a history entry that becomes current; the held indices are
    // renumbered as in addEntry.
    void flushTweak (std::initializer_list<int*> held = {});
    // Refits the surrogate when dirty; updates bestIndex and fitted.
    void refit();
    void markDirty() noexcept { dirty = true; }

    // ---- Proposals ---------------------------------------------------------------------------
    // What the loop offers next: a single sound after an edit, lines after the opening (unless
    // a hint is set), galleries otherwise.
    ProposalKind kind() const;
    // Up to max(n, 1) described and pictured sounds; they become the pending gallery.
    std::vector<Candidate> gallery (int n);
    // A line from the best (else the current) sound to a new far end; nothing enters the history.
    LineProposal line();
    // A new sound, entered in the history as the current sound and the last guess.
    Candidate single();
    // count (at least 1) candidates around the current sound for one kind of proposal: hint
    // seeds, opening seeds, the model-guided path or random steps while no surrogate is fitted.
    // Only a single proposal is ever forced to a module toggle.
    std::vector<Candidate> generateCandidates (int count, ProposalKind proposal = ProposalKind::gallery);
    // A candidate of values made from base: globals and locked groups keep base's values.
    Candidate makeCandidate (std::vector<float> values, const std::vector<float>& base, float confidence,
                             CandidateSource source) const;
    // Globals and every parameter of a locked group take base's values.
    void applyLocks (std::vector<float>& values, const std::vector<float>& base) const;
    // A small random variation of a seed over its audible groups, ignoring locks.
    std::vector<float> jitterSeed (const std::vector<float>& values);

    // ---- Answers -----------------------------------------------------------------------------
    // Answers the pending gallery with tile i; any i outside it means "None of these".
    void pick (int i);
    // Answers a line with slider position x (0 the start, 1 the far end).
    void commit (const LineProposal& line, double x);
    // Rates the current sound 1..5 against the previous one.
    void rate (int r);
    void clearRating (int i);
    // Enters an offered sound as the current one without any preference.
    void keep (const Candidate& c);
    // 1: the current sound is warmer than the best; any other value: colder.
    void compareWithBest (int answer);
    // The user's edit of the current sound, entered by the next answer.
    void tweak (const std::vector<float>& values);
    // Outcome 1..5 on the rating scale (2 failure, 4 success); moves both radii.
    void updateTrustRegion (int code);

    // ---- Surrogate, best sound and relevance ------------------------------------------------
    // One observation per event that names a second entry, in event order.
    std::vector<PreferenceObservation> observations() const;
    // Every history index an event names (a, and b when not negative), ascending, each once.
    std::vector<int> involvedEntries() const;
    // One value 0..1 per lock group: how much shorter than the initial length scale the
    // group's tuned scale is; all 0 while the surrogate is not fitted.
    std::vector<float> relevance();
    // The per-dimension distances (dimensions() doubles) of two sounds.
    void pointDistances (const ModelPoint& a, const ModelPoint& b, double* out) const noexcept;
    // The distances of one sound to every history entry, in history order.
    std::vector<double> distancesToHistory (const ModelPoint& p) const;

    // ---- Candidate pool ---------------------------------------------------------------------
    // Raw candidates around the anchor (a history index), drawn with the engine's generator.
    std::vector<PoolItem> buildPool (int anchor);
    // Roulette over a non-empty group list, weighted by relevance + 0.3.
    int pickGroup (const std::vector<int>& groups, const std::vector<float>& groupRelevance);

    // ---- Model-guided selection ------------------------------------------------------------
    // The model-guided path of candidate generation: needs a fitted surrogate and a valid best
    // sound (it returns nothing otherwise). May return fewer than count candidates. A single
    // proposal after two others that were no module toggle is one whenever a toggle survived;
    // only single proposals move that count.
    std::vector<Candidate> modelGuidedCandidates (int count, ProposalKind proposal = ProposalKind::gallery);
    std::vector<int> selectIndices (const std::vector<ScoredCandidate>& scored, double x, int count);
    int drawCandidate (const std::vector<ScoredCandidate>& scored, double x);
    // How sure the search is that the best sound is good; uses a generator of its own, so it
    // depends only on the engine's state. lastConfidence when it cannot tell.
    float estimateConfidence (int bestEntry, const std::vector<ScoredCandidate>& stepsAroundBest) const;

    // ---- State (read by the controller and the view; changed only through the operations) --
    SearchSpace space;
    GuessSettings settings;
    MersenneTwister64 rng;
    std::vector<HistoryEntry> history;
    std::vector<ModelPoint> points;
    std::vector<SearchEvent> events;
    int current = -1;
    int previous = -1;
    std::optional<std::vector<float>> pendingTweak;
    std::vector<bool> locked;
    std::optional<SoundCategory> hint;
    std::vector<int> shownCategories;
    int guessesMade = 0;
    int lastGuess = -1;
    bool lastGuessFromModel = false;
    int sinceStructural = 0;
    bool openingDone = false;
    double radius = 0.3;
    double soundRadius = 0.6;
    int successes = 0;
    int failures = 0;
    SoundListener listener;
    float lastConfidence = 0.0f;
    std::vector<Candidate> pendingGallery;
    GaussianProcessModel model;
    std::vector<double> lengthScales;
    std::vector<double> distanceCache;
    // The sounds distanceCache was computed for, row by row, with their entry identities: a
    // refit computes only the rows of sounds that are new or changed since.
    DistanceTable distanceRows;
    std::vector<std::uint64_t> distanceRowIds;
    // The model training (GaussianProcessModel::trainingIdentity) made from distanceCache as it
    // stands, 0 for none: while both stay the same, a refit hands over new observations only.
    std::uint64_t distanceCacheTraining = 0;
    bool dirty = true;
    bool fitted = false;
    int bestIndex = -1;

    // One identity per history entry, increasing with the index.
    std::vector<std::uint64_t> entryIds;
    std::uint64_t nextEntryId = 1;

    static constexpr int descriptorDimensions = 6;
    int dimensions() const noexcept { return space.groupCount() + descriptorDimensions; }

private:
    void leaveEmpty() noexcept;
    int removableEntry (std::initializer_list<int*> held) const noexcept;
    HistoryEntry sanitisedEntry (const HistoryEntry& entry) const;
    std::vector<float> sanitisedValues (const std::vector<float>& values) const;

    // Proposal and answer helpers.
    std::vector<Candidate> hintCandidates (int count, const std::vector<float>& base);
    std::vector<Candidate> unseenSeeds (int count, const std::vector<float>& base);
    std::vector<Candidate> candidatesWithoutSurrogate (int count, const std::vector<float>& base);
    std::optional<SoundCategory> nextUnseenCategory() const;
    Candidate seedCandidate (SoundCategory c, const std::vector<float>& base);
    void describeGallery();
    // The same entry, or two entries with identical values.
    bool isSameSound (int a, int b) const noexcept;
    // A choice event, unless the two entries are one sound.
    void addChoice (int preferred, int other);
    int distinctShownCategories() const;
};

} // namespace quillotone::guess
