/*
 * Checks how a meeting becomes a Markdown note in a vault laid out as letter folder, customer
 * folder, then day and title. The first tests take the pure steps: cleaning names, picking the
 * letter and finding customers in a title. The later ones run on a real scratch folder. There the
 * filing record carries the state: sync reads the customer, path and digest left by the call
 * before, updates them, and reports Nothing, Filed, Edited, Choose or Failed. The order of the
 * sync calls within a test therefore matters.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Obsidian/ObsidianExport.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/FileText.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanCore;
using LorvanCore::testing::readText;
using LorvanCore::testing::writeText;
namespace fs = std::filesystem;
using OE = ObsidianExport;

namespace {

MeetingTranscript meeting(std::string title = "Weekly sync", std::optional<std::string> summary = "- Done.") {
    using LorvanCore::testing::spokenSegment;
    return LorvanCore::testing::TranscriptBuilder()
        .id("m1")
        .title(std::move(title))
        .startedAt(parseInternetDate("2024-01-05T12:00:00Z"))
        .duration(3725.4)
        .participants({"Host", "Guest"})
        .segments({spokenSegment(0, 2, "Host", "Hello.", AttributionSource::localMicrophone),
                   spokenSegment(3725.4, 3727, "Guest", "Bye.", AttributionSource::unknown)})
        .summary(std::move(summary));
}

// A vault and a data home (for the trash) of the test's own.
class ObsidianVault : public ::testing::Test {
protected:
    // Sync takes no calendar or trash location as an argument, so both are steered through the
    // environment: the zone decides the day in the file name, and the data home puts the trash
    // inside the scratch folder, where trashed() can look.
    void SetUp() override {
        const char* data = ::getenv("XDG_DATA_HOME");
        savedDataHome = data ? std::optional<std::string>(data) : std::nullopt;
        const char* zone = ::getenv("TZ");
        savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        fs::create_directories(vault);
    }
    void TearDown() override {
        if (savedDataHome) ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    // Until something is trashed the folder does not exist. The error_code form of the iterator
    // then ends the loop at once, and the result is an empty list instead of an exception.
    std::vector<fs::path> trashed() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(scratch / "data" / "Trash" / "files", error), end; !error && it != end; ++it)
            files.push_back(it->path());
        return files;
    }

    // Must stay declared before vault, whose initializer uses it; members are initialized in the
    // order of declaration.
    platform::testing::ScratchFolder scratch{"obsidian"};
    fs::path vault = scratch / "Vault";
    // Empty when the variable was not set at all, which TearDown must tell apart from one set to
    // an empty text.
    std::optional<std::string> savedDataHome;
    std::optional<std::string> savedZone;
};

}  // namespace

TEST(ObsidianExport, CleanedNamesAreSafeAndStable) {
    // Separators and control characters turn into blanks, runs of blanks shrink to one, and
    // leading dots go, so that "../../etc/passwd" ends up as the plain name "etc passwd". The last
    // case is cut at 120 characters, which leaves 119 letters and a blank; that blank must be
    // trimmed after the cut, not only before it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  a/b:c  ", "a b c"},
        {"..hidden", "hidden"},
        {". x", "x"},
        {". ..", ""},  // once ".." and so outside its letter folder
        {"...", ""},
        {"#", ""},
        {"///", ""},
        {"../../etc/passwd", "etc passwd"},
        {"a\tb\nc\u2028d", "a b c d"},
        {"x\u200by", "x y"},
        {std::string(200, 'x') + "  ", std::string(120, 'x')},
        {std::string(119, 'x') + " y", std::string(119, 'x')},
    };
    for (const auto& [raw, cleaned] : cases) {
        EXPECT_EQ(OE::clean(raw), cleaned) << raw;
        // Cleaning must be idempotent, since a cleaned name may be cleaned again on its way to a
        // path and has to lead to the same folder.
        EXPECT_EQ(OE::clean(OE::clean(raw)), OE::clean(raw)) << raw;
    }
    // 120 four-byte characters pass the character limit but not the file system's 255 bytes.
    std::string emoji;
    for (int i = 0; i < 130; ++i) emoji += "\xf0\x9f\x98\x80";
    // 63 emoji of four bytes make 252; a 64th would reach 256. The cut falls between characters,
    // never inside one, or the name would be invalid UTF-8.
    EXPECT_EQ(OE::clean(emoji).size(), 252u);

    // The letter is taken from the cleaned name, so "#hash" goes under "h". It is lowercased but
    // keeps its accent, digits stand for themselves, and whatever starts with another sign, or is
    // empty, goes under "#".
    const std::vector<std::pair<std::string, std::string>> letters{
        {"acme", "a"},   {"ACME", "a"}, {"\xc3\x89mile", "\xc3\xa9"}, {"3M", "3"}, {"#hash", "h"},
        {"(Beta)", "#"}, {"", "#"}};
    for (const auto& [customer, letter] : letters) EXPECT_EQ(OE::letter(customer), letter) << customer;

    const platform::Calendar utc("UTC");
    const auto jan5 = parseInternetDate("2024-01-05T12:00:00Z");
    EXPECT_EQ(OE::fileName("Kick-off / Planning", jan5, utc), "05.01 Kick-off Planning.md");
    // A title that cleans to nothing leaves the day alone, without a blank before the extension.
    EXPECT_EQ(OE::fileName("///", jan5, utc), "05.01.md");
    // 23:30 UTC is already 00:30 on the 25th in Berlin: the day comes from the calendar passed in.
    EXPECT_EQ(OE::fileName("x", parseInternetDate("2024-12-24T23:30:00Z"), platform::Calendar("Europe/Berlin")),
              "25.12 x.md");
    // The day prefix and extension add 9 bytes, so a title cleaned to 252 bytes would give 261.
    // The file name has to shorten it further.
    EXPECT_LE(OE::fileName(emoji, jan5, utc).size(), 255u);

    EXPECT_EQ(OE::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ObsidianExport, SuggestionsNameWholeWords) {
    struct Case {
        std::string title;
        std::vector<std::string> customers;
        std::vector<std::string> expected;
    };
    // Case and accents are ignored, but a name must end at a word boundary, so "Acmeville" does
    // not name "Acme". A longer match swallows the shorter names inside it, and a name of one
    // letter is too weak to count. The results follow the order of the customer list, not that of
    // the title, as the last case shows.
    const std::vector<Case> cases{
        {"Weekly sync with Acme Labs", {"Acme", "Acme Labs", "Labs"}, {"Acme Labs"}},
        {"Acmeville review", {"Acme"}, {}},
        {"acme-review", {"Acme"}, {"Acme"}},
        {"ACME: Q3", {"Acme"}, {"Acme"}},
        {"call with MULLER gmbh", {"M\xc3\xbcller GmbH"}, {"M\xc3\xbcller GmbH"}},
        {"X and AI day", {"X", "AI"}, {"AI"}},
        {"Beta and Gamma", {"Gamma", "Beta"}, {"Gamma", "Beta"}},
    };
    for (const auto& c : cases) EXPECT_EQ(OE::matches(c.title, c.customers), c.expected) << c.title;
}

TEST_F(ObsidianVault, FoldersAreFoundAgainAndCustomersListed) {
    // A customer is a folder or a Markdown file directly below a folder with a one-character name,
    // whatever the case of letter and extension. The hidden folder, the two-letter folder, the
    // text file and the note at the top are there to be passed over.
    fs::create_directories(vault / "A" / "ACME GmbH");
    fs::create_directories(vault / "m" / "Muller");
    writeText(vault / "A" / "acme gmbh.md", "");
    writeText(vault / "b" / "beta.MD", "");
    writeText(vault / "b" / "notes.txt", "");
    fs::create_directories(vault / ".hidden" / "Secret");
    fs::create_directories(vault / "zz" / "Nope");
    writeText(vault / "top.md", "");

    // One name per customer, in the spelling the folder listed first.
    const auto names = OE::customers(vault);
    ASSERT_EQ(names.size(), 3u);
    // The order in which a directory lists its entries is not defined, so either spelling may come
    // first.
    EXPECT_TRUE(names[0] == "ACME GmbH" || names[0] == "acme gmbh") << names[0];
    EXPECT_EQ(names[1], "beta");
    EXPECT_EQ(names[2], "Muller");
    const auto date = meeting().startedAt;
    // An existing folder is reused despite different case, here even for the letter, and the next
    // line does the same for an accent. Without that, one customer would end up with several
    // folders.
    EXPECT_EQ(OE::destination(vault, "Acme GmbH", "Kick-off", date), vault / "A" / "ACME GmbH" / "05.01 Kick-off.md");
    EXPECT_EQ(OE::destination(vault, "M\xc3\xbcller", "x", date), vault / "m" / "Muller" / "05.01 x.md");
    EXPECT_EQ(OE::destination(vault, "New", "x", date), vault / "n" / "New" / "05.01 x.md");
    // Both names clean to nothing, so there is no folder to point to and no path comes back.
    EXPECT_FALSE(OE::destination(vault, "...", "x", date));
    EXPECT_EQ(OE::destination(vault, ". ..", "x", date), std::nullopt);
}

TEST_F(ObsidianVault, NoteAndOneShotWrite) {
    auto t = meeting();
    // The placeholder for unknown speakers is left out of the note and the remaining names are
    // sorted.
    t.participants = {"Zed", "Not yet identified", "Anna"};
    const std::string note = OE::note(t, " Acme ", true);
    // The two blanks before each line feed are Markdown's hard line break; without them the header
    // lines would run together when rendered.
    EXPECT_TRUE(note.starts_with("**Kunde:** Acme  \n**Datum:** ")) << note;
    EXPECT_NE(note.find("**Dauer:** 1:02:05  \n**Teilnehmer:** Anna, Zed\n\n- Done.\n\n## Transkript\n\n"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("**Guest** _[1:02:05]_\n\nBye.\n\n"), std::string::npos) << note;
    // A summary of white space counts as none, so the note ends after its header. The participants
    // line stays even when nobody is listed.
    t.summary = " \n ";
    t.participants.clear();
    EXPECT_TRUE(OE::note(t, "Acme", false).ends_with("**Teilnehmer:** \n\n"));

    // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
    // type. "#" cleans to nothing and therefore counts as no customer.
    EXPECT_THROW(
        {
            try {
                OE::write(meeting(), "#", vault, false);
            } catch (const OE::ExportError& e) {
                EXPECT_STREQ(e.what(), "Enter the customer the note belongs to.");
                throw;
            }
        },
        OE::ExportError);
    try {
        // A single write refuses a vault that does not exist, while sync creates it.
        OE::write(meeting(), "Acme", vault / "gone", false);
        FAIL();
    } catch (const OE::ExportError& e) {
        EXPECT_NE(std::string(e.what()).find((vault / "gone").string()), std::string::npos);
    }
    const fs::path url = OE::write(meeting(), "Acme", vault, false);
    EXPECT_EQ(url, vault / "a" / "Acme" / "05.01 Weekly sync.md");
    // Writing again goes to the same file and replaces it, with no numbered name beside it; the
    // transcript found in the next line proves the new text arrived.
    EXPECT_EQ(OE::write(meeting(), "Acme", vault, true), url);
    EXPECT_NE(readText(url).find("## Transkript"), std::string::npos);
}

TEST_F(ObsidianVault, SyncFilesUpdatesAndFollows) {
    // One record runs through the whole test, and each step starts from the customer, path and
    // digest the step before left in it.
    ObsidianFiling filing;
    // No summary and no customer: nothing.
    EXPECT_EQ(OE::sync(meeting("x", std::nullopt), filing, vault, false, std::nullopt, true),
              OE::Outcome{OE::Nothing{}});
    filing.skipped = true;
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, true), OE::Outcome{OE::Nothing{}});
    // A given customer clears the mark; the vault folder is created on the way.
    fs::remove_all(vault);
    // From here on the customer is remembered in the record, so later calls can pass nullopt.
    const auto first = OE::sync(meeting(), filing, vault, false, "Acme", true);
    const fs::path acmeNote = vault / "a" / "Acme" / "05.01 Weekly sync.md";
    EXPECT_EQ(first, OE::Outcome(OE::Filed{"Acme", acmeNote}));
    EXPECT_FALSE(filing.skipped);
    EXPECT_EQ(filing.path, acmeNote.string());
    EXPECT_EQ(filing.digest, OE::digest(readText(acmeNote)));

    // An unchanged resync leaves the file alone.
    const auto stamp = fs::last_write_time(acmeNote) - std::chrono::hours(1);
    fs::last_write_time(acmeNote, stamp);
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, false), OE::Outcome{OE::Nothing{}});
    EXPECT_EQ(fs::last_write_time(acmeNote), stamp);

    // Edited in the vault, replace off: nothing while the note would be the same, edited once it differs.
    writeText(acmeNote, "my own words");
    // The new note still has the remembered digest, so there is nothing to write and the user's
    // edit is no conflict. Asking for the transcript in the next call changes the note, and only
    // then is the edit reported.
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, false), OE::Outcome{OE::Nothing{}});
    EXPECT_EQ(OE::sync(meeting(), filing, vault, true, std::nullopt, false), OE::Outcome(OE::Edited{"Acme", acmeNote}));
    EXPECT_EQ(readText(acmeNote), "my own words");

    // Edited and the customer changes, replace off: the user's file moves unchanged.
    const fs::path betaNote = vault / "b" / "Beta" / "05.01 Weekly sync.md";
    // Moving must carry the user's words along: rebuilding the note at the new place and removing
    // the old file would lose them.
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, "Beta", false), OE::Outcome(OE::Filed{"Beta", betaNote}));
    EXPECT_EQ(readText(betaNote), "my own words");
    EXPECT_FALSE(fs::exists(acmeNote));

    // With replace on, the edit is replaced; a customer change of an unedited note trashes the old one.
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, "Beta", true), OE::Outcome(OE::Filed{"Beta", betaNote}));
    EXPECT_EQ(filing.digest, OE::digest(readText(betaNote)));
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, "Gamma", true),
              OE::Outcome(OE::Filed{"Gamma", vault / "g" / "Gamma" / "05.01 Weekly sync.md"}));
    EXPECT_FALSE(fs::exists(betaNote));
    // Exactly one file shows that neither the move from Acme nor the replacement at Beta put
    // anything in the trash. The assertion also guards the index in the next line.
    ASSERT_EQ(trashed().size(), 1u);
    EXPECT_EQ(trashed()[0].filename(), "05.01 Weekly sync.md");
    // The desktop trash keeps each file in "files" and a matching ".trashinfo" entry in "info",
    // which is what lets a file manager restore it.
    EXPECT_TRUE(fs::exists(scratch / "data" / "Trash" / "info" / "05.01 Weekly sync.md.trashinfo"));

    // A remembered path that is gone: written again at the computed place.
    fs::remove(vault / "g" / "Gamma" / "05.01 Weekly sync.md");
    // No customer is passed, so Gamma comes from the record.
    EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, false),
              OE::Outcome(OE::Filed{"Gamma", vault / "g" / "Gamma" / "05.01 Weekly sync.md"}));
}

TEST_F(ObsidianVault, SyncNeverTouchesFilesOutsideTheVault) {
    const fs::path precious = scratch / "precious.txt";
    writeText(precious, "keep me");
    // The second path begins with the vault's own path and leaves it through "..", so comparing
    // the beginning of the text would not be enough to tell.
    for (const std::string& path : {precious.string(), (vault / ".." / "precious.txt").string()}) {
        ObsidianFiling filing;
        filing.customer = "Acme";
        filing.path = path;
        // The digest matches the file, which makes it look like an unedited note of our own. With
        // a change of customer, such a note would be trashed; only its place outside the vault
        // prevents that.
        filing.digest = OE::digest("keep me");
        // The meeting is still filed under the new customer; a remembered path outside the vault
        // is no reason to fail.
        EXPECT_TRUE(std::holds_alternative<OE::Filed>(OE::sync(meeting(), filing, vault, false, "Beta", true)));
        EXPECT_EQ(readText(precious), "keep me") << path;
        EXPECT_TRUE(trashed().empty()) << path;
    }
    // A link inside the vault that leads out counts as outside too.
    fs::create_directories(vault / "l");
    // The link's own path lies inside the vault and reading through it gives the matching digest,
    // so only following the link reveals where the file really is.
    fs::create_symlink(precious, vault / "l" / "link.md");
    ObsidianFiling filing;
    filing.path = (vault / "l" / "link.md").string();
    filing.digest = OE::digest("keep me");
    OE::sync(meeting(), filing, vault, false, "Beta", true);
    EXPECT_EQ(readText(precious), "keep me");
    EXPECT_TRUE(trashed().empty());
}

TEST_F(ObsidianVault, ChooseWhenNoCustomerIsDecided) {
    fs::create_directories(vault / "b" / "Beta");
    fs::create_directories(vault / "g" / "Gamma");
    ObsidianFiling filing;
    // Two known customers in the title are a question for the user, with both offered in the order
    // of the customer list. No match gives an empty offer, and exactly one is filed without
    // asking.
    EXPECT_EQ(OE::sync(meeting("Gamma and Beta"), filing, vault, false, std::nullopt, true),
              OE::Outcome(OE::Choose{{"Beta", "Gamma"}}));
    EXPECT_EQ(OE::sync(meeting("Nobody"), filing, vault, false, std::nullopt, true), OE::Outcome(OE::Choose{{}}));
    EXPECT_EQ(OE::sync(meeting("Beta kick-off"), filing, vault, false, std::nullopt, true),
              OE::Outcome(OE::Filed{"Beta", vault / "b" / "Beta" / "05.01 Beta kick-off.md"}));
}

// A letter or customer folder that is a link (a synced folder linked in) holds the notes filed through
// it: a resync leaves the note alone, and an edit made there is the user's and stays.
TEST_F(ObsidianVault, NotesFiledThroughALinkedFolderKeepTheirEdits) {
    const fs::path elsewhere = scratch / "elsewhere";
    struct Layout {
        const char* name;
        fs::path link;
        fs::path leadsTo;
    };
    // A relative link is resolved from the folder that holds it. The customer link sits one level
    // deeper than the letter link and so needs one more "..".
    const Layout layouts[] = {
        {"letter folder", vault / "a", fs::path("..") / "elsewhere" / "a"},
        {"customer folder", vault / "a" / "Acme", fs::path("..") / ".." / "elsewhere" / "Acme"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        fs::remove_all(vault);
        fs::remove_all(elsewhere);
        fs::create_directories(layout.link.parent_path());
        // The target's path climbs out through the link's parent, which must therefore exist
        // first. The link comes last, when there is something for it to lead to.
        fs::create_directories(layout.link.parent_path() / layout.leadsTo);
        fs::create_directory_symlink(layout.leadsTo, layout.link);

        ObsidianFiling filing;
        // The expected path runs through the link, not to the resolved place elsewhere; that is
        // the form sync reports.
        const fs::path note = vault / "a" / "Acme" / "05.01 Weekly sync.md";
        ASSERT_EQ(OE::sync(meeting(), filing, vault, false, "Acme", false), OE::Outcome(OE::Filed{"Acme", note}));
        const auto stamp = fs::last_write_time(note) - std::chrono::hours(1);
        fs::last_write_time(note, stamp);
        EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, false), OE::Outcome{OE::Nothing{}});
        EXPECT_EQ(fs::last_write_time(note), stamp);

        std::ofstream(note, std::ios::app) << "\nMy own line.\n";
        const std::string edited = readText(note);
        // As with a plain folder, an edit goes unreported while the generated note is unchanged,
        // and becomes Edited once the transcript is asked for.
        EXPECT_EQ(OE::sync(meeting(), filing, vault, false, std::nullopt, false), OE::Outcome{OE::Nothing{}});
        EXPECT_EQ(OE::sync(meeting(), filing, vault, true, std::nullopt, false), OE::Outcome(OE::Edited{"Acme", note}));
        EXPECT_EQ(readText(note), edited);
        EXPECT_TRUE(trashed().empty());
    }
}

// Titles whose names come close to the file system's limit in a non-Latin script are filed whole.
TEST_F(ObsidianVault, LongNonLatinTitlesAreFiled) {
    // Two bytes per letter make 240; with the day prefix and extension the name has 249 bytes,
    // only 6 below the limit.
    std::string cyrillic;
    for (int i = 0; i < 12; ++i)
        cyrillic += "\u0421\u043E\u0432\u0435\u0449\u0430\u043D\u0438\u044F\u043C";  // 120 letters
    std::string cjk;
    // Three bytes per character make 270, over the limit already, so this title has to be
    // shortened in the file name.
    for (int i = 0; i < 30; ++i) cjk += "\u4F1A\u8BAE\u5BA4";  // 90 characters
    for (const std::string& title : {cyrillic, cjk}) {
        ObsidianFiling filing;
        const auto outcome = OE::sync(meeting(title), filing, vault, false, "Acme", true);
        ASSERT_TRUE(std::holds_alternative<OE::Filed>(outcome)) << title;
        const fs::path note = std::get<OE::Filed>(outcome).url;
        EXPECT_EQ(readText(note), OE::note(meeting(title), "Acme", false));
        // Six bytes are three Cyrillic letters or two Chinese characters, so the comparison never
        // splits one.
        EXPECT_TRUE(note.filename().string().starts_with("05.01 " + title.substr(0, 6))) << note;
        EXPECT_LE(note.filename().string().size(), 255u);
        // A resync finds it again: the second filing in a row writes nothing.
        EXPECT_EQ(OE::sync(meeting(title), filing, vault, false, std::nullopt, false), OE::Outcome{OE::Nothing{}});
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(vault / "a" / "Acme")) names.push_back(entry.path().filename());
    // One note per title; a third entry would be a leftover of writing.
    EXPECT_EQ(names.size(), 2u);  // no temporary file left behind
}

// The note's name has no year: the same title on the same day of another year, or a note the user
// wrote under that name, is never overwritten; the newcomer takes the next free name and keeps it.
TEST_F(ObsidianVault, AnotherFileUnderTheNotesNameIsKept) {
    const fs::path folder = vault / "a" / "Acme";
    // Gives the same title with a different start, so that the file names collide whenever day and
    // month agree.
    const auto review = [](const char* startedAt) {
        MeetingTranscript t = meeting(std::string("Acme review"), std::optional<std::string>("- Agreed."));
        t.startedAt = parseInternetDate(startedAt);
        return t;
    };
    // Each meeting has its own record, and the path in it is what tells the meetings' notes apart.
    ObsidianFiling earlier, later, third;
    ASSERT_EQ(OE::sync(review("2024-03-05T09:00:00Z"), earlier, vault, false, "Acme", true),
              OE::Outcome(OE::Filed{"Acme", folder / "05.03 Acme review.md"}));
    const std::string earlierNote = readText(folder / "05.03 Acme review.md");
    EXPECT_EQ(OE::sync(review("2025-03-05T09:00:00Z"), later, vault, false, "Acme", true),
              OE::Outcome(OE::Filed{"Acme", folder / "05.03 Acme review (2).md"}));
    EXPECT_EQ(readText(folder / "05.03 Acme review.md"), earlierNote);
    EXPECT_NE(readText(folder / "05.03 Acme review (2).md"), earlierNote);
    // Each finds its own note again; a change of the later meeting rewrites only its own.
    EXPECT_EQ(OE::sync(review("2024-03-05T09:00:00Z"), earlier, vault, false, std::nullopt, true),
              OE::Outcome{OE::Nothing{}});
    // Adding the transcript changes the text, and the rewrite must go to the remembered "(2)"
    // file, neither to the first name nor to a new "(3)".
    EXPECT_EQ(OE::sync(review("2025-03-05T09:00:00Z"), later, vault, true, std::nullopt, true),
              OE::Outcome(OE::Filed{"Acme", folder / "05.03 Acme review (2).md"}));
    EXPECT_EQ(readText(folder / "05.03 Acme review.md"), earlierNote);

    // A note the user wrote by hand under the name: kept, and the meeting files beside it.
    writeText(vault / "a" / "Acme" / "07.03 Acme review.md", "my notes");
    EXPECT_EQ(OE::sync(review("2026-03-07T09:00:00Z"), third, vault, false, "Acme", true),
              OE::Outcome(OE::Filed{"Acme", folder / "07.03 Acme review (2).md"}));
    EXPECT_EQ(readText(folder / "07.03 Acme review.md"), "my notes");
    EXPECT_TRUE(trashed().empty());

    // Where the folder cannot be made, the outcome says why and the record stays as it was.
    ObsidianFiling blocked;
    // A plain file named "b" stands where a folder is needed, so creating "b/Beta" cannot succeed.
    writeText(vault / "b", "a file where the letter folder would be");
    const auto outcome = OE::sync(review("2024-03-05T09:00:00Z"), blocked, vault, false, "Beta", true);
    ASSERT_TRUE(std::holds_alternative<OE::Failed>(outcome));
    EXPECT_NE(std::get<OE::Failed>(outcome).reason.find((vault / "b").string()), std::string::npos);
    // Not even the customer is remembered after a failure, so a later sync starts from the same
    // state.
    EXPECT_EQ(blocked, ObsidianFiling{});
}
