#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "LorvanApp/Controllers/Meetings/Live/LiveMeetingSession.h"
#include "LorvanCore/Database/SQLiteDatabase.h"
#include "LorvanCore/testing/LiveFakes.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/testing/ConversationSimulator.h"
#include "audio/testing/DiarizerVoices.h"
#include "audio/testing/MeetingDraws.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using namespace LorvanCore;
using namespace std::chrono_literals;

// The session's main thread: jobs posted from any thread, run on the test's thread when it drains.
class MainQueue {
public:
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++posted_;
        }
        changed_.notify_all();
    }

    // Runs jobs until `done` holds, waiting for jobs from other threads; false when none came for
    // a long while (a hang, not a timing assumption). Work that runs long between two jobs on a busy
    // machine (a long meeting's speaker pass) says how long a quiet spell may be.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds quiet = 60s) {
        for (;;) {
            if (done()) return true;
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_for(lock, quiet, [&] { return !jobs_.empty(); })) return false;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    void runPending() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::size_t posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::size_t posted_ = 0;
};

// A text model answering through the test's function; `hold` makes every call wait until released or
// cancelled (then it throws, as the endpoint client does).
class ScriptedTextModel final : public MeetingTextModel {
public:
    std::function<std::string(const std::string& input)> reply = [](const std::string&) { return ""; };
    bool hold = false;

    std::string complete(const std::string&, const std::string& input, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        inputs_.push_back(input);
        changed_.notify_all();
        if (hold) {
            changed_.wait(lock, stop, [&] { return released_; });
            if (stop.stop_requested()) throw platform::CancellationError();
        }
        return reply(input);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::vector<std::string> inputs() {
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    void waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inputs_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::string> inputs_;
    bool released_ = false;
};

std::vector<float> loud(std::int64_t ms) {
    std::vector<float> out(static_cast<std::size_t>(ms * 16));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i % 2 ? 0.1f : -0.1f;
    return out;
}
std::vector<float> quiet(std::int64_t ms) {
    return std::vector<float>(static_cast<std::size_t>(ms * 16), 0.0f);
}

// A turn as the live transcriber stores it, before the speaker pass.
const LorvanCore::testing::TurnBuilder pendingTurn =
    LorvanCore::testing::TurnBuilder().speaker(std::string(pendingSpeakerID));

struct LiveMeetingSessionTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"session"};
    platform::VirtualClock clock;
    // Shared with the posts of work that may outlive a test.
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    MainQueue& main = *queue;
    std::shared_ptr<ScriptedTextModel> model = std::make_shared<ScriptedTextModel>();
    // Shared with the session's workers, which may log after the fixture's own fields are gone.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> log = std::make_shared<Lines>();
    std::shared_ptr<LorvanCore::testing::ScriptedDiarizer> engine =
        std::make_shared<LorvanCore::testing::ScriptedDiarizer>([](std::span<const float>, int64_t, const auto& spans) {
            std::vector<SpeakerReconciler::Span> out;
            for (const auto& s : spans) out.push_back({"voice", s.startMs, s.endMs});
            return out;
        });
    std::function<std::vector<TimedWord>(AudioTrack, std::int64_t)> recognise = [](AudioTrack, std::int64_t startMs) {
        const double s = static_cast<double>(startMs) / 1000;
        return std::vector<TimedWord>{{"status", s + 0.1, s + 0.4}, {"update", s + 0.5, s + 0.9}};
    };

    LiveMeetingSetup setup(MeetingMode mode, bool withModel) {
        LiveMeetingSetup s;
        s.directory = scratch / "m1";
        s.meetingID = "m1";
        s.title = "Weekly";
        s.startedAt = clock.absolute().now();
        s.localUserName = "Me";
        s.transcriber = std::make_shared<LorvanCore::testing::ScriptedTranscriber>(
            [this](std::span<const float>, AudioTrack source, int64_t startMs) { return recognise(source, startMs); });
        s.language = TranscriptionLanguage::english;
        if (withModel) s.textModel = model;
        s.mode = mode;
        s.config.maxSegmentSeconds = 10;
        return s;
    }

    LiveSessionServices services() {
        LiveSessionServices s;
        s.post = [queue = queue](std::function<void()> job) { queue->post(std::move(job)); };
        s.spawn = platform::detachedTask;
        s.timers = &clock.timers();
        s.clock = &clock.absolute();
        s.logFile = [log = log](std::string_view line) {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        };
        s.windowDiarizer = [engine = engine] { return engine; };
        s.prepareDiarizer = [] {};
        return s;
    }

    std::shared_ptr<LiveMeetingSession> make(MeetingMode mode = MeetingMode::inPerson, bool withModel = true) {
        auto session = LiveMeetingSession::create(setup(mode, withModel), services());
        session->setOnChange([this] { ++changes; });
        databases.push_back(session->database());
        return session;
    }

    // Work the sessions left running (a cancelled text-model call, a transcriber finishing for a
    // released session) holds the meeting database, which stamps with this fixture's clock: it must
    // be over before the clock goes.
    ~LiveMeetingSessionTest() override {
        // Posted jobs hold it too; run, they find their session gone.
        for (const auto& database : databases)
            while (!database.expired()) {
                main.runPending();
                std::this_thread::yield();
            }
    }
    std::vector<std::weak_ptr<MeetingDatabase>> databases;

    std::vector<std::string> lines() {
        std::lock_guard lock(log->mutex);
        return log->lines;
    }
    // Feeds a block the way the capture side does: ring first, then the session.
    struct StopSpeakers {
        std::set<std::string> turns;  // the speakers of the call's turns
        std::vector<SpeakerReconciler::Span> spans;
    };
    StopSpeakers callThroughTheStop(const std::vector<float>& call);

    static void feed(LiveMeetingSession& session, const std::vector<float>& block, AudioTrack track) {
        (track == AudioTrack::microphone ? session.localRing() : session.remoteRing())->append(block);
        session.ingest(block, track);
    }
    void finish(LiveMeetingSession& session, std::chrono::seconds quiet = 60s) {
        bool done = false;
        session.finish([&] { done = true; });
        ASSERT_TRUE(main.runUntil([&] { return done; }, quiet));
    }
    std::optional<double> endedAt(LiveMeetingSession& session) {
        auto rows = session.database()->db().query("SELECT IFNULL(ended_at, -1) FROM meetings", {},
                                                   [](const SQLRow& r) { return r.real(0); });
        if (rows.empty() || rows.front() < 0) return std::nullopt;
        return rows.front();
    }

    int changes = 0;
};

TEST_F(LiveMeetingSessionTest, BlocksFromTwoThreadsReachTheTranscriberInOrderAndOnlyTheMainTrackMovesTheClock) {
    auto session = make(MeetingMode::online, false);
    // Each track's speech lies where its own producer put it; blocks taken out of order would move it.
    auto produce = [&](AudioTrack track, std::int64_t speechFrom, std::int64_t speechTo) {
        for (std::int64_t ms = 0; ms < 8000; ms += 100)
            feed(*session, ms >= speechFrom && ms < speechTo ? loud(100) : quiet(100), track);
    };
    std::thread microphone(produce, AudioTrack::microphone, 1000, 2500);
    std::thread call(produce, AudioTrack::systemAudio, 4000, 6000);
    microphone.join();
    call.join();
    finish(*session);

    const auto mic = session->database()->segments(AudioTrack::microphone);
    const auto remote = session->database()->segments(AudioTrack::systemAudio);
    ASSERT_EQ(mic.size(), 1u);
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_LE(mic[0].startMs, 1000);
    EXPECT_GE(mic[0].endMs, 2500);
    EXPECT_LT(mic[0].endMs, 4000);
    EXPECT_LE(remote[0].startMs, 4000);
    EXPECT_GT(remote[0].startMs, 2500);
    EXPECT_GE(remote[0].endMs, 6000);
    // The call track alone is the clock of an online meeting: eight seconds, not sixteen.
    std::int64_t newestEnd = 0;
    for (const auto& t : session->database()->turns()) newestEnd = std::max(newestEnd, t.endMs);
    EXPECT_GT(newestEnd, 4000);
    EXPECT_DOUBLE_EQ(session->secondsBehind(), static_cast<double>(8000 - newestEnd) / 1000);
}

// A call whose stream began three seconds after the microphone, its speech leaking from the
// loudspeakers into the microphone: the microphone's segments are found to follow the call only when
// the call is read where it lies on the meeting's timeline, and the call's own turns lie there too.
TEST_F(LiveMeetingSessionTest, TheCallsEchoIsFoundWhenTheCallBeganAfterTheMicrophone) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const auto call = LorvanAudio::testing::simulateCall(
        {.pattern = LorvanAudio::testing::CallOptions::Pattern::farEndAlone, .seconds = 10});
    constexpr std::size_t lead = 3 * 16000;
    std::vector<float> microphone(lead, 0.0f);  // nothing plays until the call begins
    microphone.insert(microphone.end(), call.microphone.begin(), call.microphone.end());

    auto session = make(MeetingMode::online, false);
    // The recorders' first samples, seconds from the meeting's start.
    session->placeTrack(AudioTrack::microphone, 0.2);
    session->placeTrack(AudioTrack::systemAudio, 3.2);
    // In tenths of a second, as the recorders deliver them; the call's from its own first sample on.
    const auto part = [](const std::vector<float>& track, std::size_t at) {
        const std::size_t end = std::min(track.size(), at + 1600);
        return std::vector<float>(track.begin() + std::ptrdiff_t(std::min(at, end)),
                                  track.begin() + std::ptrdiff_t(end));
    };
    for (std::size_t at = 0; at < microphone.size(); at += 1600) {
        feed(*session, part(microphone, at), AudioTrack::microphone);
        if (at >= lead && at - lead < call.reference.size())
            feed(*session, part(call.reference, at - lead), AudioTrack::systemAudio);
    }
    finish(*session);

    const auto calls = session->database()->segments(AudioTrack::systemAudio);
    ASSERT_FALSE(calls.empty());
    for (const auto& segment : calls) EXPECT_GE(segment.startMs, 3000);
    const auto heard = session->database()->segments(AudioTrack::microphone);
    ASSERT_FALSE(heard.empty());
    std::size_t echoes = 0;
    for (const auto& line : lines()) echoes += line.find("follows the call") != std::string::npos;
    for (const auto& turn : session->database()->turns())
        EXPECT_NE(turn.source, AudioTrack::microphone) << turn.startMs << "-" << turn.endMs;
    EXPECT_EQ(echoes, heard.size()) << ::testing::PrintToString(lines());
}

// A call through the road of a user without the speaker models: the call's blocks written to its track and
// ring as the recorders do, the whole-meeting speaker pass of the stop through the acoustic fallback. The
// speakers of the call's turns and the speaker spans the stop stored.
LiveMeetingSessionTest::StopSpeakers LiveMeetingSessionTest::callThroughTheStop(const std::vector<float>& call) {
    auto options = setup(MeetingMode::online, false);
    options.config = MeetingConfiguration::defaultConfiguration();
    auto road = services();
    road.windowDiarizer = [] {
        return std::make_shared<LorvanAudio::AcousticWindowDiarizer>(
            LorvanAudio::AcousticWindowDiarizer::defaultDiarizer(nullptr));
    };
    auto session = LiveMeetingSession::create(options, road);
    databases.push_back(session->database());
    session->placeTrack(AudioTrack::microphone, 0);
    session->placeTrack(AudioTrack::systemAudio, 0);
    {
        LorvanAudio::AudioFileWriter track(options.directory / "remote.wav", 16000);
        const std::vector<float> silence(320, 0.0f);
        for (std::size_t at = 0; at + 320 <= call.size(); at += 320) {
            const std::vector<float> block(call.begin() + std::ptrdiff_t(at), call.begin() + std::ptrdiff_t(at + 320));
            track.append(block);
            feed(*session, block, AudioTrack::systemAudio);
            feed(*session, silence, AudioTrack::microphone);
            if (at % 160000 == 0) main.runPending();
        }
        track.close();
    }
    // The whole-meeting pass over twenty minutes posts nothing until it ends: a minute or more of it
    // under the sanitizers on two busy cores.
    finish(*session, std::chrono::minutes(10));
    StopSpeakers out;
    for (const auto& turn : session->database()->turns())
        if (turn.source == AudioTrack::systemAudio && turn.speakerID != pendingSpeakerID)
            out.turns.insert(turn.speakerID);
    for (const auto& span : session->database()->speakerSegments())
        out.spans.push_back({span.speakerID, span.startMs, span.endMs});
    return out;
}

// Twenty minutes of a call of three espeak-ng voices taking turns end with three speakers: weighed on all
// their speech, this meeting's voices came out as five.
TEST_F(LiveMeetingSessionTest, TwentyMinutesOfThreeVoicesEndWithThreeSpeakers) {
    if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const auto call = LorvanAudio::testing::voiceMeeting({0, 1, 2}, 20 * 60, 5, LorvanAudio::testing::VoiceTable::call);
    const auto speakers = callThroughTheStop(call.samples).turns;
    EXPECT_EQ(speakers.size(), 3u) << ::testing::PrintToString(speakers);
}

// Twenty minutes the generator draws (three voices it picks, each at a pitch, pace and level of its own,
// turns of 1 to 20 s, gaps from an overlap to 3 s, some turns quieter or under a fan or typing), on a seed
// no setting was chosen on: three speakers, and at most a tenth of the speech under another voice's name.
TEST_F(LiveMeetingSessionTest, TwentyMinutesOfADrawnMeetingOfThreeVoicesEndWithThreeSpeakers) {
    using LorvanAudio::testing::MeetingDraw;
    if (!LorvanAudio::testing::meetingGeneratorAvailable(MeetingDraw::Family::espeak))
        GTEST_SKIP() << "needs espeak-ng and ffmpeg (scripts/bootstrap)";
    const MeetingDraw draw{MeetingDraw::Family::espeak, 3, 20 * 60, 201};
    const auto drawn = LorvanAudio::testing::drawnMeeting(draw);
    const auto stop = callThroughTheStop(drawn.meeting().samples);
    EXPECT_EQ(stop.turns.size(), 3u) << draw.description() << ": " << ::testing::PrintToString(stop.turns);
    const auto score = LorvanAudio::testing::scoreDraw(drawn.truth, stop.spans);
    EXPECT_EQ(score.speakers, 3u) << draw.description();
    EXPECT_LE(score.mislabelled, 0.10) << draw.description() << ": the share of the speech under another voice's name";
}

TEST_F(LiveMeetingSessionTest, LagCountsTheMainTrackAndIsNeverNegative) {
    auto session = make(MeetingMode::inPerson, false);
    EXPECT_FALSE(session->polishes());
    EXPECT_EQ(clock.pendingTimers(), 0u);

    struct Step {
        std::vector<float> block;
        AudioTrack track;
        std::optional<TurnRecord> turn;
        double expected;
    };
    const std::vector<Step> steps = {
        {quiet(3000), AudioTrack::microphone, std::nullopt, 0.0},  // no turn yet: no lag
        {quiet(5000), AudioTrack::systemAudio,
         pendingTurn.id("a").source(AudioTrack::microphone).times(0, 1000).raw("hi"), 2.0},
        {quiet(1000), AudioTrack::microphone, std::nullopt, 3.0},
        {{},
         AudioTrack::microphone,
         pendingTurn.id("b").source(AudioTrack::systemAudio).times(0, 9000).raw("ahead"),
         0.0},
    };
    for (const auto& step : steps) {
        if (!step.block.empty()) session->ingest(step.block, step.track);
        if (step.turn) session->database()->upsert({*step.turn});
        main.runPending();
        session->rename("nobody", "Nobody");  // refreshes
        EXPECT_DOUBLE_EQ(session->secondsBehind(), step.expected);
    }
}

TEST_F(LiveMeetingSessionTest, EchoedMicrophoneTurnsAreHiddenAndNeverTidied) {
    auto session = make(MeetingMode::online, true);
    const std::string words = "we will ship the release candidate on friday morning";
    session->database()->upsert(
        {pendingTurn.id("call").source(AudioTrack::systemAudio).times(1000, 4000).raw(words),
         pendingTurn.id("echo").source(AudioTrack::microphone).times(1200, 4100).raw(words).speaker("LOCAL_USER"),
         pendingTurn.id("own")
             .source(AudioTrack::microphone)
             .times(9000, 9900)
             .raw("sounds good to me")
             .speaker("LOCAL_USER")});
    session->rename("call", "Ann");
    std::vector<std::string> shown;
    for (const auto& t : session->turns()) shown.push_back(t.id);
    EXPECT_EQ(shown, (std::vector<std::string>{"call", "own"}));
    EXPECT_EQ(session->database()->turns().size(), 3u);

    clock.advance(6s);
    ASSERT_TRUE(main.runUntil([&] { return model->inputs().size() == 1; }));
    finish(*session);
    const auto inputs = model->inputs();
    ASSERT_GE(inputs.size(), 2u);  // the pass during the meeting and the last one
    for (const auto& input : inputs) EXPECT_EQ(input.find("[echo]"), std::string::npos) << input;
    EXPECT_NE(inputs[0].find("[own]"), std::string::npos);
    for (const auto& t : session->database()->turns())
        if (t.id == "echo") {
            EXPECT_EQ(t.cleanText, std::nullopt);
        }
}

TEST_F(LiveMeetingSessionTest, ATurnTwiceLeftUntidiedTakesItsRawTextAndSlowPassesAreNotStackedUp) {
    auto session = make();
    session->database()->upsert(
        {pendingTurn.id("t1").source(AudioTrack::microphone).times(0, 2000).raw("um so the plan is fine")});
    model->hold = true;

    clock.advance(6s);
    main.runPending();
    model->waitForCalls(1);
    // Two more ticks while the first pass waits for the model start nothing.
    clock.advance(12s);
    main.runPending();
    EXPECT_EQ(model->inputs().size(), 1u);
    const int before = changes;
    model->release();
    ASSERT_TRUE(main.runUntil([&] { return changes > before; }));
    EXPECT_EQ(session->database()->turnsNeedingCleanup().size(), 1u);

    clock.advance(6s);
    ASSERT_TRUE(main.runUntil([&] { return session->database()->turnsNeedingCleanup().empty(); }));
    EXPECT_EQ(model->inputs().size(), 2u);
    EXPECT_EQ(session->database()->turns().front().cleanText, "um so the plan is fine");
    clock.advance(6s);
    main.runPending();
    EXPECT_EQ(model->inputs().size(), 2u);
}

TEST_F(LiveMeetingSessionTest, TheOverviewSeesEachTurnOnceAlsoAfterAFailure) {
    auto session = make();
    const TurnRecord first =
        pendingTurn.id("first").source(AudioTrack::microphone).times(0, 5000).raw("we agreed on the budget");
    session->database()->upsert({first});
    session->database()->setCleanText(first.rawText, first.id);
    model->reply = [](const std::string&) -> std::string { throw std::runtime_error("endpoint down"); };

    clock.advance(120s);
    ASSERT_TRUE(main.runUntil([&] {
        auto l = lines();
        return !l.empty();
    }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"meeting overview not updated: endpoint down"}));

    const TurnRecord second =
        pendingTurn.id("second").source(AudioTrack::microphone).times(6000, 9000).raw("Bob sends the slides");
    const TurnRecord empty = pendingTurn.id("silent").source(AudioTrack::microphone).times(9000, 9500).raw("");
    // Stored tidied in one transaction: a tidying pass the ticks above started may still be reading the
    // turns on its thread, and a turn seen untidied in between is offered to the model (a third call).
    session->database()->db().transaction([&] {
        session->database()->upsert({second, empty});
        session->database()->setCleanText(second.rawText, second.id);
    });
    model->reply = [](const std::string&) {
        return std::string(R"({"items": [{"kind": "actionItem", "text": "Send the slides", "sources": ["second"]}]})");
    };
    clock.advance(120s);
    ASSERT_TRUE(main.runUntil([&] { return !session->state().empty(); }));
    ASSERT_EQ(model->inputs().size(), 2u);
    const auto inputs = model->inputs();
    EXPECT_NE(inputs[0].find("first"), std::string::npos);
    EXPECT_EQ(inputs[1].find("[first]"), std::string::npos);
    EXPECT_NE(inputs[1].find("second"), std::string::npos);
    EXPECT_EQ(inputs[1].find("silent"), std::string::npos);

    // Nothing ended since: the next tick asks nothing.
    clock.advance(120s);
    main.runPending();
    EXPECT_EQ(model->inputs().size(), 2u);
}

TEST_F(LiveMeetingSessionTest, AModelThatNeverAnswersCostsTheStopAtMostItsThreeLimits) {
    auto session = make();
    session->database()->upsert(
        {pendingTurn.id("t1").source(AudioTrack::microphone).times(0, 2000).raw("first words")});
    model->hold = true;
    clock.advance(6s);  // a tidying pass starts and hangs
    main.runPending();
    model->waitForCalls(1);
    clock.advance(114s);  // an overview update starts and hangs too
    main.runPending();
    model->waitForCalls(2);

    // Speech just before the stop.
    for (int i = 0; i < 10; ++i) feed(*session, loud(100), AudioTrack::microphone);
    for (int i = 0; i < 10; ++i) feed(*session, quiet(100), AudioTrack::microphone);

    bool done = false;
    const auto stoppedAt = clock.elapsed();
    session->finish([&] { done = true; });
    EXPECT_TRUE(session->previews().empty());
    for (auto limit : {30s, 30s, 60s}) {
        // The wait in progress is the only timer once the repeating ones are gone.
        ASSERT_TRUE(main.runUntil([&] { return clock.pendingTimers() >= 1 && !done; }));
        main.runPending();
        clock.advance(limit);
        main.runPending();
    }
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(clock.elapsed() - stoppedAt, 120s);

    std::vector<std::string> waits;
    for (const auto& line : lines())
        if (line.starts_with("meeting:")) waits.push_back(line);
    EXPECT_EQ(waits, (std::vector<std::string>{
                         "meeting: tidying the transcript took longer than 30 s; saving without waiting for it",
                         "meeting: the meeting overview took longer than 30 s; saving without waiting for it",
                         "meeting: the last tidying pass took longer than 60 s; saving without waiting for it"}));
    EXPECT_EQ(session->database()->status(), MeetingStatus::complete);
    EXPECT_EQ(session->database()->segments(AudioTrack::microphone).size(), 1u);
    EXPECT_EQ(session->turns().size(), 2u);
}

TEST_F(LiveMeetingSessionTest, AResumedMeetingEndsCompleteWithALaterEndTime) {
    {
        auto first = make(MeetingMode::online, false);
        first->database()->insert({"s1", AudioTrack::systemAudio, 0, 1000});
    }
    auto session = make(MeetingMode::online, false);
    bool resumed = false;
    session->resumeAfterCrash(0, [&] { resumed = true; });
    ASSERT_TRUE(main.runUntil([&] { return resumed; }));
    EXPECT_EQ(session->database()->status(), MeetingStatus::complete);
    EXPECT_EQ(engine->calls, 0);
    const auto resumedEnd = endedAt(*session);
    ASSERT_TRUE(resumedEnd);

    clock.advance(5s);
    finish(*session);
    EXPECT_EQ(session->database()->status(), MeetingStatus::complete);
    EXPECT_GT(*endedAt(*session), *resumedEnd);
}

// A store that refuses the complete status (a full disk) leaves the meeting "recording", to be
// offered again at the next launch: the session says so instead of passing for done.
TEST_F(LiveMeetingSessionTest, ACompleteStatusTheStoreRefusesIsReported) {
    auto session = make(MeetingMode::online, false);
    session->database()->db().execute("PRAGMA query_only = 1", {});
    finish(*session);
    EXPECT_EQ(session->database()->status(), MeetingStatus::recording);
    ASSERT_TRUE(session->completionError());
    EXPECT_NE(session->completionError()->find("readonly"), std::string::npos) << *session->completionError();

    session->database()->db().execute("PRAGMA query_only = 0", {});
    bool resumed = false;
    session->resumeAfterCrash(0, [&] { resumed = true; });
    ASSERT_TRUE(main.runUntil([&] { return resumed; }));
    EXPECT_EQ(session->database()->status(), MeetingStatus::complete);
    EXPECT_FALSE(session->completionError());
}

TEST_F(LiveMeetingSessionTest, AReleasedSessionLetsItsWorkEndWithoutEffect) {
    auto session = make(MeetingMode::inPerson, true);
    std::promise<void> entered, leave;
    auto left = leave.get_future().share();
    std::atomic<bool> first{true};
    recognise = [&, inner = recognise](AudioTrack source, std::int64_t startMs) {
        if (first.exchange(false)) {
            entered.set_value();
            left.wait();
        }
        return inner(source, startMs);
    };
    feed(*session, loud(1000), AudioTrack::microphone);
    feed(*session, quiet(1000), AudioTrack::microphone);
    main.runPending();
    entered.get_future().wait();

    bool done = false;
    session->finish([&] { done = true; });
    const auto posted = main.posted();
    session.reset();
    leave.set_value();
    // The work that outlived the session posts its end; finding the session gone, it does nothing.
    ASSERT_TRUE(main.runUntil([&] { return main.posted() > posted; }));
    main.runPending();
    EXPECT_FALSE(done);
}

// A finished meeting's database is closed once the finish says it is done and the session is let go, however
// late the finish's worker thread gets to its own end: the meeting's folder can be removed at once.
TEST_F(LiveMeetingSessionTest, TheDatabaseIsClosedWhenTheFinishSaysItIsDone) {
    auto late = services();
    // A worker held up between telling its end and ending, as a busy machine's scheduler may hold it.
    late.spawn = [](std::function<void()> job) {
        std::thread([job = std::move(job)]() mutable {
            job();
            std::this_thread::sleep_for(500ms);
        }).detach();
    };
    auto session = LiveMeetingSession::create(setup(MeetingMode::online, false), late);
    std::weak_ptr<MeetingDatabase> database = session->database();
    databases.push_back(database);
    feed(*session, loud(2000), AudioTrack::systemAudio);
    feed(*session, quiet(1000), AudioTrack::systemAudio);
    main.runPending();
    finish(*session);
    session.reset();
    EXPECT_TRUE(database.expired()) << "the finish's worker still holds the meeting's database";
    std::error_code error;
    std::filesystem::remove_all(scratch / "m1", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(std::filesystem::exists(scratch / "m1"));
}

TEST_F(LiveMeetingSessionTest, AnUnwritableFolderFailsConstructionWithNothingStarted) {
    std::filesystem::create_directories(scratch / "locked");
    std::ofstream(scratch / "locked" / "m1") << "a file where the folder should be";
    auto s = setup(MeetingMode::online, true);
    s.directory = scratch / "locked" / "m1";
    EXPECT_ANY_THROW(LiveMeetingSession::create(s, services()));
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_EQ(main.posted(), 0u);
}

}  // namespace
}  // namespace LorvanApp
