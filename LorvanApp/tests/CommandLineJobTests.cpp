/*
 * Runs the binary's language-model and dictation jobs as separate processes and checks exit
 * status, standard output and standard error, often down to the exact text. Each test has its own
 * home and its own local model server, and useServer writes the settings that point one at the
 * other; a test that leaves it out sees the unconfigured behaviour. A server's answer or
 * misbehaviour stays in force for the runs that follow, so the order of steps inside a test
 * matters. MeetingJobs adds stored transcripts, all derived from one sample meeting whose words
 * and times reappear in the expected output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "LorvanApp/tests/CommandLineRun.h"
#include "platform/audio/testing/WavBytes.h"
#include "LorvanCore/Polishing/FormatCheck.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "polish/testing/LanguageModelServer.h"

// The command-line jobs of the language-model side through the binary, as a user runs them: hosted on
// an event loop without a display, against a local language-model server.

namespace {

using cli_run::CommandLineHome;
using cli_run::Outcome;
using LorvanPolish::testing::LanguageModelServer;

// Hits do not overlap, because the search resumes behind each one: "aaa" holds "aa" once. The
// piece must not be empty, or the search would find the same position for ever.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++found;
    return found;
}

// Every hosted job here runs as it would over a remote shell: no display of any kind.
const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

class CommandLineJobs : public ::testing::Test {
protected:
    // With terminal set the job writes to a terminal instead of a pipe, which changes how a reply
    // is printed. The variables in set apply to this one run.
    Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& set = {},
                bool terminal = false) const {
        return home.run(arguments, set, noDisplay, terminal);
    }
    // Call it before the run that needs an endpoint, since the binary learns the server's address
    // and the model from the settings.
    void useServer(const std::string& model = "tiny-model") {
        home.writeSettings({{"cloudEndpoint", server.openAIURL()}, {"cloudModel", model}});
    }

    CommandLineHome home;
    LanguageModelServer server;
};

TEST_F(CommandLineJobs, AReplyCarryingEscapeSequencesIsShownOnATerminalAndPassedToAPipe) {
    useServer();
    // Holds ESC, BEL and the two UTF-8 bytes of U+009B, a control character outside ASCII. The
    // literal is split before 31m because a hex escape takes in every hex digit that follows and
    // would swallow the 3 and the 1.
    const std::string reply = "\x1b]0;owned\x07\x1b[2Jok\xc2\x9b" "31m";
    server.answer(reply);
    const auto piped = run({"--test-endpoint"});
    // Into a pipe the reply goes byte for byte, so a program reading it gets what the model sent.
    EXPECT_NE(piped.out.find("\nreply: " + reply + "\n"), std::string::npos) << piped.out;
    const auto shown = run({"--test-endpoint"}, {}, true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.out.find('\x07'), std::string::npos);
    // Caret notation adds 0x40 to the control code: ESC, 0x1b, becomes ^[ and BEL, 0x07, becomes
    // ^G. U+009B is written out as its code point, and the printable rest of each sequence stays
    // readable.
    EXPECT_NE(shown.out.find("reply: ^[]0;owned^G^[[2Jok<U+009B>31m"), std::string::npos) << shown.out;
}

TEST_F(CommandLineJobs, TestFormatsWithoutABackendSaysSo) {
    struct Case {
        const char* situation;
        std::vector<std::string> arguments;
        std::string out;
    };
    // No endpoint is configured here. The first two rows print the same, so the endpoint is the
    // default backend. In the last row "none" would be a valid choice by itself, which shows that
    // only the word right after the flag is looked at.
    const std::vector<Case> cases{
        {"the default backend, no endpoint", {"--test-formats"},
         "endpoint: not configured \u2014 Enter the endpoint URL.\nno backend to test\n"},
        {"the endpoint backend, no endpoint", {"--test-formats", "endpoint"},
         "endpoint: not configured \u2014 Enter the endpoint URL.\nno backend to test\n"},
        {"a word in other letter case", {"--test-formats", "Endpoint"}, "no backend to test\n"},
        {"an unknown word", {"--test-formats", "remote", "none"}, "no backend to test\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.situation;
        EXPECT_EQ(result.out, c.out) << c.situation;
        EXPECT_EQ(result.err, "") << c.situation;
    }
    // A job that only reads leaves the home as it found it: no settings document, no folder.
    EXPECT_EQ(home.contents(), std::vector<std::string>{});
}

TEST_F(CommandLineJobs, TestFormatsWithThePassThroughJudgesTheRawDictation) {
    const auto& cases = LorvanCore::FormatCheck::cases();
    const auto result = run({"--test-formats", "none"});
    ASSERT_TRUE(result.out.starts_with("\n=== none ===\n")) << result.out;
    int failed = 0;
    for (const auto& c : cases) {
        // The pass-through hands back the dictation unchanged, so judging c.input directly
        // predicts the verdict the binary has to print for this case.
        const bool passes = LorvanCore::FormatCheck::violations(c.input, c).empty();
        failed += !passes;
        // The name is escaped before it goes into the pattern: "list (short)" becomes "list
        // \(short\)", where bare parentheses would form a group and fail to match. A passing line
        // ends after the time, while a failing one goes on with a colon and the reasons.
        const std::regex line("\n  " + std::string(passes ? "\u2713 " : "\u2717 ") + std::regex_replace(c.name, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)") +
                              R"( \(\d+ms\))" + (passes ? "\n" : ": "));
        EXPECT_TRUE(std::regex_search(result.out, line)) << c.name << "\n" << result.out;
    }
    ASSERT_GT(failed, 0) << "the raw dictations all pass: this test shows nothing";
    // The pass-through is timed too; a loaded machine may make that a few milliseconds.
    EXPECT_TRUE(std::regex_search(result.out, std::regex("\n  total \\d+ms, avg \\d+ms\n"))) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n\n" + std::to_string(failed) + " format case(s) failed\n")) << result.out;
    EXPECT_EQ(result.status, 1);
}

TEST_F(CommandLineJobs, TestFormatsThroughTheEndpointPrintsFailedOutputsAndThrownCases) {
    useServer();
    const auto& cases = LorvanCore::FormatCheck::cases();
    // Fatal, because cases[0] and cases[1] are indexed below.
    ASSERT_GE(cases.size(), 2u);
    // Three lines with a blank one between: nothing a dictation asks for.
    server.answer("Line one\n\nLine three");
    auto result = run({"--test-formats"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with("\n=== endpoint(tiny-model) ===\n  \u2717 " + cases[0].name + " (")) << result.out;
    EXPECT_NE(result.out.find("ms): "), std::string::npos) << result.out;
    // The rejected output is quoted line by line, and the blank line keeps its bar too, so the
    // reader can see it was there.
    EXPECT_NE(result.out.find("\n      | Line one\n      | \n      | Line three\n"), std::string::npos) << result.out;

    // A server that fails every request: each case is counted, none is timed.
    server.misbehave(LanguageModelServer::Misbehaviour::serverError);
    result = run({"--test-formats", "endpoint"});
    EXPECT_EQ(result.status, 1);
    // Looking for the second case shows that the run goes on after the first one threw. Its line
    // carries no time, unlike that of a case that merely failed.
    EXPECT_NE(result.out.find("\n  \u2717 " + cases[1].name + ": threw \u2014 "), std::string::npos) << result.out;
    EXPECT_EQ(count(result.out, ": threw \u2014 "), cases.size());
    // With no case timed, the average still has to print as 0ms and not divide by zero.
    EXPECT_NE(result.out.find("\n  total 0ms, avg 0ms\n"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n\n" + std::to_string(cases.size()) + " format case(s) failed\n")) << result.out;
}

TEST_F(CommandLineJobs, BenchPolishTimesThePassThroughAndOneEndpointRequest) {
    const std::string sentence =
        "also ich wollte nur kurz sagen \u00e4hm dass wir das meeting verschieben m\u00fcssen und dass tebbo die "
        "dokumentation bis freitag fertig macht und danach starten wir die testphase";
    auto result = run({"--bench-polish"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "whisper only: 0ms\n  " + sentence.substr(0, 162) + "\n\nendpoint   : not configured\n");

    useServer();
    server.answer("Also, ich wollte kurz sagen:\n\n- Meeting verschieben\n" + std::string(200, 'x'));
    result = run({"--bench-polish", "ignored"});
    EXPECT_EQ(result.status, 0);
    // Each line break is shown as a space, the return sign and a space, and the cut comes after
    // that replacement. The text before the x run is 28 + 3 + 3 + 21 + 3 = 58 characters, which
    // leaves 102 of the 200 x. Cutting first would have left 108.
    EXPECT_TRUE(std::regex_search(
        result.out, std::regex("\n\nendpoint   : \\d+ms\n  Also, ich wollte kurz sagen: \u23ce  \u23ce - Meeting "
                               "verschieben \u23ce x{" + std::to_string(160 - 58) + "}\n\n$")))
        << result.out;
    // Also proves that the earlier run without an endpoint sent nothing, and makes requests()[0]
    // the request of this run.
    ASSERT_EQ(server.requestCount(), 1u);
    // The model gets the whole sentence; only the printed preview is shortened.
    EXPECT_NE(LanguageModelServer::prompt(server.requests()[0].body)->find(sentence), std::string::npos);

    server.misbehave(LanguageModelServer::Misbehaviour::unauthorized);
    result = run({"--bench-polish"});
    // A failed request is a result of the benchmark, printed with its time, and does not change
    // the exit status.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(std::regex_search(result.out, std::regex("\n\nendpoint   : FAILED after \\d+ms \u2014 .+\n\n$")))
        << result.out;
}

// The stored-meeting jobs over transcript records written as the application writes them.
class MeetingJobs : public CommandLineJobs {
protected:
    void SetUp() override { useServer(); }

    // Without a folder the record lands directly in the home, outside the folder returned by
    // transcripts(). The returned path can be passed straight to a job.
    std::string write(const LorvanCore::MeetingTranscript& transcript, const std::string& name,
                      const cli_run::fs::path& folder = {}) const {
        const auto where = (folder.empty() ? home.home.path() : folder) / name;
        cli_run::fs::create_directories(where.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any run reads it.
        std::ofstream(where) << nlohmann::json(transcript).dump();
        return where.string();
    }
    cli_run::fs::path transcripts() const { return home.home.path() / "data" / "Miravo" / "Transcripts"; }

    // Being const, it stays the same when a test calls title(), id() or said() on it; those calls
    // yield a changed builder for another record.
    const LorvanCore::testing::TranscriptBuilder sync = LorvanCore::testing::TranscriptBuilder()
                                                            .id("2025-03-04-weekly")
                                                            .title("Weekly sync")
                                                            .startedAt(std::chrono::sys_days{std::chrono::March / 4 / 2025})
                                                            .duration(754)
                                                            .said(LorvanCore::testing::spokenSegment(0, 4, "Speaker 1", "Hi all, I'm Greta"))
                                                            .said(LorvanCore::testing::spokenSegment(4, 9, "Speaker 2", "the  budget "))
                                                            .said(LorvanCore::testing::spokenSegment(9, 12, "Speaker 1", "is approved"));
};

TEST_F(MeetingJobs, SummarisePrintsTheMeetingThenThePromptOrTheNotes) {
    const auto file = write(sync, "meeting.json");
    // Two words in "the  budget ": pieces between single spaces that are not empty.
    const std::string head = "meeting:  Weekly sync\nlanguage: en\nlength:   12:34\nwords:    8\n";

    // The prompt alone: nothing is sent, and a replaced model shows.
    auto result = run({"--summarise", file}, {{"LORVAN_PRINT_PROMPT", ""}, {"LORVAN_SUMMARY_MODEL", "big-model"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(head + "model:    big-model\n---\n")) << result.out;
    EXPECT_NE(result.out.find("Hi all, I'm Greta"), std::string::npos) << result.out;
    EXPECT_EQ(server.requestCount(), 0u);

    // An empty replacement leaves no model.
    result = run({"--summarise", file}, {{"LORVAN_SUMMARY_MODEL", ""}});
    EXPECT_EQ(result.status, 1);
    // The whole output is this one line: the endpoint is checked before the meeting's head is
    // printed, and the message goes to standard output.
    EXPECT_EQ(result.out, "endpoint not configured: Enter the model name the endpoint expects.\n");

    // One request straight to the replaced model.
    server.answer("Straight notes.");
    result = run({"--summarise", file}, {{"LORVAN_SUMMARY_MODEL", "big-model"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("---\nStraight notes.\n")) << result.out;
    // The count covers the whole test, so the two runs before this one sent nothing.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["model"], "big-model");

    // Through the notes writer, timed.
    server.answer("## Decisions\n- The budget is approved.");
    result = run({"--summarise", file});
    EXPECT_EQ(result.status, 0) << result.err;
    // The group (.|\n)* is needed because a dot does not match a line break in this regex grammar.
    // The closing line with the seconds appears on this path only; the run with the replaced model
    // ended with the answer.
    EXPECT_TRUE(std::regex_search(result.out, std::regex("---\n(.|\n)*The budget is approved\\.\n--- \\d+ s\n$")))
        << result.out;

    // A server that fails, and a file that is not there.
    server.misbehave(LanguageModelServer::Misbehaviour::unauthorized);
    result = run({"--summarise", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err, "");
    result = run({"--summarise", file + ".gone"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "The file \u201cmeeting.json.gone\u201d couldn\u2019t be opened because there is no such file.\n");
}

TEST_F(MeetingJobs, TitleGoesOnPastAFileThatCannotBeRead) {
    const auto first = write(sync, "first.json");
    // The word "zebra" occurs in this record alone, which lets the server below tell the two
    // prompts apart.
    const auto third = write(sync.title("Planning").id("3").said(LorvanCore::testing::spokenSegment(12, 14, "Speaker 2", "zebra")),
                             "third.json");
    const std::string missing = (home.home.path() / "missing.json").string();
    server.answerWith([](const std::string& prompt) -> std::string {
        // Thirteen words come back as unusable. The other reply is accepted once its "Title:"
        // label and the quotation marks are stripped.
        return prompt.find("zebra") != std::string::npos
                   ? "one two three four five six seven eight nine ten eleven twelve thirteen"
                   : "Title: \"Budget review\"";
    });
    const auto result = run({"--title", first, missing, third});
    // Neither the missing file nor the unusable title makes the job fail.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Weekly sync\n  \u2192 Budget review\n" + missing +
                              ": The file \u201cmissing.json\u201d couldn\u2019t be opened because there is no such file.\n"
                              "Planning\n  \u2192 (unusable: one two three four five six seven eight nine ten eleven "
                              "twelve thirteen)\n");
    // One request for each readable file: the missing one sends none, and the unusable title is
    // not asked for again.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(MeetingJobs, NameSpeakersPrintsOnlyTheRenames) {
    const auto file = write(sync, "meeting.json");
    // Greta and the quoted evidence both occur in the transcript. Neither Konrad nor "nothing"
    // does, and that rename must not be applied.
    server.answer(R"({"Speaker 1": {"name": "Greta", "evidence": "I'm Greta"},
                      "Speaker 2": {"name": "Konrad", "evidence": "nothing"}})");
    const auto result = run({"--name-speakers", file});
    EXPECT_EQ(result.status, 0) << result.err;
    // Speaker 1 talks at 0 and 9 seconds, hence two lines; the segment at 0:04 belongs to Speaker
    // 2 and is left out.
    EXPECT_EQ(result.out,
              "0:00  Speaker 1 \u2192 Greta\n0:09  Speaker 1 \u2192 Greta\n"
              "speakers before: [\"Speaker 1\", \"Speaker 2\"]\nspeakers after:  [\"Greta\", \"Speaker 2\"]\n");
}

TEST_F(MeetingJobs, AskAnswersAboutOneMeetingOrAllOfThem) {
    const auto file = write(sync, "meeting.json");
    write(sync, "2025-03-04-weekly.json", transcripts());
    // Same words as the weekly record under another id, title and date, so the question about all
    // meetings has two records to search.
    write(sync.id("2025-02-01-kickoff").title("Kickoff").startedAt(std::chrono::sys_days{std::chrono::February / 1 / 2025}),
          "2025-02-01-kickoff.json", transcripts());
    server.answer("The budget is approved.");

    auto result = run({"--ask", "What was decided?", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "meeting:  Weekly sync\nmodel:    tiny-model\nquestion: What was decided?\n---\n"
                          "The budget is approved.\n");

    result = run({"--ask", "What about the budget?"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("meetings: all\nmodel:    tiny-model\nquestion: What about the budget?\n---\n"
                                       "The budget is approved.\n"))
        << result.out;
    // Named by record id, behind the answer, and only when the question was put to all meetings:
    // the run with a file ended at the answer.
    EXPECT_NE(result.out.find("--- sources: 2025-03-04-weekly"), std::string::npos) << result.out;
    // Asking wrote nothing beside the records.
    EXPECT_FALSE(cli_run::fs::exists(transcripts() / "2025-03-04-weekly.md"));

    // A question of blanks adds no turn.
    const auto before = server.requestCount();
    // The head is still printed with the question as typed, but the job then stops with status 1,
    // no message and no request.
    result = run({"--ask", "  \n ", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("question:   \n \n---\n")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(server.requestCount(), before);

    // Without a text endpoint the turn says what to choose.
    home.writeSettings({});
    result = run({"--ask", "What was decided?", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Choose a text model under Settings \u203a Models \u203a Text to ask questions.\n");
}

TEST_F(CommandLineJobs, BenchDictationNamesTheRecogniserThatCannotLoad) {
    const auto missing = run({"--bench-dictation", (home.home.path() / "none.wav").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("The file \u201cnone.wav\u201d couldn\u2019t be opened: ")) << missing.err;

    // The model hub out of reach and nothing downloaded: Parakeet is named with the reason on standard
    // error, and with no text there is nothing to rewrite.
    const auto half = home.home.path() / "half.wav";
    // The audio has to be readable, or the job would stop at the file as above and never reach the
    // recogniser.
    wavtest::writeTone(half, 440, 0.5, 16000, 1, 0.3);
    // Points the model hub at a loopback port where nothing is expected to listen, so the download
    // fails without leaving the machine. The address in the error output shows that this setting
    // was used.
    const auto offline = run({"--bench-dictation", half.string()}, {{"REGISTRY_URL", "http://127.0.0.1:9"}});
    EXPECT_EQ(offline.status, 1);
    EXPECT_EQ(offline.out, "audio: 0.5s\n\u2014 speech to text \u2014\n\n\u2014 rewrite at the endpoint \u2014\n"
                           "nothing transcribed, so nothing to rewrite\n");
    EXPECT_NE(offline.err.find("Parakeet Ultra: not timed \u2014 "), std::string::npos) << offline.err;
    EXPECT_NE(offline.err.find("127.0.0.1"), std::string::npos) << offline.err;
}

}  // namespace
