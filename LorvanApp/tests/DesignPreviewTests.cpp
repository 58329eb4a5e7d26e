#include <QImage>
#include <QQuickItem>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "LorvanApp/Design/PreviewEnvironment.h"
#include "LorvanApp/Previews/DesignPreviews.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/Previews/PreviewRenderer.h"
#include "LorvanApp/Previews/PreviewRun.h"
#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"
#include "LorvanApp/ViewModels/Meetings/ObsidianFilingPanel.h"
#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"
#include "LorvanApp/tests/SpawnArguments.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "inject/HotkeyTrigger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::DesignPreviews;
using LorvanApp::PageSidebar;
using LorvanApp::PreviewView;

double meanLuminance(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) sum += qGray(image.pixel(x, y));
    return sum / (((image.height() + 1) / 2) * ((image.width() + 1) / 2));
}

// The danger red of the live entry's dot, anywhere in the sidebar.
bool sidebarHasRecordingDot(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 210; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 220 && qGreen(p) < 90 && qBlue(p) < 90) return true;
        }
    return false;
}

struct Scratch {
    platform::testing::ScratchFolder folder{"design-previews"};
    const fs::path& path = folder.path();
};

// A board made of the design module alone, cheap to draw.
const PreviewView board{"InteractionBoard", {}, "Miravo.Previews"};

TEST(DesignPreviewRules, HeightsFromFourHundredPointsFail) {
    struct Case {
        double height;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {399.9, std::nullopt},
        {400.0, "A meeting's summary tab makes the window at least 400 points tall."},
        {412.7, "A meeting's summary tab makes the window at least 412 points tall."},
        {1e12, "A meeting's summary tab makes the window at least 1000000000000 points tall."},
        {std::nan(""), "A meeting's summary tab needs a window whose height could not be measured."},
        {INFINITY, "A meeting's summary tab needs a window whose height could not be measured."},
    };
    for (const auto& c : cases) {
        const auto problem = DesignPreviews::heightProblem(c.height, "A meeting's summary tab");
        EXPECT_EQ(problem, c.message) << c.height;
    }
    EXPECT_EQ(DesignPreviews::heightProblem(401, "The live meeting (long recording)"),
              "The live meeting (long recording) makes the window at least 401 points tall.");
}

TEST(DesignPreviewSnapshot, DrawsAtTheSizeInEachAppearanceAndReplacesTheFile) {
    Scratch scratch;
    const auto light = scratch.path / "light.png";
    const auto dark = scratch.path / "dark.png";
    const auto again = scratch.path / "again.png";
    { std::ofstream(light) << "not a picture"; }
    DesignPreviews::snapshot(board, {850, 460}, false, light);
    DesignPreviews::snapshot(board, {850, 460}, true, dark);
    // Light right after dark is light again.
    DesignPreviews::snapshot(board, {850, 460}, false, again);
    const QImage l(QString::fromStdString(light.string())), d(QString::fromStdString(dark.string())),
        a(QString::fromStdString(again.string()));
    ASSERT_FALSE(l.isNull());
    EXPECT_EQ(l.size(), QSize(850, 460));
    EXPECT_EQ(d.size(), QSize(850, 460));
    EXPECT_LT(meanLuminance(d) + 60, meanLuminance(l));
    EXPECT_NEAR(meanLuminance(a), meanLuminance(l), 1);
}

TEST(DesignPreviewSnapshot, FailuresWriteNoFile) {
    Scratch scratch;
    // A view that cannot be made gives no bitmap.
    try {
        DesignPreviews::snapshot({"NoSuchView", {}}, {100, 100}, false, scratch.path / "none.png");
        FAIL() << "drew a view that does not exist";
    } catch (const LorvanApp::SnapshotError& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_STREQ(e.what(), "Cannot create view bitmap");
    }
    EXPECT_FALSE(fs::exists(scratch.path / "none.png"));
    // A folder that does not exist fails on the write, with the file system's error.
    EXPECT_THROW(DesignPreviews::snapshot(board, {200, 100}, false, scratch.path / "missing" / "a.png"),
                 std::system_error);
    EXPECT_FALSE(fs::exists(scratch.path / "missing"));
}

TEST(DesignPreviewPage, WritesLightDarkAndNarrowInOrderWithTheRecordingDotOnlyWhenLive) {
    Scratch scratch;
    std::vector<std::string> written;
    DesignPreviews::setWriteObserver([&](const fs::path& file) { written.push_back(file.filename().string()); });
    DesignPreviews::page(board, {"live", false, "Design preview · example data", "Right Alt"}, "p", scratch.path, 500);
    DesignPreviews::pageImage(board, {"stats", false, "Design preview · example data", "Right Alt"}, {1180, 500}, false,
                              scratch.path / "stats.png");
    DesignPreviews::setWriteObserver({});
    EXPECT_EQ(written,
              (std::vector<std::string>{"lorvan-p.png", "lorvan-p-dark.png", "lorvan-p-narrow.png", "stats.png"}));
    const QImage light(QString::fromStdString((scratch.path / "lorvan-p.png").string()));
    const QImage darkImage(QString::fromStdString((scratch.path / "lorvan-p-dark.png").string()));
    const QImage narrow(QString::fromStdString((scratch.path / "lorvan-p-narrow.png").string()));
    EXPECT_EQ(light.size(), QSize(1180, 500));
    EXPECT_EQ(darkImage.size(), QSize(1180, 500));
    EXPECT_EQ(narrow.size(), QSize(681, 500));
    EXPECT_TRUE(sidebarHasRecordingDot(light));
    EXPECT_FALSE(sidebarHasRecordingDot(QImage(QString::fromStdString((scratch.path / "stats.png").string()))));
}

TEST(DesignPreviewPage, StopsAtTheFirstFailingImage) {
    Scratch scratch;
    EXPECT_THROW(DesignPreviews::page({"NoSuchView", {}}, {"stats"}, "gone", scratch.path, 300),
                 LorvanApp::SnapshotError);
    EXPECT_TRUE(fs::is_empty(scratch.path));
    // The dark image cannot be written where a folder has its name: the light one stays alone.
    fs::create_directories(scratch.path / "lorvan-half-dark.png");
    EXPECT_THROW(DesignPreviews::page(board, {"stats"}, "half", scratch.path, 300), std::system_error);
    EXPECT_TRUE(fs::exists(scratch.path / "lorvan-half.png"));
    EXPECT_FALSE(fs::exists(scratch.path / "lorvan-half-narrow.png"));
    // A page never makes its folder: one that does not exist fails on the first image.
    std::vector<std::string> written;
    DesignPreviews::setWriteObserver([&](const fs::path& file) { written.push_back(file.filename().string()); });
    EXPECT_THROW(DesignPreviews::page(board, {"stats"}, "nowhere", scratch.path / "missing", 300), std::system_error);
    DesignPreviews::setWriteObserver({});
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(fs::exists(scratch.path / "missing"));
}

// The assistant's ready step presses "Use this model" on its default, which stores it as both models; the
// Models and settings pages drawn after it show the run's own choice again, also when a setup page fails.
TEST(DesignPreviewRows, TheSetupPagesLeaveTheRunsModelsAsTheyWere) {
    const auto& catalogue = DesignPreviews::catalogue();
    const auto setup = std::find_if(catalogue.begin(), catalogue.end(), [](const DesignPreviews::Row& row) {
        return row.draw == LorvanApp::PreviewRows::drawSetup;
    });
    ASSERT_NE(setup, catalogue.end());
    for (bool failing : {false, true}) {
        Scratch scratch;
        LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
        auto& settings = *run.previewSettings;
        settings.setDictationModelRaw("ggml-small.bin");
        settings.setMeetingModelRaw("ggml-large-v3-turbo.bin");
        // The last page, the one after the press, cannot be written where a folder has its name.
        if (failing) fs::create_directories(run.image(setup->names.back()));
        if (failing) {
            EXPECT_THROW(setup->draw(run, *setup), std::system_error);
        } else {
            setup->draw(run, *setup);
        }
        EXPECT_EQ(settings.dictationModelRaw(), "ggml-small.bin") << failing;
        EXPECT_EQ(settings.meetingModelRaw(), "ggml-large-v3-turbo.bin") << failing;
        if (!failing) {
            for (const auto& name : setup->names) EXPECT_TRUE(fs::exists(run.image(name))) << name;
        }
    }
}

// A view that declares its own minimum height, as a page does that cannot shrink below its fixed parts.
struct MinimumScene {
    Scratch scratch;
    MinimumScene() {
        std::ofstream(scratch.path / "MinimumScene.qml")
            << "import QtQuick\nimport QtQuick.Layouts\nItem {\n    property real minimum: 0\n"
               "    Layout.minimumHeight: minimum\n}\n";
    }
    PreviewView view(double minimum) const {
        return {
            "MinimumScene", {{"minimum", minimum}}, "\"file://" + QString::fromStdString(scratch.path.string()) + "\""};
    }
};

TEST(DesignPreviewRules, AMeasuredViewPassesOnlyBelowFourHundredPoints) {
    MinimumScene scene;
    const std::pair<double, std::optional<std::string>> cases[] = {
        {300, std::nullopt},
        {399.9, std::nullopt},
        {400, "The live meeting (recording) makes the window at least 400 points tall."},
        {412.7, "The live meeting (recording) makes the window at least 412 points tall."},
    };
    for (const auto& [minimum, message] : cases) {
        const double height = DesignPreviews::minimumWindowHeight(scene.view(minimum));
        EXPECT_NEAR(height, minimum, 0.01);
        EXPECT_EQ(DesignPreviews::heightProblem(height, "The live meeting (recording)"), message) << minimum;
    }
    // A view that cannot be made has no height to measure: that fails too, and says so.
    const double none = DesignPreviews::minimumWindowHeight({"NoSuchView", {}});
    EXPECT_EQ(DesignPreviews::heightProblem(none, "A meeting's ask tab"),
              "A meeting's ask tab needs a window whose height could not be measured.");
}

// The sample data as the views read it: through the stores, from the files the run wrote.
TEST(DesignPreviewFixtures, TheStoresReadTheSamplesAsWritten) {
    Scratch scratch;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    std::vector<std::string> titles;
    std::optional<decltype(LorvanCore::MeetingTranscript::startedAt)> later;
    for (const auto& stored : run.meetings->transcripts()) {
        titles.push_back(stored.transcript.title);
        // Newest first.
        if (later) {
            EXPECT_LT(stored.transcript.startedAt, *later) << stored.transcript.title;
        }
        later = stored.transcript.startedAt;
        EXPECT_EQ(stored.transcript.segments.size(), 4u);
        EXPECT_EQ(stored.transcript.participants, (std::vector<std::string>{"Torvik", "Wenna"}));
        ASSERT_FALSE(stored.transcript.segments.empty());
        EXPECT_EQ(stored.transcript.segments[0].speaker, "Wenna");
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Produktteam · Design Review", "Sprint-Planung", "Website · Feedbackrunde"}));
    // Written as the library writes them: no id, dates as internet date-times.
    const auto json = nlohmann::json::parse(std::ifstream(run.work / "meetings" / "meeting-0.json"));
    EXPECT_FALSE(json.contains("id"));
    ASSERT_TRUE(json["startedAt"].is_string());
    EXPECT_NE(json["startedAt"].get<std::string>().find('T'), std::string::npos) << json["startedAt"];

    // The newest meeting sits in "Falkmoor".
    const auto folders = run.librarySettings->meetingFolders();
    const auto falkmoor = std::find_if(folders.folders.begin(), folders.folders.end(),
                                       [](const auto& folder) { return folder.name == "Falkmoor"; });
    ASSERT_NE(falkmoor, folders.folders.end());
    ASSERT_TRUE(folders.placed.contains(run.meetings->transcripts().front().id));
    EXPECT_EQ(folders.placed.at(run.meetings->transcripts().front().id), falkmoor->id);
    EXPECT_EQ(folders.placed.size(), 1u);

    std::vector<std::string> apps;
    for (const auto& record : run.history->records()) {
        apps.push_back(record.targetApp.value_or(""));
        EXPECT_EQ(record.latencyMs, 2000);
    }
    EXPECT_EQ(apps, (std::vector<std::string>{"Mail", "Slack", "Notion"}));
    EXPECT_TRUE(run.emptyHistory->records().empty());
    EXPECT_TRUE(run.emptyMeetings->transcripts().empty());
}

TEST(DesignPreviewFixtures, TheLiveMeetingsCarryEveryKindOfTurn) {
    using LorvanCore::TurnState;
    const auto meeting = LorvanApp::PreviewRows::meetingInProgress();
    ASSERT_EQ(meeting.liveTurns.size(), 5u);
    const auto& first = meeting.liveTurns[0];
    EXPECT_NE(first.rawText.find(", ähm,"), std::string::npos) << first.rawText;
    ASSERT_TRUE(first.cleanText);
    EXPECT_EQ(first.cleanText->find("ähm"), std::string::npos);
    const auto& fourth = meeting.liveTurns[3];
    EXPECT_FALSE(fourth.cleanText);
    EXPECT_EQ(QString::fromStdString(fourth.rawText).toLower().toStdString(), fourth.rawText);
    const auto& fifth = meeting.liveTurns[4];
    EXPECT_EQ(fifth.state, TurnState::provisional);
    EXPECT_EQ(fifth.speakerID, LorvanCore::pendingSpeakerID);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(meeting.liveTurns[i].state, TurnState::final) << i;
    ASSERT_EQ(meeting.livePreviews.size(), 1u);

    const auto long_ = LorvanApp::PreviewRows::longMeeting();
    ASSERT_EQ(long_.liveTurns.size(), 120u);
    for (std::size_t i = 1; i < long_.liveTurns.size(); ++i)
        EXPECT_EQ(long_.liveTurns[i].startMs - long_.liveTurns[i - 1].endMs, 1000) << i;
}

// The finishing meeting draws a header per run: each names its speaker as the running application
// would (a label, the user's name, the numbered generic name, the pending placeholder), never a bare id.
TEST(DesignPreviewFixtures, AfterTheStopTheLiveCardsNameTheSpeakersAsTheApplicationDoes) {
    using LorvanApp::LiveMeetingRules;
    auto meeting = LorvanApp::PreviewRows::meetingInProgress();
    meeting.state = LorvanApp::MeetingPhase::processing;
    meeting.livePreviews.clear();
    std::vector<std::string> names;
    for (const auto& p : LiveMeetingRules::paragraphs(meeting, {}))
        if (LiveMeetingRules::hasSpeakerHeader(meeting.state, p, meeting.mode))
            names.push_back(meeting.displayName(p.speakerID));
    EXPECT_EQ(names, (std::vector<std::string>{"Wenna", "Torvik", "Speaker 2", "Other participant"}));
}

TEST(DesignPreviewFixtures, WithOneStoredMeetingEveryReviewLinkPointsToIt) {
    Scratch scratch;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    const auto single = scratch.path / "single";
    fs::create_directories(single);
    fs::copy_file(run.work / "meetings" / "meeting-1.json", single / "meeting-1.json");
    run.meetings = std::make_unique<LorvanCore::TranscriptStore>(single);
    run.meetings->reload();
    ASSERT_EQ(run.meetings->transcripts().size(), 1u);
    const auto only = LorvanApp::PreviewRows::meetingLink(run, 0);
    EXPECT_EQ(only.rfind("[Sprint-Planung](", 0), 0u) << only;
    for (std::size_t i : {1u, 2u}) EXPECT_EQ(LorvanApp::PreviewRows::meetingLink(run, i), only) << i;
}

// The boards as the run draws them: their files in order, at their size, with the padding the
// frame leaves empty (a band of plain canvas) or, centred, as much room on the left as on the right.
TEST(DesignPreviewBoards, EachBoardWritesItsFilesInsideItsFrame) {
    struct Case {
        int row;
        std::vector<std::string> files;
        int padding;  // 0: centred
    };
    const Case cases[] = {
        {1, {"lorvan-dictation-pill.png"}, 0},
        {10, {"lorvan-obsidian-panel.png"}, 36},
        {20, {"lorvan-note-card-states.png"}, 28},
        {34, {"lorvan-sync-badges.png"}, 0},
        {35, {"lorvan-interaction-states.png", "lorvan-interaction-states-dark.png"}, 36},
        {36, {"lorvan-obsidian-filing.png", "lorvan-obsidian-filing-dark.png"}, 36},
    };
    Scratch scratch;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    for (const auto& c : cases) {
        const auto& row = DesignPreviews::catalogue().at(std::size_t(c.row - 1));
        ASSERT_EQ(row.number, c.row);
        std::vector<std::string> written;
        DesignPreviews::setWriteObserver([&](const fs::path& file) { written.push_back(file.filename().string()); });
        row.draw(run, row);
        DesignPreviews::setWriteObserver({});
        EXPECT_EQ(written, c.files) << c.row;
        for (const auto& name : written) {
            const QImage image(QString::fromStdString((scratch.path / name).string()));
            ASSERT_EQ(image.size(), row.size) << name;
            const QRgb canvas = image.pixel(0, 0);
            int left = image.width(), right = -1, top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) != canvas) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, 0) << name << " shows nothing";
            if (c.padding > 0) {
                // A glyph's or a shadow's soft edge may reach a pixel or two into the padding.
                EXPECT_GE(left, c.padding - 3) << name;
                EXPECT_GE(top, c.padding - 3) << name;
                EXPECT_LE(right, image.width() - 1 - (c.padding - 3)) << name;
            } else {
                EXPECT_NEAR(left, image.width() - 1 - right, 4) << name << " is not centred";
            }
        }
    }
}

// `Miravo --design-previews` as a child without a display, as CI and a developer run it. The folders
// and a contact sheet stay in the build tree to look through.
class DesignPreviewCatalogue : public ::testing::Test {
protected:
    struct Outcome {
        int status = -1;
        std::string out, err;
    };

    static Outcome run(const fs::path& folder, const fs::path& temporary, const fs::path& config,
                       std::map<std::string, std::string> variables = {}) {
        variables["TMPDIR"] = temporary.string();
        // Qt's runtime folder goes beside the temporary folder, which must stay empty.
        const auto runtime = temporary.parent_path() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        variables["XDG_RUNTIME_DIR"] = runtime.string();
        variables["XDG_CONFIG_HOME"] = config.string();
        std::vector<std::string> unset{"DISPLAY", "WAYLAND_DISPLAY"};
        for (const char* name : {"LORVAN_PREVIEW_TRANSCRIPT", "LORVAN_PREVIEW_FROM", "LORVAN_PREVIEW_TO",
                                 "LORVAN_PREVIEW_PLAYHEAD", "LORVAN_PREVIEW_HEIGHT"})
            if (!variables.contains(name)) unset.push_back(name);
        SpawnArguments spawn({MIRAVO_APP_BINARY, "--design-previews", folder.string()}, variables, unset);
        const auto outFile = temporary.parent_path() / "stdout.txt";
        const auto errFile = temporary.parent_path() / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome outcome;
        const int spawned = posix_spawn(&pid, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return outcome;
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const auto read = [](const fs::path& file) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        outcome.out = read(outFile);
        outcome.err = read(errFile);
        return outcome;
    }

    // Today's catalogue as a developer draws it, into the build tree's folder over what an earlier run
    // left there, beside a user's own settings: drawn once, for the cases that read it.
    struct TodaysRun {
        platform::testing::ScratchFolder scratch{"design-preview-run"};
        fs::path folder = fs::path(MIRAVO_BINARY_DIR) / "design-previews";
        fs::path temporary = scratch.path() / "tmp";
        fs::path config = scratch.path() / "config";
        // Which the run must not read into its images or touch.
        std::string userSettings = R"({"localUserName":{"string":"Somebody Else"},"meetingSideBySide":{"bool":true}})";
        std::vector<std::pair<std::string, QSize>> expected;
        Outcome outcome;
        // The folder's names right after the run: the cases add their contact sheet to it.
        std::set<std::string> found;
    };

    static const TodaysRun& todaysRun() {
        static const auto drawn = [] {
            auto today = std::make_unique<TodaysRun>();
            fs::create_directories(today->temporary);
            fs::create_directories(today->config / "Miravo");
            { std::ofstream(today->config / "Miravo" / "app.miravo.mac.json") << today->userSettings; }
            for (const auto& row : DesignPreviews::catalogue())
                for (const auto& file : DesignPreviews::files(row)) today->expected.push_back(file);
            // What an earlier run left: every one of its files is replaced (each is checked to be this
            // run's image), nothing is added beside them, and anything else stays as it is.
            fs::remove_all(today->folder);
            fs::create_directories(today->folder);
            for (const auto& [name, size] : today->expected)
                std::ofstream(today->folder / name) << "from an earlier run";
            { std::ofstream(today->folder / "notes.txt") << "kept"; }
            today->outcome = run(today->folder, today->temporary, today->config);
            for (const auto& entry : fs::directory_iterator(today->folder))
                today->found.insert(entry.path().filename().string());
            return today;
        }();
        return *drawn;
    }

    // Every image with its name, light and dark twins side by side.
    static void writeContactSheet(const fs::path& folder, const std::vector<std::pair<std::string, QSize>>& files) {
        std::ofstream html(folder / "index.html");
        html << "<!doctype html><meta charset=utf-8><title>Design previews</title>"
                "<style>body{font:13px sans-serif;background:#888}figure{display:inline-block;margin:8px;"
                "vertical-align:top}img{max-width:560px;border:1px solid #444}</style>\n";
        for (const auto& [name, size] : files) {
            if (!name.ends_with(".png") || name.find("-dark.png") != std::string::npos) continue;
            html << "<div>";
            for (const auto& file : {name, name.substr(0, name.size() - 4) + "-dark.png"})
                if (fs::exists(folder / file))
                    html << "<figure><img src=\"" << file << "\"><figcaption>" << file << "</figcaption></figure>";
            html << "</div>\n";
        }
    }
};

TEST_F(DesignPreviewCatalogue, WritesEveryImageOfTheTableAndLeavesNothingBehind) {
    const auto& today = todaysRun();
    const auto& folder = today.folder;
    const auto& expected = today.expected;
    std::set<std::string> expectedNames;
    for (const auto& [name, size] : expected) expectedNames.insert(name);
    ASSERT_EQ(expectedNames.size(), expected.size()) << "a name is in the table twice";
    expectedNames.insert("notes.txt");

    const auto& outcome = today.outcome;
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Rendered all native Qt Quick previews without audio: " + folder.string() + "\n");
    // A view that warns is a view to mend.
    EXPECT_EQ(outcome.err.find("QML warning"), std::string::npos) << outcome.err;
    EXPECT_EQ(today.found, expectedNames);
    EXPECT_TRUE(fs::is_empty(today.temporary)) << "a work folder was left behind";
    fs::remove(folder / "notes.txt");
    std::ifstream in(today.config / "Miravo" / "app.miravo.mac.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), today.userSettings);

    for (const auto& [name, size] : expected) {
        if (!name.ends_with(".png")) continue;
        const QImage image(QString::fromStdString((folder / name).string()));
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), size) << name;
        EXPECT_TRUE(LorvanApp::showsSomething(image)) << name << " shows nothing";
        if (name.ends_with("-dark.png")) {
            const auto lightName = name.substr(0, name.size() - 9) + ".png";
            EXPECT_LT(meanLuminance(image),
                      meanLuminance(QImage(QString::fromStdString((folder / lightName).string()))))
                << name;
        }
    }
    // The PDF sample is a document a reader opens: pages of a paper size, with the meeting's text in it.
    const auto pdf = "'" + (folder / "export-sample.pdf").string() + "'";
    const auto info = commandOutput("pdfinfo " + pdf);
    const auto pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_GE(std::stoi(info.substr(pages + 6)), 1) << info;
    EXPECT_TRUE(info.find("595 x 842 pts") != std::string::npos || info.find("612 x 792 pts") != std::string::npos)
        << info;
    const auto pdfText = commandOutput("pdftotext " + pdf + " -");
    EXPECT_NE(pdfText.find("Produktteam"), std::string::npos) << pdfText;
    EXPECT_NE(pdfText.find("Wenna"), std::string::npos) << pdfText;
    writeContactSheet(folder, expected);
}

// Today's catalogue and one drawn with the run's wall clock moved by four days, another weekday: every
// image is the same, pixel for pixel, as the samples are dated from the previews' own moment.
TEST_F(DesignPreviewCatalogue, TheSamePixelsOnAnyDay) {
    platform::testing::ScratchFolder scratchFolder("design-preview-days");
    const fs::path scratch = scratchFolder.path();
    // The loader splits LD_PRELOAD at spaces, which a checkout's path may hold: the shim is preloaded from a
    // folder of the temporary one.
    platform::testing::ScratchFolder shimFolder("shifted-clock", fs::temp_directory_path());
    const std::string shim = (shimFolder.path() / fs::path(SHIFTED_CLOCK).filename()).string();
    ASSERT_EQ(shim.find_first_of(" :"), std::string::npos) << "no path to preload from: " << shim;
    fs::copy_file(SHIFTED_CLOCK, shim);
    constexpr int days = 4;
    const auto shift = std::to_string(days * 86400);
    // The shim moves a child's clock.
    const auto seen =
        commandOutput("LD_PRELOAD='" + shim + "' MIRAVO_TEST_CLOCK_SHIFT_SECONDS=" + shift + " date -u +%s");
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_NEAR(std::stoll(seen), now + days * 86400, 60) << seen;

    const auto& today = todaysRun();
    ASSERT_EQ(today.outcome.status, 0) << "today: " << today.outcome.err;
    fs::create_directories(scratch / "tmp");
    fs::create_directories(scratch / "config");
    const fs::path later = scratch / "out";
    const auto outcome = run(later, scratch / "tmp", scratch / "config",
                             {{"LD_PRELOAD", shim}, {"MIRAVO_TEST_CLOCK_SHIFT_SECONDS", shift}});
    ASSERT_EQ(outcome.status, 0) << days << " days on: " << outcome.err;
    int compared = 0;
    for (const auto& row : DesignPreviews::catalogue())
        for (const auto& [name, size] : DesignPreviews::files(row)) {
            if (!name.ends_with(".png")) continue;
            const QImage one(QString::fromStdString((today.folder / name).string()));
            const QImage four(QString::fromStdString((later / name).string()));
            ASSERT_FALSE(one.isNull()) << name;
            EXPECT_TRUE(one == four) << name << " differs between the two days";
            ++compared;
        }
    EXPECT_GT(compared, 100);
}

// A run that fails half-way keeps what it drew, prints no closing line and leaves nothing behind.
TEST_F(DesignPreviewCatalogue, AFailedRunCleansUpAndKeepsTheEarlierImages) {
    platform::testing::ScratchFolder scratchFolder("design-preview-failed");
    const fs::path scratch = scratchFolder.path();
    const fs::path folder = scratch / "out";
    fs::create_directories(scratch / "tmp");
    fs::create_directories(scratch / "config");
    // The second row's first image cannot be written where a folder has its name.
    fs::create_directories(folder / "lorvan-home.png");
    const auto outcome = run(folder, scratch / "tmp", scratch / "config");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("Design preview failed: Cannot write " + (folder / "lorvan-home.png").string(), 0), 0u)
        << outcome.err;
    EXPECT_TRUE(fs::exists(folder / "lorvan-dictation-pill.png"));
    EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "a work folder or settings suite was left behind";
    EXPECT_TRUE(fs::is_empty(scratch / "config"));
}

// Every date a board shows for one of the run's sample meetings is that meeting's own day, and the week
// in review's week holds all of them: the boards tell one story, dated from the previews' moment.
TEST(DesignPreviewRun, EveryDateABoardShowsIsTheSampleMeetingsOwn) {
    Scratch scratch;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    EXPECT_EQ(run.clock.absolute().now(), LorvanApp::previewSampleNow);
    const auto& meetings = run.meetings->transcripts();
    ASSERT_EQ(meetings.size(), 3u);
    const auto week = LorvanCore::WeeklyReview::week(run.clock.absolute().now(), run.calendar);
    for (const auto& m : meetings) EXPECT_TRUE(week.contains(m.transcript.startedAt)) << m.title();
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto dates = LorvanApp::PreviewRows::sampleDates(run);
    ASSERT_FALSE(dates.empty());
    std::set<std::string> boards;
    for (const auto& date : dates) {
        boards.insert(date.board);
        const auto meeting =
            std::find_if(meetings.begin(), meetings.end(), [&](const auto& m) { return m.id == date.meetingID; });
        ASSERT_NE(meeting, meetings.end()) << date.board << ": " << date.shown;
        const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(meeting->transcript.startedAt)};
        const std::string dayText =
            std::string(months[unsigned(day.month()) - 1]) + " " + std::to_string(unsigned(day.day()));
        EXPECT_NE(date.shown.find(dayText), std::string::npos) << date.board << ": " << date.shown;
        if (date.board == "the summary states") {
            EXPECT_NE(date.shown.find(dayText + ", " + std::to_string(int(day.year()))), std::string::npos)
                << date.shown;
        }
        // No other day is named beside it.
        static const std::regex named(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* ([0-9]{1,2}))");
        for (auto it = std::sregex_iterator(date.shown.begin(), date.shown.end(), named); it != std::sregex_iterator();
             ++it)
            EXPECT_EQ((*it)[1].str() + " " + (*it)[2].str(), dayText) << date.board << ": " << date.shown;
    }
    EXPECT_EQ(boards, (std::set<std::string>{"the library's answer", "the summary states", "the note cards"}));
}

TEST(DesignPreviewRules, PreviewVariablesAreWholeNumbersInCNotation) {
    using LorvanApp::PreviewRows::previewNumber;
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"60", 60.0},       {"-2.5e1", -25.0},       {"+7", 7.0},           {"0x10", 16.0},
        {"inf", INFINITY},  {" 60", std::nullopt},   {"60s", std::nullopt}, {"60 ", std::nullopt},
        {"", std::nullopt}, {nullptr, std::nullopt}, {"6,5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(previewNumber(text), expected) << (text ? text : "(unset)");
    const auto nan = previewNumber("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// A long meeting of 400 segments, one every five seconds, three voices, as the application keeps it
// (written by the transcript exporter), under the name "meeting-abc.json" in `folder`. The twelfth
// segment starts at 59.9 s and runs past a minute.
fs::path writeLongMeeting(const fs::path& folder) {
    LorvanCore::MeetingTranscript meeting;
    meeting.id = "long-meeting";
    meeting.title = "Langes Meeting";
    meeting.startedAt = std::chrono::sys_days{std::chrono::September / 21 / 2026} + std::chrono::hours(9);
    meeting.duration = 2000;
    meeting.app = "Google Meet";
    const char* speakers[] = {"Torvik", "Wenna", "Speaker 3"};
    for (int i = 0; i < 400; ++i) {
        const double start = i == 11 ? 59.9 : i * 5.0;
        meeting.segments.push_back({start, start + 4.5,
                                    "Satz " + std::to_string(i) + " eines langen Gesprächs über die neue Oberfläche.",
                                    speakers[i % 3], LorvanCore::AttributionSource::voiceSeparation});
    }
    meeting.participants = {"Torvik", "Wenna", "Speaker 3"};
    const auto markdown = LorvanCore::TranscriptExporter::write(meeting, folder / "store");
    auto json = markdown;
    json.replace_extension("json");
    fs::rename(json, folder / "meeting-abc.json");
    return folder / "meeting-abc.json";
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The long meeting cut to a minute by the real binary: only the twelve segments starting in [60, 120)
// stay, the page is as tall as asked, the meeting file is left as it was and nothing else stays behind.
TEST_F(DesignPreviewCatalogue, RendersOneRealMeetingCutToItsTimeRange) {
    const fs::path folder = fs::path(MIRAVO_BINARY_DIR) / "design-previews-real";
    platform::testing::ScratchFolder scratchFolder("design-preview-real");
    const fs::path scratch = scratchFolder.path();
    fs::create_directories(scratch / "tmp");
    fs::create_directories(scratch / "config");
    fs::remove_all(folder);
    const fs::path file = writeLongMeeting(scratch);
    const auto bytes = fileText(file);
    const auto before = fs::last_write_time(file);

    // 59.9 (running past 60) is dropped; 60 to 115 stay; 120 is dropped.
    const auto outcome = run(folder, scratch / "tmp", scratch / "config",
                             {{"LORVAN_PREVIEW_TRANSCRIPT", file.string()},
                              {"LORVAN_PREVIEW_FROM", "60"},
                              {"LORVAN_PREVIEW_TO", "120"},
                              {"LORVAN_PREVIEW_HEIGHT", "700"}});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Rendered 12 segments of meeting-abc.json: " + folder.string() + "\n");
    EXPECT_EQ(outcome.err.find("QML warning"), std::string::npos) << outcome.err;
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, (std::set<std::string>{"lorvan-meeting-real.png", "lorvan-meeting-real-dark.png",
                                            "lorvan-meeting-real-narrow.png", "lorvan-speakers.png",
                                            "lorvan-speakers-dark.png"}));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "lorvan-meeting-real.png").string())).size(), QSize(1180, 700));
    EXPECT_EQ(QImage(QString::fromStdString((folder / "lorvan-speakers.png").string())).size(), QSize(760, 760));
    writeContactSheet(
        folder, {{"lorvan-meeting-real.png", {}}, {"lorvan-meeting-real-narrow.png", {}}, {"lorvan-speakers.png", {}}});
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(fileText(file), bytes);
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    EXPECT_TRUE(fs::is_empty(scratch / "config"));

    // An empty variable still asks for a meeting file, which then cannot be read.
    const auto empty = run(folder, scratch / "tmp", scratch / "config", {{"LORVAN_PREVIEW_TRANSCRIPT", ""}});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Design preview failed: The file “” couldn’t be opened: No such file or directory\n");
    EXPECT_EQ(empty.out, "");
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
}

// The real pages declare the least height of their fixed parts: the checks measure something, and the
// screens of the catalogue pass the rule.
TEST(DesignPreviewRules, TheRealPagesMeasureTheirFixedPartsAndPass) {
    Scratch scratch;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    std::vector<std::pair<std::string, double>> heights;
    const auto keep = [&](const std::string& subject, double height) { heights.emplace_back(subject, height); };
    LorvanApp::PreviewRows::measureMeetingHeights(run, keep);
    LorvanApp::PreviewRows::measureLiveHeights(run, keep);
    std::vector<std::string> subjects;
    for (const auto& [subject, height] : heights) {
        subjects.push_back(subject);
        std::cout << subject << ": " << height << "\n";
        // Above a header and its tabs alone, below the rule.
        EXPECT_GT(height, 200) << subject;
        EXPECT_EQ(DesignPreviews::heightProblem(height, subject), std::nullopt);
    }
    EXPECT_EQ(subjects,
              (std::vector<std::string>{"A meeting's summary tab", "A meeting's transcript tab", "A meeting's ask tab",
                                        "The live meeting (recording)", "The live meeting (long recording)"}));
    // The open question sheet may cover the header, but the page holds its least height.
    ASSERT_EQ(heights.size(), 5u);
    EXPECT_GE(heights[2].second, LorvanApp::RecordedMeetingRules::sheetHeight(0));
}

// Sets an observer of the run for one test, and clears it whatever happens.
struct RowObserver {
    explicit RowObserver(std::function<void(const DesignPreviews::Row&)> observer) {
        DesignPreviews::setRowObserver(std::move(observer));
    }
    ~RowObserver() { DesignPreviews::setRowObserver({}); }
};

// Environment variables set (or, without a value, unset) for one test, and put back after it.
struct ScopedVariables {
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    explicit ScopedVariables(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            before.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : before) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
};

// A run stopped at the meeting's height check keeps the images of the rows before it, prints no
// closing line and leaves neither its work folder nor its settings suites behind.
TEST(DesignPreviewRun, AFailureAtTheMeetingHeightCheckKeepsTheEarlierImagesAndLeavesNothingBehind) {
    Scratch scratch;
    const auto folder = scratch.path / "out";
    const auto temporary = scratch.path / "tmp";
    fs::create_directories(temporary);
    const std::string message = "A meeting's summary tab makes the window at least 412 points tall.";
    std::set<std::string> expected;
    for (const auto& row : DesignPreviews::catalogue())
        if (row.number < 15)
            for (const auto& [name, size] : DesignPreviews::files(row)) expected.insert(name);
    std::ostringstream out;
    {
        ScopedVariables tmp({{"TMPDIR", temporary.string()}});
        RowObserver failing([&](const DesignPreviews::Row& row) {
            if (row.number == 15) throw LorvanApp::PreviewFailure(message);
        });
        try {
            DesignPreviews::render(folder, out);
            ADD_FAILURE() << "the run went past the failing check";
        } catch (const LorvanApp::PreviewFailure& failure) {
            EXPECT_EQ(failure.errorDescription, message);
        }
    }
    EXPECT_EQ(out.str(), "");
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(fs::is_empty(temporary)) << "a work folder or settings suite was left behind";
}

// A visible text of a drawn scene: what it says and where its glyphs lie in the image, cut to what the
// items around it let show.
struct PlacedText {
    std::string text;
    QRectF shown;
    bool elided;
    QString layer;  // the floating layer it belongs to, if any
};

// Layers that float over a page's scrolling text, which passes beneath them: the question bar with its
// suggestions, the question sheet and the player.
const QStringList floatingLayers{"meetingAskBar", "askSheet", "playerBar"};

void collectTexts(QQuickItem& item, double opacity, QRectF clip, std::vector<PlacedText>& texts, QString layer = {}) {
    if (!item.isVisible()) return;
    if (floatingLayers.contains(item.objectName())) layer = item.objectName();
    opacity *= item.opacity();
    if (opacity < 0.05) return;
    const QRectF bounds = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    const bool field = item.inherits("QQuickTextInput");
    // A single-line field scrolls its text inside itself.
    if (item.clip() || field) clip = clip.intersected(bounds);
    if (field || item.inherits("QQuickText") || item.inherits("QQuickTextEdit")) {
        const QString text = item.property("text").toString().simplified();
        if (!text.isEmpty() && item.property("color").value<QColor>().alpha() > 0) {
            const QRectF shown = item.mapRectToScene(item.boundingRect()).intersected(clip);
            if (!shown.isEmpty())
                texts.push_back({text.left(48).toStdString(), shown, item.property("truncated").toBool(), layer});
        }
    }
    for (auto* child : item.childItems()) collectTexts(*child, opacity, clip, texts, layer);
}

// What a reader would find wrong in a scene: a text running out of the image, or two texts on top of
// each other (by more than the touch of two lines' leading).
std::vector<std::string> layoutProblems(QQuickItem& root) {
    const QRectF image(0, 0, root.width(), root.height());
    std::vector<PlacedText> texts;
    collectTexts(root, 1, image.adjusted(-10000, -10000, 10000, 10000), texts);
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRectF& shown = texts[i].shown;
        const auto leaves = [&](bool out, const char* edge) {
            if (out) problems.push_back("\"" + texts[i].text + "\" leaves the image at the " + edge);
        };
        leaves(shown.left() < -1, "left");
        leaves(shown.top() < -1, "top");
        leaves(shown.right() > image.right() + 1, "right");
        leaves(shown.bottom() > image.bottom() + 1, "bottom");
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            if (texts[i].layer != texts[j].layer) continue;
            const QRectF both = texts[i].shown.intersected(texts[j].shown);
            if (both.width() >= 3 && both.height() >= 3)
                problems.push_back("\"" + texts[i].text + "\" overlaps \"" + texts[j].text + "\"");
        }
    }
    return problems;
}

// Clears the run's observers when a test ends, also by an exception.
struct ClearObservers {
    ~ClearObservers() {
        DesignPreviews::setWriteObserver({});
        DesignPreviews::setSceneObserver({});
    }
};

// The check itself, on a scene made to break it.
TEST(DesignPreviewLayout, TheCheckFindsTextsOutOfPlace) {
    Scratch scratch;
    std::ofstream(scratch.path / "Crowded.qml")
        << "import QtQuick\nItem {\n"
           "    Text { x: 10; y: 10; text: \"first line\"; font.pixelSize: 14 }\n"
           "    Text { x: 30; y: 14; text: \"second line\"; font.pixelSize: 14 }\n"
           "    Text { x: 10; y: 80; text: \"apart\"; font.pixelSize: 14 }\n"
           "    Text { x: 150; y: 40; text: \"running out on the right\"; font.pixelSize: 14 }\n"
           "    Text { x: 10; y: 90; text: \"faded out\"; opacity: 0; font.pixelSize: 14 }\n"
           "    Item { x: 120; y: 70; width: 30; height: 20; clip: true\n"
           "        Text { text: \"cut by its frame\"; font.pixelSize: 14 } }\n"
           "}\n";
    std::vector<std::string> problems;
    ClearObservers clear;
    DesignPreviews::setSceneObserver([&](const fs::path&, QQuickItem& root) { problems = layoutProblems(root); });
    DesignPreviews::snapshot({"Crowded", {}, "\"file://" + QString::fromStdString(scratch.path.string()) + "\""},
                             {200, 120}, false, scratch.path / "crowded.png");
    EXPECT_EQ(problems, (std::vector<std::string>{"\"first line\" overlaps \"second line\"",
                                                  "\"running out on the right\" leaves the image at the right"}));
}

// The visible items of a scene whose QML type is `type`, in the scene's order.
void itemsOfType(QQuickItem& item, const QString& type, std::vector<QQuickItem*>& found) {
    if (!item.isVisible()) return;
    if (QString::fromLatin1(item.metaObject()->className()).startsWith(type + "_QMLTYPE")) found.push_back(&item);
    for (auto* child : item.childItems()) itemsOfType(*child, type, found);
}

QQuickItem* named(QQuickItem& item, const QString& name) {
    if (item.objectName() == name) return &item;
    for (auto* child : item.childItems())
        if (auto* found = named(*child, name)) return found;
    return nullptr;
}

// The notes and the transcript of a stored meeting pass under the floating question bar and fade out
// above it: at every width, between and beside its suggestion chips the page shows nothing but its
// own colour, light and dark.
TEST(DesignPreviewLayout, NoTextShowsBetweenTheChipsOverAMeetingsNotes) {
    Scratch scratch;
    struct Band {
        QRectF row;                 // the chips' line and the gap below it
        std::vector<QRectF> chips;  // what the chips cover
    };
    std::map<std::string, Band> bands;
    std::vector<std::string> cut;
    ClearObservers clear;
    DesignPreviews::setSceneObserver([&](const fs::path& file, QQuickItem& root) {
        auto* bar = named(root, "meetingAskBar");
        if (!bar || !bar->isVisible()) return;
        std::vector<QQuickItem*> rows, chips;
        itemsOfType(*bar, "SuggestionChips", rows);
        itemsOfType(*bar, "SuggestionChip", chips);
        if (rows.empty() || chips.empty()) return;
        // The chips' line down to the question field below it, whose shadow is left out.
        const QRectF chipsLine = rows[0]->mapRectToScene(QRectF(0, 0, rows[0]->width(), rows[0]->height()));
        const QRectF field = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        Band band{
            QRectF(chipsLine.left(), chipsLine.top(), chipsLine.width(), field.bottom() - 44 - 6 - chipsLine.top()),
            {}};
        for (auto* chip : chips) {
            const auto covered = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
            band.chips.push_back(covered.adjusted(-2, -2, 2, 2));
            // Each chip shown is shown whole: none is cut off at the row's edge.
            if (covered.right() > chipsLine.right() + 0.5) cut.push_back(file.filename().string());
        }
        bands[file.filename().string()] = band;
    });
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    for (const auto& row : DesignPreviews::catalogue())
        if (row.names.size() == 1 && (row.names[0] == "meeting-summary" || row.names[0] == "meeting-obsidian-ask" ||
                                      row.names[0] == "meeting-transcript" || row.names[0] == "meeting-side-by-side"))
            row.draw(run, row);
    // Three images of each of the four pages.
    ASSERT_EQ(bands.size(), 12u);
    EXPECT_TRUE(cut.empty()) << "a chip cut off at the row's edge in " << ::testing::PrintToString(cut);
    for (const auto& [name, band] : bands) {
        const QImage image(QString::fromStdString((scratch.path / name).string()));
        ASSERT_FALSE(image.isNull()) << name;
        // The page's own colour, at its foot under the fade.
        const QRgb canvas = image.pixel(image.width() - 2, image.height() - 2);
        int marked = 0;
        QPoint first(-1, -1);
        // Across the page beside the sidebar.
        for (int y = int(band.row.top()); y < int(band.row.bottom()); ++y)
            for (int x = 222; x < image.width(); ++x) {
                if (std::any_of(band.chips.begin(), band.chips.end(),
                                [&](const QRectF& c) { return c.contains(x, y); }))
                    continue;
                const QRgb p = image.pixel(x, y);
                const int distance = std::max({std::abs(qRed(p) - qRed(canvas)), std::abs(qGreen(p) - qGreen(canvas)),
                                               std::abs(qBlue(p) - qBlue(canvas))});
                if (distance > 3 && marked++ == 0) first = {x, y};
            }
        EXPECT_EQ(marked, 0) << name << ": " << marked << " pixels of something beside the chips, the first at "
                             << first.x() << "," << first.y();
    }
}

// The filing strip's question, when no customer is known yet, on one row as the boards draw it: the
// lines whole, the suggested names, the "Other customer" field between 120 and 190 points, and the
// way out; short of room the field gives way first and the titles then end in an ellipsis, the names
// last. Only where the question itself leaves too little do the choices take a line of their own. At
// no width does a part leave the card or lie over another.
TEST(DesignPreviewBoards, TheFilingStripAsksOnOneRowAndKeepsEveryPartInItsCard) {
    const auto filing = LorvanApp::ObsidianFilingStrip::view(
        LorvanApp::ObsidianFilingStrip::Choose{{"Tannwald Beratung", "Falkmoor Spedition"}});
    LorvanApp::OffscreenScene scene(
        "import QtQuick\nimport Miravo.Design\nimport Miravo.Views\n"
        "Rectangle { id: board; required property var filing; color: Theme.canvas\n"
        "    Item { objectName: \"before\"; activeFocusOnTab: true; width: 1; height: 1 }\n"
        "    ObsidianFilingStrip { objectName: \"strip\"; width: board.width; filing: board.filing } }\n",
        {{"filing", filing}}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join('\n').toStdString();
    // From narrower than the narrow page's strip (412) to wider than the board's (828).
    int lastStacked = 0;
    for (int width = 380; width <= 1000; width += 4) {
        SCOPED_TRACE(width);
        scene.grabAt({width, 140});
        auto* strip = scene.find("strip");
        ASSERT_NE(strip, nullptr);
        const QRectF card = scene.sceneRect(strip);
        std::vector<QQuickItem*> suggestions, fields, buttons, texts;
        itemsOfType(*strip, "SmallOutlinedButton", suggestions);
        itemsOfType(*strip, "MiravoField", fields);
        itemsOfType(*strip, "PlainButton", buttons);
        itemsOfType(*strip, "StateText", texts);
        ASSERT_EQ(suggestions.size(), 2u);
        ASSERT_EQ(fields.size(), 1u);
        ASSERT_EQ(buttons.size(), 1u);
        ASSERT_EQ(texts.size(), 2u);
        std::vector<std::pair<std::string, QRectF>> parts;
        for (auto* text : texts)
            parts.emplace_back(text->property("text").toString().toStdString(), scene.sceneRect(text));
        for (auto* item : suggestions)
            parts.emplace_back(item->property("text").toString().toStdString(), scene.sceneRect(item));
        parts.emplace_back("Other customer", scene.sceneRect(fields[0]));
        parts.emplace_back("Not a customer meeting", scene.sceneRect(buttons[0]));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(card.adjusted(9, 9, -9, -9).contains(parts[i].second)) << parts[i].first << " leaves the card";
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].second.intersects(parts[j].second)) << parts[i].first << " / " << parts[j].first;
        }
        for (auto* text : texts) EXPECT_FALSE(text->property("truncated").toBool()) << "the question is cut";
        const double field = parts[4].second.width();
        EXPECT_LE(field, 190);
        if (strip->property("stacked").toBool()) {
            lastStacked = width;
            continue;
        }
        EXPECT_GE(field, 120);
        // One row: every part on the middle line of the question.
        const double middle = (parts[0].second.top() + parts[1].second.bottom()) / 2;
        for (std::size_t i = 2; i < parts.size(); ++i)
            EXPECT_NEAR(parts[i].second.center().y(), middle, 2) << parts[i].first;
        // The names give way only once "Not a customer meeting" has.
        const bool nameCut = std::any_of(suggestions.begin(), suggestions.end(),
                                         [](QQuickItem* b) { return b->width() < b->implicitWidth() - 0.5; });
        if (nameCut) {
            EXPECT_LT(buttons[0]->width(), buttons[0]->implicitWidth() - 0.5);
        }
        // The field gives way before any title.
        if (field > 120.5) {
            EXPECT_FALSE(nameCut);
            EXPECT_GE(buttons[0]->width(), buttons[0]->implicitWidth() - 0.5);
        }
        if (width == 828) {
            EXPECT_FALSE(nameCut) << "the board cuts a name";
        }
    }
    // The board's strip stays on one row, as does every wider one; the narrow page's does not fit.
    EXPECT_LT(lastStacked, 828);
    EXPECT_GE(lastStacked, 412);

    // Tab, coming from the control before the strip, meets the parts in the order they are drawn.
    scene.grabAt({828, 140});
    auto* strip = scene.find("strip");
    std::vector<QQuickItem*> suggestions, fields, buttons;
    itemsOfType(*strip, "SmallOutlinedButton", suggestions);
    itemsOfType(*strip, "MiravoField", fields);
    itemsOfType(*strip, "PlainButton", buttons);
    ASSERT_EQ(suggestions.size(), 2u);
    const std::vector<QQuickItem*> order{scene.find("before"), suggestions[0], suggestions[1], fields[0], buttons[0]};
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(order[i]->nextItemInFocusChain(true), order[i + 1]) << i;
}

// Placed so on purpose: a scene and a problem that the catalogue's design asks for.
struct Allowed {
    const char* file;     // the image's name starts with this
    const char* problem;  // the problem's message contains this
    const char* reason;
};
const Allowed allowedLayout[] = {
    {"lorvan-models-textGeneration", "leaves the image at the bottom",
     "the text group's card is longer than the page, which shows its top as the scrolled pane does"},
};

// The items of a scene that force the hovered look on themselves and what they hold, by QML type, in
// the scene's order.
void forcedHover(QQuickItem& item, bool inherited, std::vector<std::string>& found) {
    if (!item.isVisible()) return;
    const auto* environment = qobject_cast<LorvanApp::PreviewEnvironment*>(
        qmlAttachedPropertiesObject<LorvanApp::PreviewEnvironment>(&item, false));
    const bool hovered = environment && environment->hover() == QVariant(true);
    if (hovered && !inherited) {
        const QString type = QString::fromLatin1(item.metaObject()->className());
        found.push_back(type.left(type.indexOf("_QMLTYPE")).toStdString());
    }
    for (auto* child : item.childItems()) forcedHover(*child, inherited || hovered, found);
}

// One run of the whole catalogue in this process: the files in the table's order, every scene's texts
// inside the image and apart from each other, and the hovered look forced only on the interaction
// board's hover buttons and tabs and the second note card. Texts cut with an ellipsis are listed for
// review.
TEST(DesignPreviewLayout, EveryImageIsWrittenInTheTablesOrderWithItsTextsInPlace) {
    Scratch scratch;
    std::vector<std::string> written;
    std::vector<std::string> problems;
    std::vector<std::string> elided;
    std::map<std::string, std::vector<std::string>> forced;
    ClearObservers clear;
    DesignPreviews::setWriteObserver([&](const fs::path& file) { written.push_back(file.filename().string()); });
    DesignPreviews::setSceneObserver([&](const fs::path& file, QQuickItem& root) {
        const auto name = file.filename().string();
        for (const auto& problem : layoutProblems(root)) {
            const bool allowed = std::any_of(std::begin(allowedLayout), std::end(allowedLayout), [&](const Allowed& a) {
                return *a.file && name.rfind(a.file, 0) == 0 && problem.find(a.problem) != std::string::npos;
            });
            if (!allowed) problems.push_back(name + ": " + problem);
        }
        std::vector<PlacedText> texts;
        collectTexts(root, 1, QRectF(0, 0, root.width(), root.height()), texts);
        for (const auto& text : texts)
            if (text.elided) elided.push_back(name + ": \"" + text.text + "\"");
        std::vector<std::string> hovered;
        forcedHover(root, false, hovered);
        if (!hovered.empty()) forced[name] = hovered;
    });
    LorvanApp::PreviewRun::drawCatalogue(scratch.path);

    std::vector<std::string> expected;
    for (const auto& row : DesignPreviews::catalogue())
        for (const auto& [name, size] : DesignPreviews::files(row)) expected.push_back(name);
    EXPECT_EQ(written, expected);
    std::string list;
    for (const auto& problem : problems) list += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << problems.size() << " texts out of place:" << list;
    const std::vector<std::string> interaction{"QuietButton", "QuietButton", "DocumentTabs"};
    EXPECT_EQ(forced,
              (std::map<std::string, std::vector<std::string>>{{"lorvan-note-card-states.png", {"MeetingNoteCard"}},
                                                               {"lorvan-interaction-states.png", interaction},
                                                               {"lorvan-interaction-states-dark.png", interaction}}));
    std::cout << "Texts cut with an ellipsis, for review:\n";
    for (const auto& text : elided) std::cout << "  " << text << "\n";
}

}  // namespace

// What a scene of the run draws: its visible texts and its visible items of a QML type.
struct DrawnScene {
    QQuickItem& root;
    std::vector<std::string> texts() const {
        std::vector<PlacedText> placed;
        collectTexts(root, 1, QRectF(0, 0, root.width(), root.height()), placed);
        std::vector<std::string> out;
        for (const auto& text : placed) out.push_back(text.text);
        return out;
    }
    bool shows(const std::string& text) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text.substr(0, 48)) != all.end();
    }
    std::vector<QQuickItem*> items(const QString& type) const {
        std::vector<QQuickItem*> found;
        itemsOfType(root, type, found);
        return found;
    }
};

// The boards and the pages drawn in a state the samples alone do not reach, each image checked for the
// states its Part names: the home boards' sidebars, the summary states, the sync badges.
TEST(DesignPreviewBoards, EachBoardShowsTheStatesItsPartNames) {
    const std::string tooShort =
        "This conversation is too short for a useful summary. The complete transcript is "
        "available in the Transcript tab.";
    const std::string failed = "The summary service could not be reached. Check your connection and try again.";
    const auto summaryState = [&](const std::string& state) {
        return [=](const DrawnScene& scene) {
            // Only "writing" turns the Summary tab's star; only "unconfigured" may not write.
            EXPECT_EQ(!scene.items("TurningStar").empty(), state == "writing");
            EXPECT_EQ(scene.shows("Choose summary model"), state == "unconfigured");
            if (state == "ready") {
                EXPECT_TRUE(scene.shows("Create summary"));
            }
            EXPECT_EQ(scene.shows(failed), state == "error");
            EXPECT_EQ(scene.shows(tooShort), state == "short");
        };
    };
    const auto sidebarReady = [](bool ready, const char* status) {
        return [=](const DrawnScene& scene) {
            const auto sidebars = scene.items("MainSidebar");
            ASSERT_EQ(sidebars.size(), 1u);
            EXPECT_EQ(sidebars[0]->property("ready").toBool(), ready);
            EXPECT_TRUE(scene.shows(status));
        };
    };
    std::map<std::string, std::function<void(const DrawnScene&)>> checks{
        {"lorvan-home.png", sidebarReady(true, "Design preview · example data")},
        {"lorvan-home-dark.png", sidebarReady(true, "Design preview · example data")},
        {"lorvan-home-narrow.png", sidebarReady(true, "Design preview · example data")},
        {"lorvan-home-empty.png", sidebarReady(false, "Design preview · empty history")},
        {"lorvan-sync-badges.png",
         [](const DrawnScene& scene) {
             const auto badges = scene.items("SyncBadge");
             ASSERT_EQ(badges.size(), 4u);
             const auto warnings = std::count_if(badges.begin(), badges.end(),
                                                 [](QQuickItem* b) { return b->property("warning").toBool(); });
             EXPECT_EQ(warnings, 1);
             EXPECT_TRUE(badges[3]->property("warning").toBool()) << "the failed state is the last";
             const auto texts = scene.texts();
             EXPECT_EQ(std::count(texts.begin(), texts.end(), "offline"), 1);
             EXPECT_EQ(std::count(texts.begin(), texts.end(), "10:30 · 54:12"), 4);
         }},
    };
    for (const char* state : {"ready", "writing", "error", "unconfigured", "short"})
        for (const char* suffix : {"", "-dark", "-narrow"})
            checks[std::string("lorvan-summary-") + state + suffix + ".png"] = summaryState(state);

    Scratch scratch;
    std::set<std::string> checked;
    ClearObservers clear;
    DesignPreviews::setSceneObserver([&](const fs::path& file, QQuickItem& root) {
        const auto name = file.filename().string();
        const auto check = checks.find(name);
        if (check == checks.end()) return;
        SCOPED_TRACE(name);
        check->second(DrawnScene{root});
        checked.insert(name);
    });
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    for (const auto& row : DesignPreviews::catalogue())
        if (row.number == 2 || row.number == 3 || row.number == 11 || row.number == 34) row.draw(run, row);
    std::set<std::string> all;
    for (const auto& [name, check] : checks) all.insert(name);
    EXPECT_EQ(checked, all);
}

// The setup assistant's permissions step drawn as the catalogue draws its first run, in each state the
// two permissions can be in: what is granted shows its tick and nothing that asks for it or says how to
// get it; the microphone's help, pressed, says what holds now; a missing or refused microphone and an
// unheard keyboard are said at once with nothing to allow or press; and only a refusal or missing
// push-to-talk holds the step.
TEST(DesignPreviewBoards, ThePermissionsStepSaysOnlyWhatHoldsInEachState) {
    const std::string keyboardNeeded =
        "Push-to-talk needs an X11 session, your desktop's own way to the key (KDE's global shortcuts, sway's key";
    const std::string keyboardWatched =
        "Push-to-talk can watch the keyboard. Recording this computer's audio is asked for";
    const std::string micDenied = "Microphone access denied. PipeWire refused the recording stream";
    const std::string micGranted = "Miravo can record from the microphone now. Your desktop's privacy settings";
    const std::string micNone = "No microphone is connected. Plug one in, or choose one as the input";
    using State = LorvanApp::PermissionsModel::MicrophoneState;
    struct Case {
        State state;
        bool accessibility;
        const char* help;  // none: the hint is said without a press
        const std::string& note;
        const std::string& hint;
        bool microphone = state == State::granted;
        bool forward = accessibility && state != State::refused;
    };
    // Nothing on this desktop grants either on request: a refusal is said at once too, and an unheard keyboard
    // says what keeps it.
    const std::string keyboardUnheard = "Push-to-talk cannot hear the keyboard: the X server has no input extension.";
    const Case cases[] = {
        {State::refused, false, nullptr, keyboardNeeded, micDenied},
        {State::granted, false, "How to Change", keyboardNeeded, micGranted},
        {State::refused, true, nullptr, keyboardWatched, micDenied},
        {State::granted, true, "How to Change", keyboardWatched, micGranted},
        {State::noDevice, true, nullptr, keyboardWatched, micNone},
    };
    Scratch scratch;
    ClearObservers clear;
    LorvanApp::PreviewRun run(scratch.path, scratch.path / "work");
    for (const auto& c : cases) {
        const std::string name = std::string("setup-1-") +
                                 (c.microphone                 ? "mic"
                                  : c.state == State::noDevice ? "nodevice"
                                                               : "nomic") +
                                 "-" + (c.accessibility ? "keys" : "nokeys") + ".png";
        SCOPED_TRACE(name);
        bool drawn = false;
        DesignPreviews::setSceneObserver([&](const fs::path&, QQuickItem& root) {
            drawn = true;
            const DrawnScene scene{root};
            for (const auto& problem : layoutProblems(root)) ADD_FAILURE() << problem;
            int allowButtons = 0;
            int forwardButtons = 0;
            QQuickItem* help = nullptr;
            for (auto* button : scene.items("QuietButton")) {
                const auto text = button->property("text").toString();
                if (text == "Allow") ++allowButtons;
                if (c.help && text == c.help) help = button;
                if (!c.help) {
                    EXPECT_FALSE(text == "How to Allow" || text == "How to Change") << text.toStdString();
                }
                if (text == "Continue") {
                    ++forwardButtons;
                    EXPECT_EQ(button->property("enabled").toBool(), c.forward);
                }
                EXPECT_NE(text, c.microphone ? "How to Allow" : "How to Change");
            }
            EXPECT_EQ(allowButtons, 0);
            EXPECT_EQ(scene.shows(keyboardUnheard), !c.accessibility);
            EXPECT_EQ(forwardButtons, 1);
            int ticks = 0;
            for (auto* symbol : scene.items("Symbol")) ticks += symbol->property("name") == "checkmark.circle.fill";
            EXPECT_EQ(ticks, int(c.microphone) + int(c.accessibility));
            EXPECT_TRUE(scene.shows(c.note));
            EXPECT_FALSE(scene.shows(c.accessibility ? keyboardNeeded : keyboardWatched));
            EXPECT_EQ(scene.shows(c.hint), c.help == nullptr);
            if (c.help) {
                ASSERT_NE(help, nullptr);
                EXPECT_EQ(help->property("focusPolicy").toInt(), int(Qt::StrongFocus));
                QMetaObject::invokeMethod(help, "clicked");
                EXPECT_TRUE(scene.shows(c.hint));
            }
            for (const auto* other : {&micDenied, &micGranted, &micNone}) {
                if (other != &c.hint) {
                    EXPECT_FALSE(scene.shows(*other));
                }
            }
        });
        LorvanApp::PreviewRows::drawSetupStep(run, 1, c.state, c.accessibility, {640, 560}, scratch.path / name);
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(QImage(QString::fromStdString((scratch.path / name).string())).isNull());
    }
    if (HasFailure()) scratch.folder.keep();
}

// The sidebar's push-to-talk hints for each key the picker offers: every cap names the key that counts,
// never the face its left twin shares ("Alt"), and both texts stand uncut inside the sidebar; where two
// caps of a long name leave no room, one cap and "×2" say the double press.
TEST(DesignPreviewBoards, TheSidebarsHintsNameTheKeyThatCountsAndFit) {
    Scratch scratch;
    ClearObservers clear;
    for (const auto trigger : LorvanInject::HotkeyTriggers::allCases) {
        const auto name = LorvanInject::HotkeyTriggers::displayName(trigger);
        SCOPED_TRACE(name);
        bool drawn = false;
        DesignPreviews::setSceneObserver([&](const fs::path&, QQuickItem& root) {
            const DrawnScene scene{root};
            const auto sidebars = scene.items("MainSidebar");
            ASSERT_EQ(sidebars.size(), 1u);
            drawn = true;
            const QRectF sidebar = sidebars[0]->mapRectToScene(QRectF(0, 0, sidebars[0]->width(), 1e6));
            std::vector<PlacedText> texts;
            collectTexts(*sidebars[0], 1, QRectF(0, 0, root.width(), root.height()), texts);
            for (const char* line : {"Hold to dictate", "Hands-free"}) {
                const auto found =
                    std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.text == line; });
                ASSERT_NE(found, texts.end()) << line;
                EXPECT_FALSE(found->elided) << line;
                EXPECT_LE(found->shown.right(), sidebar.right() - 22 + 1) << line;
            }
            const auto caps = scene.items("KeyCap");
            for (auto* cap : caps) {
                EXPECT_EQ(cap->property("label").toString().toStdString(),
                          trigger == LorvanInject::HotkeyTrigger::fn ? "Fn" : name);
                EXPECT_LE(cap->mapRectToScene(QRectF(0, 0, cap->width(), cap->height())).right(),
                          sidebar.right() - 22 + 1);
            }
            const bool counted = scene.shows("×2");
            EXPECT_EQ(caps.size(), counted ? 2u : 3u);
            EXPECT_EQ(counted, trigger != LorvanInject::HotkeyTrigger::fn);
        });
        DesignPreviews::pageImage(board,
                                  {"dictation", true, "Design preview · example data", QString::fromStdString(name)},
                                  {1180, 500}, false, scratch.path / "sidebar.png");
        EXPECT_TRUE(drawn);
    }
}

// The real-meeting preview's variables as the run reads them, over the long meeting (a segment every
// five seconds, one at 59.9 instead of 55): a value with a space or a unit counts as absent, C notation
// with "inf", "nan" and hexadecimal counts, and a range that holds no start keeps nothing but still
// draws. The page is laid out as the user's own settings choose, side by side or not; the file is only
// read and nothing stays behind.
TEST(DesignPreviewTranscript, TheVariablesCutTheMeetingAndTheUsersLayoutIsKept) {
    Scratch scratch;
    const auto file = writeLongMeeting(scratch.path);
    const auto bytes = fileText(file);
    const auto temporary = scratch.path / "tmp";
    const auto config = scratch.path / "config";
    fs::create_directories(temporary);
    fs::create_directories(config / "Miravo");
    using Value = std::optional<std::string>;
    struct Case {
        Value from, to;
        std::size_t kept;
        std::optional<bool> userSideBySide;  // none: the user never chose
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 400, std::nullopt},
        {"60", "120", 12, true},
        {"60", "120", 12, false},
        {" 60", "120", 24, std::nullopt},
        {"60s", "120", 24, std::nullopt},
        {"60", "120 ", 388, std::nullopt},
        {"", "120", 24, std::nullopt},
        {"0x10", "0x1E", 2, std::nullopt},
        {"1e1", "2.5e1", 3, std::nullopt},
        {"inf", std::nullopt, 0, std::nullopt},
        {"-inf", "10", 2, std::nullopt},
        {"nan", std::nullopt, 0, std::nullopt},
        {std::nullopt, "nan", 0, std::nullopt},
        {"120", "60", 0, std::nullopt},
        {"60", "60", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.from ? "\"" + *c.from + "\"" : "unset") + " to " + (c.to ? "\"" + *c.to + "\"" : "unset"));
        const auto user = config / "Miravo" / "app.miravo.mac.json";
        fs::remove(user);
        std::string chosen;
        if (c.userSideBySide) {
            // As the application keeps the choice, in the user's own settings.
            platform::UserDefaults(platform::UserDefaults::standardDomain, config / "Miravo").set("meetingSideBySide", *c.userSideBySide);
            chosen = fileText(user);
        }
        const auto folder = scratch.path / "out";
        fs::remove_all(folder);
        std::vector<bool> split;
        ClearObservers clear;
        DesignPreviews::setSceneObserver([&](const fs::path& image, QQuickItem& root) {
            if (image.filename().string().rfind("lorvan-meeting-real", 0) != 0) return;
            std::vector<QQuickItem*> pages;
            itemsOfType(root, "RecordedMeetingPage", pages);
            ASSERT_EQ(pages.size(), 1u);
            split.push_back(pages[0]->property("screen").value<QObject*>()->property("split").toBool());
        });
        std::ostringstream out;
        {
            ScopedVariables variables({{"LORVAN_PREVIEW_TRANSCRIPT", file.string()},
                                       {"LORVAN_PREVIEW_FROM", c.from},
                                       {"LORVAN_PREVIEW_TO", c.to},
                                       {"LORVAN_PREVIEW_HEIGHT", "600"},
                                       {"TMPDIR", temporary.string()},
                                       {"XDG_CONFIG_HOME", config.string()}});
            DesignPreviews::render(folder, out);
        }
        EXPECT_EQ(out.str(),
                  "Rendered " + std::to_string(c.kept) + " segments of meeting-abc.json: " + folder.string() + "\n");
        EXPECT_EQ(split, std::vector<bool>(3, c.userSideBySide.value_or(false)));
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        EXPECT_EQ(found.size(), 5u);
        EXPECT_TRUE(fs::is_empty(temporary)) << "a temporary folder or settings suite was left behind";
        if (c.userSideBySide) {
            EXPECT_EQ(fileText(user), chosen);
        }
    }
    EXPECT_EQ(fileText(file), bytes);
    EXPECT_FALSE(fs::exists(config / "Miravo" / "app.miravo.mac.json"));
}
