// The notes writer end to end: the meeting text model over the language-model client, against a local
// language-model server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanApp/Controllers/Meetings/Live/EndpointTextModel.h"
#include "LorvanCore/Prompts/MeetingNotesWriter.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "polish/testing/LanguageModelServer.h"

namespace LorvanApp::noteswriterservertests {
namespace {

using LorvanCore::MeetingNotesWriter;
using Server = LorvanPolish::testing::LanguageModelServer;
using namespace std::chrono_literals;

// A fixed time rather than the clock, because the same value goes into the writer and into the
// expected prompt that the first test assembles.
const MeetingNotesWriter::Date heldOn(std::chrono::seconds(1'760'000'000));
const std::string instructions = "Write the notes.";

// Describes one server as a writer endpoint. The lambda holds its own copy of the cloud settings,
// so it can still build the model client after this function has returned.
MeetingNotesWriter::Endpoint endpoint(const Server& server, const std::string& model) {
    const LorvanCore::CloudEndpoint cloud{LorvanCore::CloudAPIFormat::openAICompatible, server.openAIURL(), model};
    return {model, cloud.sendsDataOffMachine(), [cloud] { return std::make_shared<EndpointTextModel>(cloud, ""); }};
}

// GoogleTest builds a new fixture for each test, so both servers and the log start fresh. The
// first server plays the preferred notes model, the second the text model used as fallback.
struct NotesWriterServer : ::testing::Test {
    Server notesServer, textServer;
    std::vector<std::string> log;
    std::mutex logMutex;
    // The sink locks because the writer may report from more than one thread. The tests read the
    // log without the lock, which relies on write having returned first.
    MeetingNotesWriter::Services services{[this](std::string_view line) {
        std::lock_guard lock(logMutex);
        log.emplace_back(line);
    }};

    std::string write(const std::string& body, const LorvanCore::Vocabulary& vocabulary = {}) {
        // As the settings-level call forms them: the dictionary's clause after the instructions.
        const auto language = LorvanCore::TranscriptionLanguage::german;
        return MeetingNotesWriter::write(
            body, language, heldOn, MeetingNotesWriter::instructions(instructions, vocabulary, language), vocabulary,
            endpoint(notesServer, "notes-model"), endpoint(textServer, "text-model"), 60, {}, services);
    }
    static std::string prompt(const platform::testing::LoopbackServer::ReceivedRequest& request) {
        return Server::prompt(request.body).value_or("<no prompt>");
    }
    // Cuts out what lies between the transcript tags. The 13 is the length of the opening tag with
    // its line break. Searching for the closing tag from the end keeps the whole body even if it
    // contained the same text. Both tags must be present.
    static std::string tagged(const std::string& body) {
        const auto open = body.find("<transkript>\n") + 13;
        return body.substr(open, body.rfind("\n</transkript>") - open);
    }
};

TEST_F(NotesWriterServer, OnePartIsTheSummaryPromptInOneRequest) {
    notesServer.answer("## Notizen\n- miravo geht live");
    // The entry is checked in both directions: its clause must appear in the prompt, and the
    // answer's "miravo" must come back as "Miravo".
    const LorvanCore::Vocabulary vocabulary{{{platform::UUID::random(), "miravo", "Miravo"}}};
    const std::string body = "[0:01] Ana: Hallo\n[0:04] Tom: Hallo zusammen";
    EXPECT_EQ(write(body, vocabulary), "## Notizen\n- Miravo geht live");
    ASSERT_EQ(notesServer.requestCount(), 1u);
    const auto request = notesServer.requests()[0];
    EXPECT_EQ(nlohmann::json::parse(request.body).at("model"), "notes-model");
    // The dictionary's clause follows the instructions; the rest is the summary prompt as it stands.
    EXPECT_EQ(prompt(request),
              LorvanCore::SummaryPrompt::assemble(
                  MeetingNotesWriter::instructions(instructions, vocabulary, LorvanCore::TranscriptionLanguage::german),
                  body, LorvanCore::TranscriptionLanguage::german, heldOn));
    EXPECT_EQ(textServer.requestCount(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"meeting summary: de, model notes-model"}));
}

TEST_F(NotesWriterServer, ThreePartsRunTogetherThenTheFinalRequest) {
    // A local endpoint takes 6,000 characters a request: three lines of 5,000 are three parts. Each partial
    // request is held until all three have arrived (a bounded wait that only runs out when they do not).
    std::mutex mutex;
    std::condition_variable arrived;
    int partial = 0;
    notesServer.answerWith([&](const std::string& text) -> std::string {
        const std::string part = tagged(text);
        // Size tells the two kinds of request apart: a part carries 5,000 characters, the final
        // request only the 22 of the joined partial notes.
        if (part.size() < 1000) return "Endnotizen";
        std::unique_lock lock(mutex);
        ++partial;
        arrived.notify_all();
        // Waiting releases the mutex, so the other handlers can raise the count.
        arrived.wait_for(lock, 30s, [&] { return partial >= 3; });
        return "Teil " + part.substr(0, 1);
    });
    // Two lines together would be 10,001 characters, over the limit, so no two share a part. The
    // log's 15,002 is the three lines plus two line breaks.
    const std::string body = std::string(5000, 'a') + "\n" + std::string(5000, 'b') + "\n" + std::string(5000, 'c');
    EXPECT_EQ(write(body), "Endnotizen");
    EXPECT_EQ(partial, 3);
    const auto requests = notesServer.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The final request needs all three partial answers, so it arrives last, at index 3. Its text
    // follows the order of the meeting, whichever part was answered first.
    EXPECT_EQ(tagged(prompt(requests[3])), "Teil a\n\nTeil b\n\nTeil c");
    EXPECT_EQ(log, (std::vector<std::string>{"meeting summary: de, model notes-model",
                                             "meeting summary: round 1, 3 parts of 15002 characters"}));
}

TEST_F(NotesWriterServer, AnHttpErrorFallsBackToTheTextModel) {
    notesServer.misbehave(Server::Misbehaviour::serverError);
    textServer.answer("Notizen vom Textmodell");
    EXPECT_EQ(write("[0:01] Ana: Hallo"), "Notizen vom Textmodell");
    ASSERT_EQ(textServer.requestCount(), 1u);
    EXPECT_EQ(prompt(notesServer.requests()[0]), prompt(textServer.requests()[0]));
    ASSERT_EQ(log.size(), 2u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // The error text between prefix and ending is left open.
    EXPECT_EQ(log[1].rfind("meeting summary with notes-model failed (", 0), 0u) << log[1];
    EXPECT_TRUE(log[1].ends_with("); trying text-model")) << log[1];
    // The text model's own failure is the one the caller sees.
    textServer.misbehave(Server::Misbehaviour::unauthorized);
    // The notes server still returns its error here, so both endpoints fail.
    EXPECT_ANY_THROW(write("[0:01] Ana: Hallo"));
}

}  // namespace
}  // namespace LorvanApp::noteswriterservertests
