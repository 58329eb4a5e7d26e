/*
 * Tests the "Who spoke?" sheet on two levels: first the pure rules for names, hints and button
 * texts, then the whole model over a stored meeting. The fixture writes one transcript to a
 * scratch folder and builds the meeting, the player and the sheet on it, with fakes for audio,
 * clock, duplicate detection and bucket. Background jobs land in a queue and run only when a test
 * calls runWork(), so the state before and after a job can both be checked. Results are read from
 * the model, from its card maps, or from the transcript files after a reload.
 */
#include <gtest/gtest.h>

#include <deque>

#include "LorvanApp/Controllers/Meetings/Recording/SpeakerNamer.h"
#include "LorvanApp/ViewModels/Meetings/SpeakerSheet.h"
#include "LorvanApp/tests/WavFixture.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/Client/CloudClient.h"
#include "polish/testing/LanguageModelServer.h"

using LorvanApp::MeetingPlayer;
using LorvanApp::RecordedMeeting;
using LorvanApp::SpeakerSheetModel;
using LorvanApp::SpeakerSheetRules;
using LorvanCore::AttributionSource;
using LorvanCore::MeetingTranscript;
using LorvanCore::testing::spokenSegment;
using LorvanCore::testing::TranscriptBuilder;
using Names = SpeakerSheetRules::Names;
using Voice = LorvanCore::SpeakerOverview::Voice;
using Kind = SpeakerSheetRules::HintKind;

namespace {

Voice voice(std::string speaker, double seconds, int turns, std::string quote = "", double fraction = 0) {
    Voice v;
    v.speaker = std::move(speaker);
    v.seconds = seconds;
    v.turns = turns;
    v.quote = std::move(quote);
    v.fraction = fraction;
    return v;
}

TEST(SpeakerSheetRules, NamesAndTheRenamesTheyMake) {
    // Covers a name to trim, a blank one, one equal to its label, an empty one, and one that is
    // another voice's label.
    const Names names{{"Speaker 1", "  Ana \n"}, {"Speaker 2", "   "}, {"Speaker 3", "Speaker 3"}, {"Speaker 4", ""},
                      {"Speaker 5", "Speaker 1"}};
    EXPECT_EQ(SpeakerSheetRules::displayName(names, "Speaker 1"), "Ana");
    EXPECT_EQ(SpeakerSheetRules::displayName(names, "Speaker 2"), "Speaker 2");  // blank: the label
    EXPECT_EQ(SpeakerSheetRules::displayName(names, "Speaker 9"), "Speaker 9");
    EXPECT_EQ(SpeakerSheetRules::fieldText(names, "Speaker 1"), "  Ana \n");  // the field shows what was typed
    EXPECT_EQ(SpeakerSheetRules::fieldText(names, "Speaker 4"), "");
    EXPECT_EQ(SpeakerSheetRules::fieldText(names, "Speaker 9"), "Speaker 9");
    // Card order, trimmed; blank, empty, unchanged and missing names add nothing.
    const std::vector<Voice> voices{voice("Speaker 5", 50, 4), voice("Speaker 2", 40, 3), voice("Speaker 1", 30, 2),
                                    voice("Speaker 3", 20, 2), voice("Speaker 4", 10, 1), voice("Speaker 9", 5, 1)};
    // The order comes from the voices, not from the map: Speaker 5 leads because its card does,
    // although the map sorts Speaker 1 first. The order matters because one rename can produce a
    // label that a later one renames again.
    EXPECT_EQ(SpeakerSheetRules::changes(voices, names),
              (std::vector<std::pair<std::string, std::string>>{{"Speaker 5", "Speaker 1"}, {"Speaker 1", "Ana"}}));
    EXPECT_TRUE(SpeakerSheetRules::changes(voices, {}).empty());
}

TEST(SpeakerSheetRules, TheSuggestButtonAndTheTexts) {
    const std::vector<Voice> named{voice("Ana", 30, 2), voice("Ben", 20, 2)};
    const std::vector<Voice> numbered{voice("Ana", 30, 2), voice("Sprecher 2", 20, 2)};
    // Both conditions are needed: the flag must be set and at least one voice must still carry a
    // numbered label.
    EXPECT_FALSE(SpeakerSheetRules::offersSuggest(true, named));
    EXPECT_FALSE(SpeakerSheetRules::offersSuggest(false, numbered));
    EXPECT_TRUE(SpeakerSheetRules::offersSuggest(true, numbered));
    EXPECT_EQ(SpeakerSheetRules::subtitle(false), "Give each voice a name. Suggestions come from the conversation.");
    EXPECT_EQ(SpeakerSheetRules::chipText("Ana", 1), "Ana?");
    EXPECT_EQ(SpeakerSheetRules::chipText("Ana", 3), "Ana? · addressed 3×");
    // Rounds to the nearest whole number: 12.5 becomes 13 and 0.4 becomes 0.
    EXPECT_EQ(SpeakerSheetRules::percent(0.125), 13);
    EXPECT_EQ(SpeakerSheetRules::percent(0.004), 0);
    // 95 seconds are about 1.6 minutes, shown as 2.
    EXPECT_EQ(SpeakerSheetRules::shareText(voice("A", 95, 3, "", 0.125)), "2 min · 13 %");
    // A given message takes precedence over the note about the bucket.
    EXPECT_EQ(SpeakerSheetRules::listenTip(std::string("No network"), true), "No network");
    EXPECT_EQ(SpeakerSheetRules::listenTip(std::nullopt, true), "Fetches the recording from your storage bucket first");
    EXPECT_EQ(SpeakerSheetRules::listenTip(std::nullopt, false), "");
    using L = SpeakerSheetRules::Listen;
    // The first argument says whether this card's voice is the one being sampled; without it,
    // fetching and playing elsewhere leave the button at "Listen".
    EXPECT_EQ(SpeakerSheetRules::listen(true, true, false), L::fetching);
    EXPECT_EQ(SpeakerSheetRules::listen(true, false, true), L::stop);
    EXPECT_EQ(SpeakerSheetRules::listen(true, false, false), L::listen);  // its sample ended
    EXPECT_EQ(SpeakerSheetRules::listen(false, false, true), L::listen);  // another voice plays
}

TEST(SpeakerSheetRules, TheHintOfACard) {
    struct Case {
        const char* what;
        Voice voice;
        bool microphone;
        std::optional<std::string> twin;
        std::size_t voices;
        SpeakerSheetRules::Hint hint;
    };
    // The order of precedence shows in these rows: a twin wins over everything, even on the
    // microphone's card. Next comes the "lonely" warning, which needs a short voice with few
    // turns, at least three voices and no microphone. Otherwise the quote is shown, and with no
    // quote there is no hint. Thus 20 s in 2 turns warns among three voices but not among two, and
    // 20 s in 4 turns does not warn at all.
    const Case cases[] = {
        {"a short twin", voice("S2", 20, 2), false, "Ana", 2,
         {Kind::twin, "Only 20 s in 2 turns, and it sounds like Ana. Probably the same person."}},
        {"a long twin", voice("S2", 45, 5), false, "Ana", 2,
         {Kind::twin, "Sounds just like Ana. Probably the same person, split in two."}},
        {"the microphone's twin", voice("Me", 20, 2), true, "Ana", 3,
         {Kind::twin, "Only 20 s in 2 turns, and it sounds like Ana. Probably the same person."}},
        {"short among three", voice("S3", 20, 2, "Hi."), false, std::nullopt, 3,
         {Kind::lonely, "Only 20 s in 2 turns. Listen: it may be one of the others."}},
        {"one turn", voice("S3", 8, 1), false, std::nullopt, 4,
         {Kind::lonely, "Only 8 s in 1 turn. Listen: it may be one of the others."}},
        {"short among two", voice("S3", 20, 2, "Hi."), false, std::nullopt, 2, {Kind::quote, "“Hi.”"}},
        {"many turns", voice("S3", 20, 4, "Hi."), false, std::nullopt, 3, {Kind::quote, "“Hi.”"}},
        {"the microphone", voice("Me", 20, 2, "Hi."), true, std::nullopt, 3, {Kind::quote, "“Hi.”"}},
        {"nothing said", voice("S3", 40, 2), false, std::nullopt, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeakerSheetRules::hint(c.voice, c.microphone, c.twin, c.voices), c.hint) << c.what;
}

// The sheet over a stored in-person meeting with its recording, in virtual time.
struct SheetTest : ::testing::Test {
    // Must stay the first member: the defaults and the store below are built from this path, and
    // members are initialised in order of declaration.
    std::filesystem::path root = fixture::scratch();
    platform::UserDefaults defaults{"app.miravo.tests", root / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    LorvanCore::TranscriptStore store{root / "Transcripts"};
    platform::VirtualClock clock;
    platform::FakeAudioBackend audio;
    std::deque<std::function<void()>> work;  // the workers' jobs, run when the test says
    // Left empty, it makes naming return the transcript unchanged, which the sheet takes as
    // "nothing found".
    std::function<MeetingTranscript(const MeetingTranscript&)> namer;
    std::map<std::string, std::string> duplicates;
    // The audio file and offset of each comparison, in the order they were asked for.
    std::vector<std::pair<std::filesystem::path, double>> compared;
    std::set<std::string> uploaded;
    MeetingPlayer::Fetch fetch;
    int closes = 0;
    // Declared after the store, settings, clock and audio they point to, so that the meeting and
    // the player are destroyed first.
    std::unique_ptr<RecordedMeeting> meeting;
    std::unique_ptr<MeetingPlayer> player;

    // Speaking times are 35 s for Speaker 1, 20 s for Speaker 2, 7 s for Speaker 3 and 5 s for
    // "Me". That is also the card order, so the tests address them as rows 0 to 3.
    SheetTest() {
        std::filesystem::create_directories(store.directory());
        LorvanCore::TranscriptExporter::write(
            TranscriptBuilder()
                .id("m1")
                .title("Standup")
                .duration(90)
                .said(spokenSegment(0, 20, "Speaker 1", "Good morning. Ana, can you start?"))
                .said(spokenSegment(20, 40, "Speaker 2", "Sure. The budget is done."))
                .said(spokenSegment(40, 55, "Speaker 1", "Great, thanks."))
                .said(spokenSegment(55, 62, "Speaker 3", "One thing from me."))
                .said(spokenSegment(62, 67, "Me", "Noted.", AttributionSource::localMicrophone)),
            store.directory());
        // The store reads the file just written; sheet() takes its first transcript and needs it
        // to be there.
        store.reload();
        // Naming does not contact this address: the tests answer through namer, and the one that
        // goes over HTTP sets its own URL first.
        settings.setCloudEndpoint("http://127.0.0.1:9/v1");
        settings.setCloudModel("notes");
        settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
    }

    // Puts a recording beside the meeting. Without a mode no session file is written; without the
    // remote file an online meeting lacks the track it would compare.
    void recording(std::optional<LorvanCore::MeetingMode> mode, bool remoteFile = true) {
        const auto dir = root / "Recordings" / "m1";
        std::filesystem::create_directories(dir);
        fixture::writeSilentWAVHeader(dir / "local.wav", 16000, 1, 90 * 16000);
        if (remoteFile) fixture::writeSilentWAVHeader(dir / "remote.wav", 16000, 1, 90 * 16000);
        if (mode) {
            LorvanCore::RecordingSession s;
            s.title = "Standup";
            // The two offsets differ so that a test can tell from the number which track was
            // chosen.
            s.localOffset = 1.5;
            s.remoteOffset = 2.5;
            s.mode = mode;
            s.save(dir);
        }
    }

    // Builds a new sheet on the store's current transcript. Each call also replaces the meeting
    // and the player, so after a second call work only with the newest sheet.
    std::unique_ptr<SpeakerSheetModel> sheet() {
        RecordedMeeting::Services m;
        m.store = &store;
        m.settings = &settings;
        // Posted callbacks run at once while spawned jobs wait in the queue, so a job's result has
        // already reached the sheet when runWork() returns.
        m.post = [](std::function<void()> job) { job(); };
        m.spawn = [this](std::function<void()> job) { work.push_back(std::move(job)); };
        m.nameSpeakers = [this](const MeetingTranscript& t) { return namer ? namer(t) : t; };
        MeetingPlayer::Services p;
        p.audio = &audio;
        p.timers = &clock.timers();
        p.post = [](std::function<void()> job) { job(); };
        // The job receives an empty stop token, which never requests a stop; cancelling a fetch is
        // therefore not exercised here.
        p.spawn = [this](std::function<void(std::stop_token)> job) { work.push_back([job] { job({}); }); };
        p.recordings = root / "Recordings";
        p.playback = root / "Playback";
        // Both lambdas read the fixture's members when called, so a test may set them after
        // building the sheet.
        p.uploaded = [this](const MeetingTranscript&) { return uploaded; };
        p.bucket = [this] { return fetch; };
        p.feedThread = false;
        meeting = std::make_unique<RecordedMeeting>(store.transcripts()[0], m);
        player = std::make_unique<MeetingPlayer>(store.transcripts()[0].transcript, p);
        SpeakerSheetModel::Services s;
        s.post = [](std::function<void()> job) { job(); };
        s.spawn = [this](std::function<void()> job) { work.push_back(std::move(job)); };
        s.voiceModelAvailable = [] { return true; };
        // Stands in for the voice model: it notes what it was asked to compare and returns the
        // test's own map from a voice to the one it resembles.
        s.likelyDuplicates = [this](const std::vector<LorvanCore::AttributedSegment>&, const std::filesystem::path& audio,
                                    double offset) {
            compared.emplace_back(audio, offset);
            return duplicates;
        };
        return std::make_unique<SpeakerSheetModel>(*meeting, *player, s, [this] { ++closes; });
    }

    // Runs jobs until none are left, including those added by a running job. The bucket test
    // relies on this: one call covers both the download and the comparison that it makes possible.
    void runWork() {
        while (!work.empty()) {
            auto job = std::move(work.front());
            work.pop_front();
            job();
        }
    }

    // Reads the files again, so it shows what was really saved rather than what the model holds.
    // The reload also refreshes the store for the next sheet().
    std::vector<std::string> storedSpeakers() {
        store.reload();
        std::vector<std::string> out;
        for (const auto& s : store.transcripts()[0].transcript.segments) out.push_back(s.speaker);
        return out;
    }

    // The map a card's view is given; row counts in card order, longest speaking time first.
    QVariantMap card(SpeakerSheetModel& s, int row) {
        return s.cards()->data(s.cards()->index(row), LorvanApp::VoiceCardList::CardRole).toMap();
    }
};

TEST_F(SheetTest, SuggestedNamesRespectWhatWasTypedMeanwhile) {
    // A namer reports names by returning a transcript with speakers replaced. The sheet has to
    // work out from the difference which label got which name.
    namer = [](MeetingTranscript t) {
        for (auto& s : t.segments) {
            if (s.speaker == "Speaker 2") s.speaker = "Ana";
            if (s.speaker == "Speaker 1") s.speaker = "Ben";
        }
        return t;
    };
    auto s = sheet();
    ASSERT_EQ(s->voices().size(), 4u);
    EXPECT_TRUE(s->showsSuggest());
    s->setName("Speaker 1", "Carl");  // typed before the suggestion arrives
    s->suggestNames();
    // The job is still queued, so this is the state a user sees while waiting.
    EXPECT_TRUE(s->asking());
    runWork();
    EXPECT_FALSE(s->asking());
    EXPECT_FALSE(s->askedNothing());
    // The proposed "Ben" is dropped because "Carl" was typed first; Speaker 2 had no typed name
    // and takes the suggestion.
    EXPECT_EQ(s->names(), (Names{{"Speaker 1", "Carl"}, {"Speaker 2", "Ana"}}));
    EXPECT_EQ(storedSpeakers()[1], "Speaker 2");  // nothing stored before "Save names"

    // A run that finds nothing says so for as long as the sheet is open.
    namer = nullptr;
    s->suggestNames();
    runWork();
    EXPECT_TRUE(s->askedNothing());
    // A newly built sheet offers suggestions again and does not inherit the "found nothing"
    // message.
    EXPECT_TRUE(sheet()->showsSuggest());
    EXPECT_FALSE(sheet()->askedNothing());
}

// "Suggest names" as the desktop wires it: the namer asks the text model over HTTP and keeps a name
// only when the transcript bears it out.
TEST_F(SheetTest, SuggestNamesAsksTheTextModelAndKeepsOnlyNamesTheTranscriptBearsOut) {
    LorvanPolish::testing::LanguageModelServer server;
    // Must come before the request, since the context is read from the settings when the namer
    // runs.
    settings.setCloudEndpoint(server.openAIURL());
    std::vector<std::string> log;
    namer = [&](const MeetingTranscript& t) {
        return LorvanApp::SpeakerNamer::name(
            t, LorvanApp::SpeakerNamer::context(settings, {}),
            [](const LorvanCore::CloudEndpoint& endpoint, const std::string& token, const std::string& prompt,
               double seconds, std::stop_token stop) {
                return LorvanPolish::CloudClient(endpoint, token, seconds).complete(prompt, std::move(stop));
            },
            [&log](std::string_view line) { log.emplace_back(line); }, platform::TimerService::system());
    };
    // Speaker 1 says "Good morning. Ana, can you start?", so the quoted evidence is found in the
    // transcript and the name is kept.
    server.answer(R"({"Speaker 2": {"name": "Ana", "evidence": "Ana, can you start?"}})");
    auto s = sheet();
    s->suggestNames();
    runWork();
    ASSERT_EQ(server.requestCount(), 1u);
    const auto prompt = LorvanPolish::testing::LanguageModelServer::prompt(server.requests()[0].body);
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->find("Sure. The budget is done."), std::string::npos) << *prompt;
    EXPECT_FALSE(s->askedNothing());
    EXPECT_EQ(s->names(), (Names{{"Speaker 2", "Ana"}}));

    // A name nobody says in the conversation is no suggestion.
    server.answer(R"({"Speaker 3": {"name": "Zoe", "evidence": "Zoe said so"}})");
    s->suggestNames();
    runWork();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(s->askedNothing());
    // The earlier suggestion survives a run that yields nothing.
    EXPECT_EQ(s->names(), (Names{{"Speaker 2", "Ana"}}));
}

// Names are stored only by finish(true), whereas a merge is stored at once and outlives a
// cancelled sheet.
TEST_F(SheetTest, SaveRenamesInCardOrderAndCancelKeepsMerges) {
    auto s = sheet();
    s->setName("Speaker 1", "  Ana ");
    // Renames apply one after another in card order. The speakers 1, 2, 1, 3, Me first become Ana,
    // 2, Ana, 3, Me, then Ana, 3, Ana, 3, Me, and finally Ana, Cy, Ana, Cy, Me. In the reverse
    // order Speaker 2 would end up as "Speaker 3".
    s->setName("Speaker 2", "Speaker 3");  // joins the later card, whose own name then carries both
    s->setName("Speaker 3", "Cy");
    // A blank name makes no rename, so the label "Me" stays.
    s->setName("Me", "   ");
    EXPECT_TRUE(s->canSave());
    s->finish(true);
    s->finish(true);  // Return and the button: once
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(storedSpeakers(), (std::vector<std::string>{"Ana", "Cy", "Ana", "Cy", "Me"}));

    auto again = sheet();
    again->merge("Ana", "Cy");
    again->setName("Cy", "Dee");
    // Cancelling discards the typed "Dee", but the merge of Ana into Cy is already in the files.
    again->finish(false);
    EXPECT_EQ(storedSpeakers(), (std::vector<std::string>{"Cy", "Cy", "Cy", "Cy", "Me"}));
}

TEST_F(SheetTest, AMergePausesTheSampleAndDropsItsNameAndHints) {
    recording(LorvanCore::MeetingMode::inPerson);
    // A chain through Speaker 2, so that merging this voice touches one hint that points to it and
    // one that starts from it.
    duplicates = {{"Speaker 3", "Speaker 2"}, {"Speaker 2", "Speaker 1"}};
    auto s = sheet();
    runWork();
    EXPECT_EQ(s->likely(), duplicates);
    EXPECT_EQ(card(*s, 2)["mergeLabel"].toString(), "Merge into Speaker 2");
    s->setName("Speaker 2", "Bo");
    // The label follows the name typed for the target, even before it is saved.
    EXPECT_EQ(card(*s, 2)["mergeLabel"].toString(), "Merge into Bo");
    s->setName("Speaker 3", "Cy");
    s->listen("Speaker 3");
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(card(*s, 2)["listenLabel"].toString(), "Stop");
    EXPECT_EQ(card(*s, 0)["listenLabel"].toString(), "Listen");
    // Speaker 2 ceases to exist, so its typed "Bo" and both hints go with it, while "Cy" on the
    // untouched Speaker 3 stays.
    s->merge("Speaker 2", "Speaker 1");
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(s->sampling(), std::nullopt);
    EXPECT_EQ(s->likely(), (std::map<std::string, std::string>{}));  // neither from nor into the merged voice
    EXPECT_EQ(s->names(), (Names{{"Speaker 3", "Cy"}}));
    ASSERT_EQ(s->voices().size(), 3u);
    EXPECT_EQ(storedSpeakers()[1], "Speaker 1");

    // A merge the store refuses (the meeting changed on disk meanwhile) leaves the voices as the
    // transcript still has them.
    auto changed = store.transcripts()[0].transcript;
    // The extra passage makes the stored meeting differ from the one the sheet was opened on,
    // which is what the merge is refused for.
    changed.segments.push_back(spokenSegment(80, 85, "Speaker 9", "Late."));
    LorvanCore::TranscriptExporter::write(changed, store.directory());
    store.reload();
    s->merge("Speaker 3", "Speaker 1");
    ASSERT_TRUE(meeting->error());
    // Still Speaker 1, Speaker 3 and "Me": the late Speaker 9 is not taken over from the disk. The
    // name typed for the voice to be merged is gone even though the merge failed.
    EXPECT_EQ(s->voices().size(), 3u);
    EXPECT_EQ(s->names(), (Names{}));
}

TEST_F(SheetTest, ListenPlaysTheSampleAndStopsAtItsEnd) {
    recording(LorvanCore::MeetingMode::inPerson);
    auto s = sheet();
    const auto& v = s->voices()[1];
    ASSERT_EQ(v.speaker, "Speaker 2");
    ASSERT_TRUE(v.sample);
    EXPECT_EQ(card(*s, 1)["listenSymbol"].toString(), "play.fill");
    s->listen("Speaker 2");
    EXPECT_EQ(s->sampling(), "Speaker 2");
    // Playback begins at the start of the voice's sample, not at the start of the recording.
    EXPECT_DOUBLE_EQ(player->time(), v.sample->first);
    EXPECT_EQ(card(*s, 1)["listenSymbol"].toString(), "stop.fill");
    // Pressing the same card again stops the sample and clears which voice is being sampled.
    s->listen("Speaker 2");
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(s->sampling(), std::nullopt);
}

TEST_F(SheetTest, TheComparedTrackFollowsTheMeetingsMode) {
    struct Case {
        const char* what;
        std::optional<LorvanCore::MeetingMode> mode;
        bool brokenSession;
        std::string file;
        double offset;
    };
    // Both tracks exist in every case, so the choice depends on the session alone. In person all
    // voices are on the local track; otherwise the remote one is compared. With the session
    // missing or unreadable, the remote track is used with offset 0.
    const Case cases[] = {
        {"in person", LorvanCore::MeetingMode::inPerson, false, "local.wav", 1.5},
        {"online", LorvanCore::MeetingMode::online, false, "remote.wav", 2.5},
        {"no session", std::nullopt, false, "remote.wav", 0},
        {"unreadable session", LorvanCore::MeetingMode::inPerson, true, "remote.wav", 0},
    };
    for (const auto& c : cases) {
        // Clears the previous case's session file; otherwise "no session" would still find the one
        // saved for "online".
        std::filesystem::remove_all(root / "Recordings");
        recording(c.mode);
        if (c.brokenSession) {
            // Overwrites the session that recording() has just saved. The temporary stream closes
            // at the end of the statement, so the text is on disk before the sheet reads it.
            std::ofstream(root / "Recordings" / "m1" / LorvanCore::RecordingSession::fileName) << "{not json";
        }
        compared.clear();
        auto s = sheet();
        runWork();
        ASSERT_EQ(compared.size(), 1u) << c.what;
        EXPECT_EQ(compared[0].first.filename(), c.file) << c.what;
        EXPECT_EQ(compared[0].second, c.offset) << c.what;
    }
}

TEST_F(SheetTest, ARecordingInTheBucketIsComparedOnceTheListenFetchedIt) {
    // Online with only the local track on disk: the one to compare exists solely in the bucket.
    recording(LorvanCore::MeetingMode::online, false);
    uploaded = {"audio/remote.m4a"};
    duplicates = {{"Speaker 3", "Speaker 1"}};
    // Plays the part of the download by writing a WAV of the meeting's full 90 seconds where the
    // player asks for it.
    fetch = [](const std::string&, const std::string&, const std::filesystem::path& to, std::stop_token) {
        fixture::writeSilentWAVHeader(to, 16000, 1, 90 * 16000);
    };
    auto s = sheet();
    runWork();
    EXPECT_TRUE(s->audioInBucket());
    // Opening the sheet does not download anything by itself; the comparison waits until the user
    // listens.
    EXPECT_TRUE(compared.empty());
    EXPECT_EQ(card(*s, 0)["listenTip"].toString(), "Fetches the recording from your storage bucket first");
    s->listen("Speaker 3");
    EXPECT_TRUE(player->fetching());
    EXPECT_EQ(card(*s, 2)["listenLabel"].toString(), "Fetching…");
    EXPECT_FALSE(card(*s, 0)["listenEnabled"].toBool());  // every card waits
    // Once the file has arrived the sheet compares by itself, without being reopened, and the twin
    // hint appears on Speaker 3's card.
    runWork();
    EXPECT_FALSE(player->fetching());
    EXPECT_FALSE(s->audioInBucket());
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_EQ(s->likely(), duplicates);
    EXPECT_EQ(card(*s, 2)["hintKind"].toString(), "twin");
}

TEST_F(SheetTest, TheMicrophoneCardAndTheCardsWithoutRecording) {
    auto s = sheet();  // no recording folder
    EXPECT_EQ(s->subtitle(), "Give each voice a name. Suggestions come from the conversation.");
    EXPECT_TRUE(work.empty());  // nothing to compare
    const auto me = card(*s, 3);
    ASSERT_EQ(me["speaker"].toString(), "Me");
    EXPECT_EQ(me["caption"].toString(), "YOU");
    EXPECT_TRUE(me["microphone"].toBool());
    EXPECT_TRUE(me["others"].toList().isEmpty());  // no "Same as…"
    EXPECT_TRUE(me["chips"].toList().isEmpty());
    // With 5 s in one turn among four voices this would be a "lonely" card, were it not the
    // microphone's.
    EXPECT_EQ(me["hintKind"].toString(), "quote");
    EXPECT_FALSE(me["showsListen"].toBool());
    const auto first = card(*s, 0);
    EXPECT_EQ(first["caption"].toString(), "SPEAKER 1");
    // The choices are Speaker 2, Speaker 3 and "Me": others can be merged into the microphone's
    // voice, although its own card offers no merge.
    EXPECT_EQ(first["others"].toList().size(), 3);
}

}  // namespace
