/*
 * Runs the command line inside the test process: argument vectors go to runCommandLine with string
 * streams in place of the terminal, and exit status and both texts are compared, mostly to the
 * byte. An empty status means that the interface should start, 0 is success, 1 a job that failed
 * and 2 wrong usage. Work that would draw, wait on a clock or write sample meetings is passed in
 * as callables, so a test can swap in a lambda and watch what reaches it. The helpers that format
 * the jobs' output are called directly with tables of cases. Each test builds its own streams and
 * folders, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <sstream>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/CommandLine.h"
#include "LorvanApp/CommandLine/ReliabilityChecks.h"
#include "LorvanApp/Controllers/Meetings/Recorded/RecordedMeeting.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanApp;

// What one call of runCommandLine leaves behind. An empty status is not a failure: no switch was
// taken and the caller is to launch the interface.
struct Run {
    std::optional<int> status;
    std::string out, err;
};

// Puts the program name in front, because runCommandLine expects the full argument vector; run({})
// is therefore a bare start. The setup is default-constructed, so a test that needs a collaborator
// calls runCommandLine itself, as the design preview tests do.
Run run(std::vector<std::string> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "Miravo");
    Run r;
    r.status = runCommandLine(args, out, err, CommandLineSetup{});
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The whole error text with its last newline. Tests compare it for equality, so an additional line
// on the error stream fails them too.
std::string unknown(const std::string& arg) {
    return "Miravo: unknown option " + arg +
           "\nRun 'Miravo --help' for the available options, or no arguments to launch the app.\n";
}

// A row is chosen by the exact text of the first argument and by the number of arguments. Too few
// operands give no row: --obsidian finds its row with three operands and not with two. Too many do
// no harm, as --devices with two stray words shows, and upper case does not match.
TEST(CommandLine, ArgumentVectorsChooseTheirRow) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string_view> row;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"file.wav"}, std::nullopt},
        {{"--tap"}, std::nullopt},  // needs an application
        {{"--tap", "1234"}, "--tap"},
        {{"--obsidian", "a.json", "customer"}, std::nullopt},
        {{"--obsidian", "a.json", "customer", "/vault"}, "--obsidian"},
        {{"--echo-sim", "far.wav"}, std::nullopt},
        {{"--echo-sim", "far.wav", "near.wav"}, "--echo-sim"},
        {{"--design-previews"}, std::nullopt},
        {{"--transcribe"}, "--transcribe"},
        {{"--devices", "anything", "else"}, "--devices"},
        {{"--TAP", "1"}, std::nullopt},
        {{"--helpx"}, std::nullopt},
        {{"-"}, std::nullopt},
        {{"--help"}, "--help"},
        {{"--record-meeting"}, "--record-meeting"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"Miravo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // matchingRow answers with an index into switchTable, and with nothing when no row fits.
        const auto row = matchingRow(args);
        // The index is turned into the switch's text, so the cases do not depend on where a row
        // stands in the table.
        const std::optional<std::string_view> name =
            row ? std::optional<std::string_view>(switchTable()[*row].switchText) : std::nullopt;
        // The first argument labels a failure. The empty vector has none, so it must be tested
        // before c.args[0] is read.
        EXPECT_EQ(name, c.row) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

// Pins the table's size and a few positions. Whoever adds or removes a switch has to change the
// count here as well.
TEST(CommandLine, TableHasThirtyEightDistinctSwitchesInOrder) {
    const auto& rows = switchTable();
    // ASSERT and not EXPECT: with a shorter table the test has to stop here, before rows[16] reads
    // past its end.
    ASSERT_EQ(rows.size(), 38u);
    EXPECT_EQ(rows.front().switchText, "--reliability-checks");
    EXPECT_EQ(rows[6].switchText, "--transcribe");
    EXPECT_EQ(rows[16].minimumCount, 5u);
    EXPECT_EQ(rows.back().switchText, "--help");
    // Compares each pair once, 38 * 37 / 2 = 703 in all. Two rows with the same text would leave
    // it to their order which one is found.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i].switchText, rows[j].switchText);
}

// A known switch with too few operands gets the same answer as a misspelt one: --tap alone and
// --obsidian with two operands both end here. A leading dash is what sets these apart from a file
// name, which starts the interface instead.
TEST(CommandLine, UnknownOptionsPrintPointerToHelpAndExit2) {
    // The first element spells out its type because the braced lists after it have none from which
    // the compiler could deduce it.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--nope"}, {"-"}, {"--TAP"}, {"-x"}, {"--tap"}, {"--obsidian", "a", "b"}}) {
        auto r = run(args);
        ASSERT_EQ(r.status, 2) << args[0];
        // The message names the first argument alone, so the operands of --obsidian do not appear
        // in it.
        EXPECT_EQ(r.err, unknown(args[0]));
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(CommandLine, NoSwitchStartsTheInterface) {
    EXPECT_FALSE(run({}).status.has_value());
    EXPECT_FALSE(run({"file.wav"}).status.has_value());
    // A switch counts in first place only. Behind a file name --help is an ordinary argument and
    // the interface starts.
    EXPECT_FALSE(run({"file.wav", "--help"}).status.has_value());
}

// Without a file --transcribe still finds its row, as the table of argument vectors shows, so the
// answer is the job's own usage line and not the message about an unknown option. Both exit with
// 2.
TEST(CommandLine, TranscribeWithoutAFileIsAUsageError) {
    auto r = run({"--transcribe"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "usage: Miravo --transcribe <file.wav>\n");
    EXPECT_TRUE(r.out.empty());
}

// The forms an unexpected controller state takes in a recording job's line.
TEST(CommandLine, UnexpectedMeetingStatesArePrintedByCaseAndValue) {
    // Titles, progress texts and error texts are put in quotes, while the path of a finished
    // meeting is not. An empty title keeps its quotes, so it can be told from a state without
    // text. Characters outside ASCII are printed as they are, not escaped.
    const std::vector<std::pair<MeetingState, std::string>> cases{
        {MeetingState::idle(), "idle"},
        {MeetingState::searching(), "searching"},
        {MeetingState::recording("Standup \u00b7 J\u00fcrgen"), "recording(window: \"Standup \u00b7 J\u00fcrgen\")"},
        {MeetingState::recording(""), "recording(window: \"\")"},
        {MeetingState::processing("Transcribing\u2026"), "processing(\"Transcribing\u2026\")"},
        {MeetingState::finished("/home/u/Meetings/notes.md"), "finished(/home/u/Meetings/notes.md)"},
        {MeetingState::error("No microphone"), "error(\"No microphone\")"},
    };
    for (const auto& [state, expected] : cases) EXPECT_EQ(printed(state), expected);
}

// A wrong collaborator fails its row, and the run's folder and settings suite go as after a pass.
TEST(ReliabilityChecks, AFailedRowIsReportedWithItsTextAndLeavesNothingBehind) {
    // The run makes its work folder below this path. Finding the scratch folder empty afterwards
    // therefore shows that the clean-up also happens when a row throws.
    const platform::testing::ScratchFolder temporary("reliability");
    ReliabilityChecks::Collaborators collaborators;
    collaborators.temporary = temporary.path();
    // Sets the title as a rename should but drops the summary with it, which is the loss the row
    // has to notice. The change goes through the store's update and the meeting's refresh, so the
    // title itself is right and the summary alone makes the row fail.
    collaborators.rename = [](RecordedMeeting& meeting, LorvanCore::TranscriptStore& store, const std::string& title) {
        meeting.refresh(store.update(meeting.stored(), [&](LorvanCore::MeetingTranscript& t) {
            t.title = title;
            t.summary.reset();
        }));
    };
    std::ostringstream out;
    try {
        ReliabilityChecks::run(out, collaborators);
        // Reached when run returns without throwing. An exception of another type is not caught
        // here and fails the test through the framework.
        ADD_FAILURE() << "the run passed";
    } catch (const ReliabilityChecks::Failure& failure) {
        EXPECT_EQ(failure.code(), 1);
        // The code stands in the text as well as in code(), so a change to one has to be made in
        // the other.
        EXPECT_STREQ(failure.what(), "ReliabilityChecks error 1: Rename lost summary");
    }
    // A failed run writes nothing to the stream, neither a partial count nor the error, which
    // travels in the exception.
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));

    // Unchanged, every row holds.
    collaborators.rename = {};
    // An empty function selects the usual rename. The stream is the one from the failed run, so
    // the exact comparison that follows depends on that run having left it empty.
    ReliabilityChecks::run(out, collaborators);
    EXPECT_EQ(out.str(), "23 app integration checks passed; no audio, network or input events used.\n");
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// A sample meeting the store does not find ends the run before any row, naming the work folder, and
// leaves nothing behind.
TEST(ReliabilityChecks, ASampleMeetingTheStoreDoesNotFindEndsTheRun) {
    const platform::testing::ScratchFolder temporary("reliability");
    ReliabilityChecks::Collaborators collaborators;
    collaborators.temporary = temporary.path();
    // Only the Markdown file, which the store does not read.
    collaborators.write = [](const LorvanCore::MeetingTranscript& sample, const std::filesystem::path& folder) {
        // An output stream does not create missing folders and would fail without a word, so the
        // folder has to be made first.
        std::filesystem::create_directories(folder);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the run goes looking for the meeting.
        std::ofstream(folder / "meeting.md") << LorvanCore::TranscriptExporter::markdown(sample);
    };
    std::ostringstream out;
    try {
        ReliabilityChecks::run(out, collaborators);
        ADD_FAILURE() << "the run passed";
    } catch (const ReliabilityChecks::Failure& failure) {
        // A Failure would mean that a row had been reached. It is caught apart from the
        // LocalizedError below, the one that ends a run before its rows.
        ADD_FAILURE() << "a row failed: " << failure.what();
    } catch (const platform::LocalizedError& error) {
        const std::string text = error.what();
        // The name of the work folder inside the temporary folder is left open, so the text is
        // compared at its beginning and its end.
        EXPECT_TRUE(text.starts_with("The sample meeting was not found in " + temporary.path().string() + "/")) << text;
        EXPECT_TRUE(text.ends_with(" after it was written.")) << text;
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// The switch hands the folder on as an absolute path and turns a thrown error into its message.
TEST(CommandLine, DesignPreviewsReportTheirFailure) {
    // Both folders the switch makes go into a scratch folder, the first named relative to where it runs.
    platform::testing::ScratchFolder scratch{"cli-previews"};
    // The path is worked out from the current directory, so the test can be started anywhere. The
    // folder need not exist yet, since relative() also resolves paths whose last parts are
    // missing.
    const auto relative = std::filesystem::relative(scratch.path() / "out");
    // With an absolute path here the later check that the job received an absolute one would prove
    // nothing.
    ASSERT_TRUE(relative.is_relative()) << relative;
    std::filesystem::path given;
    CommandLineSetup setup;
    // Takes the place of the drawing. It keeps the folder it was handed and picks its outcome by
    // the folder's name, so one setup serves both the success and the failure. For "broken" it
    // throws before it writes, which is why the second output stays empty.
    setup.designPreviews = [&](const std::filesystem::path& folder, std::ostream& out) {
        given = folder;
        if (folder.filename() == "broken") throw std::runtime_error("A meeting's summary tab makes the window at least 412 points tall.");
        out << "done\n";
    };
    std::ostringstream out, err;
    EXPECT_EQ(runCommandLine({"Miravo", "--design-previews", relative.string()}, out, err, setup), 0);
    EXPECT_TRUE(given.is_absolute()) << given;
    // Both sides are normalised first: making a relative path absolute can leave ".." parts in it,
    // and the scratch folder may be reached through a symbolic link.
    EXPECT_EQ(std::filesystem::weakly_canonical(given), std::filesystem::weakly_canonical(scratch.path() / "out"));
    EXPECT_EQ(out.str(), "done\n");
    EXPECT_EQ(err.str(), "");

    // New streams, so that "done" from the first call cannot get into the second comparison.
    std::ostringstream out2, err2;
    EXPECT_EQ(runCommandLine({"Miravo", "--design-previews", (scratch.path() / "broken").string()}, out2, err2, setup),
              1);
    EXPECT_EQ(out2.str(), "");
    // The text of the exception arrives unchanged between the job's own prefix and a newline.
    EXPECT_EQ(err2.str(), "Design preview failed: A meeting's summary tab makes the window at least 412 points tall.\n");
}

// A folder a switch cannot make (a recording or a file named where the folder goes) ends in a sentence of
// ours naming the path, never the library's "filesystem error"; nothing is asked of the rest.
TEST(CommandLine, AFolderThatCannotBeMadeIsNamedInASentenceOfOurs) {
    platform::testing::ScratchFolder scratch{"cli-folders"};
    const auto speech = scratch.path() / "speech.wav";
    // Puts a regular file on the very name a folder is about to be asked for.
    std::ofstream(speech) << "RIFF";
    // Stays false as long as the folder is refused before the drawing is called.
    bool drawn = false;
    CommandLineSetup setup;
    setup.designPreviews = [&](const std::filesystem::path&, std::ostream&) { drawn = true; };
    // Starts with the quote that closes the path, since each expected text is put together from an
    // opening, the path and this ending.
    const std::string inTheWay = "\": a file stands where a folder is needed.\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // In the last case the file stands one level up: "boards" could only be made inside
    // speech.wav. The message still names the full path that was asked for and not the part that
    // blocks it. The design preview job puts its own prefix before the sentence, --live-file
    // prints it bare.
    const std::vector<Case> cases{
        {{"Miravo", "--live-file", speech.string(), speech.string()},
         "Could not make the folder \"" + speech.string() + inTheWay},
        {{"Miravo", "--design-previews", speech.string()},
         "Design preview failed: Could not make the folder \"" + speech.string() + inTheWay},
        {{"Miravo", "--design-previews", (speech / "boards").string()},
         "Design preview failed: Could not make the folder \"" + (speech / "boards").string() + inTheWay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        std::ostringstream out, err;
        EXPECT_EQ(runCommandLine(c.arguments, out, err, setup), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), c.err);
    }
    EXPECT_FALSE(drawn);

    // Any other file system failure a job meets reads the same way.
    namespace fs = std::filesystem;
    // The library's own words, "cannot open" here, are dropped and the path is taken from the
    // exception. Denied permission is worth a reason, an I/O error leaves just the path, and an
    // exception from elsewhere keeps its text as it is.
    EXPECT_EQ(CLI::failureText(fs::filesystem_error("cannot open", speech, std::make_error_code(std::errc::permission_denied))),
              "Could not use \"" + speech.string() + "\": permission denied.");
    EXPECT_EQ(CLI::failureText(fs::filesystem_error("x", speech, std::make_error_code(std::errc::io_error))),
              "Could not use \"" + speech.string() + "\".");
    EXPECT_EQ(CLI::failureText(std::runtime_error("The model is missing.")), "The model is missing.");
}

// Two outcomes must be kept apart. Text that is not a number as a whole falls back to the default,
// so "12x" records for 30 seconds. A number that makes no usable length is refused, so "0.999"
// yields nothing and the job ends with its usage line.
TEST(CommandLine, RecordingLengthsRefuseWhatIsShorterThanASecondOrNotFinite) {
    struct Case {
        std::vector<std::string> operands;
        // Empty when the operand is refused.
        std::optional<double> length;
    };
    // "+5" is not read as a number and gives the default, while "-5" is read and refused. 1e400 is
    // too large for a double and 1e-400 too small; both count as numbers out of range and must not
    // turn into 30.
    const std::vector<Case> cases{
        {{}, 30.0},          {{"ten"}, 30.0},     {{""}, 30.0},       {{"12x"}, 30.0},     {{"+5"}, 30.0},
        {{"12.7"}, 12.7},    {{"1"}, 1.0},        {{"1e3"}, 1000.0},  {{"0.999"}, std::nullopt},
        {{"0"}, std::nullopt}, {{"-5"}, std::nullopt}, {{"inf"}, std::nullopt}, {{"-infinity"}, std::nullopt},
        {{"nan"}, std::nullopt}, {{"1e400"}, std::nullopt}, {{"1e-400"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"Miravo", "--mic-stream"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        // 2 is the operand's place behind the program name and the switch, and 30 the default in
        // seconds.
        EXPECT_EQ(CLI::recordingLength(args, 2, 30), c.length) << (c.operands.empty() ? "(none)" : c.operands[0]);
    }
    // Refused before anything is recorded: the empty setup has no settings to read, let alone a microphone.
    for (const char* job : {"--mic-stream", "--watch"})
        for (const char* operand : {"0.5", "-3", "inf", "nan"}) {
            auto r = run({job, operand});
            EXPECT_EQ(r.status, 2) << job << " " << operand;
            EXPECT_EQ(r.err, "usage: Miravo " + std::string(job) + " [seconds] (at least one second)\n");
            EXPECT_TRUE(r.out.empty());
        }
}

// The replay hands audio on in chunks of 1600 samples, a tenth of a second at 16 kHz, with a
// report between one chunk and the next. Deadlines are counted from the start and not from the
// chunk before, so the time a report takes is made up in the next wait.
TEST(CommandLine, ReplayFeedsEachTenthOfASecondAtItsDeadline) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // One chunk as the receiver saw it: its length in samples and the virtual time since the
    // start.
    struct Fed {
        std::size_t count;
        Clock::duration at;
    };
    // Virtual time: a wait ends at its deadline unless the work before it ran past it, and every report
    // takes 30 ms, as a busy machine's would.
    const auto feedAll = [](std::size_t samples) {
        // The clock's epoch will do as a start, because the replay works with the time points it
        // is given. No real time passes, so a minute of audio is tested at once.
        const Clock::time_point start{};
        Clock::time_point now = start;
        std::vector<Fed> fed;
        int reports = 0;
        const std::vector<float> audio(samples, 0.25f);
        // The wait takes the later of now and the deadline, just as sleeping until a past moment
        // returns at once. A report of 30 ms fits into the 100 ms between two deadlines, so a
        // delay is absorbed and cannot pile up.
        CLI::replay(
            audio, start, [&](Clock::time_point deadline) { now = std::max(now, deadline); },
            [&] {
                ++reports;
                now += 30ms;
            },
            [&](std::span<const float> chunk) { fed.push_back({chunk.size(), now - start}); });
        return std::pair{fed, reports};
    };
    // 4000 samples are a quarter of a second: two full chunks and a rest of 800, which is handed
    // on short and not padded.
    const auto [quarter, quarterReports] = feedAll(4000);
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_EQ(quarter[0].count, 1600u);
    EXPECT_EQ(quarter[1].count, 1600u);
    EXPECT_EQ(quarter[2].count, 800u);
    // The first chunk goes out without a wait; a report ahead of it would show here as 30 ms.
    EXPECT_EQ(quarter[0].at, 0ms);
    EXPECT_EQ(quarterReports, 2);

    EXPECT_TRUE(feedAll(0).first.empty());
    // Reports number one fewer than chunks, but no audio means none at all and not a count below
    // zero.
    EXPECT_EQ(feedAll(0).second, 0);

    // A minute: the last chunk is fed 30 ms after its deadline, not 599 reports late.
    const auto [minute, minuteReports] = feedAll(60 * 16000);
    // 60 * 16000 / 1600 = 600 chunks, the last of them due at 599 * 100 ms = 59900 ms.
    ASSERT_EQ(minute.size(), 600u);
    EXPECT_EQ(minuteReports, 599);
    EXPECT_GE(minute.back().at, 59900ms);
    // Waiting 100 ms after each report instead would bring the last chunk to 599 * 130 ms = 77870
    // ms, far beyond this bound.
    EXPECT_LE(minute.back().at, 59900ms + 150ms);
}

TEST(CommandLine, ReplayCutsATurnTo90CharactersInTheFinalListOnly) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Each turn lasts 9.4 s, so one that starts at 7000 ms ends at 16400 ms and is printed as
    // 0:07-0:16.
    const auto turn = [](std::int64_t startMs, std::string raw, std::optional<std::string> clean,
                         LorvanCore::TurnState state = LorvanCore::TurnState::final) {
        LorvanCore::TurnRecord t;
        t.id = "t";
        t.speakerID = "SPEAKER_2";
        t.startMs = startMs;
        t.endMs = startMs + 9400;
        t.rawText = std::move(raw);
        t.cleanText = std::move(clean);
        t.state = state;
        return t;
    };
    struct Case {
        const char* situation;
        LorvanCore::TurnRecord turn;
        std::string settledText;  // what the final list shows after the speaker and state
    };
    // Nine times ten characters. The last one is a space, and the cut keeps it.
    const std::string ninety = repeated("abcdefghi ", 9);
    // A missing tidied text falls back to the raw one, while an empty tidied text is a result of
    // its own and hides the raw words. The cut counts characters as a reader sees them; counted in
    // bytes, the accented texts would come out shorter and could break inside a letter.
    const std::vector<Case> cases{
        {"a tidied text of 120 characters", turn(7000, "raw", ninety + repeated("x", 30)), ninety},
        {"no tidied text: the raw one, cut by characters, not bytes", turn(7000, repeated("ü", 95), std::nullopt),
         repeated("ü", 90)},
        {"a letter with its combining accent counts once", turn(7000, "raw", repeated("é", 91)),
         repeated("é", 90)},
        {"exactly 90 characters stay whole", turn(7000, "raw", ninety), ninety},
        {"an empty tidied text stands", turn(7000, "raw words", std::string()), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLI::settledTurnLine(c.turn), "  0:07  SPEAKER_2  final  " + c.settledText) << c.situation;
        // The line written as the turn appears never cuts it.
        EXPECT_EQ(CLI::writtenTurnLine(12.5, c.turn), " 12.5s  \u25cb [0:07-0:16] " + c.turn.rawText) << c.situation;
    }
    // 65000 ms is 1:05, which shows the carry into minutes. With no tidied text both lines use the
    // raw words, cut to 90 in one and whole in the other.
    const auto longRaw = turn(65000, repeated("w", 130), std::nullopt, LorvanCore::TurnState::provisional);
    EXPECT_EQ(CLI::settledTurnLine(longRaw), "  1:05  SPEAKER_2  provisional  " + repeated("w", 90));
    EXPECT_EQ(CLI::writtenTurnLine(0, longRaw), "  0.0s  \u25cb [1:05-1:14] " + repeated("w", 130));
}

// Numbers follow the C conventions: an exact half goes to the even digit, so 1234.5 gives 1234 and
// 1235.5 gives 1236, and a small negative keeps its sign as -0.0. Infinity and NaN are padded with
// spaces even where zeros are asked for.
TEST(CommandLine, FormatterPadsByCharactersAndNeverLocalises) {
    using CLI::format;
    struct Case {
        std::string got, expected;
    };
    const std::vector<Case> cases{
        {format("%-22@|", {std::string_view("Jonas")}), "Jonas                 |"},
        {format("%-22@|", {std::string_view("J\u00fcrgen")}), "J\u00fcrgen                |"},
        // A letter and its combining accent are one character.
        {format("%-8@|", {std::string_view("Jo\u0308rg")}), "Jo\u0308rg    |"},
        {format("%8@|", {std::string_view("\u00c5sa")}), "     \u00c5sa|"},
        {format("%-3@|", {std::string_view("longer than three")}), "longer than three|"},
        {format("%.3@|", {std::string_view("\u00fc\u00fc\u00fc\u00fc")}), "\u00fc\u00fc\u00fc|"},
        {format("%5.1f", {3.14159}), "  3.1"},
        {format("%5.1f", {-0.04}), " -0.0"},
        {format("%7.0f", {1234.5}), "   1234"},
        {format("%7.0f", {1235.5}), "   1236"},
        {format("%.2fs", {12345678.125}), "12345678.12s"},
        {format("%05.1f|%-6.2f|", {-2.5, 1.0}), "-02.5|1.00  |"},
        {format("%+d %d %5d %-5d|%03d", {std::int64_t{4}, -7, 42, 42, 7}), "+4 -7    42 42   |007"},
        {format("%5.1f", {std::numeric_limits<double>::infinity()}), "  inf"},
        {format("%05.1f", {std::numeric_limits<double>::quiet_NaN()}), "  nan"},
        {format("%f", {0.5}), "0.500000"},
        {format("100%% of %@", {std::string_view("it")}), "100% of it"},
        // Missing or mismatched arguments print the conversion as written.
        {format("%d and %@", {std::string_view("text")}), "%d and text"},
        {format("[%5.1f] %@", {}), "[%5.1f] %@"},
        {format("ends with %", {1}), "ends with %"},
    };
    // A conversion that does not fit its argument leaves that argument for the next one: in "%d
    // and %@" the text skips %d, which stays as written, and fills %@.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(CommandLine, ControlCharactersAreShownOnATerminalOnly) {
    struct Case {
        std::string text, onTerminal;
    };
    // A control byte is shown as a caret and the character 0x40 above it, so 0x1b becomes ^[ and
    // 0x07 becomes ^G, while 0x7f becomes ^?. Newline and tab stay, since they lay out text; a
    // carriage return does not, since it would let later text overwrite the line. U+009B is shown
    // by its number. Its literal is split in two because the hex escape would otherwise swallow
    // the digits of "31m".
    const std::vector<Case> cases{
        {"plain \u00e4 text", "plain \u00e4 text"},
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {"\x1b]0;title\x07", "^[]0;title^G"},
        {"\x1b[2J\rover", "^[[2J^Mover"},
        {"del\x7f nul" + std::string(1, '\0'), "del^? nul^@"},
        {"c1 \xc2\x9b" "31m", "c1 <U+009B>31m"},
        {"not UTF-8 \xff\xc2", "not UTF-8 \xff\xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLI::shown(c.text, true), c.onTerminal);
        // Output that goes to a file or a pipe keeps its bytes exactly.
        EXPECT_EQ(CLI::shown(c.text, false), c.text);
    }
}

// A change to the wording or the line breaks of the help has to be repeated here.
TEST(CommandLine, HelpTextByteForByte) {
    const std::string expected =
        "Miravo \u2014 local dictation and meeting transcription.\n"
        "\n"
        "  (no arguments)            Launch the app: its window, and its icon in\n"
        "                            the tray or taskbar where the desktop has one.\n"
        "  --transcribe <file> [lang]\n"
        "                            Transcribe an audio file and print the result\n"
        "                            with per-stage timings. lang: auto (default),\n"
        "                            en, de. No text model, no network: this measures\n"
        "                            reading and Whisper alone. Set LORVAN_WORD_TIMES=1\n"
        "                            to also print each word with its timing.\n"
        "  --devices                 List connected microphones.\n"
        "  --test-mic                Record three seconds and report the level, to\n"
        "                            tell a capture problem from a Whisper one.\n"
        "  --speaker-model           Report whether voice separation is available\n"
        "                            and whether its features are computed right.\n"
        "  --room <file.wav> [--text] [--cepstral]\n"
        "                            Run the in-person pipeline over one track:\n"
        "                            speech detection, voice separation, transcript.\n"
        "                            --cepstral forces the fallback describer.\n"
        "  --mic-stream [seconds]    Record to disk the way a meeting does. Change\n"
        "                            the audio device while it runs to check that\n"
        "                            capture survives it. Default 30s.\n"
        "  --windows                 List open windows and Meet detection.\n"
        "  --watch [seconds]         Watch for a meeting starting. Default 30s.\n"
        "  --record-meeting [secs] [--room]\n"
        "                            Record a meeting end to end through the real\n"
        "                            controller, printing the live transcript as it\n"
        "                            arrives. --room records this room from the\n"
        "                            microphone instead of a detected call.\n"
        "  --show-prompt [de|en] [text] [app]\n"
        "                            Print the exact prompt sent to the model,\n"
        "                            saved preferences included.\n"
        "  --test-formats [backend]  Run the format test cases through the real\n"
        "                            polishers and check that each comes back in\n"
        "                            the shape a reader would expect.\n"
        "                            backend: endpoint, local, none.\n"
        "                            \"local\" targets llama-server on port 8080.\n"
        "  --bench-polish            Time each rewrite path on one sentence.\n"
        "  --bench-dictation <wav>   Time every speech model and the rewrite on one dictation.\n"
        "  --test-endpoint           Send one request to the configured endpoint\n"
        "                            and print what came back, or why it failed.\n"
        "  --probe-output <pid> [secs] [--microphone]\n"
        "                            Measure whether recording makes the machine\n"
        "                            quieter for the person listening. A global tap\n"
        "                            watches the output mix while capture is\n"
        "                            switched on and off underneath it. Play\n"
        "                            something at a steady level first \u2014 a looping\n"
        "                            conversation is louder in some seconds than\n"
        "                            others and will read as attenuation that is\n"
        "                            not there. Only the ratio is meaningful, so\n"
        "                            this works with the volume at zero.\n"
        "  --credential-status       Say whether the saved token can be read\n"
        "                            without a password dialog.\n"
        "  --permissions             Report the permissions the app actually has.\n"
        "  --help                    Show this message.\n";
    auto r = run({"--help", "ignored"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    // Follows from the comparison above, but when that fails the count tells a lost or added line
    // from a changed word.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 55);
    EXPECT_TRUE(r.err.empty());
}

}  // namespace
