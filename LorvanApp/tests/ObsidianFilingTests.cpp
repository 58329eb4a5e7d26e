#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "LorvanApp/ViewModels/Meetings/ObsidianFilingPanel.h"
#include "LorvanApp/tests/WavFixture.h"
#include "LorvanCore/Obsidian/ObsidianExport.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

using LorvanApp::ObsidianFilingPanel;
using LorvanApp::ObsidianFilingStrip;
using LorvanCore::MeetingTranscript;
using LorvanCore::testing::spokenSegment;
using LorvanCore::testing::TranscriptBuilder;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in one go. A file that cannot be opened gives an empty string, not an
// error.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ObsidianFilingStrip, StatesAndWhatTheyShow) {
    const auto choose = ObsidianFilingStrip::view(ObsidianFilingStrip::Choose{{"Acme", "Beta", "Corp", "Delta"}});
    EXPECT_EQ(choose["suggestions"].toStringList(), (QStringList{"Acme", "Beta", "Corp"}));  // the first three
    EXPECT_EQ(choose["first"].toString(), "File these notes in Obsidian");
    EXPECT_EQ(choose["second"].toString(), "Which customer was this meeting with?");
    EXPECT_TRUE(ObsidianFilingStrip::view(ObsidianFilingStrip::Choose{})["suggestions"].toStringList().isEmpty());
    const auto filed = ObsidianFilingStrip::view(ObsidianFilingStrip::Filed{"Acme", "a/Acme/05.04 Sync.md"});
    EXPECT_EQ(filed["first"].toString(), "Filed in Obsidian under Acme");
    EXPECT_EQ(filed["symbol"].toString(), "checkmark");
    const auto edited = ObsidianFilingStrip::view(ObsidianFilingStrip::Edited{"Acme", "a/Acme/05.04 Sync.md"});
    EXPECT_EQ(edited["first"].toString(), "Changed in Obsidian, so left as it is");
    EXPECT_EQ(edited["second"].toString(), "Acme · a/Acme/05.04 Sync.md");
    using S = ObsidianFilingStrip::State;
    // States compare by kind as well as by content: the order of suggestions counts, and Filed and
    // Edited differ even with the same customer and path.
    EXPECT_EQ(S(ObsidianFilingStrip::Choose{{"A", "B"}}), S(ObsidianFilingStrip::Choose{{"A", "B"}}));
    EXPECT_NE(S(ObsidianFilingStrip::Choose{{"A", "B"}}), S(ObsidianFilingStrip::Choose{{"B", "A"}}));
    EXPECT_NE(S(ObsidianFilingStrip::Filed{"A", "p"}), S(ObsidianFilingStrip::Edited{"A", "p"}));
}

// The panel over a scratch vault on the real file system, reached through a symlink.
struct FilingTest : ::testing::Test {
    // Members are built in the order they are declared: the paths and the defaults need root, and
    // settings needs defaults, so this order must stay. It is all done before the constructor body
    // runs.
    fs::path root = fixture::scratch();
    fs::path realVault = root / "Real vault";
    fs::path vault = root / "vault";
    platform::UserDefaults defaults{"app.miravo.tests", root / "defaults"};
    LorvanCore::AppSettings settings{defaults, false};
    MeetingTranscript transcript = TranscriptBuilder()
                                       .id("m1")
                                       .title("Acme roadmap")
                                       .duration(60)
                                       .summary("## Decisions\n- Ship on Thursday.")
                                       .said(spokenSegment(0, 5, "Ana", "We ship on Thursday."));
    std::vector<fs::path> revealed;
    int chooserRuns = 0;
    std::optional<fs::path> chosen;

    // Points the data folder into the scratch folder, so that notes moved to the trash land under
    // root/data/Trash and not in the user's own trash. Customers sit two levels down, as in a/Acme
    // and b/Beta.
    FilingTest() {
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::create_directories(realVault / "a" / "Acme");
        fs::create_directories(realVault / "b" / "Beta");
        fs::create_directory_symlink(realVault, vault);
    }

    // The callbacks capture the fixture, so a panel must not outlive its test. The transcript is
    // fetched through a callback, and the default id matches the transcript's "m1", the key the
    // tests look up in the filing record.
    std::unique_ptr<ObsidianFilingPanel> panel(std::string id = "m1") {
        ObsidianFilingPanel::Services s;
        s.chooseFolder = [this] {
            ++chooserRuns;
            if (chosen) settings.setObsidianFolder(chosen->string());
        };
        s.reveal = [this](const fs::path& p) { revealed.push_back(p); };
        return std::make_unique<ObsidianFilingPanel>([this] { return transcript; }, id, settings, s);
    }

    // Gives the path through the symlink. The result is dereferenced unchecked, so a destination
    // must exist for the customer; tests take only its file name when they look in the real
    // folder.
    fs::path expectedNote(const std::string& customer) const {
        return *LorvanCore::ObsidianExport::destination(vault, customer, transcript.title, transcript.startedAt);
    }
};

TEST_F(FilingTest, WithoutAVaultThePanelAsksForTheFolder) {
    auto p = panel();
    // A folder of nothing but whitespace counts as no vault, yet the stored text is left as it
    // was.
    settings.setObsidianFolder(" \t ");
    EXPECT_FALSE(p->hasVault());
    p->setCustomer("Acme");
    p->save();  // nothing happens
    EXPECT_TRUE(settings.obsidianFilings().empty());
    p->chooseFolder();  // cancelled
    EXPECT_EQ(settings.obsidianFolder(), " \t ");
    chosen = vault;
    // What a view reads when told of the change: the chosen folder, the button and the form.
    std::vector<std::pair<bool, bool>> told;
    // The state is read inside the handler, which proves that the new folder is already visible
    // when the signal arrives. Only the last reading is checked, so earlier signals may show less.
    QObject::connect(p.get(), &ObsidianFilingPanel::changed, [&] { told.emplace_back(p->shown(), p->hasVault()); });
    p->chooseFolder();
    EXPECT_EQ(chooserRuns, 2);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), std::make_pair(true, true));
    EXPECT_TRUE(p->hasVault());
    EXPECT_EQ(p->customers(), (QStringList{"Acme", "Beta"}));
}

TEST_F(FilingTest, SavesUnderTheCustomerAndSavesAgainOverAnEdit) {
    // Whitespace around the stored path must be ignored, or the vault would not be found.
    settings.setObsidianFolder("  " + vault.string() + "\t");
    auto p = panel();
    p->open();
    EXPECT_EQ(p->destination(), "");  // no customer, no line
    EXPECT_FALSE(p->canSave());
    p->setCustomer("Acme");
    EXPECT_EQ(p->destination(), "a › Acme › " + QString::fromStdString(expectedNote("Acme").filename().string()));
    EXPECT_FALSE(p->noNotes());
    p->save();
    ASSERT_TRUE(p->saved());
    EXPECT_EQ(p->saveLabel(), "Save again");
    EXPECT_EQ(p->problem(), "");
    const auto note = realVault / "a" / "Acme" / expectedNote("Acme").filename();
    ASSERT_TRUE(fs::is_regular_file(note));
    EXPECT_NE(contents(note).find("Ship on Thursday."), std::string::npos);
    EXPECT_EQ(settings.obsidianFilings().at("m1").customer, "Acme");
    p->reveal();
    ASSERT_EQ(revealed.size(), 1u);
    // Compares the files themselves, since the same note has one path through the symlink and
    // another through the real folder.
    EXPECT_TRUE(fs::equivalent(revealed[0], note));

    // Saved twice without a change: still "Saved" with the same note.
    p->save();
    EXPECT_TRUE(p->saved());
    EXPECT_EQ(p->problem(), "");

    // Edited in the vault, then "Save again" overwrites it.
    std::ofstream(note, std::ios::app) << "\nMy own line.\n";
    p->save();
    EXPECT_EQ(contents(note).find("My own line."), std::string::npos);

    // Reopened: the remembered customer, "Save note", nothing saved.
    p->open();
    EXPECT_EQ(p->customer(), "Acme");
    EXPECT_FALSE(p->saved());
    EXPECT_EQ(p->saveLabel(), "Save note");

    // Filed under another customer: the earlier note goes to the trash of the data folder.
    p->setCustomer("Beta");
    p->save();
    EXPECT_TRUE(p->saved());
    EXPECT_FALSE(fs::exists(note));
    EXPECT_TRUE(fs::exists(realVault / "b" / "Beta" / note.filename()));
    EXPECT_TRUE(fs::exists(root / "data" / "Trash" / "files" / note.filename()));
}

TEST_F(FilingTest, AnotherNoteOfTheSameNameIsNeverOverwritten) {
    settings.setObsidianFolder(vault.string());
    // Takes the very name the panel would use, before the meeting has a filing record. The panel
    // must then pick another name, whereas a note it filed itself is overwritten.
    const auto theirs = realVault / "a" / "Acme" / expectedNote("Acme").filename();
    std::ofstream(theirs) << "Someone's own note.\n";
    auto p = panel();
    p->open();
    p->setCustomer("Acme");
    p->save();
    ASSERT_TRUE(p->saved());
    EXPECT_EQ(contents(theirs), "Someone's own note.\n");
    EXPECT_NE(p->savedNote()->filename(), theirs.filename());
}

TEST_F(FilingTest, ABlankCustomerSavesOnlyThroughWhatIsKnown) {
    settings.setObsidianFolder(vault.string());
    transcript.summary.reset();
    transcript.title = "Weekly sync";  // names no customer
    auto p = panel();
    p->open();
    EXPECT_TRUE(p->noNotes());
    p->setCustomer("   ");
    EXPECT_FALSE(p->canSave());
    // Calling save directly goes ahead even though canSave is false, so the failure is reported as
    // a problem and not silently dropped as it is without a vault.
    p->save();  // Return in the field
    EXPECT_FALSE(p->saved());
    EXPECT_EQ(p->problem(), QString::fromStdString("The note could not be written to " + vault.string() + "."));
    EXPECT_EQ(settings.obsidianFilings().count("m1"), 1u);  // the record is kept all the same

    // With a remembered customer the blank field files there.
    auto record = settings.obsidianFilings();
    // This edits a copy of the record, which takes effect only once it is handed back to settings.
    // The field itself still holds blanks, so "Beta" can only come from the record.
    record["m1"].customer = "Beta";
    settings.setObsidianFilings(record);
    p->save();
    EXPECT_TRUE(p->saved());
    EXPECT_EQ(p->problem(), "");
    EXPECT_EQ(p->savedNote()->parent_path().filename(), "Beta");

    p->setIncludeTranscript(true);
    EXPECT_TRUE(settings.obsidianIncludesTranscript());
}

// A save that writes nothing shows the problem line even though the earlier note is still on disk:
// with the transcript included the note outgrows what the disk takes, or the customer's folder refuses
// new files.
TEST_F(FilingTest, ASaveThatWritesNothingIsNoSaveOverAnEarlierNote) {
    settings.setObsidianFolder(vault.string());
    // Segment i runs from 5 + 4i to 9 + 4i seconds, so the last, 199, covers 801 to 805. Each text
    // is at least 48 bytes, which makes over 9,600 bytes in total, well past the 4,096 limit set
    // below.
    for (int i = 0; i < 200; ++i)
        transcript.segments.push_back(
            spokenSegment(5 + i * 4, 9 + i * 4, i % 2 ? "Ana" : "Ben",
                          "Item " + std::to_string(i) + " of the roadmap moves to the next quarter."));
    struct Case {
        const char* what;
        std::function<void()> refuse, allow;
    };
    // Kept to restore the limit later. Only the soft limit is lowered, because an unprivileged
    // process could not raise the hard one again.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    std::vector<Case> cases{{"a full disk",
                             [&] {
                                 rlimit small = before;
                                 small.rlim_cur = 4096;
                                 ::setrlimit(RLIMIT_FSIZE, &small);
                             },
                             [&] { ::setrlimit(RLIMIT_FSIZE, &before); }}};
    // The super-user writes into any folder whatever its mode.
    if (::geteuid() != 0)
        cases.push_back({"a read-only folder",
                         [&] { fs::permissions(realVault / "a" / "Acme", fs::perms::owner_read | fs::perms::owner_exec); },
                         [&] { fs::permissions(realVault / "a" / "Acme", fs::perms::owner_all); }});
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // the write fails with an error that the save can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts afresh: no record, no transcript in the note and an empty customer
        // folder, so the first save is small and succeeds.
        settings.setObsidianFilings({});
        settings.setObsidianIncludesTranscript(false);
        for (const auto& entry : fs::directory_iterator(realVault / "a" / "Acme")) fs::remove(entry.path());
        auto p = panel();
        p->open();
        p->setCustomer("Acme");
        p->save();
        ASSERT_TRUE(p->saved());
        const auto note = *p->savedNote();
        const auto earlier = contents(note);

        // Switched on before writing is refused, so that the refusal meets the save and not this
        // change of setting.
        p->setIncludeTranscript(true);
        c.refuse();
        p->save();
        // Lifted right after the save, because the size limit holds for the whole process.
        c.allow();
        EXPECT_EQ(contents(note), earlier);
        EXPECT_FALSE(p->saved());
        EXPECT_EQ(p->saveLabel(), "Save note");
        EXPECT_EQ(p->problem(), QString::fromStdString("The note could not be written to " + vault.string() + "."));
        // The record still names the earlier note, so the meeting stays filed there.
        EXPECT_EQ(settings.obsidianFilings().at("m1").path, note.string());

        p->save();  // room again
        EXPECT_TRUE(p->saved());
        EXPECT_EQ(p->problem(), "");
        // The last segment is present, so the retry wrote the long note to its end, in the same
        // file as before.
        EXPECT_NE(contents(note).find("Item 199 of the roadmap"), std::string::npos);
    }
    std::signal(SIGXFSZ, previous);
}

}  // namespace
