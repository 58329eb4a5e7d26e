/*
 * Checks the help menu, the support mails, the problem-report window and the main window's
 * handling of help commands. The fixture gives each test its own settings in a scratch folder and
 * fixed facts about version and computer, so whole texts can be compared literally. Support turns
 * those facts, the settings and a permissions snapshot into a subject and a body, which travel
 * either in a mailto link or through ProblemReport. The window's clipboard, file chooser, writer
 * and display are hooks, replaced here by lambdas that record what they were given.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Shell/HelpMenu.h"
#include "LorvanApp/ViewModels/Shell/ProblemReport.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

namespace fs = std::filesystem;

class HelpMenuTest : public ::testing::Test {
protected:
    // The raw values are the ones the diagnostics print back word for word; the passthrough
    // backend appears there as "rules".
    void SetUp() override {
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, root);
        settings = std::make_unique<LorvanCore::AppSettings>(*store, false);
        settings->setDictationModelRaw("ggml-small.bin");
        settings->setMeetingModelRaw("parakeet");
        settings->setLanguageRaw("auto");
        settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
    }
    // The settings were built on the store, so they go first.
    void TearDown() override {
        settings.reset();
        store.reset();
    }
    // The query item as the mail application reads it.
    static std::string item(const QUrl& url, const char* name) {
        // Full decoding turns the percent escapes back into plain text, so the tests compare what
        // a person would read.
        return QUrlQuery(url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    }

    platform::testing::ScratchFolder scratch{"help"};
    // Initialised from scratch, so it has to stay declared after it.
    const fs::path root = scratch.path();
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<LorvanCore::AppSettings> settings;
    // Version, build, system and computer, in that order.
    const SupportFacts facts{"1.4", "?", "Debian GNU/Linux 12 (bookworm)", "ThinkPad X1"};
};

TEST_F(HelpMenuTest, CommandsInMenuOrderWithTheirPages) {
    std::vector<std::string> titles;
    // An item without a command is the divider, which is written as a dash to keep its position in
    // the comparison.
    for (const auto& i : HelpMenu::items()) titles.push_back(i.command ? i.title : "—");
    EXPECT_EQ(titles, (std::vector<std::string>{"Miravo Help", "Contact Support\u2026", "Report a Problem\u2026", "—",
                                                "Miravo Website", "Privacy"}));
    // The first flag is reported as the microphone and the second as push-to-talk and pasting; the
    // third stays false throughout these tests.
    const PermissionsSnapshot granted{true, true, false};
    using C = HelpMenu::Command;
    EXPECT_TRUE(HelpMenu::link(C::help, facts, *settings, granted).toString().endsWith("/faq/"));
    EXPECT_TRUE(HelpMenu::link(C::website, facts, *settings, granted).toString().endsWith("/index.html"));
    EXPECT_TRUE(HelpMenu::link(C::privacy, facts, *settings, granted).toString().endsWith("/privacy/"));
    // The main window receives a command as its identifier string, so id() and fromId() must undo
    // each other for each command.
    for (const auto& i : HelpMenu::items()) {
        if (!i.command) continue;
        EXPECT_EQ(HelpMenu::fromId(HelpMenu::id(*i.command)), i.command);
    }
    // The divider's empty identifier must not turn into a command.
    EXPECT_EQ(HelpMenu::fromId(""), std::nullopt);
}

TEST_F(HelpMenuTest, DiagnosticsSayVersionComputerSettingsAndPermissionsOnly) {
    // A build without a number of its own says no "(?)" to support; a numbered one says its number.
    EXPECT_EQ(facts.versionLine(), "Miravo 1.4 · Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ((SupportFacts{"1.4", "412", "Debian GNU/Linux 12 (bookworm)", ""}.versionLine()),
              "Miravo 1.4 (412) · Debian GNU/Linux 12 (bookworm)");
    // The text is compared whole, so an added line fails here; that is how the "Only" in the
    // test's name is held.
    EXPECT_EQ(Support::diagnostics(facts, *settings, {true, true, false}),
              "Miravo 1.4 · Debian GNU/Linux 12 (bookworm)\n"
              "Computer: ThinkPad X1\n"
              "Dictation model: ggml-small.bin\n"
              "Meeting model: parakeet\n"
              "Language: auto\n"
              "Polishing: rules, text model configured: no\n"
              "Microphone: granted, Push-to-talk and pasting: granted");
    // Choosing the endpoint backend does not by itself count as having a text model configured.
    settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
    const auto lines = Support::diagnostics(facts, *settings, {false, true, false});
    // The line feeds on both sides make this match a complete line, not part of a longer one.
    EXPECT_NE(lines.find("\nPolishing: endpoint, text model configured: no\n"), std::string::npos);
    EXPECT_TRUE(lines.ends_with("\nMicrophone: missing, Push-to-talk and pasting: granted"));
}

TEST_F(HelpMenuTest, MailsReachTheMailApplicationUnchanged) {
    const QUrl contact = Support::contactMail(facts);
    EXPECT_EQ(contact.scheme(), "mailto");
    EXPECT_EQ(contact.path(), "support@miravo.app");
    EXPECT_EQ(item(contact, "subject"), "Miravo question");
    // The body opens with two empty lines, leaving room to write above the dash and the version.
    EXPECT_EQ(item(contact, "body"), "\n\n—\nMiravo 1.4 · Debian GNU/Linux 12 (bookworm)\n");
    // Spaces, line feeds and the dash are percent-encoded in what is handed over.
    const QString encoded = contact.toString(QUrl::FullyEncoded);
    // A space has to become %20: in a mailto link "+" stands for itself and would show up in the
    // subject.
    EXPECT_TRUE(encoded.contains("subject=Miravo%20question")) << encoded.toStdString();
    EXPECT_TRUE(encoded.contains("%0A%0A%E2%80%94%0A")) << encoded.toStdString();

    // A text with "&" and "=" stays one query item.
    settings->setDictationModelRaw("a&b=c");
    // Left unescaped, the "&" in "a&b=c" would end the body after "a" and begin another query
    // item.
    const QUrl report = Support::problemReport(facts, *settings, {true, false, false});
    EXPECT_EQ(item(report, "subject"), "Miravo problem report");
    const std::string body = item(report, "body");
    EXPECT_TRUE(
        body.starts_with("What happened:\n\n\nWhat I expected:\n\n\nSteps to make it happen again:\n\n\n—\n"
                         "Miravo 1.4 · "));
    EXPECT_NE(body.find("\nDictation model: a&b=c\n"), std::string::npos);
    EXPECT_TRUE(body.ends_with("Microphone: granted, Push-to-talk and pasting: missing"));
}

// Where no program takes the report's mail, its window holds what the mail would have: the subject and the
// prepared text, which "Copy" and "Save as…" take as the user left it, under the support address. A save
// says where it went or why it could not; a cancelled one says nothing, and one answered after a newer
// report says nothing over it.
TEST_F(HelpMenuTest, TheReportWindowCopiesAndSavesThePreparedReport) {
    QString copied;
    std::vector<std::string> proposed;
    // Holds the chooser's continuation, so the test decides when, and after what, the user
    // answers.
    ProblemReport::Chosen answer;
    std::optional<std::pair<fs::path, std::string>> written;
    bool writeFails = false;
    int shown = 0;
    ProblemReport::Hooks hooks;
    hooks.copy = [&](const QString& text) { copied = text; };
    hooks.chooseFile = [&](const std::string& name, ProblemReport::Chosen chosen) {
        proposed.push_back(name);
        answer = std::move(chosen);
    };
    // The exception stands for a file that cannot be written; it leaves the earlier contents of
    // written alone.
    hooks.write = [&](const fs::path& file, const std::string& text) {
        if (writeFails) throw std::runtime_error("Permission denied");
        written = std::pair(file, text);
    };
    hooks.show = [&] { ++shown; };
    ProblemReport report(hooks);

    const auto body = Support::problemReportBody(facts, *settings, {true, true, false});
    // The mail and the window must offer the same prepared text, so the mail's decoded body is
    // held against the one presented below.
    EXPECT_EQ(QUrlQuery(Support::problemReport(facts, *settings, {true, true, false}))
                  .queryItemValue("body", QUrl::FullyDecoded)
                  .toStdString(),
              body);
    report.present(QString::fromStdString(Support::problemReportSubject()), QString::fromStdString(body));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(report.texts()["intro"].toString().contains("send it to support@miravo.app"));
    // Stands for the user typing into the window; copying and saving must use the edited text, not
    // the one presented.
    report.setText(report.text().replace("What happened:\n", "What happened:\nThe pill stayed red.\n"));
    report.copy();
    // Three header lines, the last one empty, precede the text. The substr skips the 15 characters
    // of the first heading and its line feed, since they are already spelled out before the added
    // sentence.
    EXPECT_EQ(copied.toStdString(), "To: support@miravo.app\nSubject: Miravo problem report\n\nWhat happened:\nThe "
                                    "pill stayed red.\n" + body.substr(std::string("What happened:\n").size()));
    EXPECT_EQ(report.outcome(), "Copied. Paste it into a mail to support@miravo.app.");

    // This only opens the chooser; the file is written once answer() is called with a path.
    report.saveAs();
    ASSERT_EQ(proposed, std::vector<std::string>{"Miravo problem report.txt"});
    answer(root / "report.txt");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->second, copied.toStdString());
    EXPECT_EQ(report.outcome().toStdString(),
              "Saved as " + (root / "report.txt").string() + ". Attach it to a mail to support@miravo.app.");
    EXPECT_FALSE(report.outcomeIsFailure());

    writeFails = true;
    // The earlier success message has to give way to the failure, whose flag is raised with it.
    report.saveAs();
    answer(root / "locked" / "report.txt");
    EXPECT_TRUE(report.outcomeIsFailure());
    EXPECT_TRUE(report.outcome().startsWith("The report could not be saved as ")) << report.outcome().toStdString();

    // Cancelled, or answered after the next report came up: nothing said.
    report.saveAs();
    // Presenting again while the chooser is open makes its pending answer belong to an older
    // report.
    report.present("Miravo problem report", "Another");
    EXPECT_EQ(report.outcome(), "");
    // writeFails is still true, so a failure message is ruled out here as well as a success
    // message.
    answer(root / "late.txt");
    EXPECT_EQ(report.outcome(), "");
    report.saveAs();
    answer(std::nullopt);
    EXPECT_EQ(report.outcome(), "");
    // Only the two present() calls showed the window; copying and saving did not.
    EXPECT_EQ(shown, 2);
}

TEST_F(HelpMenuTest, TheMeetingsPlaceholderSaysWhereRecordedMeetingsAre) {
    // Where the library is not shown, a user who recorded a meeting is told where it went, not that
    // there is nothing yet.
    const char* earlier = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may stop being valid once setenv changes the
    // variable.
    const std::string restore = earlier ? earlier : "";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const auto note = MainWindowViewModel::placeholder("notes").toStdString();
    // The environment belongs to the whole process, so it is put back before the checks. A
    // variable that was absent is removed again, as an empty one would not be the same state.
    earlier ? ::setenv("XDG_DATA_HOME", restore.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    EXPECT_NE(note.find((root / "data" / "Miravo" / "Transcripts").string()), std::string::npos) << note;
    EXPECT_NE(note.find((root / "data" / "Miravo" / "Recordings").string()), std::string::npos) << note;
    EXPECT_EQ(note.find("will be listed here"), std::string::npos) << note;
    EXPECT_TRUE(MainWindowViewModel::placeholder("stats").isEmpty());
}

TEST_F(HelpMenuTest, MainWindowRunsHelpCommandsByIdentifier) {
    SettingsViewModel settingsModel(*settings);
    MainWindowViewModel window(settingsModel);
    std::vector<HelpMenu::Command> ran;
    int quits = 0;
    window.setHelpHandler([&](HelpMenu::Command c) { ran.push_back(c); });
    window.setQuitHandler([&] { ++quits; });
    const auto menu = window.helpMenu();
    // Five commands and the divider; asserted because the lines below index into the list.
    ASSERT_EQ(menu.size(), 6);
    EXPECT_EQ(menu[3].toMap()["id"].toString(), "");  // the divider
    // Index 2 is "Report a Problem…". The empty and the unknown identifier that follow must run
    // nothing, so a single command is recorded.
    window.runHelp(menu[2].toMap()["id"].toString());
    window.runHelp("");
    window.runHelp("nonsense");
    window.quit();
    EXPECT_EQ(ran, (std::vector<HelpMenu::Command>{HelpMenu::Command::reportProblem}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(window.labels()["quit"].toString(), "Quit Miravo");
    // The sidebar calls the dictation section home, with its own symbol.
    EXPECT_EQ(window.sections()[0].toMap()["title"].toString(), "Home");
    EXPECT_EQ(window.sections()[0].toMap()["symbol"].toString(), "house");
}

}  // namespace
}  // namespace LorvanApp
