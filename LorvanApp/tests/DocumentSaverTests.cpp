/*
 * Drives DocumentSaver through recorded dialogs and real files in a scratch folder. The fixture's
 * save() hands over a document builder, then answers the dialog, and the tests read back the
 * requests, the builds, the stored check box and the alerts. The PDF tests call DocumentSaver::pdf
 * directly and read the result with the pdfinfo and pdftotext commands, which must be installed.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <utility>

#include "LorvanApp/App/Desktop/DocumentSaver.h"
#include "LorvanApp/tests/SpawnArguments.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

namespace fs = std::filesystem;
using Format = LorvanCore::MeetingExport::Format;

// Keeps each request and alert in order and holds the callback until respond() passes it the
// prepared answer.
class RecordingDialogs : public SaveDialogs {
public:
    std::vector<Request> requests;
    // Empty means the user cancelled, which is also the starting state. It stays in force for
    // later saves until a test changes it.
    std::optional<Answer> answer;
    std::vector<std::pair<std::string, std::string>> alerts;
    // Holds one callback: a second request before respond() would replace the first. respond()
    // empties it before calling, so each request is answered once, and calling respond() with none
    // pending throws std::bad_function_call.
    Answered pending;
    void save(const Request& request, Answered answered) override {
        requests.push_back(request);
        pending = std::move(answered);
    }
    // As the desktop's dialog does: after the saver has returned.
    void respond() { std::exchange(pending, nullptr)(answer); }
    void alert(const std::string& message, const std::string& detail) override { alerts.push_back({message, detail}); }
};

// Speakers alternate from Ana: three turns give Ana at 0:00, Ben at 1:00 and Ana at 2:00. Without
// the transcript, turns has no effect.
LorvanCore::MeetingExport::Document sampleDocument(bool transcript, int turns = 3) {
    LorvanCore::MeetingExport::Document d;
    d.title = "Acme renewal call";
    d.details = {"Friday, April 5, 2024 at 9:00 AM", "40 min", "Ana, Ben"};
    d.notes = "## Decisions\n- Two-year term with a price cap\n- Legal reviews the draft by Monday";
    if (transcript)
        for (int i = 0; i < turns; ++i)
            d.turns.push_back({i % 2 ? "Ben" : "Ana", std::to_string(i) + ":00",
                               "We went through the open items of the contract and agreed on the next steps again."});
    return d;
}

class DocumentSaverTest : public ::testing::Test {
protected:
    // Must stay declared before defaults, whose path lies inside it; members are also destroyed in
    // reverse, so the folder outlives the defaults.
    platform::testing::ScratchFolder scratch{"export"};
    platform::UserDefaults defaults{"app.miravo.export", scratch.path() / "defaults"};
    RecordingDialogs dialogs;
    // One entry for each time the saver asks for the document, holding the flag it passed. Empty
    // means it never asked.
    std::vector<bool> built;

    void save(const std::string& name, Format format, bool offersTranscript) {
        DocumentSaver::save(name, format, offersTranscript, document(), dialogs, defaults);
        dialogs.respond();
    }

    // The returned function captures this, so it may not be called after the fixture is gone.
    std::function<LorvanCore::MeetingExport::Document(bool)> document() {
        return [this](bool include) {
            built.push_back(include);
            return sampleDocument(include);
        };
    }
};

TEST_F(DocumentSaverTest, TheCheckBoxIsRememberedOnlyAfterAnExport) {
    const auto path = scratch.path() / "Acme.md";
    // Cancelled: nothing built, nothing remembered.
    save("Acme renewal call", Format::markdown, true);
    // An assertion, since the next lines index into requests.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].transcriptTicked);
    EXPECT_TRUE(dialogs.requests[0].offersTranscript);
    EXPECT_EQ(dialogs.requests[0].title, "Export as Markdown");
    EXPECT_TRUE(built.empty());
    EXPECT_FALSE(defaults.object(DocumentSaver::includeTranscriptKey));

    dialogs.answer = SaveDialogs::Answer{path, false};
    save("Acme renewal call", Format::markdown, true);
    EXPECT_EQ(built, (std::vector<bool>{false}));
    save("Acme renewal call", Format::markdown, true);
    // Requests count from the first save: 0 was cancelled, 1 exported with the box unticked, and 2
    // is the first to show that choice.
    EXPECT_FALSE(dialogs.requests[2].transcriptTicked);
    // Back to cancelling; the stored false must survive this too.
    dialogs.answer.reset();
    save("Acme renewal call", Format::markdown, true);
    EXPECT_FALSE(dialogs.requests[3].transcriptTicked);

    // Without the offer: no check box, the flag false, the remembered choice untouched.
    dialogs.answer = SaveDialogs::Answer{path, true};
    // The answer says true although no box was offered, so the false in built shows that the offer
    // decides. The empty name also checks the fallback file name.
    save("", Format::pdf, false);
    EXPECT_FALSE(dialogs.requests[4].offersTranscript);
    EXPECT_EQ(dialogs.requests[4].fileName, "Meeting.pdf");
    EXPECT_EQ(built.back(), false);
    EXPECT_EQ(*defaults.object(DocumentSaver::includeTranscriptKey)->get<bool>(), false);
    // A stored value of another kind reads as absent: ticked.
    defaults.set(DocumentSaver::includeTranscriptKey, "no");
    save("x", Format::markdown, true);
    EXPECT_TRUE(dialogs.requests[5].transcriptTicked);
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(DocumentSaverTest, MarkdownReplacesAFileAndAFailureIsAlerted) {
    const auto path = scratch.path() / "Acme.md";
    // Puts a file at the target first, so the export has to replace it rather than create it.
    platform::writeFileAtomically(path, "old");
    dialogs.answer = SaveDialogs::Answer{path, true};
    save("Acme renewal call", Format::markdown, true);
    const auto written = platform::readFileContents(path);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find("Acme renewal call"), std::string::npos);
    EXPECT_NE(written->find("Two-year term"), std::string::npos);
    // These words occur only in the transcript turns, so finding them shows that the ticked answer
    // reached the builder.
    EXPECT_NE(written->find("open items"), std::string::npos);

    // The folder "missing" is never created, so the write fails; the failure has to come back as
    // an alert and not as an exception out of save().
    dialogs.answer = SaveDialogs::Answer{scratch.path() / "missing" / "Acme.md", true};
    save("Acme renewal call", Format::markdown, true);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].first, "The file could not be saved");
    EXPECT_FALSE(dialogs.alerts[0].second.empty());
}

TEST_F(DocumentSaverTest, PdfPagesByTheMeasurementSystemWithTheTextFlowingOver) {
    // Sizes are in points, 72 to the inch: 612 by 792 is US Letter, 8.5 by 11 inches, and 595 by
    // 842 is A4 rounded to whole points.
    EXPECT_EQ(DocumentSaver::paper(true), (DocumentSaver::Paper{612, 792}));
    EXPECT_EQ(DocumentSaver::paper(false), (DocumentSaver::Paper{595, 842}));
    // Ninety turns make the text too long for one page, which the page count below relies on.
    const auto html = LorvanCore::MeetingExport::html(sampleDocument(true, 90));
    for (bool us : {false, true}) {
        const auto path = scratch.path() / (us ? "letter.pdf" : "a4.pdf");
        DocumentSaver::pdf(html, path, DocumentSaver::paper(us));
        const auto info = commandOutput("pdfinfo '" + path.string() + "'");
        EXPECT_NE(info.find(us ? "612 x 792 pts" : "595 x 842 pts"), std::string::npos) << info;
        const auto pages = info.find("Pages:");
        // Without this stop, npos + 6 would wrap round to 5 and the number would be read from the
        // wrong place.
        ASSERT_NE(pages, std::string::npos);
        // Skips the six characters of "Pages:"; stoi passes over the blanks and stops after the
        // digits.
        EXPECT_GT(std::stoi(info.substr(pages + 6)), 1) << info;
        const auto text = commandOutput("pdftotext '" + path.string() + "' -");
        EXPECT_NE(text.find("Acme renewal call"), std::string::npos);
        EXPECT_NE(text.find("Two-year term with a price cap"), std::string::npos);
    }
}

// The notes' inline Markdown reaches the printed page styled, with raw HTML as the characters it is.
TEST_F(DocumentSaverTest, APdfShowsInlineMarkdownAndRawHtmlAsText) {
    auto document = sampleDocument(false);
    document.notes = "**Two-year** term with a `price cap` <img src=\"http://127.0.0.1:9/x\"> and [the draft](https://example.org/?a=1&b=2)";
    const auto path = scratch.path() / "inline.pdf";
    DocumentSaver::pdf(LorvanCore::MeetingExport::html(document), path, DocumentSaver::paper(false));
    const auto text = commandOutput("pdftotext -raw '" + path.string() + "' -");
    // The page may wrap the line anywhere in the address.
    EXPECT_NE(text.find("Two-year term with a price cap <img src=\"http:"), std::string::npos) << text;
    EXPECT_NE(text.find("9/x\"> and the draft"), std::string::npos) << text;
    EXPECT_EQ(text.find("**"), std::string::npos) << text;
}

// The disk refuses more than a few kilobytes: the earlier file stays as it was, with nothing left beside it.
TEST_F(DocumentSaverTest, AFailedPdfLeavesTheEarlierFile) {
    // A folder of its own, so that the count at the end sees only what the export left there.
    const auto folder = scratch.path() / "out";
    fs::create_directories(folder);
    const auto path = folder / "Acme.pdf";
    platform::writeFileAtomically(path, "the earlier export");
    const auto html = LorvanCore::MeetingExport::html(sampleDocument(true, 200));
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Lowers only the soft limit; the hard one stays, so the earlier value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    // Records the exception in a flag, so that the limit, which binds the whole process, is lifted
    // before any check runs.
    try {
        DocumentSaver::pdf(html, path, DocumentSaver::paper(false));
    } catch (const std::exception&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Restored after the limit: the other way round, an oversized write in between could end the
    // process.
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(threw);
    EXPECT_EQ(platform::readFileContents(path), "the earlier export");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    // A temporary file left behind would make this 2.
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace LorvanApp
