#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Live/AudioWindowProviding.h"
#include "LorvanCore/Live/EchoLeftoverGate.h"
#include "LorvanCore/Live/LivePreview.h"
#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "LorvanCore/Live/SegmentTranscribing.h"
#include "LorvanCore/Live/VoiceActivityDetecting.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanCore {

// Cuts both tracks of a running meeting into speech segments, records each with its transcription job
// and recognises them one at a time on a worker of its own. Ingestion takes a short lock and never
// waits for recognition or the database: the worker writes a closed segment's rows in its next commit.
// The callbacks run on the worker, outside every lock.
class LiveTranscriber {
public:
    struct Emission {
        TurnRecord turn;
        std::vector<TimedWord> words;
        double secondsBehind = 0;
    };
    using DetectorFactory = std::function<std::unique_ptr<VoiceActivityDetecting>(AudioTrack)>;
    using PreviewHandler = std::function<void(const LivePreviewEvent&)>;
    using TurnHandler = std::function<void(const Emission&)>;
    using LogLine = std::function<void(std::string_view)>;

    // An open segment must have lasted this long before its first preview, and a track must have
    // moved on this far since its previous preview started.
    static constexpr std::int64_t previewMinimumMs = 800;
    static constexpr std::int64_t previewIntervalMs = 1000;
    // `detectorFor` is called twice, microphone first; nothing starts and no row is touched. `log`
    // takes the lines worth keeping (the log file by default).
    LiveTranscriber(std::shared_ptr<MeetingDatabase> database, std::shared_ptr<SegmentTranscribing> transcriber,
                    std::shared_ptr<AudioWindowProviding> window, const DetectorFactory& detectorFor,
                    MeetingConfiguration config, MeetingMode mode, std::shared_ptr<const MicrophoneTimeline> microphone,
                    PreviewHandler onPreview, TurnHandler onTurn, LogLine log = {});
    // Waits for the worker's current task.
    ~LiveTranscriber();
    LiveTranscriber(const LiveTranscriber&) = delete;
    LiveTranscriber& operator=(const LiveTranscriber&) = delete;

    // One block of 16 kHz mono samples of one track; ignored once finishing.
    void ingest(std::span<const float> samples, AudioTrack source);
    // Closes the open segments (first call only) and returns when every queued segment was worked;
    // segments that failed in this transcriber get one more attempt at the end.
    void finish();
    // Queues the segments of the jobs a crash left unfinished, by start time, and starts the drain.
    void resumeUnfinishedWork();
    // Returns once no preview or drain runs and nothing is queued; unlike finish() it closes nothing
    // and ingestion goes on.
    void waitUntilIdle();

    // The newest moment of audio seen on either track.
    std::int64_t newestMs() const;

private:
    enum class Echo { none, level, contour };

    // What working one segment left to write and to announce: its words and turn when it was
    // recognised, the error that ended it otherwise.
    struct Outcome {
        struct Recognised {
            std::vector<TimedWord> words;
            std::vector<WordRecord> records;
            TurnRecord turn;
        };
        std::optional<Recognised> recognised;
        std::optional<std::string> error;
        // Recognised, but the store refused its words or turn: kept to be written later.
        bool kept = false;
    };
    struct Kept {
        AudioSegmentRecord segment;
        Outcome::Recognised recognised;
    };

    std::exception_ptr commit(std::span<const AudioSegmentRecord> closed, const AudioSegmentRecord* finished,
                              Outcome* outcome, const std::string* starting, std::vector<Kept>* storedKept = nullptr);
    void schedulePreview(AudioTrack source, std::int64_t position);
    void runPreview(AudioTrack source, std::int64_t fromMs, std::int64_t toMs);
    void endTaskLocked();
    void startDrainingLocked();
    void drain();
    Echo echo(std::span<const float> microphone, float microphoneRMS, std::int64_t fromMs, std::int64_t toMs,
              AudioTrack source, bool learn, double& correlation);
    Outcome work(const AudioSegmentRecord& segment, const std::exception_ptr& notStarted);
    std::optional<Outcome::Recognised> process(const AudioSegmentRecord& segment);
    void announce(const AudioSegmentRecord& segment, const Outcome& outcome, const std::vector<Kept>& stored);
    void announceTurn(const AudioSegmentRecord& segment, const Outcome::Recognised& recognised);
    // Writes the kept segments, each with its row and job first (the row may be what the store
    // refused); returns those written and leaves the rest in `still`.
    std::vector<Kept> writeKept(std::vector<Kept>& still);
    void retryFailed();
    void storeKept();
    void discard(const AudioSegmentRecord& segment, std::string_view reason);

    const std::shared_ptr<MeetingDatabase> database_;
    const std::shared_ptr<SegmentTranscribing> transcriber_;
    const std::shared_ptr<AudioWindowProviding> window_;
    const MeetingConfiguration config_;
    const MeetingMode mode_;
    const std::shared_ptr<const MicrophoneTimeline> microphone_;
    const PreviewHandler onPreview_;
    const TurnHandler onTurn_;
    const LogLine log_;

    // Serialises whole ingestions and the final flush, so segments are handed over in closing order.
    std::mutex feeding_;
    std::array<std::unique_ptr<VoiceActivityDetecting>, 2> detectors_;  // under `feeding_`
    bool finishing_ = false;                                            // under `feeding_`
    // Per track, the detector position at which the last preview started; under `feeding_`. A track
    // never previewed counts as previewed long ago, so the interval never holds its first one back.
    std::array<std::int64_t, 2> lastPreviewMs_{-(std::int64_t{1} << 62), -(std::int64_t{1} << 62)};

    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::vector<AudioSegmentRecord> unrecorded_;  // closed, rows not yet written; worked after `queue_`
    std::deque<AudioSegmentRecord> queue_;        // recorded, not yet taken by the worker
    bool working_ = false;                        // the one task, a preview or the drain, is queued or running
    bool retried_ = false;
    // Written under `feeding_` only; read by the worker after recognition.
    std::atomic<std::int64_t> newestMs_{0};
    std::vector<AudioSegmentRecord> failed_;
    // Segments recognised while the store refused their words or turn (a full disk): never
    // recognised again, written with the next segment's outcome or at the finish. The worker's own,
    // and the finish's once idle.
    std::vector<Kept> unstored_;

    EchoLeftoverGate echoGate_;  // the worker's own: only the drain and previews use it

    // A meeting commits every few seconds for hours; the drain never waits for the log's
    // checkpoints. Outlives the worker, whose tasks commit.
    SQLiteDatabase::BackgroundCheckpoints checkpoints_;

    // Last, so it is gone (its tasks run) before anything those tasks touch.
    platform::SerialQueue worker_{"LiveTranscriber"};
};

}  // namespace LorvanCore
