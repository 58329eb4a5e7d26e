// The meeting library of the binary asked about its meetings, as a new user would: stored meetings of
// this week, a local language-model server as the text model, the window driven through the session's
// accessibility bus and X server.
#include <chrono>
#include <fstream>
#include <sstream>

#include "LorvanApp/tests/BackupSessionFixture.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "polish/testing/LanguageModelServer.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

namespace shell_session {
namespace {

// The meeting screen's way back: a "Meetings" button after the sidebar's.
const Node* backToMeetings(const Tree& tree) {
    const Node* last = nullptr;
    int seen = 0;
    for (const auto& node : tree.nodes())
        if (node.showing && node.role == ATSPI_ROLE_PUSH_BUTTON && node.name == "Meetings" && ++seen == 2)
            last = &node;
    return last;
}

class LibrarySession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        const fs::path models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
        // Two meetings of this week, a few minutes ago.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        store({"weekly", "Weekly sync", now - 10min, "Ana", "We decided to ship on Friday with a rollback."});
        store({"planning", "Planning", now - 5min, "Ben", "We decided the storage work moves to January."});
    }

    struct Meeting {
        std::string id, title;
        std::chrono::sys_seconds startedAt;
        std::string speaker, said;
    };
    void store(const Meeting& m) {
        LorvanCore::MeetingTranscript t;
        t.id = m.id;
        t.title = m.title;
        t.startedAt = m.startedAt;
        t.duration = 60;
        t.summary = "## Decisions\n- " + m.said;
        t.segments.push_back({0, 30, m.said, m.speaker, LorvanCore::AttributionSource::voiceSeparation});
        LorvanCore::TranscriptExporter::write(t, transcripts());
    }
    fs::path transcripts() const { return home.path() / "data" / "Miravo" / "Transcripts"; }
    fs::path reviews() const { return home.path() / "data" / "Miravo" / "Weekly reviews"; }

    std::vector<fs::path> reviewFiles() const {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(reviews(), ignored))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    LorvanPolish::testing::LanguageModelServer server;
};

TEST_F(LibrarySession, AQuestionAcrossTheMeetingsAndTheWeekInReview) {
    server.answer("We decided to ship on Friday, see [Weekly sync](miravo://note?id=weekly).");
    finishSetup();
    {
        platform::UserDefaults defaults("app.miravo.mac", home.path() / "config" / "Miravo");
        defaults.set("cloudEndpoint", server.openAIURL());
        defaults.set("cloudModel", std::string("tiny-model"));
        defaults.synchronize();
    }
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(clickOn(app, button("Meetings")));
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "Weekly sync"; })))
        << onScreen(app);

    // The question typed into the ask bar and sent with Return opens the chat with the answer.
    ASSERT_TRUE(clickOn(app, shown("Ask anything across your meetings", ATSPI_ROLE_TEXT)));
    ASSERT_TRUE(typeText(*main, "What was decided?"));
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, button("All meetings"), 10s)) << onScreen(app);
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) { return n.find("ship on Friday") != std::string::npos; }),
                      30s))
        << onScreen(app);
    std::optional<std::string> question;
    for (const auto& request : server.requests())
        if (auto prompt = LorvanPolish::testing::LanguageModelServer::prompt(request.body);
            prompt && prompt->find("What was decided?") != std::string::npos)
            question = prompt;
    ASSERT_TRUE(question) << "the question never reached the text model";
    EXPECT_NE(question->find("the storage work moves to January."), std::string::npos) << "both meetings were read";
    // The cited meeting as a card (a paragraph citing one meeting is its card), the other meeting it drew
    // on under "From".
    EXPECT_TRUE(shows(app, heading("From"), 5s)) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Planning"), 5s)) << onScreen(app);

    // The card opens the meeting on its screen; back in the library, "All meetings" leaves the chat.
    ASSERT_TRUE(clickOn(app, button("We decided to ship on Friday, see Weekly sync.")));
    ASSERT_TRUE(shows(app, button("Transcript"), 10s)) << onScreen(app);
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "We decided to ship on Friday with a rollback."; })))
        << "the cited meeting is the one shown" << onScreen(app);
    ASSERT_TRUE(clickOn(app, backToMeetings));
    if (shows(app, button("All meetings"), 3s)) {
        ASSERT_TRUE(clickOn(app, button("All meetings")));
    }
    ASSERT_TRUE(shows(app, button("Week in review"))) << onScreen(app);
    // The preview column shows the overview of the meeting under the pointer (the newest one before).
    EXPECT_TRUE(shows(app, heading("Planning"))) << onScreen(app);
    {
        ScreenBox box;
        ASSERT_TRUE(eventually([&] {
            Tree tree(app);
            const Node* row = button("Weekly sync")(tree);
            if (row) box = screenBox(*row);
            return row && box.width > 0;
        }));
        command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()), std::to_string(box.centreY())});
    }
    EXPECT_TRUE(shows(app, heading("Weekly sync"))) << onScreen(app);

    // The week in review is written into "Weekly reviews" and says from how many meetings.
    ASSERT_TRUE(clickOn(app, button("Week in review")));
    ASSERT_TRUE(clickOn(app, button("Write the review")));
    ASSERT_TRUE(shows(app,
                      shownWhere([](const std::string& n) {
                          return n.starts_with("Written ") && n.ends_with(" from 2 meetings.");
                      }),
                      30s))
        << onScreen(app);
    ASSERT_EQ(reviewFiles().size(), 1u);
    const fs::path review = reviewFiles()[0];
    EXPECT_NE(contents(review).find("ship on Friday"), std::string::npos) << contents(review);
    const auto asked = server.requestCount();

    // A meeting of the week renamed on its screen: the review offers to be written again.
    server.answer("We decided to ship on Friday; the storage work waits for January.");
    ASSERT_TRUE(clickOn(app, backToMeetings));
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n.starts_with("Planning"); })))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, shown("Meeting title", ATSPI_ROLE_TEXT))) << onScreen(app);
    ASSERT_TRUE(keys(*main, "ctrl+a"));
    ASSERT_TRUE(typeText(*main, "Planning, second round"));
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(eventually([&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(transcripts(), ignored))
            if (contents(entry.path()).find("Planning, second round") != std::string::npos) return true;
        return false;
    }, 10s)) << "the new title is stored";
    ASSERT_TRUE(clickOn(app, backToMeetings));
    ASSERT_TRUE(clickOn(app, button("Week in review")));
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) {
                          return n == "The week's meetings changed since this was written.";
                      }),
                      15s))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Update")));
    EXPECT_TRUE(eventually([&] { return contents(review).find("waits for January") != std::string::npos; }))
        << contents(review);
    EXPECT_GT(server.requestCount(), asked);
}

// The bucket copies of a backed-up profile from the library, once the launch pass let the recordings
// go: a meeting plays from copies fetched into the playback cache, and a meeting deleted here and in
// the bucket leaves an empty folder there and no ledger record.
using BackupLibrarySession = BackupSessionOf<DrivenSession>;

TEST_F(BackupLibrarySession, APrunedRecordingPlaysFromTheBucketAndADeletedMeetingLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(setUpBackup());
    pid_t app = 0;
    ASSERT_TRUE(launchUntilBackedUp(app));
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(clickOn(app, button("Meetings")));

    // Play on a meeting whose WAVs are gone fetches both tracks into the playback cache.
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n.starts_with("Meeting 0"); })))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Play"))) << onScreen(app);
    const fs::path cache = home.path() / "cache" / "Miravo" / "Storage" / "Playback" / ids[0];
    for (const auto& [track, length] : seconds) {
        const fs::path copy = cache / (track + ".m4a");
        ASSERT_TRUE(eventually([&] { return fs::exists(copy); }, 60s)) << copy << logFile();
        EXPECT_NEAR(decodedSeconds(copy), length, 0.2) << track;
    }
    EXPECT_TRUE(shows(app, button("Pause"), 15s)) << onScreen(app) << logFile();
    EXPECT_EQ(logFile().find("playback: could not fetch"), std::string::npos) << logFile();
    EXPECT_FALSE(fs::exists(wav(ids[0], "local")));

    // The row's menu, then the dialog's "Delete here and in the bucket".
    ASSERT_TRUE(clickOn(app, backToMeetings)) << onScreen(app);
    {
        ScreenBox box;
        ASSERT_TRUE(eventually([&] {
            Tree tree(app);
            const Node* row = shownWhere([](const std::string& n) { return n.starts_with("Meeting 2"); })(tree);
            if (row) box = screenBox(*row);
            return row && box.width > 0;
        })) << onScreen(app);
        command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()), std::to_string(box.centreY())});
    }
    // Only the row under the pointer offers its "More".
    ASSERT_TRUE(clickOn(app, [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.enabled && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "More";
        });
    })) << onScreen(app);
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n == "Delete\u2026"; }))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n == "Delete here and in the bucket"; })))
        << onScreen(app);
    const auto bucketClient = client();
    const std::string folder = "Team notes/meetings/" + ids[2] + "/";
    EXPECT_TRUE(eventually([&] { return bucketClient.list(folder).empty() && !ledger().meetings.contains(ids[2]); }, 30s))
        << logFile() << ::testing::PrintToString(bucketClient.list(folder));
    for (const auto& kept : {ids[0], ids[1]}) {
        EXPECT_EQ(bucketClient.list("Team notes/meetings/" + kept + "/").size(), 5u) << kept;
        EXPECT_TRUE(ledger().meetings.contains(kept)) << kept;
    }
}

}  // namespace
}  // namespace shell_session
