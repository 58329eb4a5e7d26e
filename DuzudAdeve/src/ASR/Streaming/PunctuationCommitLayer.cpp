/*
 * Splits a running transcript into committed text, which only grows until a reset, and a ghost
 * tail that the next partial text replaces. A partial text holding a punctuation mark is committed
 * up to its last mark, and the rest becomes the ghost. Without a mark it becomes the ghost whole
 * and a quiet-period timer starts, which may commit it later; the end of an utterance or a manual
 * commit does so at once. State changes happen under one lock, and each ends in a snapshot that is
 * passed to the callback.
 */
#include "DuzudAdeve/ASR/Streaming/PunctuationCommitLayer.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace DuzudAdeve {

namespace {

struct MarkAt {
    std::string mark;
    std::size_t end;  // byte offset one past the mark
};

// The last user-perceived character of `text` that is one of `marks`.
std::optional<MarkAt> lastMark(const std::string& text, const std::set<std::string>& marks) {
    // Comparing whole grapheme clusters means that a mark carrying a combining character is not
    // mistaken for the bare mark.
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot provide an iterator, the text counts as having no mark and so stays ghost
    // text.
    if (U_FAILURE(status)) return std::nullopt;
    clusters->setText(unicode);
    for (int32_t end = clusters->last(), start = clusters->previous(); start != icu::BreakIterator::DONE;
         end = start, start = clusters->previous()) {
        std::string cluster;
        icu::UnicodeString(unicode, start, end - start).toUTF8String(cluster);
        if (marks.count(cluster)) {
            // ICU offsets count UTF-16 units, but callers cut a UTF-8 string, so the prefix is
            // converted back and measured. In "né. ok" the mark ends at unit 3 but at byte 4.
            std::string before;
            icu::UnicodeString(unicode, 0, end).toUTF8String(before);
            return MarkAt{cluster, before.size()};
        }
    }
    return std::nullopt;
}

// Byte length of the run of white space (line breaks included) at the start of `text` from `at`.
std::size_t whiteSpaceRun(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size()) {
        UChar32 c;
        int32_t next = static_cast<int32_t>(end);
        U8_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
        // A negative code point means malformed UTF-8, which ends the run and stays in the text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = static_cast<std::size_t>(next);
    }
    return end - at;
}

bool endsInWhiteSpace(const std::string& text) {
    if (text.empty()) return false;
    int32_t at = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_PREV(text.data(), 0, at, c);
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

CommitLayerUpdate CommitLayerUpdate::make(std::string committed, std::string ghost, std::optional<CommitReason> reason) {
    // The total is built first, because the next statement moves both parts away.
    std::string total = ghost.empty() ? committed : committed.empty() ? ghost : committed + ghost;
    return {std::move(committed), std::move(ghost), std::move(total), std::move(reason),
            std::chrono::system_clock::now()};
}

// Creation goes through a shared pointer because the timer callback needs weak_from_this(), which
// works only for an object owned that way.
std::shared_ptr<PunctuationCommitLayer> PunctuationCommitLayer::create(double debounceTimeout,
                                                                       std::set<std::string> punctuationMarks,
                                                                       bool commitOnTimeout,
                                                                       platform::TimerService& timers) {
    // About 9.2e9 seconds, the most that 64-bit nanoseconds can hold. Converting a larger double
    // to an integer would be undefined.
    constexpr double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e9;
    if (!std::isfinite(debounceTimeout) || debounceTimeout < 0 || debounceTimeout >= limit) {
        throw std::invalid_argument("debounceTimeout must be a finite, non-negative number of seconds below " +
                                    std::to_string(limit) + ", got " + std::to_string(debounceTimeout));
    }
    const auto debounce = std::chrono::nanoseconds(static_cast<std::int64_t>(debounceTimeout * 1e9));
    return std::shared_ptr<PunctuationCommitLayer>(
        new PunctuationCommitLayer(debounce, std::move(punctuationMarks), commitOnTimeout, timers));
}

PunctuationCommitLayer::PunctuationCommitLayer(std::chrono::nanoseconds debounce, std::set<std::string> marks,
                                               bool commitOnTimeout, platform::TimerService& timers)
    : debounce_(debounce), marks_(std::move(marks)), commitOnTimeout_(commitOnTimeout), timers_(timers) {}

PunctuationCommitLayer::~PunctuationCommitLayer() { debounceTimer_.cancel(); }

// Called with the lock held. The new generation number stops a callback that cancel() came too
// late for: it may already be waiting for the lock.
void PunctuationCommitLayer::invalidateDebounce() {
    debounceTimer_.cancel();
    debounceTimer_ = {};
    ++debounceGeneration_;
}

void PunctuationCommitLayer::startDebounceTimer() {
    invalidateDebounce();
    const auto generation = debounceGeneration_;
    std::weak_ptr<PunctuationCommitLayer> layer = weak_from_this();
    const bool commits = commitOnTimeout_;
    // The closure holds only a weak pointer, so a pending timer does not keep the layer alive and
    // finds nothing to do once it is gone. With commitOnTimeout off, the timer runs out without
    // effect.
    debounceTimer_ = timers_.schedule(debounce_, [layer, generation, commits] {
        if (!commits) return;
        if (const auto alive = layer.lock()) alive->onQuietPeriod(generation);
    });
}

void PunctuationCommitLayer::onQuietPeriod(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    // A timer started at generation 4 does nothing if a newer partial text has raised the number
    // to 5 in the meantime.
    if (generation != debounceGeneration_ || ghostText_.empty()) return;  // a stale timer, or nothing to commit
    commitGhost();
    deliver(CommitReason::debounceTimeout());
}

void PunctuationCommitLayer::commitGhost() {
    if (ghostText_.empty()) return;
    // A space is added only where none is present: "Hi. " and "you" join as "Hi. you", "Hi" and
    // "you" as "Hi you".
    if (!committedText_.empty() && !endsInWhiteSpace(committedText_)) committedText_ += ' ';
    committedText_ += ghostText_;
    ghostText_.clear();
}

CommitLayerUpdate PunctuationCommitLayer::deliver(std::optional<CommitReason> reason) {
    auto update = CommitLayerUpdate::make(committedText_, ghostText_, std::move(reason));
    // Runs while the caller still holds the lock, so updates arrive in the order of the state
    // changes, and a slow callback holds up other calls.
    if (updateCallback_) updateCallback_(update);
    return update;
}

// "Hi. How are" commits "Hi. " and leaves "How are" as the ghost. The marked part is appended to
// the committed text, so later calls must not pass it again.
CommitLayerUpdate PunctuationCommitLayer::processPartialText(const std::string& text) {
    std::lock_guard guard(lock_);
    invalidateDebounce();
    if (const auto found = lastMark(text, marks_)) {
        const std::size_t gap = whiteSpaceRun(text, found->end);
        committedText_ += text.substr(0, found->end);
        // White space after the mark is committed as it stands. Without any, one space is added so
        // that the next commit does not run into the mark.
        committedText_ += gap > 0 ? text.substr(found->end, gap) : std::string(" ");
        ghostText_ = text.substr(found->end + gap);
        return deliver(CommitReason::punctuation(found->mark));
    }
    ghostText_ = text;
    startDebounceTimer();
    return deliver(std::nullopt);
}

CommitLayerUpdate PunctuationCommitLayer::processEOU() {
    std::lock_guard guard(lock_);
    invalidateDebounce();
    commitGhost();
    // An update with this reason goes out even if there was no ghost text to commit.
    return deliver(CommitReason::endOfUtterance());
}

CommitLayerUpdate PunctuationCommitLayer::manualCommit() {
    std::lock_guard guard(lock_);
    invalidateDebounce();
    commitGhost();
    return deliver(CommitReason::manualCommit());
}

void PunctuationCommitLayer::reset() {
    std::lock_guard guard(lock_);
    invalidateDebounce();
    committedText_.clear();
    ghostText_.clear();
    // Listeners are told of the empty state. The callback itself stays registered.
    deliver(std::nullopt);
}

void PunctuationCommitLayer::setUpdateCallback(UpdateCallback callback) {
    std::lock_guard guard(lock_);
    updateCallback_ = std::move(callback);
}

}  // namespace DuzudAdeve
