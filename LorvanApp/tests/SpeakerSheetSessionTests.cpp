// "Who spoke?" and "File in Obsidian" in the binary as a new user meets them: a stored in-person meeting
// of three numbered espeak-ng voices with its recording, the generated speaker model in the models
// folder, the cards named and merged, and the notes filed into a vault folder chosen under Settings ›
// Meetings, driven through the accessibility bus and xdotool. Grabs of each step are left in the build
// tree's session-grabs folder.
#include <fstream>
#include <sstream>

#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanCore/Obsidian/ObsidianExport.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/audio/WavFormat.h"
#include "platform/desktop/DesktopServices.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

namespace shell_session {
namespace {

const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";
constexpr const char* chooserTitle = "The folder in your Obsidian vault that holds your customers.";

Finder named(std::string name) {
    return shownWhere([name = std::move(name)](const std::string& n) { return n == name; });
}
Finder containing(std::string part) {
    return shownWhere([part = std::move(part)](const std::string& n) { return n.find(part) != std::string::npos; });
}
Finder field(std::string name) {
    return shown(std::move(name), ATSPI_ROLE_TEXT);
}
// The last button or menu item of that name on screen: a menu opened over the page lists after what it
// covers.
Finder lastButton(std::string name) {
    return [name = std::move(name)](const Tree& tree) {
        const Node* last = nullptr;
        for (const auto& node : tree.nodes()) {
            const bool pressable = node.role == ATSPI_ROLE_PUSH_BUTTON || node.role == ATSPI_ROLE_MENU_ITEM;
            if (node.showing && pressable && node.name == name) last = &node;
        }
        return last;
    };
}
// A voice card, by its caption; the caption's own text carries the same name.
Finder card(std::string caption) {
    return [caption = std::move(caption)](const Tree& tree) {
        return tree.find([&](const Node& n) {
            return n.showing && n.name == caption && n.role != ATSPI_ROLE_LABEL && n.role != ATSPI_ROLE_STATIC;
        });
    };
}

class SpeakerSheetSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        if (!LorvanAudio::testing::diarizerVoicesAvailable()) GTEST_SKIP() << "espeak-ng did not render the voices";
        finishSetup();
        const fs::path models = data() / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(AUDIO_SPEAKER_MODELS) / LorvanAudio::NeuralSpeakerEmbedder::modelFileName,
                      models / LorvanAudio::NeuralSpeakerEmbedder::modelFileName);
        storeMeeting();
        fs::create_directories(vault());
        fs::create_directories(grabs);
    }

    // "Speaker 1" says a passage twice and "Speaker 2" the same passage once in the same voice, so the
    // two voiceprints are equal whatever the model computes; "Speaker 3" is another voice. Passages
    // start on whole seconds, so every clip of the same passage holds the same samples.
    void storeMeeting() {
        const auto call = LorvanAudio::testing::voiceMeeting(2, 40, 3);
        const auto first = LorvanAudio::testing::firstTurnOf(call, 0);
        const auto other = LorvanAudio::testing::firstTurnOf(call, 1);
        ASSERT_GT(first.size(), 16000u);
        ASSERT_GT(other.size(), 16000u);
        LorvanCore::MeetingTranscript t;
        t.id = id;
        t.title = title;
        t.startedAt = startedAt;
        t.app = std::string(LorvanCore::MeetingTranscript::inPerson);
        t.summary = "## Decisions\n- The release ships on Friday.";
        std::vector<float> track;
        const auto say = [&](const std::vector<float>& words, const std::string& speaker, const std::string& text) {
            const double start = double(track.size()) / 16000;
            track.insert(track.end(), words.begin(), words.end());
            t.segments.push_back({start, double(track.size()) / 16000, text, speaker,
                                  LorvanCore::AttributionSource::voiceSeparation});
            track.resize((track.size() / 16000 + 2) * 16000, 0.0f);
        };
        say(first, "Speaker 1", "The release ships on Friday.");
        say(other, "Speaker 3", "Then the invoice goes out on Monday.");
        say(first, "Speaker 1", "The release ships on Friday, as planned.");
        say(first, "Speaker 2", "Friday it is.");
        t.duration = double(track.size()) / 16000;

        const fs::path folder = data() / "Recordings" / id;
        fs::create_directories(folder);
        const auto bytes = platform::wav::monoPcm16(track, 16000, platform::wav::Pcm16::rounded);
        std::ofstream(folder / "local.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        LorvanCore::RecordingSession session;
        session.title = title;
        session.startedAt = startedAt;
        session.mode = LorvanCore::MeetingMode::inPerson;
        session.save(folder);
        LorvanCore::TranscriptExporter::write(t, transcripts());
    }

    fs::path data() const { return home.path() / "data" / "Miravo"; }
    fs::path transcripts() const { return data() / "Transcripts"; }
    fs::path vault() const { return home.path() / "Vault"; }

    // The stored meeting as the application reads it back from its files.
    LorvanCore::MeetingTranscript stored() const {
        LorvanCore::TranscriptStore store(transcripts());
        store.reload();
        return store.transcripts().empty() ? LorvanCore::MeetingTranscript{} : store.transcripts()[0].transcript;
    }
    std::vector<std::string> speakers() const {
        std::vector<std::string> out;
        for (const auto& s : stored().segments) out.push_back(s.speaker);
        return out;
    }
    static void keep(const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(0, grabs / ("who-spoke-" + name + ".png"));
    }
    // How much redder than blue the middle of a card's left margin is: an orange tint shows there.
    static int warmth(const ScreenBox& box) {
        const QImage screen = picture(0);
        long sum = 0, count = 0;
        for (int y = box.centreY() - 4; y <= box.centreY() + 4; ++y)
            for (int x = box.x + 4; x <= box.x + 9; ++x) {
                if (!screen.valid(x, y)) continue;
                const QRgb p = screen.pixel(x, y);
                sum += qRed(p) - qBlue(p);
                ++count;
            }
        return count ? int(sum / count) : 0;
    }
    ScreenBox boxOf(pid_t app, const Finder& find) {
        ScreenBox box;
        eventually([&] {
            Tree tree(app);
            const Node* node = find(tree);
            if (node) box = screenBox(*node);
            return node && box.width > 0 && box.height > 0;
        }, 15s);
        return box;
    }
    // Replaces a field's text by typing, as a user selects all and types over it.
    ::testing::AssertionResult typeInto(pid_t app, const platform::DesktopWindow& w, const Finder& find,
                                        const std::string& text) {
        if (auto clicked = clickOn(app, find); !clicked) return clicked;
        if (!keys(w, "ctrl+a") || !typeText(w, text)) return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    const std::string id = "acme-kickoff";
    const std::string title = "Acme kickoff";
    const std::chrono::sys_seconds startedAt =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::minutes(30);
};

TEST_F(SpeakerSheetSession, VoicesMergedAndNamedThenTheNotesFiledInTheVault) {
    ScriptPeer fileManager("file-manager");
    ASSERT_TRUE(fileManager.await("ready", 30s)) << "the file manager in miniature did not start";
    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(clickOn(app, shownWhere([&](const std::string& n) { return n.starts_with(title); }))) << onScreen(app);

    // The speakers button opens the sheet; the comparison tints the second label's card and offers to
    // merge it into the first (the first, the most talkative, is never tinted).
    ASSERT_TRUE(clickOn(app, button("3 speakers"))) << onScreen(app);
    ASSERT_TRUE(shows(app, heading("Who spoke?"))) << onScreen(app);
    ASSERT_TRUE(shows(app, button("Merge into Speaker 1"), 90s)) << onScreen(app) << logFile();
    EXPECT_TRUE(shows(app, containing("it sounds like Speaker 1. Probably the same person."), 5s)) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Listen"), 5s)) << "the recording is there to listen to" << onScreen(app);
    keep("twin");
    {
        const ScreenBox twin = boxOf(app, card("SPEAKER 2")), plain = boxOf(app, card("SPEAKER 1"));
        ASSERT_GT(twin.width, 0) << onScreen(app);
        ASSERT_GT(plain.width, 0) << onScreen(app);
        EXPECT_GT(warmth(twin), warmth(plain) + 8) << "the twin's card is tinted orange";
    }

    // "Merge into Speaker 1" rewrites the meeting's files at once.
    ASSERT_TRUE(clickOn(app, button("Merge into Speaker 1")));
    EXPECT_TRUE(eventually([&] {
        return speakers() == std::vector<std::string>{"Speaker 1", "Speaker 3", "Speaker 1", "Speaker 1"};
    }, 10s)) << ::testing::PrintToString(speakers());
    EXPECT_TRUE(eventually([&] { return !card("SPEAKER 2")(Tree(app)); }, 10s)) << onScreen(app);

    // Names typed into the cards; Return saves them into every passage and clears the notes.
    ASSERT_TRUE(typeInto(app, *main, field("Name for Speaker 1"), "Ana"));
    ASSERT_TRUE(typeInto(app, *main, field("Name for Speaker 3"), "Ben"));
    ASSERT_TRUE(shows(app, button("Save names"), 5s)) << onScreen(app);
    keep("named");
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"Ana", "Ben", "Ana", "Ana"}; }, 10s))
        << ::testing::PrintToString(speakers());
    EXPECT_EQ(stored().summary.value_or(""), "") << "renaming clears the notes";
    EXPECT_TRUE(eventually([&] { return !heading("Who spoke?")(Tree(app)); }, 10s)) << onScreen(app);

    // Opened again: "Same as…" on Ben's card merges him into Ana; Escape leaves the merge stored.
    ASSERT_TRUE(clickOn(app, button("2 speakers"))) << onScreen(app);
    ASSERT_TRUE(shows(app, heading("Who spoke?"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, after("BEN", [](const Node& n) {
        return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "Same as\u2026";
    }))) << onScreen(app);
    keep("same-as");
    ASSERT_TRUE(clickOn(app, lastButton("Ana"))) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"Ana", "Ana", "Ana", "Ana"}; }, 10s))
        << ::testing::PrintToString(speakers());
    ASSERT_TRUE(keys(*main, "Escape"));
    EXPECT_TRUE(eventually([&] { return !heading("Who spoke?")(Tree(app)); }, 10s)) << onScreen(app);
    EXPECT_EQ(speakers(), (std::vector<std::string>{"Ana", "Ana", "Ana", "Ana"}));

    // The vault folder chosen under Settings › Meetings, in the folder chooser.
    const auto settings = pressForSettings(app, *main);
    ASSERT_TRUE(settings) << logFile();
    ASSERT_TRUE(pressOn(app, settingsCategory("Meetings")));
    ASSERT_TRUE(bringIntoView(app, *settings, button("Choose\u2026"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Choose\u2026")));
    const auto chooser = window(app, chooserTitle);
    ASSERT_TRUE(chooser) << onScreen(app);
    ASSERT_TRUE(typeInto(app, *chooser, after(chooserTitle, [](const Node& n) { return n.role == ATSPI_ROLE_TEXT; }),
                         vault().string()));
    keep("chooser");
    // Return on the focused window: the chooser closes on the key's press, and a release sent after
    // it to the closed window would be lost, leaving the key held down.
    ASSERT_EQ(command({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(shows(app, named(vault().string()))) << onScreen(app);

    // "File in Obsidian" with the customer typed and Return writes the note below "<vault>/a/Acme/".
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(clickOn(app, button("File the notes in Obsidian, under a customer"))) << onScreen(app);
    ASSERT_TRUE(shows(app, heading("File in Obsidian"))) << onScreen(app);
    EXPECT_TRUE(shows(app, named("This meeting has no notes yet, so the note holds only its details."), 5s))
        << onScreen(app);
    ASSERT_TRUE(typeInto(app, *main, field("Customer"), "Acme"));
    const auto note = LorvanCore::ObsidianExport::destination(vault(), "Acme", title, startedAt);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->parent_path(), vault() / "a" / "Acme");
    EXPECT_TRUE(shows(app, named("a \u203a Acme \u203a " + note->filename().string()), 5s)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(eventually([&] { return fs::exists(*note); }, 10s)) << onScreen(app) << logFile();
    const std::string written = contents(*note);
    EXPECT_NE(written.find("Acme"), std::string::npos) << written;
    ASSERT_TRUE(shows(app, named("Saved"))) << onScreen(app);
    keep("filed");

    // "Show in File Manager" asks the file manager to reveal the note.
    ASSERT_TRUE(clickOn(app, button("Show in File Manager"))) << onScreen(app);
    {
        const auto asked = fileManager.await("ShowItems", 15s);
        ASSERT_TRUE(asked) << "the file manager was never asked" << logFile();
        EXPECT_EQ((*asked)["ShowItems"].get<std::vector<std::string>>(),
                  std::vector<std::string>{platform::DesktopServices::fileLink(*note)});
    }

    // Edited in the vault, then "Save again" overwrites it.
    std::ofstream(*note, std::ios::app) << "\nA line added in the vault.\n";
    ASSERT_TRUE(clickOn(app, button("Save again"))) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return contents(*note) == written; }, 10s)) << contents(*note);
}

}  // namespace
}  // namespace shell_session
