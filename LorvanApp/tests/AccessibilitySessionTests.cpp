// The running application as a screen reader and a keyboard user meet it, in the desktop session of
// scripts/test-session: its accessibility bus is read as screen readers read it, and
// keys are typed with xdotool into the active window. The main window is grabbed to PNG at each step
// of the keyboard walk, for a person to look at (build/<preset>/previews/keyboard-walk/).
#include "DuzudAdeve/testing/GeneratedOfflineDiarizerSet.h"
#include "DuzudAdeve/testing/LocalHub.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"

#include "LorvanApp/tests/DrivenSession.h"
#include "LorvanApp/tests/KeyringLock.h"
#include "LorvanApp/tests/SpawnArguments.h"

namespace shell_session {
namespace {

class AccessibleSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        // The tiny model as the README's model file: the launch ends ready to dictate.
        const auto models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    }

    // Launches a copy with finished setup and waits for its main window in the accessibility tree
    // (the session has no tray, so the window stands in for it), its home page filled in: the sidebar
    // and the status come a moment before the page's cards.
    pid_t launchToMainWindow() {
        finishSetup();
        const pid_t app = launch();
        const bool shown = eventually([&] {
            Tree tree(app);
            return tree.tab("Statistics") != nullptr && tree.named("Ready to dictate") != nullptr &&
                   tree.find(isWeekCard) != nullptr;
        });
        EXPECT_TRUE(shown) << logFile();
        return shown ? app : -1;
    }

    // The home page's card of the week's figures, on screen.
    static bool isWeekCard(const Node& n) { return n.showing && n.name.starts_with("This week: "); }

    // Opens the settings window with Ctrl+comma and activates it; its X window id, or empty.
    std::string openSettings(pid_t app) {
        const auto main = window(app, "Miravo");
        if (!main) return {};
        const auto settings = pressForSettings(app, *main);
        return settings && activate(*settings) ? std::to_string(settings->window) : std::string();
    }

    // Presses, as a reader does, the push button (or the section's page tab) of that name once it is on screen.
    static bool pressShown(pid_t app, const std::string& name) {
        return eventually([&] {
            Tree tree(app);
            const Node* node = tree.shown(name);
            return node && (node->role == ATSPI_ROLE_PUSH_BUTTON || node->role == ATSPI_ROLE_PAGE_TAB) && press(*node);
        }, 15s);
    }

    // The focused control's name and role.
    static std::pair<std::string, AtspiRole> focused(pid_t app) {
        Tree tree(app);
        const Node* node = tree.focused();
        return node ? std::pair(node->name, node->role) : std::pair(std::string(), ATSPI_ROLE_INVALID);
    }
    // Tab until the named control has the focus.
    bool tabTo(pid_t app, const std::string& id, const std::string& name, int steps = 40) {
        for (int step = 0; step < steps; ++step) {
            std::this_thread::sleep_for(300ms);  // the other process moves the focus
            if (focused(app).first == name) return true;
            command({"xdotool", "key", "--window", id, "Tab"});
        }
        return false;
    }
    void type(const std::string& id, const std::string& text) {
        command({"xdotool", "key", "--window", id, "ctrl+a", "BackSpace"});
        command({"xdotool", "type", "--window", id, "--delay", "30", text});
    }
};

TEST_F(AccessibleSession, AReaderPressesASectionAndQuitAndReadsTheStatus) {
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    // Controls get new accessible objects as they are shown, so a reading taken while the window still
    // fills in can miss some: it is read again until what it checks stands.
    const std::string noMeetingsText = "Meetings you record appear here, with a summary and who said what.";
    std::optional<Tree> tree;
    ASSERT_TRUE(eventually([&] {
        tree.emplace(app);
        return tree->named("Ready to dictate") && tree->shown(noMeetingsText) && tree->find(isWeekCard) &&
               tree->tab("Home") && tree->tab("Statistics");
    }, 15s)) << onScreen(app);
    {
        const Node* status = tree->named("Ready to dictate");
        EXPECT_EQ(status->role, ATSPI_ROLE_LABEL) << atspi_role_get_name(status->role);
        // The home page's empty state and the week's figures are read as text, not only drawn.
        const Node* noMeetings = tree->shown(noMeetingsText);
        EXPECT_EQ(noMeetings->role, ATSPI_ROLE_LABEL) << atspi_role_get_name(noMeetings->role);
        const Node* week = tree->find(isWeekCard);
        EXPECT_NE(week->description.find("Time saved"), std::string::npos) << week->description;
        EXPECT_TRUE(tree->tab("Home")->selected);
        const Node* statistics = tree->tab("Statistics");
        EXPECT_FALSE(statistics->selected);
        ASSERT_TRUE(press(*statistics));
    }
    // The pane's explanation and its footnote on the estimate are read as text too.
    const std::vector<std::string> lines{"Your words and your meetings, in numbers.",
                                         "Time saved is an estimate compared with typing at 40 words per minute."};
    ASSERT_TRUE(eventually([&] {
        tree.emplace(app);
        const Node* statistics = tree->tab("Statistics");
        const Node* home = tree->tab("Home");
        return statistics && statistics->selected && home && !home->selected && tree->tab("7 days") &&
               std::ranges::all_of(lines, [&](const std::string& line) { return tree->shown(line) != nullptr; });
    }, 15s)) << onScreen(app);
    for (const auto& line : lines) EXPECT_EQ(tree->shown(line)->role, ATSPI_ROLE_LABEL) << line;
    {
        const Node* quit = tree->named("Quit Miravo");
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->role, ATSPI_ROLE_PUSH_BUTTON);
        ASSERT_TRUE(press(*quit));
    }
    EXPECT_EQ(exitStatus(app), 0);
}

// A reader that met the statistics pane hidden (it is made when first chosen and kept when another
// section is), and keeps what it learned of each control, finds its range tabs and explanation where
// they are drawn once the section is chosen again.
TEST_F(AccessibleSession, AReaderThatMetStatisticsHiddenFindsItsControlsWhereTheyAreDrawn) {
    reading = Tree::Reading::asAReaderKeepsIt;
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    const auto choose = [&](const std::string& section) {
        return eventually([&] {
            Tree tree(app, reading);
            const Node* tab = tree.tab(section);
            return tab != nullptr && press(*tab);
        }, 15s);
    };
    ASSERT_TRUE(choose("Statistics"));
    ASSERT_TRUE(eventually([&] { return Tree(app, reading).shown("7 days") != nullptr; }, 15s));
    ASSERT_TRUE(choose("Home"));
    ASSERT_TRUE(eventually([&] {
        Tree tree(app, reading);
        const Node* tab = tree.named("7 days");
        return tab != nullptr && !tab->showing;
    }, 15s)) << "the left pane is not in the tree, hidden";
    ASSERT_TRUE(choose("Statistics"));
    std::string unplaced;
    EXPECT_TRUE(eventually([&] {
        unplaced.clear();
        Tree tree(app, reading);
        const Node* frame = tree.find([](const Node& n) { return n.role == ATSPI_ROLE_FRAME && n.name == "Miravo"; });
        if (!frame) return false;
        const auto w = screenBox(*frame);
        for (const char* name : {"7 days", "30 days", "All time", "Your words and your meetings, in numbers."}) {
            const Node* node = tree.shown(name);
            const auto b = node ? screenBox(*node) : ScreenBox{};
            if (b.width <= 0 || b.height <= 0 || b.x < w.x || b.y < w.y || b.x + b.width > w.x + w.width ||
                b.y + b.height > w.y + w.height)
                unplaced += std::string("\n  ") + name + " at " + std::to_string(b.x) + "," + std::to_string(b.y) +
                            " " + std::to_string(b.width) + "x" + std::to_string(b.height);
        }
        return unplaced.empty();
    }, 15s)) << unplaced;
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

// With no text model chosen, the Meetings page's question bar and a stored meeting without notes offer
// to choose one: pressed as a reader presses them, each opens the settings on the text models, where
// notes and answers get theirs (not on the speech models, nor on General).
TEST_F(AccessibleSession, ChooseModelOnTheMeetingsPageAndOnAMeetingOpenTheTextModels) {
    LorvanCore::MeetingTranscript meeting;
    meeting.id = "standup";
    meeting.title = "Standup";
    meeting.startedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 10min;
    meeting.duration = 60;
    // Long enough to be summarised.
    for (int n = 0; n < 4; ++n)
        meeting.segments.push_back({n * 15.0, n * 15.0 + 14,
                                    "We went through the budget, the hiring plan and the release, and we agreed to "
                                    "ship the new onboarding flow on Friday after one more round of testing.",
                                    n % 2 ? "Ben" : "Ana", LorvanCore::AttributionSource::voiceSeparation});
    LorvanCore::TranscriptExporter::write(meeting, home.path() / "data" / "Miravo" / "Transcripts");
    const std::vector<std::vector<std::string>> presses = {{"Meetings", "Choose model"},
                                                           {"Meetings", "Standup", "Choose summary model"}};
    for (const auto& names : presses) {
        SCOPED_TRACE(names.back());
        const pid_t app = launchToMainWindow();
        ASSERT_GT(app, 0);
        for (const auto& name : names) ASSERT_TRUE(pressShown(app, name)) << name << onScreen(app);
        ASSERT_TRUE(window(app, "Settings").has_value()) << onScreen(app);
        EXPECT_TRUE(shows(app, heading("Text generation"))) << onScreen(app);
        ::kill(app, SIGTERM);
        EXPECT_EQ(exitStatus(app), 0);
    }
}

TEST_F(AccessibleSession, TheKeyboardReachesEveryControlAndShowsWhereItIs) {
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    const auto window = this->window(app, "Miravo");
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(*window));
    const std::string id = std::to_string(window->window);
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "previews" / "keyboard-walk";
    fs::create_directories(grabs);

    // One Tab at a time: the focused item after each, until the walk comes round to its start.
    auto walk = [&](const std::string& label, int steps) {
        std::vector<std::string> seen;
        for (int step = 0; step < steps; ++step) {
            command({"xdotool", "key", "--window", id, "Tab"});
            std::string name;
            eventually([&] {
                Tree tree(app);
                const Node* focused = tree.focused();
                if (focused) name = focused->name;
                return focused != nullptr && (seen.empty() || name != seen.back());
            }, 3s);
            seen.push_back(name);
            grab(window->window, grabs / (label + "-" + std::to_string(step) + ".png"));
        }
        return seen;
    };
    auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    // Of the sections Tab reaches the one on screen; the others are chosen with the arrows, as in any tab bar.
    const auto dictationWalk = walk("dictation", 12);
    for (const char* control : {"Home", "Help and support", "Settings", "Quit Miravo"})
        EXPECT_TRUE(contains(dictationWalk, control)) << control;
    for (const char* section : {"Meetings", "Dictionary", "Statistics"})
        EXPECT_FALSE(contains(dictationWalk, section)) << section << " is in the Tab order beside the section shown";

    // Statistics chosen from the keyboard, with Down from the section shown: the focus goes on past the
    // sidebar into its range tabs, of which Tab reaches the range shown (all time) and Left the one before.
    ASSERT_TRUE(tabTo(app, id, "Home", 20)) << focused(app).first;
    for (int step = 0; step < 6 && focused(app).first != "Statistics"; ++step) {
        command({"xdotool", "key", "--window", id, "Down"});
        eventually([&] { return focused(app).first != "Home"; }, 3s);
    }
    ASSERT_EQ(focused(app).first, "Statistics");
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* statistics = tree.tab("Statistics");
        return statistics && statistics->selected;
    }, 5s));
    const auto statisticsWalk = walk("statistics", 12);
    EXPECT_TRUE(contains(statisticsWalk, "All time")) << ::testing::PrintToString(statisticsWalk);
    ASSERT_TRUE(tabTo(app, id, "All time", 20)) << focused(app).first;
    command({"xdotool", "key", "--window", id, "Left"});
    EXPECT_TRUE(eventually([&] { return focused(app) == std::pair(std::string("30 days"), ATSPI_ROLE_PAGE_TAB); }, 5s))
        << focused(app).first;
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

// The bucket's settings typed from the keyboard alone: each field is reached with Tab and named as its
// title; the secret is a password field, goes to the keyring and nowhere on disk.
TEST_F(AccessibleSession, TheStorageCardIsFilledInByKeyboardAndItsSecretGoesOnlyToTheKeyring) {
    const sessiontest::KeyringLock keyring;
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    const std::string id = openSettings(app);
    ASSERT_NE(id, "") << logFile();
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* storage = tree.tab("Storage");
        return storage && press(*storage);
    }, 10s)) << [&] {
        std::string seen;
        Tree tree(app);
        for (const auto& node : tree.nodes())
            if (node.name.find("Stor") != std::string::npos)
                seen += node.name + ":" + atspi_role_get_name(node.role) + " ";
        return seen;
    }();
    ASSERT_TRUE(eventually([&] { return Tree(app).named("Back up meetings to your own bucket") != nullptr; }, 5s));

    const auto focused = [&] { return this->focused(app); };
    const auto tabTo = [&](const std::string& name) { return this->tabTo(app, id, name); };
    const auto type = [&](const std::string& text) { this->type(id, text); };
    ASSERT_TRUE(tabTo("Endpoint"));
    type("http://127.0.0.1:9");
    command({"xdotool", "key", "--window", id, "Tab"});
    ASSERT_TRUE(eventually([&] { return focused().first == "Region"; }, 3s)) << focused().first;
    type("eu01");
    ASSERT_TRUE(tabTo("Bucket"));
    type("team-notes");
    ASSERT_TRUE(tabTo("Access key"));
    type("KEYBOARDKEY");
    command({"xdotool", "key", "--window", id, "Tab"});
    // Next after the access key: the secret, as a password field.
    ASSERT_TRUE(eventually([&] { return focused().second == ATSPI_ROLE_PASSWORD_TEXT; }, 3s))
        << focused().first << " " << atspi_role_get_name(focused().second);
    EXPECT_EQ(focused().first, "Secret key");
    const std::string secret = "typed-secret-7Q2";
    type(secret);
    command({"xdotool", "key", "--window", id, "Tab"});
    ASSERT_TRUE(eventually([&] { return focused().first == "Save keys"; }, 3s)) << focused().first;
    command({"xdotool", "key", "--window", id, "space"});

    const auto lookup = [](const char* account) { return keyringToken(account); };
    EXPECT_TRUE(eventually([&] { return lookup("object-storage-secret-access-key") == secret; }, 10s));
    EXPECT_EQ(lookup("object-storage-access-key-id"), "KEYBOARDKEY");
    EXPECT_TRUE(eventually([&] { return Tree(app).named("Keys saved in the keyring.") != nullptr; }, 5s));
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);

    // The address is in the settings as typed; the secret in no file of the profile.
    bool endpointStored = false;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
        endpointStored = endpointStored || bytes.find("http://127.0.0.1:9") != std::string::npos;
    }
    EXPECT_TRUE(endpointStored);
    for (const char* account : {"object-storage-access-key-id", "object-storage-secret-access-key"})
        command({"secret-tool", "clear", "service", "app.miravo.mac.tokens", "account", account});
}

// A transcription endpoint added from the Models pane's menu and filled in by keyboard: its fields are
// stored as typed, its token goes to the keyring under its host, and its row then reads as configured
// and on this computer, the endpoint dictation uses.
TEST_F(AccessibleSession, ATranscriptionEndpointIsAddedAndFilledInByKeyboard) {
    const sessiontest::KeyringLock keyring;
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    const std::string id = openSettings(app);
    ASSERT_NE(id, "") << logFile();
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* models = tree.tab("Models");
        return models && press(*models);
    }, 10s));
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* add = tree.named("Add transcription endpoint");
        return add && press(*add);
    }, 10s));
    ASSERT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* custom = tree.named("Custom endpoint");
        return custom && press(*custom);
    }, 5s));
    ASSERT_TRUE(eventually([&] { return Tree(app).named("not configured") != nullptr; }, 5s));

    const std::string url = "http://127.0.0.1:8081/v1/audio/transcriptions";
    ASSERT_TRUE(tabTo(app, id, "Endpoint", 80)) << focused(app).first << "\n" << logFile();
    type(id, url);
    command({"xdotool", "key", "--window", id, "Tab"});
    ASSERT_TRUE(eventually([&] { return focused(app).first == "Model"; }, 3s)) << focused(app).first;
    type(id, "large-v3");
    command({"xdotool", "key", "--window", id, "Tab"});
    ASSERT_TRUE(eventually([&] { return focused(app).second == ATSPI_ROLE_PASSWORD_TEXT; }, 3s))
        << focused(app).first;
    EXPECT_EQ(focused(app).first, "Token");
    const std::string token = "whisper-token-8F3";
    type(id, token);
    command({"xdotool", "key", "--window", id, "Tab"});
    ASSERT_TRUE(eventually([&] { return focused(app).first == "Save"; }, 3s)) << focused(app).first;
    command({"xdotool", "key", "--window", id, "space"});

    EXPECT_TRUE(eventually([&] { return keyringToken("cloud-token-127.0.0.1") == token; }, 10s));
    EXPECT_TRUE(eventually([&] {
        Tree tree(app);
        // The row's badge; the form's problem line is gone.
        return tree.named("on this computer") != nullptr && tree.named("not configured") == nullptr;
    }, 5s));
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);

    // The endpoint is stored as typed and is dictation's; the token is in no file of the profile.
    platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
    const auto endpoints = defaults.data("savedSpeechEndpoints").value_or("");
    EXPECT_NE(endpoints.find(url), std::string::npos) << endpoints;
    EXPECT_NE(endpoints.find("large-v3"), std::string::npos) << endpoints;
    EXPECT_NE(defaults.string("activeSpeechEndpoint").value_or(""), "");
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(token), std::string::npos) << entry.path();
    }
    command({"secret-tool", "clear", "service", "app.miravo.mac.tokens", "account", "cloud-token-127.0.0.1"});
}

// The Speakers tab's early download, pressed as a screen reader presses it, fetches the speaker-separation
// model set from a model hub on this computer, and the status then says it runs here.
TEST_F(AccessibleSession, TheSpeakersTabDownloadsTheSpeakerModelFromTheHub) {
    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::serveOfflineDiarizerSet(hub, OFFLINE_DIARIZER_TEST_MODELS);
    variables.push_back("REGISTRY_URL=" + hub.baseURL());
    const pid_t app = launchToMainWindow();
    ASSERT_GT(app, 0);
    ASSERT_NE(openSettings(app), "") << logFile();
    const auto pressShown = [&](const std::string& name) {
        return eventually([&] {
            Tree tree(app);
            const Node* node = button(name)(tree);
            return node && press(*node);
        }, 10s);
    };
    ASSERT_TRUE(pressShown("Models"));
    // A model's figures (the size of the file in the folder) and a job's explanation are read as text, not
    // only drawn.
    const std::string size = LorvanCore::fileSizeDescription(
        std::int64_t(fs::file_size(home.path() / "data" / "Miravo" / "Models" / "ggml-small.bin")));
    for (const std::string& line :
         {size, std::string("Turns a recorded meeting into text. Can use a slower, more accurate model than dictation.")}) {
        EXPECT_TRUE(eventually([&] {
            Tree tree(app);
            const Node* node = tree.shown(line);
            return node && node->role == ATSPI_ROLE_LABEL;
        }, 10s)) << line << onScreen(app);
    }
    ASSERT_TRUE(pressShown("Speakers"));
    ASSERT_TRUE(eventually([&] {
        return Tree(app).shown("pyannote community-1 · downloads with the first meeting") != nullptr;
    }, 10s));
    ASSERT_TRUE(pressShown("Download now (21 MB)"));
    EXPECT_TRUE(eventually([&] {
        return Tree(app).shown("pyannote community-1, running on this computer") != nullptr;
    }, 60s)) << logFile();
    EXPECT_GT(hub.bytesServed(), 0);
    EXPECT_TRUE(eventually([&] { return Tree(app).shown("Download now (21 MB)") == nullptr; }, 5s));
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

// The download question as a user answers it from the keyboard: push-to-talk with no speech model asks
// in a dialog of its own that takes the focus, its prominent answer focused. A real Escape declines
// (nothing is fetched, so the next press asks again); a real Return accepts, and the download, offline
// here, fails at once.
TEST_F(AccessibleSession, TheDownloadQuestionIsAnsweredWithRealKeys) {
    fs::remove(home.path() / "data" / "Miravo" / "Models" / "ggml-small.bin");
    finishSetup();
    {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("dictationModel", std::string("parakeet-ultra"));
        defaults.synchronize();
    }
    // The model hub on a closed port of this machine: an accepted download fails at once.
    variables.push_back("REGISTRY_URL=http://127.0.0.1:9");
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logFile().find("Miravo ready") != std::string::npos; })) << logFile();
    const std::string question = "Download the speech model?";
    // Each attempt to fetch the model ends in this line here, the launch's warm-up's first.
    auto tries = [&] {
        const std::string log = logFile(), line = "Parakeet unavailable for dictation";
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    ASSERT_TRUE(eventually([&] { return tries() == 1; })) << logFile();

    // The question's window: the main window is wider.
    const auto isQuestion = [](const platform::DesktopWindow& w) { return w.title == "Miravo" && w.width < 600; };
    // Push-to-talk, then the question's window once its prominent answer holds the keyboard focus, in the
    // toolkit and at the X server: a key typed before the window manager hands the window the keyboard
    // goes elsewhere.
    auto ask = [&]() -> std::optional<platform::DesktopWindow> {
        command({"xdotool", "keydown", "Alt_R"});
        command({"xdotool", "keyup", "Alt_R"});
        std::optional<platform::DesktopWindow> dialog;
        const bool asked = eventually([&] {
            dialog = windowOf(app, isQuestion);
            if (!dialog) return false;
            Tree tree(app);
            const Node* focused = tree.focused();
            return tree.shown(question) != nullptr && focused && focused->name == "Download" &&
                   focused->role == ATSPI_ROLE_PUSH_BUTTON && windowOfNode(tree, question).active &&
                   holdsInputFocus(dialog->window);
        }, 20s);
        EXPECT_TRUE(asked) << focused(app).first
                           << (dialog && holdsInputFocus(dialog->window) ? "" : ", not the X focus") << "\n"
                           << logFile();
        return asked ? dialog : std::nullopt;
    };
    // A read of a sanitized application's tree takes seconds on a loaded machine: the bound is for a
    // question that stays, not for a slow one.
    auto gone = [&] {
        return eventually([&] {
            return Tree(app).shown(question) == nullptr && !windowOf(app, isQuestion);
        }, 30s);
    };

    const auto first = ask();
    ASSERT_TRUE(first);
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "previews" / "download-question";
    fs::create_directories(grabs);
    // The window is as tall as the question it holds: nothing of it is cut off.
    std::string sizes;
    EXPECT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* card = tree.find([](const Node& node) { return node.role == ATSPI_ROLE_DIALOG && node.showing; });
        const auto window = windowOf(app, [&](const platform::DesktopWindow& w) { return w.window == first->window; });
        if (!card || !window) return false;
        sizes = std::to_string(screenBox(*card).height) + " in " + std::to_string(window->height);
        return screenBox(*card).height == static_cast<int>(window->height) && window->height > 160;
    }, 5s)) << sizes;
    grab(first->window, grabs / "asked.png");
    // The question's window took the keyboard by its own doing (checked above, in the toolkit and at the X
    // server), and the keys are sent to it: typed through XTest on a loaded machine, one in about ten
    // Returns reached nothing while both said the window held the focus.
    command({"xdotool", "key", "--window", std::to_string(first->window), "Escape"});
    ASSERT_TRUE(gone()) << logFile();

    const auto second = ask();
    ASSERT_TRUE(second) << "declined once, the question comes back at the next press";
    EXPECT_EQ(tries(), 1) << "declining fetches nothing";
    // The failed download is said on the pill, where a reader finds it as text. It is said for a few
    // seconds from the failure, which here comes at once: looked for from the answer on. While the pill
    // grows to the new text its window's size at the X server lags on a loaded machine, and until then
    // the toolkit calls the text off screen: the window on screen holding the text is what counts.
    bool said = false;
    const auto sayingIt = [&](const Tree& tree) {
        bool shown = false;
        for (const Node& node : tree.nodes()) {
            if (node.depth == 1) shown = node.showing;
            said = said || (shown && node.name.find("The speech model could not be downloaded") != std::string::npos);
        }
    };
    // Looked for on the pill's window alone from the answer on: a look at the whole application, and the
    // pause as long after it, can outlast the few seconds the pill says it on a loaded machine.
    const auto pill = [&] {
        return Tree(app, Tree::Reading::afresh, [](const Node& window) { return window.name != "Miravo"; });
    };
    command({"xdotool", "key", "--window", std::to_string(second->window), "Return"});
    EXPECT_TRUE(eventually([&] {
        sayingIt(pill());
        return said && tries() == 2;
    }, 30s)) << "tries " << tries() << ", said " << said << "\n" << logFile();
    ASSERT_TRUE(gone()) << focused(app).first << (holdsInputFocus(second->window) ? "" : ", not the X focus")
                        << "\n" << logFile();
    ::kill(app, SIGTERM);
    EXPECT_EQ(exitStatus(app), 0);
}

}  // namespace
}  // namespace shell_session
