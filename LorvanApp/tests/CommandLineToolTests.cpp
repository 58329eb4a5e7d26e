/*
 * Runs the diagnostic and stored-meeting switches in a home folder that belongs to one test. A
 * test first lays out its input there, as databases, session files, WAV tracks or transcript JSON,
 * then runs a switch and compares exit status, both outputs and often the files left behind. The
 * fixture supplies the run itself and the recording folders, placed where the program looks for
 * them. Speech comes from a simulator, and what depends on it is skipped when no voices were
 * rendered. Output that holds a measurement is matched by a pattern or a tolerance, the rest as
 * exact text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LorvanApp/tests/CommandLineRun.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/testing/TurnBuilder.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/foundation/testing/TestPaths.h"

// The diagnostics and the stored-meeting tools through the binary, as a user runs them from a shell:
// each in a home of its own, over meeting folders and transcripts written as the application writes them.

namespace command_line_tools {

namespace fs = std::filesystem;
using cli_run::CommandLineHome;
using cli_run::Outcome;
using LorvanCore::AudioTrack;
using LorvanCore::testing::turn;

// The variables through which Qt and desktop programs find a display. The fixture passes them
// along with each run, because these switches have to work on a machine without a desktop.
const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Every file under a folder with its bytes: what "left unchanged" compares.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by relative path and sorted, so two snapshots are equal whatever order the folder is
    // walked in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are not recorded, so the comparison is about files and their contents.
        if (!entry.is_regular_file()) continue;
        // Binary mode, so that databases and audio are compared byte for byte.
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Writes at 16 kHz, the rate behind the sample arithmetic in these tests, where 3 * 16000 is three
// seconds. The writer is closed before returning, so the program finds a complete file.
void writeWAV(const fs::path& file, const std::vector<float>& samples) {
    LorvanAudio::AudioFileWriter writer(file, 16000);
    writer.append(samples);
    writer.close();
}

// The framework builds a new fixture object for each test, so settings, recordings and transcripts
// never carry over from one to the next.
class CommandLineTools : public ::testing::Test {
protected:
    // The variables in set apply to this one call; a test that needs them twice passes them twice.
    Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& set = {}) const {
        return home.run(arguments, set, noDisplay);
    }
    // The application's data folder inside the test's home. Recordings, Transcripts and the sync
    // ledger lie below it, and the switches that take no path find their meetings here.
    fs::path data() const { return home.home.path() / "data" / "Miravo"; }

    // A recording folder as the meeting controller leaves it: the database with these turns and,
    // when given, the session file.
    fs::path meetingFolder(const std::string& id, const std::vector<LorvanCore::TurnRecord>& turns,
                           const std::optional<LorvanCore::RecordingSession>& session = std::nullopt) const {
        // The id is the folder's name as well as the database's meeting. The speaker hint and
        // repair tests rely on this to connect a transcript with its recording.
        const fs::path folder = data() / "Recordings" / id;
        fs::create_directories(folder);
        {
            // Lives in a scope of its own, so the database is closed before the program opens the
            // same folder.
            LorvanCore::MeetingDatabase database(folder, id);
            database.createMeeting("Call", std::chrono::system_clock::now(), "Me");
            database.upsert(turns);
        }
        // Left out on purpose in most tests: the folder's name then serves as the title and both
        // track offsets are zero.
        if (session) session->save(folder);
        return folder;
    }

    // Twelve seconds of the far end alone, leaking into the microphone 100 ms late.
    static LorvanAudio::testing::SimulatedCall farEndLeak() {
        LorvanAudio::testing::CallOptions options;
        options.pattern = LorvanAudio::testing::CallOptions::Pattern::farEndAlone;
        options.seconds = 12;
        // The echo tests expect this same 1600 back as the measured delay, so it cannot be changed
        // here alone.
        options.delaySamples = 1600;
        return LorvanAudio::testing::simulateCall(options);
    }

    CommandLineHome home;
};

// A template for turns of the user. It is const, so a chain such as mine.id("m1").times(...)
// yields another builder and the template keeps its values for the next test.
const LorvanCore::testing::TurnBuilder mine = LorvanCore::testing::TurnBuilder().speaker("LOCAL_USER").state(
    LorvanCore::TurnState::final);
// Starts from mine and so is final as well; track, speaker and attribution differ. It must stay
// below mine, because constants in one file are initialised from top to bottom.
const LorvanCore::testing::TurnBuilder theirs =
    mine.source(AudioTrack::systemAudio).speaker("SPEAKER_01").attribution(LorvanCore::AttributionSource::voiceSeparation);

// Each language brings a sample sentence of its own, which is how the outputs are told apart.
TEST_F(CommandLineTools, ShowPromptPrintsThePolishPromptForEachLanguage) {
    const auto german = run({"--show-prompt"});
    EXPECT_EQ(german.status, 0);
    EXPECT_NE(german.out.find("\u00e4hm sag mal kannst du mir bitte kurz die pr\u00e4sentation schicken"),
              std::string::npos)
        << german.out;
    EXPECT_EQ(run({"--show-prompt", "de"}).out, german.out);
    // A language that is not known falls back to German, the default, and is not an error.
    EXPECT_EQ(run({"--show-prompt", "fr"}).out, german.out);
    const auto english = run({"--show-prompt", "en"});
    EXPECT_NE(english.out.find("um so can you send me the deck real quick"), std::string::npos) << english.out;
    EXPECT_NE(english.out, german.out);
    const auto own = run({"--show-prompt", "en", "ship it friday", "Mail"});
    EXPECT_NE(own.out.find("ship it friday"), std::string::npos) << own.out;
    // A text of the caller's own takes the place of the sample and is not added to it.
    EXPECT_EQ(own.out.find("real quick"), std::string::npos);
    // Reading the settings leaves the home as it was.
    EXPECT_EQ(home.contents(), std::vector<std::string>{});
}

TEST_F(CommandLineTools, CredentialStatusNeedsNoTokenForAnEndpointOnThisComputer) {
    // The address is this computer's loopback, where no token is needed. The second half changes
    // the endpoint to a remote one and leaves the unreachable bus as it is, so the endpoint alone
    // makes the difference between the two answers.
    home.writeSettings({{"cloudEndpoint", "http://127.0.0.1:9/v1/chat/completions"}, {"cloudModel", "m"}});
    // No session bus to reach: the answer does not depend on the keyring at all.
    auto result = run({"--credential-status"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Credential accessible without a password dialog.\n");
    // A private keyring folder and bus: no token can be found for a remote endpoint.
    home.writeSettings({{"cloudEndpoint", "https://models.example.invalid/v1/chat/completions"}, {"cloudModel", "m"}});
    result = run({"--credential-status"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}});
    // A missing token has a status of its own, apart from the 1 of a job that failed, and its
    // message goes to the normal output.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "No token saved yet. Enter it once in Models.\n");
}

TEST_F(CommandLineTools, ObsidianFilesTheNoteIntoTheVault) {
    const LorvanCore::MeetingTranscript transcript =
        LorvanCore::testing::TranscriptBuilder()
            .id("2025-03-04-weekly")
            .title("Weekly sync")
            .startedAt(std::chrono::sys_days{std::chrono::March / 4 / 2025})
            .said(LorvanCore::testing::spokenSegment(0, 4, "Greta", "the budget is approved"));
    const fs::path file = home.home.path() / "meeting.json";
    // The stream is a temporary and closes at the end of the statement, so the program reads the
    // whole file.
    std::ofstream(file) << nlohmann::json(transcript).dump();
    const fs::path vault = home.home.path() / "vault";
    // A customer's folder lies below its first letter, here A for Acme. It is made beforehand, and
    // the note is expected to land in it.
    fs::create_directories(vault / "A" / "Acme");

    // Both rounds file the same meeting into the same vault, so the second one meets the note of
    // the first.
    for (const bool withTranscript : {false, true}) {
        std::vector<std::string> arguments{"--obsidian", file.string(), "Acme", vault.string()};
        if (withTranscript) arguments.push_back("--transcript");
        const auto result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // ASSERT, because the lines below treat the output as a path and open it.
        ASSERT_TRUE(result.out.ends_with(".md\n")) << result.out;
        // The output is the note's path and a newline; dropping the last character leaves the
        // path.
        const fs::path note = result.out.substr(0, result.out.size() - 1);
        EXPECT_EQ(note.parent_path(), vault / "A" / "Acme");
        std::ifstream in(note);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // One comparison for both rounds: the spoken words must be in the note with --transcript
        // and must be absent without it.
        EXPECT_EQ(text.find("the budget is approved") != std::string::npos, withTranscript) << text;
    }

    const auto missing = run({"--obsidian", (home.home.path() / "gone.json").string(), "Acme", vault.string()});
    EXPECT_EQ(missing.status, 1);
    // The normal output stays empty on failure, so a script that reads the path from it gets
    // nothing instead of an error text.
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("gone.json"), std::string::npos) << missing.err;
}

// Walks through the possible ends of the report one by one: an unreadable file, no recording, a
// recording that is only in the bucket, and a real comparison of voices.
TEST_F(CommandLineTools, SpeakerHintsSumsUpTheVoicesAndComparesThemInTheRecording) {
    using LorvanCore::testing::spokenSegment;
    // Writes a transcript under its id and returns the path for the command line. The segments are
    // taken by value, so moving them into the builder leaves the caller's list whole; "two" is
    // used for a second meeting further down.
    const auto meeting = [&](const std::string& id, std::vector<LorvanCore::AttributedSegment> segments) {
        auto builder = LorvanCore::testing::TranscriptBuilder().id(id).title("Call");
        for (auto& segment : segments) builder = builder.said(std::move(segment));
        const fs::path file = home.home.path() / (id + ".json");
        std::ofstream(file) << nlohmann::json(LorvanCore::MeetingTranscript(builder)).dump();
        return file.string();
    };
    // Speaker 1 talks for 3.5 + 3.5 + 3 = 10 s and Speaker 2 for 3 * 3.5 = 10.5 s, which is also
    // printed as 10. The half-second pauses do not split a turn, so three segments count as one.
    // Anna is named at the end of Speaker 1's turn, and the suggestion goes to Speaker 2, who
    // answers.
    const std::vector<LorvanCore::AttributedSegment> two{
        spokenSegment(0.5, 4, "Speaker 1", "the numbers look fine"),
        spokenSegment(4.5, 8, "Speaker 1", "we can ship on friday"),
        spokenSegment(8.5, 11.5, "Speaker 1", "what do you think, Anna?"),
        spokenSegment(12.5, 16, "Speaker 2", "friday works for me"),
        spokenSegment(16.5, 20, "Speaker 2", "I will tell the team"),
        spokenSegment(20.5, 24, "Speaker 2", "and send the notes")};
    // Speaker 2 comes first although Speaker 1 opens the call.
    const std::string voices = "Speaker 2: 10 s, 1 turns, suggested [Anna\u00d71]\nSpeaker 1: 10 s, 1 turns, suggested []\n";

    const auto unreadable = run({"--speaker-hints", (home.home.path() / "gone.json").string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "Could not read " + (home.home.path() / "gone.json").string() + "\n");

    // One speaker and no recording folder: one voice line and no comparison.
    const auto alone = run({"--speaker-hints", meeting("alone", {spokenSegment(0, 2.5, "Greta", "hello there")})});
    EXPECT_EQ(alone.status, 0) << alone.err;
    // The single segment lasts 2.5 s and is printed as 2.
    EXPECT_EQ(alone.out, "Greta: 2 s, 1 turns, suggested []\nNo recording to compare voices in.\n");

    // The call track was pruned here after its upload: the ledger of the configured bucket names it.
    home.writeSettings({{"storageEndpoint", "http://127.0.0.1:9"}, {"storageBucket", "meetings"}});
    meetingFolder("pruned", {});
    // The target is built from the same endpoint and bucket as the settings above. Under another
    // target the entry would not belong to the configured bucket.
    LorvanCore::SyncLedger ledger{LorvanCore::ObjectStorageConfig{"http://127.0.0.1:9", "", "meetings", ""}.target(), {}};
    // The meeting's folder holds no track, so this entry is the one trace of the recording and
    // decides which sentence ends the report.
    ledger.meetings["pruned"].objects["audio/remote.m4a"] = {"fingerprint", 1, "etag", {}};
    ledger.save(data() / "Sync" / "ledger.json");
    const auto bucket = run({"--speaker-hints", meeting("pruned", two)});
    EXPECT_EQ(bucket.status, 0) << bucket.err;
    EXPECT_EQ(bucket.out, voices + "The recording is only in the bucket.\n");

    // The skip comes this late so that the cases above, which need no voices, are still checked on
    // a machine without them.
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    // Two voices one after the other in the call track, compared with the generated speaker model.
    const auto track = LorvanAudio::testing::twoVoicesInTurn(12);
    writeWAV(meetingFolder("recorded", {}) / "remote.wav", track);
    const auto compared = run({"--speaker-hints", meeting("recorded", two)}, {{"LORVAN_MODELS_DIR", SPEAKER_MODELS}});
    EXPECT_EQ(compared.status, 0) << compared.err;
    // ASSERT, because substr below throws when the output is shorter than the voice lines.
    ASSERT_TRUE(compared.out.starts_with(voices)) << compared.out;
    EXPECT_TRUE(std::regex_match(compared.out.substr(voices.size()), cli_run::speakerHintsComparison()))
        << compared.out;
    // Nothing was written beside what the test put there.
    EXPECT_FALSE(fs::exists(home.home.path() / "cache" / "Miravo"));
}

// The second round would stumble over anything the first had left, in the temporary folder or in
// the settings.
TEST_F(CommandLineTools, ReliabilityChecksPassTwiceAndLeaveNothingBehind) {
    const fs::path temporary = home.home.path() / "tmp";
    fs::create_directories(temporary);
    for (int time = 0; time < 2; ++time) {
        // On POSIX systems the standard library takes its temporary folder from TMPDIR, which
        // keeps the run's files inside this test's home where they can be looked for.
        const auto result = run({"--reliability-checks"}, {{"TMPDIR", temporary.string()}});
        EXPECT_EQ(result.status, 0) << result.err;
        // The number of checks is also written out in the in-process test of the same run, so a
        // new check changes both.
        EXPECT_EQ(result.out, "23 app integration checks passed; no audio, network or input events used.\n");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::is_empty(temporary));
    }
    // Neither the user's settings nor their meetings were touched.
    EXPECT_EQ(home.contents(), std::vector<std::string>{});

    // A temporary folder where nothing can be made: the run says so and fails.
    const fs::path notAFolder = home.home.path() / "file";
    std::ofstream(notAFolder) << "x";
    const auto refused = run({"--reliability-checks"}, {{"TMPDIR", notAFolder.string()}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // What follows names the place, which differs from run to run, so the beginning is compared.
    EXPECT_TRUE(refused.err.starts_with("Reliability check failed: The checks' own settings could not be made in "))
        << refused.err;
}

TEST_F(CommandLineTools, RebuildTranscriptShowsTheSpeakerEchoAndChangesNothing) {
    // m1 overlaps c1 in time, 2.0 to 4.5 s against 1.0 to 4.0 s, and repeats its words, so it is
    // taken for the call heard through the speaker. m2 starts long after c1 has ended, says
    // something else and stays.
    const auto folder = meetingFolder(
        "2025-03-04-1000",
        {theirs.id("c1").times(1000, 4000).raw("we should ship the release on friday"),
         mine.id("m1").times(2000, 4500).raw("ship the release on friday"),
         mine.id("m2").times(9000, 11000).raw("sounds good to me")});
    // Covers the database too, so the switch may read the meeting but not write its result back.
    const auto before = snapshot(folder);
    const auto first = run({"--rebuild-transcript", folder.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    // 2.0s is where m1 starts, at 2000 ms. The count of three turns includes the one that is
    // dropped.
    EXPECT_TRUE(first.out.starts_with("turns: 3  \u00b7  dropped as speaker echo: 1\n  echo     2.0s  ship the "
                                      "release on friday\n\n=== transcript ===\n\n"))
        << first.out;
    // Without a session file the folder's name is the title.
    EXPECT_NE(first.out.find("2025-03-04-1000"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("sounds good to me"), std::string::npos) << first.out;
    const auto second = run({"--rebuild-transcript", folder.string()});
    // The date line says when it ran; everything else repeats.
    const std::regex minute(R"(\d{1,2}:\d\d)");
    // Clock times are masked on both sides, because the two runs may fall into different minutes.
    EXPECT_EQ(std::regex_replace(second.out, minute, "hh:mm"), std::regex_replace(first.out, minute, "hh:mm"));
    EXPECT_EQ(snapshot(folder), before);

    // A folder without a database is reported, and no database is made there.
    const fs::path empty = home.home.path() / "empty-meeting";
    fs::create_directories(empty);
    const auto none = run({"--rebuild-transcript", empty.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("meeting.db"), std::string::npos) << none.err;
    // Opening a database can create its file; the folder must stay empty, so the check for
    // meeting.db has to come before that.
    EXPECT_TRUE(fs::is_empty(empty));
}

// Two kinds of repair are set up: m1 has a tidied text that has nothing to do with its raw words,
// and c1 is a short fragment whose speaker is unknown. The first is to go back to the raw words,
// the second to be left out of the transcript.
TEST_F(CommandLineTools, RepairTranscriptsShowsRepairsAndWritesThemOnlyWhenAsked) {
    const std::string id = "2025-03-04-1000";
    const std::string invented = "Our quarterly revenue doubled thanks to the marketing campaign";
    const auto folder = meetingFolder(id, {mine.id("m1").times(1000, 5000).raw("we ship the release on friday"),
                                           theirs.id("c1").times(6000, 7000).raw("okay thanks").attribution(
                                               LorvanCore::AttributionSource::unknown)});
    // A temporary object, so the database is closed again before the program opens it.
    LorvanCore::MeetingDatabase(folder, id).setCleanText(invented, "m1");
    // The stored transcript carries the same invented sentence and the same fragment as the
    // database, under the same id, through which the two are brought together.
    const LorvanCore::MeetingTranscript stored =
        LorvanCore::testing::TranscriptBuilder()
            .id(id)
            .title("Release call")
            .startedAt(std::chrono::sys_days{std::chrono::March / 4 / 2025})
            .said(LorvanCore::testing::spokenSegment(1, 5, "Me", invented))
            .said(LorvanCore::testing::spokenSegment(6, 7, "Speaker 1", "okay thanks",
                                                     LorvanCore::AttributionSource::unknown));
    fs::create_directories(data() / "Transcripts");
    // A meeting whose recording folder was deleted is passed over in silence.
    LorvanCore::TranscriptExporter::write(
        LorvanCore::testing::TranscriptBuilder().id("gone").title("Gone").said(
            LorvanCore::testing::spokenSegment(0, 1, "Speaker 1", "hi", LorvanCore::AttributionSource::unknown)),
        data() / "Transcripts");
    LorvanCore::TranscriptExporter::write(stored, data() / "Transcripts");
    // Taken over the whole data folder, so a dry run that touched a database or a transcript would
    // be noticed.
    const auto before = snapshot(data());

    // Both runs must print this same text. The meeting "Gone" does not appear in it, and 1.0s is
    // where m1 starts.
    const std::string report = "\nRelease call: 1 restored, 1 left out\n  restored    1.0s  " + invented +
                               "\n  left out: okay thanks\n";
    const auto dry = run({"--repair-transcripts"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The closing hint belongs to the dry run; with --write the report ends without it.
    EXPECT_EQ(dry.out, report + "\nNothing written. Run again with --write to apply.\n");
    EXPECT_EQ(snapshot(data()), before);

    const auto written = run({"--repair-transcripts", "--write"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, report);
    EXPECT_EQ(written.err, "");
    // The transcript holds the raw words and no longer the fragment; the database's clean text is the raw one.
    const auto records = snapshot(data() / "Transcripts");
    std::string json;
    // The file is looked up by its ending and by the title inside it, so the test does not depend
    // on how the exporter names files. The title also keeps the meeting "Gone" out.
    for (const auto& [name, bytes] : records)
        if (name.ends_with(".json") && bytes.find("Release call") != std::string::npos) json = bytes;
    EXPECT_NE(json.find("we ship the release on friday"), std::string::npos) << json;
    EXPECT_EQ(json.find("okay thanks"), std::string::npos) << json;
    // Opened after the program has ended, to read what it wrote and not what the test had put
    // there.
    LorvanCore::MeetingDatabase database(data() / "Recordings" / id, id);
    for (const auto& t : database.turns()) {
        if (t.id == "m1") {
            EXPECT_EQ(t.cleanText, "we ship the release on friday");
        }
    }
    // Nothing is left to repair.
    EXPECT_EQ(run({"--repair-transcripts"}).out, "\nNothing written. Run again with --write to apply.\n");
}

TEST_F(CommandLineTools, SegmentsAndRoomOverARecordingWithoutSpeech) {
    const fs::path quiet = home.home.path() / "quiet.wav";
    // Three seconds of zeros, so no segment can be found and the rest of the output is
    // predictable.
    writeWAV(quiet, std::vector<float>(3 * 16000, 0.0f));
    const auto segments = run({"--segments", quiet.string()});
    EXPECT_EQ(segments.status, 0) << segments.err;
    // The threshold is left open apart from its five decimals. The pattern has to match the whole
    // output, so a segment line after the header would fail it.
    const std::regex header("file:      " + quiet.string() + "\nduration:  3\\.0s\nthreshold: \\d\\.\\d{5}\nsegments:  0\n");
    EXPECT_TRUE(std::regex_match(segments.out, header)) << segments.out;
    // "--text" loads the meeting model first, even for no segment: without one the job fails after the header.
    const auto noModel = run({"--segments", quiet.string(), "--text"});
    EXPECT_EQ(noModel.status, 1);
    EXPECT_TRUE(std::regex_match(noModel.out, header)) << noModel.out;
    EXPECT_NE(noModel.err, "");

    // "--text" only counts as the second operand, and "--min-duration" without a value means one second.
    const auto room = run({"--room", quiet.string(), "--cepstral", "--text", "--min-duration"});
    EXPECT_EQ(room.status, 0) << room.err;
    // With no segment there is nothing to measure, so this output can be compared as exact text.
    EXPECT_EQ(room.out, "file:      " + quiet.string() +
                            "\nduration:  3.0s\nspeech:    0 of 0 segments\ndescriber: cepstral fallback\nmin "
                            "duration: 1.0s\nvoices:    0\n");

    const auto unreadable = run({"--segments", (home.home.path() / "missing.wav").string()});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("missing.wav"), std::string::npos) << unreadable.err;
}

// The counterpart with real speech: the number of segments is not known beforehand, so the output
// is checked against itself.
TEST_F(CommandLineTools, SegmentsAndRoomCutSpeechIntoSegments) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    LorvanAudio::testing::CallOptions options;
    // The near end alone, so the microphone track holds a talker and no echo of a call.
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    options.seconds = 12;
    const auto call = LorvanAudio::testing::simulateCall(options);
    const fs::path speech = home.home.path() / "speech.wav";
    writeWAV(speech, call.microphone);

    const auto segments = run({"--segments", speech.string()});
    ASSERT_EQ(segments.status, 0) << segments.err;
    // One segment: start and end in seconds, peak and rms. The mark for silence is optional, so
    // discarded segments are counted as well.
    const std::regex line(R"(  +\d+\.\d\d- +\d+\.\d\ds  peak \d\.\d{4}  rms \d\.\d{5}  (DISCARDED as silence)?)");
    std::smatch count;
    // ASSERT, because without a match the group is empty and stoi would throw.
    ASSERT_TRUE(std::regex_search(segments.out, count, std::regex(R"(segments:  (\d+)\n)"))) << segments.out;
    EXPECT_GT(std::stoi(count[1]), 0);
    std::size_t lines = 0;
    for (auto it = std::sregex_iterator(segments.out.begin(), segments.out.end(), line); it != std::sregex_iterator(); ++it)
        ++lines;
    // The header's number must cover the discarded segments too, since they have lines of their
    // own.
    EXPECT_EQ(lines, static_cast<std::size_t>(std::stoi(count[1]))) << segments.out;

    const auto room = run({"--room", speech.string(), "--min-duration", "2.5"});
    ASSERT_EQ(room.status, 0) << room.err;
    // The value given replaces the default of one second and is printed back with one decimal.
    EXPECT_NE(room.out.find("\nmin duration: 2.5s\nvoices:    "), std::string::npos) << room.out;
    // At least one line has to join a time span to a voice's name. The name is left open but must
    // not contain spaces.
    EXPECT_TRUE(std::regex_search(room.out, std::regex(R"(\n  +\d+\.\d\d- +\d+\.\d\ds  \S+\n)"))) << room.out;
}

TEST_F(CommandLineTools, EngineChecksAnswerAndAMissingModelFails) {
    const auto backends = run({"--check-backends"});
    // Whether a machine has a compute backend is not for the test to say. Both answers pass, but
    // the status has to agree with the text, 0 for ready and 1 for none.
    EXPECT_TRUE(backends.out == "compute backends ready\n" || backends.out == "no compute backend\n") << backends.out;
    EXPECT_EQ(backends.status, backends.out == "compute backends ready\n" ? 0 : 1);

    // This home has no model to load, so the job fails with its reason on the error stream and
    // prints no time.
    const auto loadTime = run({"--load-time"});
    EXPECT_EQ(loadTime.status, 1);
    EXPECT_EQ(loadTime.out, "");
    EXPECT_NE(loadTime.err, "");

    // Here a missing model is a valid answer and not a failure: the switch reports on what is
    // available, so the status is 0. The filterbank is checked in any case, since that needs no
    // model.
    const auto speakerModel = run({"--speaker-model"});
    EXPECT_EQ(speakerModel.status, 0);
    EXPECT_TRUE(speakerModel.out.starts_with("model:      not installed\nfilterbank: 1 kHz peaks in band "))
        << speakerModel.out;
    EXPECT_TRUE(std::regex_search(speakerModel.out, std::regex(", expected 27 \u2014 correct\n$"))) << speakerModel.out;
    EXPECT_EQ(home.contents(), std::vector<std::string>{});

    // With the model in the models folder it is asked for two vectors' distances.
    const fs::path models = SPEAKER_MODELS;
    const auto installed = run({"--speaker-model"}, {{"LORVAN_MODELS_DIR", models.string()}});
    EXPECT_EQ(installed.status, 0) << installed.err;
    // A peak in band 26, 27 or 28 passes, one either side of the expected 27. The two last figures
    // are held to their form with four decimals, not to a value.
    EXPECT_TRUE(std::regex_match(
        installed.out,
        std::regex("model:      " + (models / "wespeaker_en_voxceleb_resnet34_LM.onnx").string() +
                   "\nfilterbank: 1 kHz peaks in band 2[678], expected 27 \u2014 correct\n"
                   "model:      differs on different audio: -?\\d\\.\\d{4}\n"
                   "model:      repeats on the same audio:  -?\\d\\.\\d{4}\n")))
        << installed.out;

    // A model that answers every clip with a zero vector gives no embedding to compare.
    const fs::path silent = home.home.path() / "silent-model";
    fs::create_directories(silent);
    fs::copy_file(models / "silent.onnx", silent / "wespeaker_en_voxceleb_resnet34_LM.onnx");
    const auto empty = run({"--speaker-model"}, {{"LORVAN_MODELS_DIR", silent.string()}});
    // A model without a usable embedding is reported in words and still ends with 0, like a
    // missing one.
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(empty.out.ends_with("\nmodel:      produced no embedding\n")) << empty.out;
}

TEST_F(CommandLineTools, EchoTestFindsTheLeakOfTheCallIntoTheMicrophone) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const auto call = farEndLeak();
    const auto folder = meetingFolder("echo-call", {});
    // local.wav is what the microphone heard and remote.wav the call itself, the reference against
    // which the echo is measured.
    writeWAV(folder / "local.wav", call.microphone);
    writeWAV(folder / "remote.wav", call.reference);
    // A near-end talker longer than the microphone track.
    LorvanAudio::testing::CallOptions options;
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    // Two seconds longer than the microphone track, to see that the mixing copes with unequal
    // lengths.
    options.seconds = 14;
    const fs::path near = home.home.path() / "near.wav";
    writeWAV(near, LorvanAudio::testing::simulateCall(options).nearEnd);

    // --near comes last and has no file behind it. It is passed over, which the missing "mixed in"
    // line confirms below.
    const auto plain = run({"--echo-test", folder.string(), "--near"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(plain.out, found, std::regex(R"(\ndelay (\d+) samples \((\d+) ms\) · ERLE -?\d+\.\d dB\n)")))
        << plain.out;
    // The simulated leak is 1600 samples late. The estimate may miss it by 64 samples, which is 4
    // ms at 16 kHz.
    EXPECT_LE(std::abs(std::stoi(found[1]) - 1600), 64) << plain.out;
    // The folder has no session file, so both tracks are taken to begin with the meeting.
    EXPECT_TRUE(plain.out.starts_with("microphone 12.0s \u00b7 reference 12.0s \u00b7 offsets local 0.000s remote 0.000s\n"))
        << plain.out;
    EXPECT_TRUE(std::regex_search(plain.out, std::regex(R"(\nper 10s: -?\d+( -?\d+)*\n$)"))) << plain.out;
    EXPECT_EQ(plain.out.find("mixed in"), std::string::npos);

    // An older result stands in the way, so --write has to replace it and not just create it.
    std::ofstream(folder / "local-cancelled.wav") << "old";
    const auto mixed = run({"--echo-test", folder.string(), "--write", "--near", near.string()});
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    // The length named is that of the near-end file, 14 s, and not that of the microphone track.
    EXPECT_NE(mixed.out.find("\nmixed in 14.0s of near-end speech\n"), std::string::npos) << mixed.out;
    EXPECT_TRUE(std::regex_search(mixed.out, std::regex(R"(\nnear end: \d+% of its energy survives, correlation -?\d\.\d\d\n)")))
        << mixed.out;
    EXPECT_TRUE(mixed.out.ends_with("\nwrote " + (folder / "local-cancelled.wav").string() + "\n")) << mixed.out;
    // 12 * 16000 = 192000 bytes is one byte for each sample of the track. The three bytes of the
    // old file stay far below that, as would a header alone.
    EXPECT_GT(fs::file_size(folder / "local-cancelled.wav"), 12u * 16000u);

    // A meeting recorded in person has nothing to cancel against.
    const auto inPerson = meetingFolder("in-person", {});
    writeWAV(inPerson / "local.wav", call.microphone);
    const auto refused = run({"--echo-test", inPerson.string()});
    // The refusal comes before the first line of the report, so the normal output is empty.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "No remote.wav \u2014 this meeting was recorded from the microphone alone, so there is no "
                           "reference signal.\n");
    // The same condition holds for --echo-follow; here it is enough that the error names the
    // missing track.
    const auto follow = run({"--echo-follow", inPerson.string()});
    EXPECT_EQ(follow.status, 1);
    EXPECT_NE(follow.err.find("remote.wav"), std::string::npos) << follow.err;
}

TEST_F(CommandLineTools, EchoFollowMarksMicrophoneTurnsThatFollowTheCall) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    LorvanAudio::testing::CallOptions options;
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::farEndAlone;
    options.seconds = 10;
    const auto call = LorvanAudio::testing::simulateCall(options);
    // The same options are used again with another pattern, so both calls are simulated with the
    // same ten seconds.
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    const auto room = LorvanAudio::testing::simulateCall(options);
    // The microphone hears the call's echo for five seconds, then only the user.
    std::vector<float> microphone = call.microphone;
    // From sample 80000 on, five seconds in, the user's voice takes the place of the echo. The
    // loop runs to the end of the microphone track and so needs room.nearEnd to be at least as
    // long.
    for (std::size_t i = 5 * 16000; i < microphone.size(); ++i) microphone[i] = room.nearEnd[i];
    // Four turns come from the microphone and three are counted. "beyond" starts at 20 s, after
    // the ten-second tracks have ended, and is left out. "short" lasts 100 ms and is listed with a
    // dash in place of a value. "call" belongs to the other track and gets no line.
    const auto folder = meetingFolder(
        "follow", {mine.id("echo").times(500, 4500).raw("good morning everyone"),
                   theirs.id("call").times(500, 4500).raw("good morning everyone"),
                   mine.id("user").times(5500, 9500).raw("yes I can see it"),
                   mine.id("short").times(9600, 9700).raw("uh"),
                   mine.id("beyond").times(20000, 22000).raw("after the end")});
    writeWAV(folder / "local.wav", microphone);
    writeWAV(folder / "remote.wav", call.reference);
    const auto result = run({"--echo-follow", folder.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The values of r are left open and may be negative; the verdict beside each one is what the
    // test fixes.
    EXPECT_TRUE(std::regex_match(result.out,
                                 std::regex("    0\\.5s  r= ?-?\\d\\.\\d\\d  ECHO  good morning everyone\n"
                                            "    5\\.5s  r= ?-?\\d\\.\\d\\d  user  yes I can see it\n"
                                            "    9\\.6s  r=  -    user  uh\n"
                                            "\n1 of 3 microphone turns follow the call\n")))
        << result.out;

    const auto quiet = meetingFolder("no-turns", {theirs.id("call").times(0, 1000).raw("hello")});
    writeWAV(quiet / "local.wav", microphone);
    writeWAV(quiet / "remote.wav", call.reference);
    // Without a microphone turn the summary is still printed, with zero for both numbers.
    EXPECT_EQ(run({"--echo-follow", quiet.string()}).out, "\n0 of 0 microphone turns follow the call\n");
}

// A call application's track often starts seconds after the microphone's (or before it): both checks
// line the tracks up by where each begins in the meeting, as the session file says.
TEST_F(CommandLineTools, EchoChecksLineTheTracksUpOnTheMeetingsTimeline) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const auto call = farEndLeak();
    // Drops the beginning of a track, as if its recording had started that much later. Two seconds
    // are 2 * 16000 = 32000 samples. The session file then has to carry the same offset, or the
    // tracks no longer fit together.
    const auto from = [](const std::vector<float>& samples, double seconds) {
        return std::vector<float>(samples.begin() + std::ptrdiff_t(seconds * 16000), samples.end());
    };
    struct Case {
        std::string id;
        double localOffset, remoteOffset;
        // A pattern for the whole output of --echo-follow, so a turn that should be left out
        // cannot slip in.
        std::string followed;
    };
    // "early" lasts from 0.3 to 1.5 s. In the first case it has ended before the call's track
    // begins at 2 s and gets no line. In the second it ends just as the microphone's track begins;
    // it is listed without a value and counted, hence 1 of 2.
    for (const auto& c : {
             // The call's track begins 2 s in: the first turn lies before it and is left out.
             Case{"late-call", 0, 2, "    3\\.0s  r= ?0\\.\\d\\d  ECHO  the echo\n\n1 of 1 microphone turns follow the call\n"},
             // The microphone's begins 1.5 s in.
             Case{"late-microphone", 1.5, 0,
                  "    0\\.3s  r=  -    user  early\n    3\\.0s  r= ?0\\.\\d\\d  ECHO  the echo\n\n"
                  "1 of 2 microphone turns follow the call\n"},
         }) {
        // The session takes the remote offset before the local one. Both are doubles, so the
        // compiler would not notice if they were swapped.
        const auto folder =
            meetingFolder(c.id, {mine.id("early").times(300, 1500).raw("early"), mine.id("echo").times(3000, 7000).raw("the echo")},
                          LorvanCore::RecordingSession{"Call", std::chrono::system_clock::now(), c.remoteOffset,
                                                       c.localOffset, LorvanCore::MeetingMode::online});
        writeWAV(folder / "local.wav", from(call.microphone, c.localOffset));
        writeWAV(folder / "remote.wav", from(call.reference, c.remoteOffset));
        const auto tested = run({"--echo-test", folder.string()});
        ASSERT_EQ(tested.status, 0) << c.id << "\n" << tested.out << tested.err;
        std::smatch found;
        ASSERT_TRUE(std::regex_search(tested.out, found, std::regex(R"(\ndelay (\d+) samples)"))) << tested.out;
        // Both tracks were cut from one call with a delay of 1600 samples, and that figure has to
        // come back once the offsets are applied. Leaving out the two-second offset would put the
        // tracks 32000 samples apart.
        EXPECT_LE(std::abs(std::stoi(found[1]) - 1600), 64) << c.id << "\n" << tested.out;
        const auto followed = run({"--echo-follow", folder.string()});
        EXPECT_EQ(followed.status, 0);
        EXPECT_TRUE(std::regex_match(followed.out, std::regex(c.followed))) << c.id << "\n" << followed.out;
    }
}

// The optional third operand picks scenarios by a piece of their name, which keeps each run to the
// few rows a case needs.
TEST_F(CommandLineTools, EchoSimPrintsTheHeaderAndTheChosenScenarios) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    LorvanAudio::testing::CallOptions options;
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::farEndAlone;
    options.seconds = 2;
    const auto call = LorvanAudio::testing::simulateCall(options);
    const fs::path far = home.home.path() / "far.wav", near = home.home.path() / "near.wav",
                   silent = home.home.path() / "silent.wav";
    writeWAV(far, call.reference);
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    // One second against the far end's two, so this near end has to be padded.
    options.seconds = 1;
    writeWAV(near, LorvanAudio::testing::simulateCall(options).nearEnd);
    writeWAV(silent, std::vector<float>(16000, 0.0f));
    const std::string header =
        "scenario                        | delay found     | active after | ERLE per 10 s block (dB)                     "
        "| echo lines to Whisper | your voice kept (after)\n";

    // A shorter near end is padded to the far end's length.
    const auto drift = run({"--echo-sim", far.string(), near.string(), "drift"});
    ASSERT_EQ(drift.status, 0) << drift.err;
    // The length is printed in whole seconds, and the near end may come out as 0 or 1.
    EXPECT_TRUE(std::regex_search(drift.out, std::regex("^far end 2s \u00b7 near-end speech [01]s\n"))) << drift.out;
    // What follows the header must be the two drift rows and nothing else, since the pattern has
    // to match to the end.
    const auto rows = drift.out.substr(drift.out.find(header) + header.size());
    // Six loops of two seconds are one 60 s block.
    EXPECT_TRUE(std::regex_match(rows, std::regex("20 min, drift \\+120 ppm +\\| [^|]+ \\| [^|]+ \\| +[-\u2013\\d]+ +\\| .*\n"
                                                  "20 min, drift -120 ppm +\\| [^|]+ \\| [^|]+ \\| +[-\u2013\\d]+ +\\| .*\n")))
        << rows;
    // The choice is by exact case: "Drift" fits no scenario. That is not an error, and the header
    // is printed without rows.
    const auto none = run({"--echo-sim", far.string(), near.string(), "Drift"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.ends_with("s\n" + header)) << none.out;

    // A silent far end: nothing to measure and nothing to leave behind; a longer near end is cut.
    const auto quiet = run({"--echo-sim", silent.string(), far.string(), "120 ms"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.starts_with("far end 1s \u00b7 near-end speech ")) << quiet.out;
    // Without a signal in the far end no delay can be found and the canceller never becomes
    // active. The row must then show a dash for the missing figure and no echo lines after it, and
    // not numbers worked out from silence.
    EXPECT_TRUE(std::regex_search(quiet.out, std::regex("\nsame clock, 120 ms +\\| not found +\\| never +\\|   \u2013 +\\| "
                                                        "\\d+ before, 0 after \u2192 gate: 0 echo kept, \\d+/\\d+ voice dropped +\\| "
                                                        "\\d+% alone, 0% in double-talk\n$")))
        << quiet.out;

    // Leftover lines only with the variable set to exactly "1"; without a model their text is "?".
    const auto plain = run({"--echo-sim", far.string(), near.string(), "loud"}, {{"LORVAN_SIM_WHISPER", "true"}});
    EXPECT_EQ(plain.out.find("leftover"), std::string::npos) << plain.out;
    const auto listed = run({"--echo-sim", far.string(), near.string(), "loud"}, {{"LORVAN_SIM_WHISPER", "1"}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (auto at = listed.out.find("    leftover "); at != std::string::npos; at = listed.out.find("    leftover ", at + 1))
        EXPECT_EQ(listed.out.substr(listed.out.find('\n', at) - 4, 4), "\u2192 ?") << listed.out;

    const auto unreadable = run({"--echo-sim", (home.home.path() / "gone.wav").string(), near.string()});
    EXPECT_EQ(unreadable.status, 1);
    // The files are read before anything is printed, so a missing one leaves the normal output
    // without even a header.
    EXPECT_EQ(unreadable.out, "");
    EXPECT_NE(unreadable.err, "");
}

}  // namespace command_line_tools
