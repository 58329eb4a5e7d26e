/*
 * Checks the meeting player and its playback cursor against sound and time that the tests make
 * themselves. WAV files with tone bursts at known seconds go into a scratch recordings folder, a
 * player is built over a fake audio backend and a virtual clock, and the rendered output is
 * searched for those bursts. Rendering moves the sound and advancing the clock runs the player's
 * ticks, so a test can do one without the other. A player lists its tracks when it is built, so
 * the files and the session are written first. The cursor tests need no sound: they pass times in
 * directly and watch the change signals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "LorvanApp/Controllers/Meetings/Playback/MeetingPlayer.h"
#include "LorvanApp/tests/WavFixture.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/foundation/VirtualClock.h"

using LorvanApp::MeetingPlayer;
using LorvanApp::PlaybackCursor;
using LorvanCore::AttributedSegment;
using LorvanCore::MeetingTranscript;
using LorvanCore::RecordingSource;
using LorvanCore::testing::spokenSegment;
using LorvanCore::testing::TranscriptBuilder;

namespace {

constexpr double kRate = MeetingPlayer::outputRate;
constexpr uint32_t kPeriod = 4800;  // 0.1 s of output, one tick's worth

// A 16 kHz track that is silent except for 0.2 s bursts of `hz` starting at each of `at`.
void writeBursts(const std::filesystem::path& path, double seconds, const std::vector<double>& at, double hz = 1000) {
    const uint32_t rate = 16000;
    std::vector<int16_t> samples(std::size_t(seconds * rate), 0);
    // The phase counts from the start of the file, not of the burst, so bursts laid end to end
    // join into one unbroken tone. A burst that would run past the end of the file is cut there,
    // and an empty `at` leaves plain silence.
    for (double start : at)
        for (std::size_t i = std::size_t(start * rate); i < std::size_t((start + 0.2) * rate) && i < samples.size(); ++i)
            samples[i] = int16_t(std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    wavtest::writeFile(path, wavtest::wav({.channels = 1, .rate = rate}, wavtest::pcm16(samples)));
}

// Times (s) at which the output rises from quiet to a burst.
std::vector<double> onsets(const std::vector<float>& played) {
    std::vector<double> out;
    // 5 ms, 240 samples at 48 kHz, is also the resolution of the result: an onset is reported at
    // the start of its window. A shorter rest at the end of the output is not looked at.
    const std::size_t window = std::size_t(kRate * 0.005);
    bool loud = false;
    for (std::size_t i = 0; i + window <= played.size(); i += window) {
        double energy = 0;
        for (std::size_t k = i; k < i + window; ++k) energy += double(played[k]) * played[k];
        // A sine of amplitude 0.4 has a root mean square of about 0.28, well over the threshold.
        // Only the step from quiet to loud is recorded, so bursts without a quiet window between
        // them count as one, and output that is loud from its first window has an onset at 0.
        const bool now = std::sqrt(energy / double(window)) > 0.05;
        if (now && !loud) out.push_back(double(i) / kRate);
        loud = now;
    }
    return out;
}

// Zero crossings per second over [from, from + seconds) of the output.
double frequencyAt(const std::vector<float>& played, double from, double seconds) {
    // `from` must lie before the end of the output: b - a is unsigned and is the divisor below.
    const auto a = std::size_t(from * kRate), b = std::min(played.size(), std::size_t((from + seconds) * kRate));
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i)
        if ((played[i - 1] < 0) != (played[i] < 0)) ++crossings;
    // A sine changes sign twice per cycle, hence the halving: 800 Hz over 0.08 s gives about 128
    // changes, and 128 / 2 / 0.08 is 800.
    return crossings / 2.0 / (double(b - a) / kRate);
}

// The services made here point back into the fixture's clock, backend and log, so a player must
// not outlive it. `recordings` is built from `root` and has to stay declared after it.
struct PlayerFixture : ::testing::Test {
    std::filesystem::path root = fixture::scratch();
    std::filesystem::path recordings = root / "Recordings";
    platform::VirtualClock clock;
    platform::FakeAudioBackend audio;
    std::vector<std::string> log;

    MeetingPlayer::Services services() {
        MeetingPlayer::Services s;
        s.audio = &audio;
        s.timers = &clock.timers();
        // Posted and spawned jobs run at once on the calling thread, so with these services a
        // fetch has ended, well or badly, by the time play() returns. A test that wants to see the
        // fetch under way replaces `spawn`.
        s.post = [](std::function<void()> job) { job(); };
        s.spawn = [](std::function<void(std::stop_token)> job) { job({}); };
        s.recordings = recordings;
        s.playback = root / "Playback";
        s.fileLog = [this](std::string_view line) { log.emplace_back(line); };
        s.feedThread = false;
        return s;
    }

    // Creates the folder if needed and accepts one that exists, so a test may call it for each
    // file it writes.
    std::filesystem::path folder(const std::string& id) {
        auto dir = recordings / id;
        std::filesystem::create_directories(dir);
        return dir;
    }

    void session(const std::string& id, double remoteOffset, std::optional<LorvanCore::MeetingMode> mode) {
        LorvanCore::RecordingSession s;
        s.remoteOffset = remoteOffset;
        s.mode = mode;
        s.save(folder(id));
    }

    // Plays for `seconds` of wall time: a period of output, then a tick, as the server and timer would.
    void run(double seconds) {
        // Rendering comes before the tick, so each tick sees the 0.1 s just put out. Time moves in
        // whole tenths, and rounding keeps 3.9 s at 39 steps even if the product falls a hair
        // short.
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            audio.render(kPeriod);
            clock.advance(std::chrono::milliseconds(100));
        }
    }

    MeetingTranscript call(double duration = 10) {
        return TranscriptBuilder().id("call").duration(duration).said(spokenSegment(0, 1, "Me", "Hello there."));
    }
};

TEST_F(PlayerFixture, TheCallSoundsAtItsOffsetAfterTheMicrophoneAtEveryRate) {
    session("call", 2.0, LorvanCore::MeetingMode::online);
    writeBursts(folder("call") / "local.wav", 8, {0.5});
    writeBursts(folder("call") / "remote.wav", 6, {0.5});
    // An onset is expected at (meeting time - from) / rate. The call's burst lies at 2.0 + 0.5 =
    // 2.5 s of the meeting, so it is heard after 1.25 s at rate 2, and after 0.1 s when playing
    // starts at 2.4.
    struct Case {
        float rate;
        double from;
        std::vector<double> expected;  // seconds of output
    } cases[] = {
        {1, 0, {0.5, 2.5}},
        {2, 0, {0.25, 1.25}},
        // From 5 s the microphone's burst is past and the call plays from its own 3 s.
        {1, 2.4, {0.1, 0.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " from " << c.from);
        // Each case gets a backend of its own, so that its onsets count from the first sample of
        // an empty output.
        platform::FakeAudioBackend fresh;
        auto s = services();
        s.audio = &fresh;
        MeetingPlayer player(call(), s);
        player.setRate(c.rate);
        player.play(c.from);
        // 4 s of output, without a tick: the clock stands still, and the placing of the tracks
        // must come right from the rendering alone.
        for (int i = 0; i < 40; ++i) fresh.render(kPeriod);
        auto found = onsets(fresh.played());
        if (c.from == 0) {
            ASSERT_EQ(found.size(), 2u);
            EXPECT_NEAR(found[0], c.expected[0], 0.03);
            EXPECT_NEAR(found[1], c.expected[1], 0.03);
        } else {
            // 2.4 into the meeting: the call's burst (2.5 of meeting time) is 0.1 s away.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NEAR(found[0], c.expected[0], 0.03);
        }
    }
}

// Played faster by mere resampling, the 800 Hz tone would come out at 1200 Hz. Here the bursts
// must move closer, from 2 s to 1.33 s apart, while the tone stays at 800 Hz.
TEST_F(PlayerFixture, SpeedKeepsThePitch) {
    writeBursts(folder("call") / "local.wav", 6, {1.0, 3.0}, 800);
    MeetingPlayer player(call(), services());
    player.setRate(1.5);
    player.play(0);
    for (int i = 0; i < 40; ++i) audio.render(kPeriod);
    auto found = onsets(audio.played());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[1] - found[0], 2.0 / 1.5, 0.05);
    // At rate 1.5 a burst lasts 0.2 / 1.5 = 0.133 s. The stretch measured runs from 0.03 to 0.11 s
    // into it, clear of both edges, where silence would lower the count.
    EXPECT_NEAR(frequencyAt(audio.played(), found[0] + 0.03, 0.08), 800, 15);
}

// In person, the microphone's plain track plays alone even when the other files exist. Online, the
// call's track joins it, and the transcription copy takes the place of the plain microphone track
// when there is one, so the same voice is not listed twice.
TEST_F(PlayerFixture, TheTracksOfEachLayout) {
    struct Case {
        const char* name;
        std::optional<LorvanCore::MeetingMode> mode;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    } cases[] = {
        {"in person", LorvanCore::MeetingMode::inPerson, {"local", "local-transcription", "remote"}, {"local.wav"}},
        {"online without the echo-free copy", LorvanCore::MeetingMode::online, {"local", "remote"},
         {"local.wav", "remote.wav"}},
        {"online", LorvanCore::MeetingMode::online, {"local", "local-transcription", "remote"},
         {"local-transcription.wav", "remote.wav"}},
        {"no session file", std::nullopt, {"local"}, {"local.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would otherwise be found by this one. When there is a
        // mode, saving the session makes the folder again; otherwise writing the tracks does.
        std::filesystem::remove_all(recordings);
        if (c.mode) session("call", 2, c.mode);
        for (const auto& f : c.files) writeBursts(folder("call") / (f + ".wav"), 1, {});
        MeetingPlayer player(call(), services());
        std::vector<std::string> names;
        for (const auto& file : player.files()) names.push_back(file.source.url.filename().string());
        EXPECT_EQ(names, c.expected);
    }
    // Without a recording folder nothing plays.
    std::filesystem::remove_all(recordings);
    MeetingPlayer none(call(), services());
    none.play(0);
    EXPECT_FALSE(none.playing());
    EXPECT_EQ(audio.openOutputs(), 0);
}

TEST_F(PlayerFixture, SeekClampsAndMovesThePosition) {
    writeBursts(folder("call") / "local.wav", 10, {});
    MeetingPlayer player(call(), services());
    // A seek is held to 0 and the meeting's length. Both ends are compared exactly, because a
    // stopped player reports the position it was given, not one measured from the output.
    player.seek(-3);
    EXPECT_EQ(player.time(), 0);
    player.seek(99);
    EXPECT_EQ(player.time(), 10);
    player.play(2);
    run(1);
    // The position is only known to a tick of 0.1 s, hence the tolerance of 0.11 here and in the
    // tests below.
    EXPECT_NEAR(player.time(), 3.0, 0.11);
    player.seek(7);
    EXPECT_TRUE(player.playing());
    run(0.5);
    EXPECT_NEAR(player.time(), 7.5, 0.11);
}

TEST_F(PlayerFixture, ThePositionIsTheSampleHeard) {
    writeBursts(folder("call") / "local.wav", 10, {});
    // With 0.3 s of sound still on its way to the ear, 1 s of rendering has let the listener hear
    // only 0.7 s. A position counted from the samples handed over would read 1.0.
    audio.setOutputDelay(std::size_t(kRate * 0.3));
    MeetingPlayer player(call(), services());
    player.play(0);
    run(1);
    EXPECT_NEAR(player.time(), 0.7, 0.11);
}

TEST_F(PlayerFixture, PlayingUntilATimePausesThereWithoutSkippingSilence) {
    writeBursts(folder("call") / "local.wav", 20, {});
    // The stretch from 10 to 14 lies wholly in the pause between the two lines, which ends at 17.
    // With skipping on, only the stop time keeps the player from jumping ahead over it.
    auto meeting = TranscriptBuilder().id("call").duration(20).said(spokenSegment(9, 10, "A", "One."))
                       .said(spokenSegment(17, 18, "A", "Two."));
    MeetingPlayer player(meeting, services());
    player.setSkipsSilence(true);
    player.play(10, 14);
    // 13.9 is just short of the stop time; the 0.2 s that follow carry the position past it, to a
    // tick between 14 and 14.2.
    run(3.9);
    EXPECT_TRUE(player.playing());
    run(0.2);
    EXPECT_FALSE(player.playing());
    EXPECT_GE(player.time(), 14);
    EXPECT_LT(player.time(), 14.2);
    // The stop time is gone: playing on does not stop at 14 again.
    player.play(13.5);
    run(1);
    EXPECT_TRUE(player.playing());
}

// A voice sample ends where its speaker stops, even when the main thread's tick comes late: the next
// speaker's first word must not be heard.
TEST_F(PlayerFixture, TheSoundStopsAtTheStopTimeWhateverTheTicksDelay) {
    // The tone goes on past the stop time of 1.5, so any sound rendered too far shows up as loud
    // samples.
    writeBursts(folder("call") / "local.wav", 10, {1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4});  // loud 1.0-2.6
    for (const float rate : {1.0f, 1.5f}) {
        SCOPED_TRACE(rate);
        MeetingPlayer player(call(), services());
        player.setRate(rate);
        player.play(1.0, 1.5);
        // Both rates share one backend, so only the samples added from here on belong to this
        // round.
        const auto before = audio.played().size();
        for (int i = 0; i < 10; ++i) audio.render(kPeriod);  // a second of output before any tick
        const auto played = audio.played();
        const std::vector<float> heard(played.begin() + std::ptrdiff_t(before), played.end());
        const auto lastLoud = std::find_if(heard.rbegin(), heard.rend(), [](float v) { return std::abs(v) > 0.01f; });
        // The reverse search finds the last loud sample, and its distance from the reversed end is
        // the number of samples up to and including it. For half a second of the meeting that is
        // about 24000 samples at rate 1 and 16000 at rate 1.5.
        const double soundedFor = double(heard.rend() - lastLoud) / kRate;
        EXPECT_NEAR(soundedFor, 0.5 / rate, 0.02);
        // The sound has already stopped, but the player changes its state only at a tick. That
        // tick then reports exactly 1.5, although a whole second was rendered.
        EXPECT_TRUE(player.playing());
        clock.advance(std::chrono::milliseconds(100));
        EXPECT_FALSE(player.playing());
        EXPECT_DOUBLE_EQ(player.time(), 1.5);
    }
}

TEST_F(PlayerFixture, SilenceSkippingJumpsOnlyLongPauses) {
    writeBursts(folder("call") / "local.wav", 20, {});
    // The pauses are 1.2 s (1 to 2.2) and 3 s (3 to 6); only the second is long enough to be
    // jumped.
    auto meeting = TranscriptBuilder().id("call").duration(20)
                       .said(spokenSegment(0, 1, "A", "One."))
                       .said(spokenSegment(2.2, 3, "A", "Two."))
                       .said(spokenSegment(6, 7, "A", "Three."));
    MeetingPlayer player(meeting, services());
    player.setSkipsSilence(true);
    player.play(0.5);
    run(1.5);  // through the 1.2 s pause
    EXPECT_NEAR(player.time(), 2.0, 0.11);
    run(1.5);  // 3.5: past the tail of "Two.", 2.5 s before "Three."
    // Without a jump the position would be 3.5. It lands instead a little before the line at 6, so
    // the first word is still heard from its beginning.
    EXPECT_GE(player.time(), 5.7 - 0.01);
    EXPECT_LT(player.time(), 6.0);
}

TEST_F(PlayerFixture, TheEndPausesAtTheMeetingsLengthEvenWhenTheTracksStopEarlier) {
    // The file ends at 3 s of a 5 s meeting (a crash cut it): the position runs on through silence.
    writeBursts(folder("call") / "local.wav", 3, {});
    MeetingPlayer player(call(5), services());
    player.play(2);
    run(2);
    EXPECT_TRUE(player.playing());
    EXPECT_NEAR(player.time(), 4.0, 0.11);
    // Another 1.5 s would lead to 5.5; the position is held at exactly the meeting's length.
    run(1.5);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.time(), 5);
}

TEST_F(PlayerFixture, PauseSilencesTheOutput) {
    // The second after the pause would hold the bursts at 1.0 and 1.5, so an output of zeros
    // cannot come from silence in the file.
    writeBursts(folder("call") / "local.wav", 10, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0});
    MeetingPlayer player(call(), services());
    player.play(0);
    run(1);
    player.pause();
    const auto before = audio.played().size();
    for (int i = 0; i < 10; ++i) audio.render(kPeriod);
    const auto played = audio.played();
    // Exactly zero, not merely quiet: sound already buffered when pause() was called must not come
    // out either.
    EXPECT_TRUE(std::all_of(played.begin() + std::ptrdiff_t(before), played.end(), [](float v) { return v == 0; }));
    EXPECT_NEAR(player.time(), 1.0, 0.11);
    player.toggle();
    EXPECT_TRUE(player.playing());
}

TEST_F(PlayerFixture, ATrackInTheBucketIsFetchedFirstOrTheFailureShown) {
    session("call", 0, LorvanCore::MeetingMode::online);
    writeBursts(folder("call") / "local.wav", 10, {});
    auto s = services();
    s.uploaded = [](const MeetingTranscript&) { return std::set<std::string>{"audio/remote.m4a"}; };
    {
        MeetingPlayer player(call(), s);
        // The microphone's track is on disk, but one track that exists only in the bucket is
        // enough to make the meeting remote.
        ASSERT_TRUE(player.isRemote());
        player.play(1);
        EXPECT_FALSE(player.fetching());
        EXPECT_FALSE(player.playing());
        // A failed fetch leaves the player started though not playing, with the error kept for
        // display and written to the log. No `bucket` is set here, which is the failure.
        EXPECT_TRUE(player.started());
        EXPECT_EQ(player.fetchError(), MeetingPlayer::notSetUpMessage);
        EXPECT_THAT(log, testing::Contains(std::string("playback: could not fetch the recording: ") +
                                           MeetingPlayer::notSetUpMessage));
    }
    std::vector<std::function<void()>> held;
    // Jobs are kept instead of run, so the fetch stays pending until the test calls held[0](). The
    // job is copied into the closure because the parameter is gone by then.
    s.spawn = [&](std::function<void(std::stop_token)> job) { held.push_back([job] { job({}); }); };
    s.bucket = [&]() -> MeetingPlayer::Fetch {
        return [&](const std::string& id, const std::string& track, const std::filesystem::path& to, std::stop_token) {
            EXPECT_EQ(id, "call");
            EXPECT_EQ(track, "remote");
            writeBursts(to, 10, {});
        };
    };
    MeetingPlayer player(call(), s);
    player.play(1);
    EXPECT_TRUE(player.fetching());
    player.toggle();  // ignored while fetching
    player.play(3);   // dropped while fetching
    EXPECT_TRUE(player.fetching());
    // The play(3) during the fetch started no second job, and the time of the first play, 1, is
    // the one used once the track has arrived.
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    EXPECT_FALSE(player.fetching());
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.time(), 1);
    EXPECT_EQ(player.files()[1].source.kind, RecordingSource::Kind::cached);
}

// The page of a meeting just recorded stays open while the backup copies its tracks and removes the
// WAVs: its next play fetches the copies instead of finding nothing to play.
TEST_F(PlayerFixture, TracksRemovedAfterTheBucketCopiedThemAreFetchedAtTheNextPlay) {
    session("call", 0, LorvanCore::MeetingMode::online);
    writeBursts(folder("call") / "local.wav", 10, {1});
    writeBursts(folder("call") / "remote.wav", 10, {2});
    std::set<std::string> uploaded;
    std::vector<std::string> fetched;
    auto s = services();
    // Captured by reference, so the test can change the answer after the player was built, as a
    // backup finishing in the meantime does.
    s.uploaded = [&](const MeetingTranscript&) { return uploaded; };
    s.bucket = [&]() -> MeetingPlayer::Fetch {
        return [&](const std::string&, const std::string& track, const std::filesystem::path& to, std::stop_token) {
            fetched.push_back(track);
            // Each copy carries the burst of the track it replaces, so the two onsets at the end
            // show that both copies are played, each at its place.
            writeBursts(to, 10, {track == "local" ? 1.0 : 2.0});
        };
    };
    MeetingPlayer player(call(), s);
    ASSERT_EQ(player.files().size(), 2u);
    ASSERT_FALSE(player.isRemote());

    uploaded = {"audio/local.m4a", "audio/remote.m4a"};
    std::filesystem::remove(folder("call") / "local.wav");
    std::filesystem::remove(folder("call") / "remote.wav");
    // The list made at construction now names files that are gone; play() has to look again and
    // fetch both before it starts.
    player.play(0);
    EXPECT_EQ(fetched, (std::vector<std::string>{"local", "remote"}));
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.fetchError(), std::nullopt);
    run(3);
    const auto heard = onsets(audio.played());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], 1, 0.05);
    EXPECT_NEAR(heard[1], 2, 0.05);
}

// ---- The cursors --------------------------------------------------------------------------------

struct CursorFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the cursor and the counters stay declared before
    // the connections, whose callbacks use them.
    PlaybackCursor cursor;
    int paragraphs = 0, words = 0;
    platform::Signal<>::Connection a = cursor.changed.connect([this] { ++paragraphs; });
    platform::Signal<>::Connection b = cursor.word().changed.connect([this] { ++words; });

    static std::vector<AttributedSegment> threeSpeakers() {
        return {spokenSegment(0, 10, "A", "One two three four."), spokenSegment(12, 20, "B", "Five six seven eight."),
                spokenSegment(30, 40, "C", "Nine ten.")};
    }
};

TEST_F(CursorFixture, FollowsTheParagraphSlightlyAheadOfTheSound) {
    cursor.follow(5);
    EXPECT_EQ(cursor.paragraph(), std::nullopt);  // nothing loaded
    cursor.load(threeSpeakers());
    struct Case {
        double time;
        std::optional<std::size_t> paragraph;
    } cases[] = {{11.7, 0}, {11.8, 1}, {100, 2}, {-1, std::nullopt}};
    // B starts at 12 and is current at 11.8 but not yet at 11.7, a lead of between 0.2 and 0.3 s.
    // Through the silence from 10 on, A stays current; past the end the last paragraph stays, and
    // before the first there is none.
    for (const auto& c : cases) {
        cursor.follow(c.time);
        EXPECT_EQ(cursor.paragraph(), c.paragraph) << c.time;
    }
    EXPECT_EQ(cursor.word().index(), std::nullopt);
}

TEST_F(CursorFixture, PublishesOnlyChanges) {
    cursor.load(threeSpeakers());
    cursor.follow(0.5);
    const int p = paragraphs, w = words;
    ASSERT_TRUE(cursor.word().index());
    // Both times fall within the first word, so neither signal may fire again; a repaint per tick
    // would be the cost if it did.
    cursor.follow(0.55);
    EXPECT_EQ(paragraphs, p);
    EXPECT_EQ(words, w);
    cursor.load(threeSpeakers());  // the same segments: the cursor stays
    EXPECT_EQ(cursor.paragraph(), 0u);
    EXPECT_EQ(paragraphs, p);
    // A changed speaker makes the segments different, so the paragraphs are built anew, yet the
    // current one stays where it was.
    auto corrected = threeSpeakers();
    corrected[0].speaker = "Ann";
    cursor.load(corrected);
    EXPECT_EQ(cursor.paragraph(), 0u);
    EXPECT_EQ(cursor.paragraphs()[0].speaker, "Ann");
    cursor.follow(-1);
    EXPECT_EQ(cursor.paragraph(), std::nullopt);
    EXPECT_EQ(cursor.word().index(), std::nullopt);
}

TEST_F(CursorFixture, WordsSkipIndicesPastTheSegments) {
    LorvanCore::TranscriptParagraphs::Paragraph paragraph;
    paragraph.text = "One two";
    // Index 7 has no segment in a list of one. It is passed over, and the words take their times
    // from segment 0 alone, starting at 2.
    paragraph.segmentIndices = {0, 7};
    auto words = PlaybackCursor::words(paragraph, {spokenSegment(2, 4, "A", "One two")});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].start, 2);
}

TEST_F(PlayerFixture, ThePlayerFollowsTheCursorAndCloses) {
    writeBursts(folder("call") / "local.wav", 10, {});
    auto meeting = TranscriptBuilder().id("call").duration(10)
                       .said(spokenSegment(0, 3, "A", "One two three."))
                       .said(spokenSegment(3, 6, "B", "Four five six."));
    MeetingPlayer player(meeting, services());
    player.cursor().load(player.segments());
    player.play(0);
    // 3.5 lies in the second line (3 to 6). The test calls only run() here: the player's own ticks
    // move the cursor, once it has been loaded with the player's segments.
    run(3.5);
    EXPECT_EQ(player.cursor().paragraph(), 1u);
    player.pause();
    player.setStarted(false);
    player.cursor().follow(-1);
    EXPECT_EQ(player.cursor().paragraph(), std::nullopt);
}

}  // namespace
