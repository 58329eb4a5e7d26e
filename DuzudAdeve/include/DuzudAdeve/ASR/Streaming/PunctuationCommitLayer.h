#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// Why an update committed text.
struct CommitReason {
    enum class Kind { punctuation, debounceTimeout, manualCommit, endOfUtterance };
    Kind kind = Kind::manualCommit;
    std::string mark;  // the punctuation mark (one user-perceived character); empty for the others

    static CommitReason punctuation(std::string mark) { return {Kind::punctuation, std::move(mark)}; }
    static CommitReason debounceTimeout() { return {Kind::debounceTimeout, {}}; }
    static CommitReason manualCommit() { return {Kind::manualCommit, {}}; }
    static CommitReason endOfUtterance() { return {Kind::endOfUtterance, {}}; }

    bool operator==(const CommitReason& other) const {
        return kind == other.kind && (kind != Kind::punctuation || mark == other.mark);
    }
};

struct CommitLayerUpdate {
    std::string committedText;  // everything committed so far
    std::string ghostText;      // the tail the recogniser may still revise
    std::string totalText;      // committed text followed by ghost text, for display
    std::optional<CommitReason> lastCommitReason;  // none when this update committed nothing
    std::chrono::system_clock::time_point timestamp;

    // The total text joins the two without a separator (a punctuation commit already ends in white space).
    static CommitLayerUpdate make(std::string committed, std::string ghost, std::optional<CommitReason> reason);
};

// Splits a streaming recogniser's changing hypothesis into committed text, which never changes again,
// and ghost text: text is committed through the last punctuation mark of each hypothesis, and the
// tail at an end of utterance, on demand, or (when enabled) after a quiet period with no hypothesis.
// Each text is what the recogniser currently holds for everything not yet committed; text passed
// again after it was committed is committed again.
//
// Operations run one at a time; the update callback runs inside them (and on the timer service's
// thread for a quiet-period commit) and must not call back into the layer. Made shared: a pending
// quiet-period timer holds the layer weakly, so releasing the layer leaves it harmless.
class PunctuationCommitLayer : public std::enable_shared_from_this<PunctuationCommitLayer> {
public:
    using UpdateCallback = std::function<void(const CommitLayerUpdate&)>;

    // Throws std::invalid_argument when `debounceTimeout` (seconds) is not finite, is negative or does
    // not fit the timer's 64-bit nanosecond count.
    static std::shared_ptr<PunctuationCommitLayer> create(double debounceTimeout, std::set<std::string> punctuationMarks,
                                                          bool commitOnTimeout,
                                                          platform::TimerService& timers = platform::TimerService::system());
    ~PunctuationCommitLayer();

    CommitLayerUpdate processPartialText(const std::string& text);
    CommitLayerUpdate processEOU();
    CommitLayerUpdate manualCommit();
    // Clears both texts, cancels the quiet period and delivers one update with empty texts.
    void reset();
    void setUpdateCallback(UpdateCallback callback);

private:
    PunctuationCommitLayer(std::chrono::nanoseconds debounce, std::set<std::string> marks, bool commitOnTimeout,
                           platform::TimerService& timers);
    void invalidateDebounce();
    void startDebounceTimer();
    void commitGhost();
    void onQuietPeriod(std::uint64_t generation);
    CommitLayerUpdate deliver(std::optional<CommitReason> reason);

    const std::chrono::nanoseconds debounce_;
    const std::set<std::string> marks_;
    const bool commitOnTimeout_;
    platform::TimerService& timers_;

    std::mutex lock_;  // held for a whole operation
    std::string committedText_;
    std::string ghostText_;
    platform::TimerHandle debounceTimer_;
    std::uint64_t debounceGeneration_ = 0;
    UpdateCallback updateCallback_;
};

}  // namespace DuzudAdeve
