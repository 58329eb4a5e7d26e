// The main window's home page and dictionary as a new user meets them in the binary, in the desktop
// session of scripts/test-session: push-to-talk on the session's keyboard while espeak-ng speaks into
// its test microphone, a local speech endpoint returning a scripted sentence, the text pasted into a
// window of another program, and the window read through the accessibility bus and driven by xdotool.
// A grab of the home page after the dictation is left in build/<preset>/session-grabs/.
#include <atspi/atspi.h>
#include <pwd.h>

#include "LorvanCore/Dictation/DictationStore.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanApp/tests/fixtures/DictationThroughEndpoint.h"
#include "inject/testing/PasteTarget.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/http/testing/LoopbackServer.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";
const std::string sentence = "Please send the draft to dun mere before Friday.";
const std::string earlier = "Lunch order for the team is pizza.";

// The hour's salutations of this moment: two near the turn of an hour the reading may straddle.
std::vector<std::string> salutationsNow() {
    std::vector<std::string> out;
    for (auto at : {std::chrono::system_clock::now(), std::chrono::system_clock::now() + 1min}) {
        const std::time_t t = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        ::localtime_r(&t, &local);
        const int hour = local.tm_hour;
        out.push_back(hour >= 5 && hour <= 11    ? "Good morning"
                      : hour >= 12 && hour <= 17 ? "Good afternoon"
                                                 : "Good evening");
    }
    return out;
}

// The account's first name as the password database gives it, as a new user's settings start with: its
// login name when it has no full name.
std::string accountFirstName() {
    const passwd* entry = ::getpwuid(::getuid());
    std::string name = entry && entry->pw_gecos ? entry->pw_gecos : "";
    name = name.substr(0, name.find(','));
    if (name.empty()) name = entry ? entry->pw_name : "Me";
    return name.substr(0, name.find(' '));
}

std::int64_t words(const std::string& text) {
    std::istringstream in(text);
    std::int64_t count = 0;
    for (std::string word; in >> word;) ++count;
    return count;
}

class HomeFlowSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        if (!sessiontest::env("MIRAVO_TEST_SOURCE")) GTEST_SKIP() << "needs scripts/test-session";
        if (command({"sh", "-c", "command -v espeak-ng >/dev/null"}) != 0) GTEST_SKIP() << "needs espeak-ng";
        // This program's folders are the application's, so the history is seeded where it reads it.
        for (const auto& variable : variables) {
            if (!variable.starts_with("XDG_") || variable.starts_with("XDG_RUNTIME_DIR")) continue;
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        fs::create_directories(grabs);
        const auto models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");

        server.routes().Post("/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"text":")" + sentence + R"("})", "application/json");
        });
        server.start();
        finishSetup();
        {
            platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
            LorvanCore::AppSettings settings(store, false);
            app_testing::dictateThroughEndpoint(settings, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                                server.url("/v1/audio/transcriptions"));
            store.synchronize();
        }
        // A dictation from a moment ago, for the search to leave out.
        fs::create_directories(LorvanCore::AppSettings::applicationSupport());
        LorvanCore::DictationStore history(LorvanCore::AppSettings::applicationSupport(), 500, 24);
        history.add({platform::UUID::random(), std::chrono::system_clock::now() - 2min, earlier, std::string("Chat"),
                     900, "stt 800ms", std::string("en")});
    }

    // Push-to-talk held while the sentence is spoken, with the other program's window in front; true
    // once the window received `expected`.
    bool dictateInto(LorvanInject::testing::PasteTarget& target, const std::string& expected) {
        if (!bringInFront([&] { return target.bringToFront(); }, [&] { return inFront(target); })) return false;
        const auto wav = home.path() / "voice.wav";
        if (!fs::exists(wav) && command({"espeak-ng", "-v", "en-us", "-s", "150", "-w", wav.string(), sentence}) != 0)
            return false;
        auto voice = sessiontest::playIntoSource(wav, sessiontest::env("MIRAVO_TEST_SOURCE"),
                                                 "miravo-home-voice-" + std::to_string(::getpid()));
        if (!voice) return false;
        command({"xdotool", "keydown", "Alt_R"});
        std::this_thread::sleep_for(3s);  // a person speaking with the key held
        command({"xdotool", "keyup", "Alt_R"});
        return eventually([&] { return target.received() == expected; }, 60s);
    }

    static bool inFront(const LorvanInject::testing::PasteTarget& target) {
        const auto front = platform::ActiveWindow::read();
        return front && front->window == target.window();
    }

    // The words the week card counts, from what a reader hears of it.
    static std::optional<std::int64_t> weekWords(pid_t app) {
        Tree tree(app);
        const Node* week = tree.find([](const Node& n) { return n.showing && n.name.starts_with("This week: "); });
        if (!week) return std::nullopt;
        return std::stoll(week->name.substr(std::string("This week: ").size()));
    }
    // The dictation rows on screen, top first.
    static std::vector<std::string> rows(pid_t app) {
        Tree tree(app);
        std::vector<std::pair<int, std::string>> found;
        for (const auto& node : tree.nodes())
            if (node.showing && node.role == ATSPI_ROLE_LIST_ITEM && !node.name.empty())
                found.emplace_back(screenBox(node).y, node.name);
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& [y, name] : found) out.push_back(name);
        return out;
    }
    // The screen's top of the first row and of the heading named `day`, for "first under Today".
    static bool topRowUnder(pid_t app, const std::string& day, const std::string& text) {
        Tree tree(app);
        const Node* heading =
            tree.find([&](const Node& n) { return n.showing && n.role == ATSPI_ROLE_HEADING && n.name == day; });
        if (!heading) return false;
        const int below = screenBox(*heading).y;
        const Node* first = nullptr;
        for (const auto& node : tree.nodes())
            if (node.showing && node.role == ATSPI_ROLE_LIST_ITEM && screenBox(node).y > below &&
                (!first || screenBox(node).y < screenBox(*first).y))
                first = &node;
        return first && first->name == text;
    }
    static Finder field(std::string name) { return shown(std::move(name), ATSPI_ROLE_TEXT); }
    std::unique_ptr<LorvanInject::testing::PasteTarget> pasteTarget() {
        return std::make_unique<LorvanInject::testing::PasteTarget>(
            home.path(), "Notes", true, [](const std::function<bool()>& done) { return eventually(done, 20s); });
    }

    platform::testing::LoopbackServer server;
};

// Home greets the user; a dictation lands at the top of "Today" and in the week's words; the search
// finds it alone and forgets itself when Home is left; a dictionary pair added on its page changes
// what the next dictation pastes.
TEST_F(HomeFlowSession, ADictationReachesHomeAndADictionaryPairChangesTheNext) {
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    ASSERT_TRUE(shows(
        app, [](const Tree& t) { return t.named("Ready to dictate"); }, 60s))
        << onScreen(app) << logFile();
    {
        std::vector<std::string> greetings;
        for (const auto& salutation : salutationsNow())
            greetings.push_back(salutation + ", " + accountFirstName() + ".");
        EXPECT_TRUE(shows(app, shownWhere([&](const std::string& n) {
                              return std::find(greetings.begin(), greetings.end(), n) != greetings.end();
                          }),
                          5s))
            << greetings[0] << " among:" << onScreen(app);
    }
    ASSERT_TRUE(shows(app, [](const Tree& t) { return t.shown(earlier); })) << onScreen(app);
    const auto before = weekWords(app);
    ASSERT_TRUE(before) << onScreen(app);

    // Dictated into another program: it is pasted there, and Home lists it first under "Today".
    auto notes = pasteTarget();
    ASSERT_TRUE(dictateInto(*notes, sentence)) << "received \"" << notes->received() << "\"\n" << logFile();
    ASSERT_TRUE(activate(*main));
    EXPECT_TRUE(eventually([&] { return topRowUnder(app, "Today", sentence); }, 10s)) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return weekWords(app) == *before + words(sentence); }, 10s))
        << *before << " then " << weekWords(app).value_or(-1);
    std::this_thread::sleep_for(500ms);  // the frame after the change reaches the X server
    EXPECT_TRUE(grab(main->window, grabs / "home-after-dictation.png"));

    // A word of it typed into the search leaves it alone; Statistics and back clears the search.
    ASSERT_TRUE(clickOn(app, field("Search dictations")));
    ASSERT_TRUE(typeText(*main, "draft"));
    EXPECT_TRUE(eventually([&] { return rows(app) == std::vector<std::string>{sentence}; }, 10s))
        << ::testing::PrintToString(rows(app));
    ASSERT_TRUE(clickOn(app, button("Statistics")));
    ASSERT_TRUE(shows(app, button("7 days"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Home")));
    EXPECT_TRUE(eventually(
        [&] {
            return rows(app) == std::vector<std::string>{sentence, earlier};
        },
        10s))
        << ::testing::PrintToString(rows(app));
    {
        Tree tree(app);
        const Node* search = field("Search dictations")(tree);
        ASSERT_NE(search, nullptr) << onScreen(app);
        EXPECT_EQ(textOf(*search), "");
    }

    // "dun mere" → "DUNMERE" added from the keyboard: Return in "Heard as" moves on, in "Written as" adds.
    ASSERT_TRUE(clickOn(app, button("Dictionary")));
    EXPECT_TRUE(shows(app, heading("Dictionary"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, field("Heard as, e.g. dun mere"))) << onScreen(app);
    ASSERT_TRUE(typeText(*main, "dun mere"));
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(typeText(*main, "DUNMERE"));
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "1 word"; }), 10s)) << onScreen(app);

    ASSERT_TRUE(dictateInto(*notes, sentence + "Please send the draft to DUNMERE before Friday."))
        << "received \"" << notes->received() << "\"\n"
        << logFile();

    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(pressOn(app, button("Quit Miravo")));
    EXPECT_EQ(exitStatus(app), 0);
}

}  // namespace
}  // namespace shell_session
