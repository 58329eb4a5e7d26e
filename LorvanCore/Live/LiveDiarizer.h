#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Live/AudioWindowProviding.h"
#include "LorvanCore/Live/SlidingDiarization.h"
#include "LorvanCore/Live/SpeakerReconciler.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"

namespace LorvanCore {

// Attributes the speakers of the diarized track of a meeting: diarizes audio windows (the whole
// meeting in one at the end, or sliding windows as audio arrives), stores the speaker spans, gives
// each turn the speaker covering most of it and splits turns where the speaker changes. Blocking
// operations, callable from any thread; a pass that finds another running returns at once. A meeting
// always finishes: a failed read skips the window's attribution, a failed write is logged and its rows
// are written again with the next window's. A revision goes out only once its rows are stored.
class LiveDiarizer {
public:
    struct Revision {
        std::vector<TurnRecord> turns;      // as written, in order
        std::vector<std::string> speakers;  // the known speakers at that moment
        bool operator==(const Revision&) const = default;
    };
    using RevisionHandler = std::function<void(const Revision&)>;
    using LogLine = std::function<void(std::string_view)>;

    static constexpr std::int64_t minimumAgreementMs = 1000;
    static constexpr double minimumOverlap = 0.2;
    static constexpr std::int64_t minimumPartMs = 1200;
    static constexpr std::int64_t minimumPartWords = 3;
    static constexpr std::int64_t retryAfterMs = 5000;

    // `log` takes the lines worth keeping (the log file by default). `onRevision` runs on the calling
    // thread, outside every lock.
    LiveDiarizer(std::shared_ptr<MeetingDatabase> database, SlidingDiarization sliding,
                 std::shared_ptr<AudioWindowProviding> window, MeetingMode mode, RevisionHandler onRevision,
                 LogLine log = {});

    // Reloads the settled spans, the known speakers and the window position from the stored spans;
    // throws the database's error and changes nothing then.
    void resume();
    // Diarizes the windows the audio available so far allows; with `finishing`, a last partial one.
    void advance(std::int64_t availableMs, bool finishing);
    // One window over the whole meeting, [0, availableMs).
    void diarizeWhole(std::int64_t availableMs);

    std::vector<std::string> speakers() const;
    std::int64_t nextWindowStartMs() const;
    std::int64_t windowCounter() const;
    std::int64_t retryAtMs() const;

private:
    enum class Outcome { finished, audioUnavailable };
    Outcome run(SlidingDiarization::Window window);
    // Queues the turns of the window whose speaker the spans change.
    void attribute(SlidingDiarization::Window window, const std::vector<SpeakerReconciler::Span>& spans);
    // Writes every queued row; the turns go out as a revision once all are stored.
    void publish();
    // Claims the running flag; false when a pass holds it.
    bool begin();
    void end();

    const std::shared_ptr<MeetingDatabase> database_;
    const SlidingDiarization sliding_;
    const std::shared_ptr<AudioWindowProviding> window_;
    const MeetingMode mode_;
    const RevisionHandler onRevision_;
    const LogLine log_;

    mutable std::mutex lock_;
    SpeakerReconciler reconciler_{minimumAgreementMs};
    std::vector<SpeakerReconciler::Span> established_;  // sorted by start
    std::int64_t nextWindowStartMs_ = 0;
    std::int64_t windowCounter_ = 0;
    bool running_ = false;
    std::int64_t retryAtMs_ = 0;

    // Rows not stored yet (a write failed), kept for the next window's write. Only the running pass
    // touches them.
    std::map<std::int64_t, std::vector<SpeakerSegmentRecord>> unstoredSpans_;  // by window
    std::vector<TurnRecord> unstoredTurns_;
    std::vector<std::string> unstoredClears_;  // turns split since their tidied text was written
};

}  // namespace LorvanCore
