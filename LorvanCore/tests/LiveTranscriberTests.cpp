/*
 * Checks the path from audio blocks to stored and announced turns. A scripted detector closes
 * segments, a real database records them with a job, and a single worker filters, recognises and
 * stores them one after another. While a segment is still open, a preview may be recognised and
 * sent without being stored. The fixture's callbacks write what happens into shared lists, and
 * tests compare these and the database after finish() or once the worker is idle. Refused writes,
 * a full disk, a killed process and a restart show what survives.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LorvanCore/Live/LiveTranscriber.h"
#include "LorvanCore/testing/LiveFakes.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/SmallDisk.h"

namespace LorvanCore {
namespace {

using testing::ScriptedDetector;
using Samples = std::vector<float>;

AudioSegmentRecord segment(std::string id, std::int64_t startMs, std::int64_t endMs,
                           AudioTrack source = AudioTrack::microphone) {
    return {std::move(id), source, startMs, endMs};
}

// A square wave, whose RMS is its peak, with an optional spike at its start.
Samples square(std::size_t count, float level, float spike = 0) {
    Samples out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = i % 2 ? level : -level;
    if (spike > 0 && count > 0) out[0] = spike;
    return out;
}

// A level that changes every 20 ms, so its loudness contour varies.
Samples varying(std::size_t count, unsigned seed) {
    // The same seed gives the same wave, so two tracks made with one seed follow each other
    // perfectly. That is what the contour test for echo looks for.
    std::mt19937 random(seed);
    Samples out(count);
    float level = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 320 == 0) level = std::uniform_real_distribution(0.05f, 0.4f)(random);
        out[i] = i % 2 ? level : -level;
    }
    return out;
}

// Each test gets its own folder and database. The callbacks hold a pointer to this fixture, which
// outlives the transcriber that a test keeps as a local variable.
struct LiveTranscriberTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"live"};
    platform::VirtualClock clock;
    std::shared_ptr<MeetingDatabase> database = [&] {
        auto db = std::make_shared<MeetingDatabase>(scratch / "m1", "m1", clock.absolute());
        db->createMeeting("Weekly", clock.absolute().now(), "Me");
        return db;
    }();

    // What the window and the recogniser answer; set before the transcriber is made.
    std::function<Samples(std::int64_t, std::int64_t, AudioTrack)> audio = [](std::int64_t from, std::int64_t to,
                                                                              AudioTrack) {
        return square(static_cast<std::size_t>((to - from) * 16), 0.1f);
    };
    // Words carry times from the start of the meeting in seconds, not from the start of the
    // segment: for a segment at 1,000 ms the first word runs from 1.1 to 1.4.
    std::function<std::vector<TimedWord>(AudioTrack, std::int64_t)> recognise = [](AudioTrack, std::int64_t startMs) {
        const double s = static_cast<double>(startMs) / 1000;
        return std::vector<TimedWord>{{"hello", s + 0.1, s + 0.4}, {"there", s + 0.5, s + 0.9}};
    };

    // What a preview recognises; by default what the full recognition would.
    std::function<std::vector<TimedWord>(AudioTrack, std::int64_t)> previewWords =
        [this](AudioTrack source, std::int64_t startMs) { return recognise(source, startMs); };

    // Guards the lists below while callbacks add to them from the worker. Tests read them without
    // it, but only after finish() or when the worker is idle or held.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    // "turn <id>", "settled <through>" and "text <track> <start> <text>" in the order they came
    std::vector<std::string> events;
    std::vector<LiveTranscriber::Emission> emissions;
    // Includes attempts that failed, since the start is noted before the scripted answer runs. A
    // segment recognised twice therefore shows up twice.
    std::vector<std::int64_t> recognised;  // segment starts, in the order asked
    std::vector<std::string> previews;     // "<track> <from>-<to>", in the order asked
    std::vector<std::string> calls;        // "preview"/"transcribe" with " in"/" out": the recogniser's use
    // Microphone first, call second. The detectors belong to the transcriber, so these pointers
    // are good only while it lives, and each make() replaces them.
    ScriptedDetector* detector[2] = {nullptr, nullptr};
    std::function<void()> afterTurn;  // run at the end of the turn callback

    void note(std::vector<std::string>& list, std::string entry) {
        // The lock isn't recursive, so the caller mustn't hold it. This is why the callbacks below
        // that lock for themselves do it in a block that ends before they call note().
        std::lock_guard guard(mutex);
        list.push_back(std::move(entry));
        changed.notify_all();
    }
    // Blocks until `event` has been sent.
    void waitFor(const std::string& event) {
        // An event that was sent before the call counts too, because the entire list is searched.
        // A test that waits for the same text again has to clear the list first.
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }

    // The callbacks look up `audio`, `recognise` and `previewWords` when they run. `database` is
    // copied in here, so a test that replaces it must do so before this call.
    std::unique_ptr<LiveTranscriber> make(MeetingMode mode = MeetingMode::online,
                                          std::shared_ptr<MicrophoneTimeline> timeline = nullptr,
                                          bool withPreviews = true) {
        auto transcriber = std::make_shared<testing::ScriptedTranscriber>(
            [this](std::span<const float>, AudioTrack source, std::int64_t startMs) {
                {
                    std::lock_guard guard(mutex);
                    recognised.push_back(startMs);
                }
                note(calls, "transcribe in");
                auto words = recognise(source, startMs);
                note(calls, "transcribe out");
                return words;
            },
            [this](std::span<const float> samples, AudioTrack source, std::int64_t startMs) {
                // The end of the range is worked out from the samples received, 16 to the
                // millisecond, and so shows how much audio the preview really got: 12,800 samples
                // from 0 read as "0-800".
                note(previews, std::string(rawValue(source)) + " " + std::to_string(startMs) + "-" +
                                   std::to_string(startMs + static_cast<std::int64_t>(samples.size()) / 16));
                note(calls, "preview in");
                // The destructor notes the end even if the scripted preview throws, so "in" and
                // "out" stay paired on a failure.
                struct Out {
                    LiveTranscriberTest* test;
                    ~Out() { test->note(test->calls, "preview out"); }
                } out{this};
                return previewWords(source, startMs);
            });
        auto window = std::make_shared<testing::ScriptedWindow>(
            [this](std::int64_t from, std::int64_t to, AudioTrack source) { return audio(from, to, source); });
        return std::make_unique<LiveTranscriber>(
            database, transcriber, window,
            [this](AudioTrack track) {
                auto d = std::make_unique<ScriptedDetector>();
                detector[track == AudioTrack::microphone ? 0 : 1] = d.get();
                return d;
            },
            MeetingConfiguration{}, mode, timeline,
            withPreviews ? LiveTranscriber::PreviewHandler([this](const LivePreviewEvent& event) {
                // Only settled marks and preview texts are noted; other kinds of preview event
                // pass without an entry.
                if (auto* settled = std::get_if<LivePreviewSettled>(&event))
                    note(events, "settled " + std::to_string(settled->throughMs));
                if (auto* preview = std::get_if<LivePreview>(&event))
                    note(events, "text " + std::string(rawValue(preview->source)) + " " +
                                     std::to_string(preview->startMs) + " " + preview->text);
            })
                         : nullptr,
            [this](const LiveTranscriber::Emission& emission) {
                {
                    std::lock_guard guard(mutex);
                    emissions.push_back(emission);
                }
                note(events, "turn " + emission.turn.id);
                // Comes last, when the turn has been noted. The crash test ends the process here,
                // at a point where the turn was certainly announced.
                if (afterTurn) afterTurn();
            },
            [this](std::string_view line) {
                std::lock_guard guard(mutex);
                log.emplace_back(line);
            });
    }

    std::promise<void> firstStarted;
    std::promise<void> releaseFirst;
    // The recognition of the segment that starts at 0 ms sets `firstStarted` and waits for `releaseFirst`.
    void holdFirstRecognition() {
        // The scripted answer is copied before it is replaced, so the wrapper calls the former one
        // and not itself. The future is shared because std::function needs a callable that can be
        // copied, which a plain std::future can't be. Call this before the first block is sent.
        recognise = [this, released = releaseFirst.get_future().share(), inner = recognise](AudioTrack source,
                                                                                            std::int64_t startMs) {
            if (startMs == 0) {
                // A promise can be fulfilled only once, so the segment at 0 ms may be recognised
                // just once in a test that holds it.
                firstStarted.set_value();
                released.wait();
            }
            return inner(source, startMs);
        };
    }

    std::string job(const std::string& id) {
        // Gives status, attempts and last error in one string, such as "retry 2 recogniser down",
        // or "none" without a row. The missing error is replaced by "-" because joining with NULL
        // would make the whole string NULL in SQL.
        const auto rows = database->db().query(
            "SELECT status || ' ' || attempts || ' ' || IFNULL(last_error, '-') FROM processing_jobs WHERE id = ?",
            {SQLValue::text(id)}, [](const SQLRow& r) { return r.text(0); });
        return rows.empty() ? "none" : rows.front();
    }
    std::size_t count(const std::string& table) {
        return static_cast<std::size_t>(
            database->db()
                .query("SELECT COUNT(*) FROM " + table, {}, [](const SQLRow& r) { return r.integer(0); })
                .front());
    }
};

TEST_F(LiveTranscriberTest, ClosedSegmentsAreRecordedQueuedAndWorkedInOrderByOneDrain) {
    holdFirstRecognition();
    auto live = make();
    detector[0]->closes = {{segment("a", 0, 1000), segment("b", 1000, 2000)}};
    live->ingest(Samples(160), AudioTrack::microphone);
    // From here the worker is stuck in the first segment, so the rows read next show what was
    // written before recognition ended.
    firstStarted.get_future().wait();
    EXPECT_EQ(count("audio_segments"), 2u);
    // The attempt is counted when the work starts, not when it ends, so a process that dies in
    // between leaves a trace of it.
    EXPECT_EQ(job("a"), "running 1 -");
    EXPECT_EQ(job("b"), "pending 0 -");
    // While "a" is being recognised, a call segment closes and the transcript falls behind.
    detector[1]->closes = {{segment("c", 500, 1500, AudioTrack::systemAudio)}};
    // These 80,000 samples move the newest audio to 5,000 ms while the first segment still waits.
    live->ingest(Samples(16 * 5000), AudioTrack::systemAudio);
    EXPECT_EQ(live->newestMs(), 5000);
    releaseFirst.set_value();
    live->finish();
    // The call's segment starts before the second one but was closed later. The order is that of
    // closing, across both tracks, not that of the start times.
    EXPECT_EQ(recognised, (std::vector<std::int64_t>{0, 1000, 500}));
    EXPECT_EQ(events,
              (std::vector<std::string>{"turn a", "settled 1000", "turn b", "settled 2000", "turn c", "settled 1500"}));
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(job(id), "completed 1 -") << id;
    ASSERT_EQ(emissions.size(), 3u);
    // The newest audio is at 5,000 ms and the segment ends at 1,000. Read before recognition, the
    // lag would have missed the audio that came meanwhile.
    EXPECT_DOUBLE_EQ(emissions[0].secondsBehind, 4.0);  // read after recognition
    EXPECT_EQ(emissions[2].turn.speakerID, pendingSpeakerID);
    EXPECT_TRUE(log.empty());
}

// A segment that closes while the only queued one is recognised is recorded in the commit that ends
// the first and worked next, its rows and job on disk before it starts.
TEST_F(LiveTranscriberTest, ASegmentClosingDuringTheLastRecognitionIsRecordedAndWorkedNext) {
    holdFirstRecognition();
    auto live = make();
    detector[0]->closes = {{segment("a", 0, 1000)}};
    live->ingest(Samples(16), AudioTrack::microphone);
    firstStarted.get_future().wait();
    // The worker has nothing else queued at this moment. The new segment must still be picked up
    // when the first one ends, without another block to wake the worker.
    detector[0]->closes = {{segment("b", 1000, 2000)}};
    live->ingest(Samples(16), AudioTrack::microphone);
    releaseFirst.set_value();
    live->finish();
    EXPECT_EQ(recognised, (std::vector<std::int64_t>{0, 1000}));
    for (const char* id : {"a", "b"}) EXPECT_EQ(job(id), "completed 1 -") << id;
    EXPECT_EQ(count("audio_segments"), 2u);
    EXPECT_EQ(count("transcript_turns"), 2u);
    EXPECT_TRUE(log.empty());
}

// One row of the table below: the audio and words a segment meets, and the log, storage and job it
// must end with. The segment runs from 10,000 to 12,000 ms in every row, so word times lie between
// 10 and 12 seconds.
struct Outcome {
    const char* name;
    MeetingMode mode;
    AudioTrack track;
    std::optional<MicrophoneTimeline::Route> route;  // none: no timeline
    bool dictating;
    std::function<Samples(std::size_t)> microphone;  // by sample count
    std::function<Samples(std::size_t)> call;        // by sample count; none: the call cannot be read
    std::vector<TimedWord> words;                    // none: the recogniser throws
    std::vector<std::string> log;
    bool stored;
    const char* job;
};

// GoogleTest finds this by argument type and prints the name in its messages; without it a row
// would appear as raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.name;
}

struct LiveTranscriberOutcome : LiveTranscriberTest, ::testing::WithParamInterface<Outcome> {};

TEST_P(LiveTranscriberOutcome, DiscardsAndStores) {
    const Outcome& c = GetParam();
    audio = [&](std::int64_t from, std::int64_t to, AudioTrack source) -> Samples {
        const auto n = static_cast<std::size_t>((to - from) * 16);
        // The field `microphone` is the audio of the track under test, even when that is the call.
        // The field `call` is used only when the other track is asked for, as the echo tests do.
        if (source == c.track) return c.microphone(n);
        if (!c.call) throw std::runtime_error("no call audio");
        return c.call(n);
    };
    // Empty words alone would be ambiguous, since a recogniser may also succeed and find nothing.
    // The expected job tells the two apart.
    const bool throws = c.words.empty() && std::string(c.job).starts_with("retry");
    recognise = [&](AudioTrack, std::int64_t) -> std::vector<TimedWord> {
        if (throws) throw std::runtime_error("recogniser down");
        return c.words;
    };
    std::shared_ptr<MicrophoneTimeline> timeline;
    if (c.route) {
        timeline = std::make_shared<MicrophoneTimeline>(*c.route);
        if (c.dictating) {
            // The dictation covers exactly the span of the segment, so all of it was said
            // elsewhere.
            timeline->beginDictation(10000);
            timeline->endDictation(12000);
        }
    }
    auto live = make(c.mode, timeline);
    detector[c.track == AudioTrack::microphone ? 0 : 1]->closes = {{segment("s", 10000, 12000, c.track)}};
    live->ingest(Samples(16), c.track);
    live->finish();

    EXPECT_EQ(log, c.log);
    EXPECT_EQ(job("s"), c.job);
    EXPECT_EQ(count("stt_words") > 0, c.stored);
    EXPECT_EQ(count("transcript_turns") > 0, c.stored);
    ASSERT_FALSE(events.empty());
    // The mark comes however the segment ended: stored, discarded or failed. A preview still on
    // show for it can then be taken away.
    EXPECT_EQ(events.back(), "settled 12000");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("turn"); }),
              c.stored ? 1 : 0);
}

const std::vector<TimedWord> hello{{"hello", 10.1, 10.5}, {"there", 10.6, 11.0}};
const auto loud = [](std::size_t n) { return square(n, 0.1f); };
// Quiet enough that the loud microphone can't pass for an echo of it; the level is a thirtieth or
// so of the microphone's.
const auto silentCall = [](std::size_t n) { return square(n, 0.003f); };

// The rows approach each limit from both sides. 5,440 samples are 0.34 s and too short, 5,600 are
// 0.35 s and enough. The peak must reach 0.02, so 0.0199 fails, and the RMS 0.003, so 0.0029 fails
// despite a peak of 0.03. The echo rows have a spike of 0.03 so that they get past the speech
// threshold and reach the test they are about. Headphones and meetings in person skip the echo
// tests, and a discarded segment still completes its job.
INSTANTIATE_TEST_SUITE_P(Table, LiveTranscriberOutcome,
                         ::testing::Values(Outcome{"dictated",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   MicrophoneTimeline::Route::headphones,
                                                   true,
                                                   loud,
                                                   silentCall,
                                                   hello,
                                                   {"segment s discarded: dictated, not said in the meeting"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"no samples",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t) { return Samples{}; },
                                                   silentCall,
                                                   hello,
                                                   {},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"0.34 s",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t) { return square(5440, 0.1f); },
                                                   silentCall,
                                                   hello,
                                                   {"segment s discarded: below the speech threshold"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"0.35 s at the lowest peak passes",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t) { return square(5600, 0.0031f, 0.02f); },
                                                   silentCall,
                                                   hello,
                                                   {},
                                                   true,
                                                   "completed 1 -"},
                                           Outcome{"peak just below",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.0031f, 0.0199f); },
                                                   silentCall,
                                                   hello,
                                                   {"segment s discarded: below the speech threshold"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"RMS just below",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.0029f, 0.03f); },
                                                   silentCall,
                                                   hello,
                                                   {"segment s discarded: below the speech threshold"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"echo, level test",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.005f, 0.03f); },
                                                   loud,
                                                   hello,
                                                   {"segment s discarded: left-over echo of the call"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"echo, contour test",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   MicrophoneTimeline::Route::speakers,
                                                   false,
                                                   [](std::size_t n) { return varying(n, 3); },
                                                   [](std::size_t n) { return varying(n, 3); },
                                                   hello,
                                                   {"microphone 10000-12000 ms follows the call (r=1.00): echo",
                                                    "segment s discarded: left-over echo of the call"},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{"headphones skip the echo tests",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   MicrophoneTimeline::Route::headphones,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.005f, 0.03f); },
                                                   loud,
                                                   hello,
                                                   {},
                                                   true,
                                                   "completed 1 -"},
                                           Outcome{"an unreadable call counts as echo-free",
                                                   MeetingMode::online,
                                                   AudioTrack::microphone,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.005f, 0.03f); },
                                                   nullptr,
                                                   hello,
                                                   {},
                                                   true,
                                                   "completed 1 -"},
                                           Outcome{"in person: no echo tests",
                                                   MeetingMode::inPerson,
                                                   AudioTrack::microphone,
                                                   std::nullopt,
                                                   false,
                                                   [](std::size_t n) { return square(n, 0.005f, 0.03f); },
                                                   loud,
                                                   hello,
                                                   {},
                                                   true,
                                                   "completed 1 -"},
                                           Outcome{"nothing recognised",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   loud,
                                                   silentCall,
                                                   {},
                                                   {},
                                                   false,
                                                   "completed 1 -"},
                                           Outcome{
                                               "subtitle boilerplate",
                                               MeetingMode::online,
                                               AudioTrack::systemAudio,
                                               std::nullopt,
                                               false,
                                               loud,
                                               silentCall,
                                               {{"Thanks", 10.1, 10.3}, {"for", 10.3, 10.4}, {"watching!", 10.4, 10.8}},
                                               {"segment s discarded as subtitle boilerplate: Thanks for watching!"},
                                               false,
                                               "completed 1 -"},
                                           Outcome{"the recogniser fails, twice",
                                                   MeetingMode::online,
                                                   AudioTrack::systemAudio,
                                                   std::nullopt,
                                                   false,
                                                   loud,
                                                   silentCall,
                                                   {},
                                                   {"transcription of s failed: recogniser down",
                                                    "transcription of s failed: recogniser down",
                                                    "transcription retried 1 failed segments: 1 still failed"},
                                                   false,
                                                   "retry 2 recogniser down"}),
                         [](const ::testing::TestParamInfo<Outcome>& info) {
                             // GoogleTest doesn't accept spaces or punctuation in these names, so
                             // "0.34 s" becomes "034s". Names must still differ after that. The
                             // cast matters because isalnum is undefined for negative values.
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

TEST_F(LiveTranscriberTest, TurnsBySpeakerRuleWithTruncatedTimes) {
    recognise = [](AudioTrack, std::int64_t) {
        // The fractions are chosen so that rounding would show: 12.3456 s is stored as 12,345 ms
        // and 12.9999 s as 12,999, not 13,000.
        return std::vector<TimedWord>{{"quarterly", 12.3456, 12.9999}, {"budget", 13.0, 13.5}};
    };
    struct Case {
        MeetingMode mode;
        AudioTrack track;
        std::string speaker;
        TurnState state;
        AttributionSource attribution;
    };
    for (const Case& c : {Case{MeetingMode::online, AudioTrack::microphone, "LOCAL_USER", TurnState::final,
                               AttributionSource::localMicrophone},
                          Case{MeetingMode::online, AudioTrack::systemAudio, "PENDING", TurnState::provisional,
                               AttributionSource::unknown},
                          Case{MeetingMode::inPerson, AudioTrack::microphone, "PENDING", TurnState::provisional,
                               AttributionSource::unknown}}) {
        emissions.clear();
        // The three cases share one database and store one turn each, so the count gives a fresh
        // id: t0, t1, t2.
        const std::string id = "t" + std::to_string(database->turns().size());
        // Both tracks return the same wave by default. Headphones keep the echo tests away from
        // the microphone case, which is about speakers and times.
        auto live = make(c.mode, std::make_shared<MicrophoneTimeline>(MicrophoneTimeline::Route::headphones));
        detector[c.track == AudioTrack::microphone ? 0 : 1]->closes = {{segment(id, 12000, 14000, c.track)}};
        live->ingest(Samples(16), c.track);
        live->finish();
        ASSERT_EQ(emissions.size(), 1u);
        // Start and end come from the first and last word, not from the segment, which would give
        // 12,000 and 14,000. The speaker is known at once only for the microphone of an online
        // meeting; otherwise the turn stays provisional.
        const TurnRecord expected{id,      c.track,       c.speaker,   12345, 13500, "quarterly budget",
                                  c.state, c.attribution, std::nullopt};
        EXPECT_EQ(emissions[0].turn, expected);
        EXPECT_EQ(database->turns().back(), expected);
        const auto words = database->words(0, 100000);
        // The words of the earlier cases lie in the same range, so the record is looked for by its
        // id and not by its place.
        EXPECT_NE(std::find(words.begin(), words.end(), WordRecord{id, 0, "quarterly", 12345, 12999}), words.end());
        // One millisecond of audio was sent and the segment ends at 14,000, so the difference is
        // negative and is held at zero.
        EXPECT_DOUBLE_EQ(emissions[0].secondsBehind, 0.0);  // the segment ends after the newest audio
    }
}

TEST_F(LiveTranscriberTest, FinishFlushesTheOpenSegmentAndIgnoresLaterBlocks) {
    {
        // Finishing without any audio, even twice, writes no rows. The scope ends this transcriber
        // before the next one takes its place.
        auto idle = make();
        idle->finish();
        idle->finish();
        EXPECT_EQ(count("audio_segments") + count("processing_jobs"), 0u);
    }
    auto live = make();
    // Nothing closes this segment while audio arrives; only finish() does. The 100 ms sent are too
    // little for a preview, so the events hold the final turn alone.
    detector[0]->open = segment("open", 0, 2000);
    live->ingest(Samples(1600), AudioTrack::microphone);
    live->finish();
    EXPECT_EQ(job("open"), "completed 1 -");
    EXPECT_EQ(events, (std::vector<std::string>{"turn open", "settled 2000"}));
    detector[0]->closes = {{segment("late", 3000, 4000)}};
    live->ingest(Samples(1600), AudioTrack::microphone);
    live->finish();
    // The count stays at the first block: audio sent after finish() doesn't even reach the
    // detector, so the segment prepared for it is never recorded.
    EXPECT_EQ(detector[0]->samples, 1600);
    EXPECT_EQ(job("late"), "none");
}

TEST_F(LiveTranscriberTest, AFailedSegmentGetsOneMoreAttemptAtTheEnd) {
    int calls = 0;
    recognise = [&, inner = recognise](AudioTrack source, std::int64_t startMs) {
        // The counter moves only for the segment at 0 ms, thanks to the order of the two tests, so
        // its first attempt fails and its second succeeds.
        if (startMs == 0 && calls++ == 0) throw std::runtime_error("busy");
        return inner(source, startMs);
    };
    auto live = make();
    detector[0]->closes = {{segment("a", 0, 1000), segment("b", 1000, 2000)}};
    live->ingest(Samples(16), AudioTrack::microphone);
    live->finish();
    // The retry waits until the other segments are done. A failure therefore doesn't hold up the
    // ones behind it.
    EXPECT_EQ(recognised, (std::vector<std::int64_t>{0, 1000, 0}));
    EXPECT_EQ(job("a"), "completed 2 -");
    EXPECT_EQ(job("b"), "completed 1 -");
    EXPECT_EQ(log, (std::vector<std::string>{"transcription of a failed: busy",
                                             "transcription retried 1 failed segments: 0 still failed"}));
}

// A word or turn write the store refuses keeps the recognised segment: never recognised again, it is
// stored, rows and job first, by the next segment's commit once the store takes it; refused to the
// end, its job stays to do and the log says so. A failed write undoes itself alone: words written
// before a refused turn stay.
TEST_F(LiveTranscriberTest, AWordOrTurnTheStoreRefusesIsKeptAndStoredOnceItCan) {
    // The number is how many words remain when the store refuses to the end: none if the words are
    // refused, but two for each of the two segments if only the turns are.
    for (const auto& [table, words] : {std::pair{"stt_words", 0u}, std::pair{"transcript_turns", 4u}}) {
        for (const bool takenAgain : {true, false}) {
            const std::string id = std::string(table) + (takenAgain ? "-again" : "-never");
            SCOPED_TRACE(id);
            log.clear();
            events.clear();
            emissions.clear();
            recognised.clear();
            database = std::make_shared<MeetingDatabase>(scratch / id, "m1", clock.absolute());
            database->createMeeting("Weekly", clock.absolute().now(), "Me");
            // Set up before the transcriber exists, so that its first write to this table is
            // already refused. The other tables go on taking rows.
            database->db().execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                       " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                   {});
            auto live = make();
            detector[0]->closes = {{segment("a", 0, 1000)}};
            live->ingest(Samples(16), AudioTrack::microphone);
            // The mark is sent even though the store refused the rows. Waiting for it makes sure
            // the refusal has happened before the trigger goes; otherwise the first attempt might
            // succeed and the test would show nothing.
            waitFor("settled 1000");
            EXPECT_TRUE(database->turns().empty());
            if (takenAgain) database->db().execute("DROP TRIGGER refuse", {});
            detector[0]->closes = {{segment("b", 1000, 2000)}};
            live->ingest(Samples(16), AudioTrack::microphone);
            live->finish();
            if (!takenAgain) database->db().execute("DROP TRIGGER refuse", {});

            // Holds whether or not the store gives in: the words are kept in memory, so refused
            // writes cost no second recognition.
            EXPECT_EQ(recognised, (std::vector<std::int64_t>{0, 1000}));
            const std::string refused = "Database write failed: refused";
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(log[0].starts_with("segment a recognised but not stored, kept to store later: " + refused))
                << log[0];
            if (takenAgain) {
                EXPECT_EQ(log.size(), 1u);
                // The first turn is announced only once it is stored, together with the second
                // segment's commit and long after its own settled mark. It still comes ahead of
                // the second turn.
                EXPECT_EQ(events, (std::vector<std::string>{"settled 1000", "turn a", "turn b", "settled 2000"}));
                EXPECT_EQ(database->turns().size(), 2u);
                EXPECT_EQ(database->words(0, 100000).size(), 4u);
                for (const char* segment : {"a", "b"}) EXPECT_EQ(job(segment), "completed 1 -") << segment;
            } else {
                EXPECT_EQ(log.back(), "2 recognised segments could not be stored, the first a");
                EXPECT_TRUE(emissions.empty());
                EXPECT_TRUE(database->turns().empty());
                EXPECT_EQ(database->words(0, 100000).size(), words);
                // One attempt is on record because recognition ran once; the later tries to store
                // don't count as attempts. With this status a later start takes the work up again.
                for (const char* segment : {"a", "b"})
                    EXPECT_TRUE(job(segment).starts_with("retry 1 " + refused)) << job(segment);
            }
        }
    }
}

// The disk the meeting is stored on fills while it goes on (a real file system): segments recognised
// meanwhile, their rows refused too, are kept and none is recognised twice; once space returns every
// one is stored with its row and job, and none is refused for a row that was never written.
TEST_F(LiveTranscriberTest, SegmentsRecognisedWhileTheDiskIsFullAreStoredOnceSpaceReturns) {
    const auto disk = platform::testing::SmallDisk::enter(1 << 20, scratch.path());
    // Without such a disk the test ends here and checks nothing.
    if (!disk) return;
    database = std::make_shared<MeetingDatabase>(*disk / "m1", "m1", clock.absolute());
    database->createMeeting("Weekly", clock.absolute().now(), "Me");
    recognise = [](AudioTrack, std::int64_t startMs) {
        std::vector<TimedWord> words;
        const double s = static_cast<double>(startMs) / 1000;
        // Thirty words of forty letters make each segment large enough to use up what little space
        // is left. The last word ends 0.59 s after the start, inside the 900 ms of the segment.
        for (int i = 0; i < 30; ++i) words.push_back({std::string(40, char('a' + i % 26)), s + i * 0.02, s + i * 0.02 + 0.01});
        return words;
    };
    auto live = make(MeetingMode::online, nullptr, false);
    const auto filler = platform::testing::SmallDisk::fill(*disk);
    constexpr int whileFull = 40;
    // Sends one segment and waits until it is dealt with, so that each has to face the full disk
    // in a commit of its own and not in one shared with others.
    const auto close = [&](int n) {
        detector[0]->closes = {{segment("s" + std::to_string(n), n * 1000, n * 1000 + 900)}};
        live->ingest(Samples(16), AudioTrack::microphone);
        live->waitUntilIdle();
    };
    for (int n = 0; n < whileFull; ++n) close(n);
    const auto refusals = std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find("recognised but not stored") != std::string::npos;
    });
    // Guards the test itself: if the disk had room after all, the checks below would pass without
    // having shown anything.
    EXPECT_GT(refusals, 0) << "the disk never refused a segment";

    std::filesystem::remove(filler);
    // The kept segments are stored along with the next one, so one more is closed once there is
    // space. It brings the total to 41.
    close(whileFull);
    live->finish();
    EXPECT_EQ(recognised.size(), std::size_t{whileFull + 1});
    EXPECT_EQ(count("audio_segments"), std::size_t{whileFull + 1});
    EXPECT_EQ(count("transcript_turns"), std::size_t{whileFull + 1});
    EXPECT_EQ(emissions.size(), std::size_t{whileFull + 1});
    // A job whose running mark the disk refused was made again when its segment was stored.
    for (int n = 0; n <= whileFull; ++n) EXPECT_TRUE(job("s" + std::to_string(n)).starts_with("completed ")) << n;
    for (const auto& line : log) EXPECT_EQ(line.find("could not be stored"), std::string::npos) << line;
}

// A crash while a segment is recognised leaves it to do (its row, its job running with the attempt
// counted); a crash once its turn was announced finds its words, turn and completed job on disk.
TEST_F(LiveTranscriberTest, ACrashLeavesASegmentStillToDoOrWhollyStored) {
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced);
        const auto folder = scratch / (announced ? "announced" : "recognising");
        // A real process is needed, since only its death shows what had reached the disk. The
        // child opens a database of its own, as an SQLite connection mustn't be used across a
        // fork.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The inherited connection is the parent's: left open, never closed here.
            new std::shared_ptr<MeetingDatabase>(std::move(database));
            database = std::make_shared<MeetingDatabase>(folder, "m1", clock.absolute());
            database->createMeeting("Weekly", clock.absolute().now(), "Me");
            // This signal can't be caught, so no destructor runs and nothing gets a last chance to
            // be written.
            const auto die = [] { ::kill(::getpid(), SIGKILL); };
            if (announced) afterTurn = die;
            else
                recognise = [die](AudioTrack, std::int64_t) -> std::vector<TimedWord> {
                    die();
                    // Not reached; the lambda needs a value of its return type.
                    return {};
                };
            auto live = make();
            detector[1]->closes = {{segment("s", 0, 1000, AudioTrack::systemAudio)}};
            live->ingest(Samples(16), AudioTrack::systemAudio);
            // Waits for the worker, which ends the process on the way. Should the child survive,
            // it exits normally with 3 and the check for a signal in the parent fails.
            live->finish();
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Opened only after the child is gone, so the parent reads what a restarted program would
        // find.
        database = std::make_shared<MeetingDatabase>(folder, "m1", clock.absolute());
        EXPECT_EQ(count("audio_segments"), 1u);
        // The running mark with its attempt was written before recognition began. An announced
        // turn already has its words and its completed job beside it, because the announcement
        // follows the commit.
        EXPECT_EQ(job("s"), announced ? "completed 1 -" : "running 1 -");
        EXPECT_EQ(count("stt_words"), announced ? 2u : 0u);
        EXPECT_EQ(count("transcript_turns"), announced ? 1u : 0u);
    }
}

TEST_F(LiveTranscriberTest, ResumeQueuesUnfinishedSegmentsByStart) {
    // Pending, running and retry all count as unfinished, the running one because its process may
    // have died. "gone" has a job but no segment row, so there is nothing to recognise and its job
    // is left as it was.
    const std::map<std::string, JobStatus> statuses{{"late", JobStatus::pending},
                                                    {"early", JobStatus::running},
                                                    {"middle", JobStatus::retry},
                                                    {"done", JobStatus::completed},
                                                    {"gone", JobStatus::pending}};
    database->insert(segment("late", 9000, 10000));
    database->insert(segment("early", 1000, 2000, AudioTrack::systemAudio));
    database->insert(segment("middle", 5000, 6000));
    database->insert(segment("done", 0, 500));
    for (const auto& [id, status] : statuses) {
        database->enqueue(JobKind::transcription, id, id);
        if (status != JobStatus::pending) database->update(id, status, std::nullopt);
    }
    auto live = make();
    live->resumeUnfinishedWork();
    live->finish();
    // In order of start across both tracks. The rows were inserted with the latest first and the
    // jobs by name, so neither of those orders could give this result.
    EXPECT_EQ(recognised, (std::vector<std::int64_t>{1000, 5000, 9000}));
    // One attempt came with the running mark above and one with the real run.
    EXPECT_EQ(job("early"), "completed 2 -");
    EXPECT_EQ(job("middle"), "completed 1 -");  // the retry status came from an update without a run
    EXPECT_EQ(job("done"), "completed 0 -");
    EXPECT_EQ(job("gone"), "pending 0 -");
    // No audio was sent, so the newest time is 0 and nothing can be behind it.
    for (const auto& e : emissions) EXPECT_DOUBLE_EQ(e.secondsBehind, 0.0);
}

// Milliseconds of one track's audio in one block (the scripted detectors count 16 samples a millisecond).
Samples ms(std::int64_t count) {
    return Samples(static_cast<std::size_t>(count * 16));
}

TEST_F(LiveTranscriberTest, PreviewsWaitFor800MsOfSegmentAnd1000MsOfTrack) {
    // In person, so that the echo tests, which would see the same wave on both tracks, stay out of
    // it.
    auto live = make(MeetingMode::inPerson);
    detector[0]->open = segment("m", 0, 9000);
    detector[1]->open = segment("c", 300, 9000, AudioTrack::systemAudio);
    // Each step: one block of a track, then the transcriber is let go idle.
    const std::vector<std::pair<AudioTrack, std::int64_t>> steps{
        {AudioTrack::microphone, 799}, {AudioTrack::microphone, 1},     {AudioTrack::microphone, 999},
        {AudioTrack::microphone, 1},   {AudioTrack::systemAudio, 1099}, {AudioTrack::systemAudio, 1}};
    // The microphone reaches 799 ms, then 800, where the first preview runs. At 1,799 ms only 999
    // have passed since, and at 1,800 the second one follows. The call's segment starts at 300 ms,
    // so 1,099 ms of track are 799 of segment, and 1,100 are enough. Each preview covers the
    // segment from its start, not just what is new. Waiting after each block keeps the slot free
    // for the next.
    for (const auto& [track, length] : steps) {
        live->ingest(ms(length), track);
        live->waitUntilIdle();
    }
    EXPECT_EQ(previews, (std::vector<std::string>{"microphone 0-800", "microphone 0-1800", "systemAudio 300-1100"}));
    EXPECT_EQ(events, (std::vector<std::string>{"text microphone 0 hello there", "text microphone 0 hello there",
                                                "text systemAudio 300 hello there"}));
    EXPECT_EQ(count("processing_jobs"), 0u);  // previews write nothing
    live->ingest(ms(5000), AudioTrack::microphone);
    live->finish();
    EXPECT_EQ(previews.size(), 4u);
    // The same block that gave a preview before finish() gives none after it.
    live->ingest(ms(5000), AudioTrack::microphone);
    live->finish();
    EXPECT_EQ(previews.size(), 4u);  // none once finishing
}

// Two results are told apart: whether the audio got as far as the recogniser, and whether a text
// was sent. A preview may be recognised and still send nothing.
struct PreviewCase {
    const char* name;
    MeetingMode mode;
    std::optional<MicrophoneTimeline::Route> route;  // none: no timeline
    bool dictating;
    std::function<Samples(std::size_t)> microphone;  // by sample count
    std::function<Samples(std::size_t)> call;
    std::vector<TimedWord> words;  // none with `fails`: the recogniser throws
    bool fails;
    bool recognised;
    const char* text;  // the event's text; none when nothing is sent
};

void PrintTo(const PreviewCase& c, std::ostream* out) {
    *out << c.name;
}

struct LiveTranscriberPreview : LiveTranscriberTest, ::testing::WithParamInterface<PreviewCase> {};

TEST_P(LiveTranscriberPreview, SendsTextOnlyForRecognisedSpeech) {
    const PreviewCase& c = GetParam();
    audio = [&](std::int64_t from, std::int64_t to, AudioTrack source) {
        const auto n = static_cast<std::size_t>((to - from) * 16);
        return source == AudioTrack::microphone ? c.microphone(n) : c.call(n);
    };
    previewWords = [&](AudioTrack, std::int64_t) {
        if (c.fails) throw std::runtime_error("recogniser down");
        return c.words;
    };
    std::shared_ptr<MicrophoneTimeline> timeline;
    if (c.route) {
        timeline = std::make_shared<MicrophoneTimeline>(*c.route);
        // The dictation isn't ended, so it is still going on when the preview is due.
        if (c.dictating) timeline->beginDictation(0);
    }
    auto live = make(c.mode, timeline);
    detector[0]->open = segment("m", 0, 9000);
    live->ingest(ms(2000), AudioTrack::microphone);  // long enough for the contour test
    live->waitUntilIdle();

    // Dictation, quiet audio and echo are turned away before recognition, so a preview that would
    // be thrown away doesn't keep the recogniser busy.
    EXPECT_EQ(previews.size(), c.recognised ? 1u : 0u);
    std::vector<std::string> texts;
    for (const auto& e : events)
        if (e.starts_with("text ")) texts.push_back(e);
    EXPECT_EQ(texts, c.text ? std::vector<std::string>{std::string("text microphone 0 ") + c.text}
                            : std::vector<std::string>{});
    // A preview that fails or is turned away leaves no line, even where a closed segment would log
    // one. These checks come before finish(), which closes the open segment and then does log and
    // queue.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(job("m"), "none");
    live->finish();
}

// Loud enough for the speech threshold, with its peak of 0.03, yet a twentieth of the call's
// level, which makes it an echo.
const auto quietEcho = [](std::size_t n) { return square(n, 0.005f, 0.03f); };

// The rows repeat the filters of closed segments for previews. The last three get as far as the
// recogniser and still send no text: it finds nothing, finds subtitle boilerplate, or fails. As
// with closed segments, headphones and meetings in person let the quiet audio through.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveTranscriberPreview,
    ::testing::Values(
        PreviewCase{"recognised", MeetingMode::online, std::nullopt, false, loud, silentCall, hello, false, true,
                    "hello there"},
        PreviewCase{"dictated elsewhere", MeetingMode::online, MicrophoneTimeline::Route::headphones, true, loud,
                    silentCall, hello, false, false, nullptr},
        PreviewCase{"below the speech threshold", MeetingMode::online, std::nullopt, false,
                    [](std::size_t n) { return square(n, 0.0029f, 0.03f); }, silentCall, hello, false, false, nullptr},
        PreviewCase{"echo, level test", MeetingMode::online, std::nullopt, false, quietEcho, loud, hello, false, false,
                    nullptr},
        PreviewCase{"echo, contour test", MeetingMode::online, MicrophoneTimeline::Route::speakers, false,
                    [](std::size_t n) { return varying(n, 3); }, [](std::size_t n) { return varying(n, 3); }, hello,
                    false, false, nullptr},
        PreviewCase{"headphones skip the echo tests", MeetingMode::online, MicrophoneTimeline::Route::headphones, false,
                    quietEcho, loud, hello, false, true, "hello there"},
        PreviewCase{"in person: no echo tests", MeetingMode::inPerson, std::nullopt, false, quietEcho, loud, hello,
                    false, true, "hello there"},
        PreviewCase{
            "nothing recognised", MeetingMode::online, std::nullopt, false, loud, silentCall, {}, false, true, nullptr},
        PreviewCase{"subtitle boilerplate",
                    MeetingMode::online,
                    std::nullopt,
                    false,
                    loud,
                    silentCall,
                    {{"Thanks", 0.1, 0.3}, {"for", 0.3, 0.4}, {"watching!", 0.4, 0.8}},
                    false,
                    true,
                    nullptr},
        PreviewCase{"the recogniser fails",
                    MeetingMode::online,
                    std::nullopt,
                    false,
                    loud,
                    silentCall,
                    {},
                    true,
                    true,
                    nullptr}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) {
        // As in the table above, only letters and digits may stay, and the results must differ.
        std::string name;
        for (char ch : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        return name;
    });

TEST_F(LiveTranscriberTest, APreviewWhoseSegmentMovedOnIsDroppedAndSegmentsWaitForIt) {
    struct Case {
        const char* name;
        std::optional<AudioSegmentRecord> openAfter;  // the detector's open segment once the preview ends
        bool sent;
    };
    // The preview was begun for segment "m". Its text is sent only if that same segment is still
    // open at the end; a closed one or a different one makes it out of date. "n" starts at the
    // newest audio, 1,600 ms, and so is too short for a preview of its own.
    for (const Case& c : {Case{"still open", segment("m", 0, 9000), true}, Case{"closed", std::nullopt, false},
                          Case{"another segment open", segment("n", 1600, 9000), false}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        calls.clear();
        // Made anew for each case because a promise can be fulfilled only once. The same rule
        // makes a second preview within a case fail, as `started` would be set again.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> started;
        previewWords = [&](AudioTrack source, std::int64_t startMs) {
            started.set_value();
            released.wait();
            return recognise(source, startMs);
        };
        auto live = make(MeetingMode::inPerson);
        detector[0]->open = segment("m", 0, 9000);
        live->ingest(ms(1000), AudioTrack::microphone);
        started.get_future().wait();
        // The speaker pauses while the preview is being recognised: the segment closes and waits.
        detector[0]->closes = {{segment("a", 0, 1500)}};
        detector[0]->open = c.openAfter;
        // Ingesting returns while the preview is still held, so audio is taken in without waiting
        // for the recogniser.
        live->ingest(ms(600), AudioTrack::microphone);
        // Nor does the call's track get one while the slot is taken.
        detector[1]->open = segment("c", 0, 9000, AudioTrack::systemAudio);
        // Two seconds would be enough for a preview of the call. It gets none, now or later in
        // this case, which the count of one below confirms.
        live->ingest(ms(2000), AudioTrack::systemAudio);
        release.set_value();
        waitFor("settled 1500");
        // With nothing open, finish() has no segment to close, and the list of calls ends with the
        // one segment under test.
        detector[0]->open.reset();
        detector[1]->open.reset();
        live->finish();
        // The pairs don't overlap: the closed segment waits until the preview has left the
        // recogniser, and only then starts.
        EXPECT_EQ(calls, (std::vector<std::string>{"preview in", "preview out", "transcribe in", "transcribe out"}));
        // A preview that was dropped leaves the turn as the first event, so the front of the list
        // tells the two outcomes apart.
        EXPECT_EQ(events.front() == "text microphone 0 hello there", c.sent);
        EXPECT_EQ(events.back(), "settled 1500");
        EXPECT_EQ(previews.size(), 1u);
        previews.clear();
    }
}

TEST_F(LiveTranscriberTest, WithoutAPreviewHandlerNoPreviewRuns) {
    auto live = make(MeetingMode::inPerson, nullptr, false);
    detector[0]->open = segment("m", 0, 9000);
    // Five seconds in blocks of one would be plenty for previews if there were someone to receive
    // them. Without a handler the recogniser isn't asked at all.
    for (int i = 0; i < 5; ++i) live->ingest(ms(1000), AudioTrack::microphone);
    detector[0]->open.reset();
    live->finish();
    EXPECT_TRUE(previews.empty());
}

}  // namespace
}  // namespace LorvanCore
