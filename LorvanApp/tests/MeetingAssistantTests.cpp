/*
 * Asks the meeting assistant questions and checks the turns, errors, prompts and log lines that
 * result. A question becomes a job, which the fixture holds back until runJobs() runs it on the
 * test's thread and delivers the posted result; what a test sees between ask() and runJobs() is
 * therefore the state while asking. The model is a lambda that plays back replies per model name,
 * except in the test that goes through a language model server. Later tests cover the assistants
 * kept per meeting and for the library, the application's settings and the links that may be
 * followed.
 */
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>

#include "LorvanApp/Controllers/Meetings/NotesClients.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/testing/LanguageModelServer.h"

namespace {

using LorvanApp::MeetingAssistant;
using LorvanApp::MeetingAssistants;
using LorvanCore::MeetingQuestions;
using LorvanCore::MeetingTranscript;

MeetingTranscript meetingNamed(std::string id, std::string title, std::string speaker, std::string text, int hoursAgo) {
    // Meetings made with different hoursAgo differ in age, which the library test makes use of;
    // the fraction of a second is cut off.
    const auto startedAt =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(hoursAgo);
    return LorvanCore::testing::TranscriptBuilder()
        .id(std::move(id))
        .title(std::move(title))
        .startedAt(startedAt)
        .duration(600)
        .participants({speaker})
        .said(
            LorvanCore::testing::spokenSegment(0, 5, speaker, std::move(text), LorvanCore::AttributionSource::manual));
}

// The assistant over a scripted model: each request takes the next reply of the model it was made
// for (an empty reply script throws), jobs wait until the test runs them.
class Assistant : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv for as long as it lives, so they
            // are static. The object itself stays until the process ends, and the results that
            // assistants post need it.
            static int argc = 1;
            static char name[] = "assistant-tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    MeetingAssistant::Environment environment() {
        MeetingAssistant::Environment e;
        // Read from the fixture at each call, so a test can change the field after the assistant
        // was made.
        e.canAsk = [this] { return canAsk; };
        e.endpoints = [this] {
            LorvanCore::CloudEndpoint base;
            base.url = "https://models.example/v1";
            LorvanCore::NotesModel::Endpoints endpoints{base, base};
            // The two endpoints share an address and differ in the model name, which picks the
            // reply script below.
            endpoints.notes.model = notesModel;
            endpoints.text.model = "text-m";
            return endpoints;
        };
        e.userName = [] { return std::string("Ana"); };
        e.seams.client = [this](const LorvanCore::CloudEndpoint& endpoint, double) -> LorvanCore::PromptSender {
            // The model name is copied, as the endpoint may be gone when the sender runs.
            return [this, model = endpoint.model](const std::string& prompt, std::stop_token) {
                std::lock_guard lock(mutex);
                // Noted before the script is looked at, so that a request that fails counts as
                // well.
                prompts.push_back(prompt);
                // A model without a script gets an empty one here and so throws like one that ran
                // out.
                auto& script = replies[model];
                if (script.empty()) throw std::runtime_error(model + " is down");
                auto reply = script.front();
                script.pop_front();
                return reply;
            };
        };
        e.seams.log = [this](std::string_view line) { logLines.emplace_back(line); };
        e.startJob = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        e.timeZoneID = "UTC";
        return e;
    }

    // Runs the waiting jobs here and delivers their results to the main thread's queue.
    void runJobs() {
        // The list is emptied first, so a job started by one of these waits for the next
        // runJobs(). Without sendPostedEvents() the results would stay in Qt's queue and the turns
        // would still be open.
        auto waiting = std::move(jobs);
        jobs.clear();
        for (auto& job : waiting) job();
        QCoreApplication::sendPostedEvents();
    }

    // The scope is built from a copy, so later changes to the caller's transcript do not reach
    // this assistant.
    std::unique_ptr<MeetingAssistant> meetingAssistant(MeetingTranscript transcript) {
        return std::make_unique<MeetingAssistant>(environment(), [transcript] {
            return MeetingQuestions::Scope{MeetingQuestions::MeetingScope{transcript}};
        });
    }

    bool canAsk = true;
    std::string notesModel = "notes-m";
    std::mutex mutex;
    std::map<std::string, std::deque<std::string>> replies;
    std::vector<std::string> prompts;
    std::vector<std::string> logLines;
    std::vector<std::function<void()>> jobs;
};

TEST_F(Assistant, AsksAnswersAndDropsWhatComesWhileAsking) {
    auto assistant = meetingAssistant(meetingNamed("m", "Plan", "Ben", "We ship Friday.", 1));
    QSignalSpy asking(assistant.get(), &MeetingAssistant::askingChanged);
    assistant->ask("  \n ");
    EXPECT_TRUE(assistant->turns().empty());

    replies["notes-m"] = {"  Friday.\n"};
    assistant->ask(" When do we ship? ");
    assistant->ask("And who ships?");  // dropped: the first is still being answered
    ASSERT_EQ(assistant->turns().size(), 1u);
    EXPECT_EQ(assistant->turns()[0].question, "When do we ship?");
    EXPECT_TRUE(assistant->asking());
    runJobs();
    EXPECT_FALSE(assistant->asking());
    // Once on with the first question and once off with its answer; the blank and the dropped
    // question add no signal.
    EXPECT_EQ(asking.count(), 2);
    EXPECT_EQ(assistant->turns()[0].answer, "Friday.");
    EXPECT_TRUE(assistant->turns()[0].sources.empty());
    EXPECT_EQ(assistant->property("turns").toList().at(0).toMap().value("answer").toString(), "Friday.");
}

TEST_F(Assistant, WithoutATextModelTheTurnFailsAtOnce) {
    canAsk = false;
    auto assistant = meetingAssistant(meetingNamed("m", "Plan", "Ben", "We ship Friday.", 1));
    QSignalSpy asking(assistant.get(), &MeetingAssistant::askingChanged);
    assistant->ask("When?");
    EXPECT_EQ(assistant->turns().back().error,
              "Choose a text model under Settings \u203a Models \u203a Text to ask questions.");
    // The error is set inside ask(), without a job and without a passage through the asking state.
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(asking.count(), 0);
}

TEST_F(Assistant, RetrySendsTheSameQuestionWithTheSameHistory) {
    auto assistant = meetingAssistant(meetingNamed("m", "Plan", "Ben", "We ship Friday.", 1));
    replies["notes-m"] = {"Friday."};
    assistant->ask("When?");
    runJobs();
    // The one scripted reply is spent, so notes-m throws, and text-m, which has no script, throws
    // too. The turn shows the last error, the log the first.
    assistant->ask("Who?");
    runJobs();  // both models are out of replies
    ASSERT_EQ(assistant->turns().size(), 2u);
    EXPECT_EQ(assistant->turns()[1].error, "text-m is down");
    EXPECT_EQ(logLines, std::vector<std::string>{"answer with notes-m failed (notes-m is down); trying text-m"});

    // Drops the three prompts so far, one for the first question and two for the failed one.
    prompts.clear();
    replies["notes-m"] = {"Ben."};
    assistant->retry();
    EXPECT_FALSE(assistant->turns()[1].error);
    runJobs();
    EXPECT_EQ(assistant->turns()[1].answer, "Ben.");
    ASSERT_EQ(prompts.size(), 1u);
    // The prompt ends with the answered turn as history and then the question: the failed try
    // leaves no trace between them.
    EXPECT_TRUE(prompts[0].ends_with("\nQuestion: When?\nAnswer: Friday.\n</conversation>\n\nQuestion: Who?"));

    assistant->retry();  // the last turn is answered: nothing to do
    EXPECT_TRUE(jobs.empty());
}

TEST_F(Assistant, SameModelErrorIsShownWithoutFallback) {
    // With the same name for both models a second try would ask the same one again, so one prompt
    // is sent and nothing is logged.
    notesModel = "text-m";
    auto assistant = meetingAssistant(meetingNamed("m", "Plan", "Ben", "We ship Friday.", 1));
    assistant->ask("When?");
    runJobs();
    EXPECT_EQ(assistant->turns()[0].error, "text-m is down");
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(Assistant, AMeetingWithoutTranscriptSaysSo) {
    MeetingTranscript empty = meetingNamed("m", "Plan", "Ben", "", 1);
    empty.segments.clear();
    auto assistant = meetingAssistant(empty);
    assistant->ask("When?");
    runJobs();
    EXPECT_EQ(assistant->turns()[0].error, "This meeting has no transcript to ask about.");
}

TEST_F(Assistant, AResultForAGoneAssistantIsDropped) {
    auto assistant = meetingAssistant(meetingNamed("m", "Plan", "Ben", "We ship Friday.", 1));
    replies["notes-m"] = {"Friday."};
    assistant->ask("When?");
    // The job is still waiting in the fixture's list and so outlives the assistant it was made
    // for.
    assistant.reset();
    runJobs();  // must neither crash nor touch the gone assistant
    SUCCEED();
}

TEST_F(Assistant, AMeetingKeepsItsConversationAndSeesItsCurrentTranscript) {
    platform::testing::ScratchFolder folder{"assistant"};
    LorvanCore::TranscriptStore store(folder.path());
    MeetingAssistants assistants(environment(), store, [](const std::string&) { return std::nullopt; });
    auto transcript = meetingNamed("m", "Plan", "Speaker 1", "We ship Friday.", 1);
    auto& first = assistants.forMeeting("m", [&] { return std::optional(transcript); });
    replies["notes-m"] = {"Friday.", "Ben."};
    first.ask("When?");
    runJobs();

    // The lambdas read `transcript` by reference, so the next request sees the corrected name
    // while the assistant, and with it the conversation, stays the same object.
    transcript.correctSpeaker("Speaker 1", "Ben");
    auto& again = assistants.forMeeting("m", [&] { return std::optional(transcript); });
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.turns().size(), 1u);
    again.ask("Who?");
    runJobs();
    EXPECT_NE(prompts.back().find("[0:00] Ben: We ship Friday."), std::string::npos);

    // Once the meeting's screen is gone, the last transcript seen still answers.
    auto& closed = assistants.forMeeting("m", [] { return std::optional<MeetingTranscript>(); });
    replies["notes-m"] = {"Yes."};
    closed.ask("Sure?");
    runJobs();
    EXPECT_NE(prompts.back().find("[0:00] Ben: We ship Friday."), std::string::npos);
}

TEST_F(Assistant, LibraryQuestionsStayInTheChosenFolderAndCiteTheirMeetings) {
    platform::testing::ScratchFolder folder{"assistant"};
    // Both meetings mention the budget and the one outside the folder is the newer, so neither its
    // words nor its age would explain why it is left out.
    LorvanCore::TranscriptExporter::write(meetingNamed("in", "Budget", "Ana", "The budget is tight.", 2),
                                          folder.path());
    LorvanCore::TranscriptExporter::write(meetingNamed("out", "Budget too", "Ana", "The budget again.", 1),
                                          folder.path());
    LorvanCore::TranscriptStore store(folder.path());
    store.reload();
    const LorvanCore::MeetingFolders::Folder acme{platform::UUID::random(), "Acme"};
    MeetingAssistants assistants(
        environment(), store, [&](const std::string& id) { return id == "in" ? std::optional(acme) : std::nullopt; });
    assistants.libraryFolder = acme;
    auto& library = assistants.library();
    // A second call returns the same assistant, so the library too keeps one conversation.
    EXPECT_EQ(&assistants.library(), &library);
    replies["notes-m"] = {"Tight."};
    library.ask("What about the budget?");
    runJobs();
    EXPECT_EQ(library.turns()[0].sources, std::vector<std::string>{"in"});
    EXPECT_NE(prompts[0].find("asked in the folder \"Acme\""), std::string::npos);
    EXPECT_EQ(prompts[0].find("id=out"), std::string::npos);
}

TEST_F(Assistant, TheApplicationsClientsReachTheEndpoint) {
    LorvanPolish::testing::LanguageModelServer server;
    // Answers properly just when the question is in the prompt, so the expected answer also proves
    // what was sent.
    server.answerWith([](const std::string& prompt) {
        return prompt.find("Question: When?") != std::string::npos ? " On Friday. " : "?";
    });
    auto e = environment();
    e.seams = LorvanApp::notesClients();
    e.endpoints = [&] {
        // A program on this computer: no token is read, and the small budget applies.
        const LorvanCore::CloudEndpoint local{LorvanCore::CloudAPIFormat::openAICompatible, server.openAIURL(), "m"};
        return LorvanCore::NotesModel::Endpoints{local, local};
    };
    MeetingAssistant assistant(e, [] {
        return MeetingQuestions::Scope{MeetingQuestions::MeetingScope{meetingNamed("m", "Plan", "Ben", "Friday.", 1)}};
    });
    assistant.ask("When?");
    runJobs();
    EXPECT_EQ(assistant.turns()[0].answer, "On Friday.");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Assistant, TheApplicationsSettingsDecideWhetherQuestionsCanBeAsked) {
    platform::testing::ScratchFolder folder{"assistant-settings"};
    platform::UserDefaults store(platform::UserDefaults::standardDomain, folder.path());
    LorvanCore::AppSettings settings(store, false);
    // Made before the settings are filled in: its functions read them when called, so the later
    // changes count without a new environment.
    const auto e = MeetingAssistant::environment(settings, {}, [this](std::function<void()> job) {
        jobs.push_back(std::move(job));
    });
    settings.setCloudEndpoint("");
    EXPECT_FALSE(e.canAsk());
    settings.setCloudEndpoint("https://models.example/v1");
    settings.setCloudModel("big");
    settings.setNotesModel("small");
    settings.setLocalUserName("Ana Lund");
    settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
    EXPECT_TRUE(e.canAsk());
    EXPECT_EQ(e.endpoints().text.model, "big");
    EXPECT_EQ(e.userName(), "Ana Lund");
    // The address and the models are still set; the backend alone takes the right to ask away.
    settings.setSummaryBackend(LorvanCore::SummaryBackend::none);
    EXPECT_FALSE(e.canAsk());
}

TEST(AssistantLinks, OnlyNoteLinksAndWebPagesAreFollowed) {
    const struct {
        const char* link;
        bool follow;
    } cases[] = {
        {"miravo://note?id=abc%2Fdef", true},
        {"https://example.com/a", true},
        {"http://example.com", true},
        {"MIRAVO://note?id=x", true},
        {"miravo://time?t=3", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.c", false},
        {"https:///nohost", false},
        {"miravo://notes?id=x", false},
        {"", false},
        {"data:text/html,hi", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingAssistant::canFollow(c.link), c.follow) << c.link;
}

}  // namespace
