/*
 * Follows a meeting from transcript to exported text: Export::document turns a transcript into a
 * Document of title, details, notes and turns, and Export::markdown and Export::html render that
 * Document. Both renderers get the same sample, so a change to it must be matched in the expected
 * Markdown string and in the stored HTML page. Smaller tables pin file names, inline rules and
 * block rules by themselves. The removal of app links is compared with a regular expression that
 * serves as its definition.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/FileText.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanCore;
using Export = MeetingExport;

namespace {

// Notes, details and turns that touch every rendering rule; the title needs escaping everywhere.
Export::Document sampleDocument() {
    Export::Document document;
    document.title = R"(Q3 <Plan> & "Review")";
    document.details = {"Mon 3 Mar", "12 min 34 s", "Host, Guest"};
    // Nested items are indented once by a tab and once by two spaces, and the spaced stars and the
    // underscores in snake_case_name are marks that must not turn into emphasis. App links of both
    // schemes stand next to a web link that has to survive.
    document.notes =
        "## Decisions\n"
        "Ship it on **Friday** with [Planning](miravo://note?id=p) and [Old](lorvan://note?id=o).\n\n"
        "- a\n\t- b\n  - c\n- d [docs](https://example.org/?a=1&b=2)\n\n"
        "### Details\n"
        "Use `x_y` and 2 * 3 * 4 and snake_case_name, *em* and _it_ and __bold__ at [12:34](miravo://time?t=754).\n";
    document.turns = {{"Host", "1:15", R"(Hi <all> & "you" it's **not bold**)"}, {"Guest", "1:02:05", "Bye"}};
    return document;
}

}  // namespace

TEST(MeetingExport, DocumentOfATranscript) {
    using LorvanCore::testing::spokenSegment;
    LorvanCore::testing::TranscriptBuilder weekly =
        LorvanCore::testing::TranscriptBuilder()
            .title("Weekly")
            .startedAt(parseInternetDate("2024-03-13T09:30:00Z"))
            .duration(3725)
            .summary("## Decisions\n- None.\n\n## Action items\n- Send the offer by Friday");
    // Turn times are rounded to the nearest second: 59.5 becomes 1:00, while 75.4 and 3599.4 go
    // down to 1:15 and 59:59. From 3600 on an hours part appears, so 3725 = 3600 + 2 * 60 + 5
    // reads 1:02:05.
    const double starts[] = {0.4, 59.5, 75.4, 3599.4, 3600, 3725};
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        weekly = weekly.said(spokenSegment(starts[i], starts[i] + 0.3, i % 2 ? "Guest" : "Host",
                                           "Line " + std::to_string(i) + ".", AttributionSource::localMicrophone));
    }
    MeetingTranscript transcript = weekly;

    auto without = Export::document(transcript, false, "en_US", "UTC");
    ASSERT_EQ(without.details.size(), 2u);
    // Only fragments of the date are looked for, which leaves the locale free in the punctuation
    // and spaces between them.
    for (const char* part : {"Wednesday", "March 13, 2024", "9:30"}) {
        EXPECT_NE(without.details[0].find(part), std::string::npos) << without.details[0];
    }
    EXPECT_EQ(without.details[1], "1 h 2 min");
    // The Decisions section held nothing but "None.", so it goes together with its heading.
    EXPECT_EQ(without.notes, "## Action items\n- Send the offer by Friday");
    EXPECT_TRUE(without.turns.empty());

    transcript.participants = {"Host", "Guest"};
    // Berlin is one hour ahead of UTC on this date, which moves 9:30 to 10:30. The participants
    // set above become a third detail, after date and duration.
    const auto with = Export::document(transcript, true, "de_DE", "Europe/Berlin");
    EXPECT_NE(with.details[0].find("10:30"), std::string::npos) << with.details[0];
    EXPECT_EQ(with.details[2], "Host, Guest");
    std::vector<std::string> times;
    for (const auto& turn : with.turns) times.push_back(turn.time);
    EXPECT_EQ(times, (std::vector<std::string>{"0:00", "1:00", "1:15", "59:59", "1:00:00", "1:02:05"}));
    EXPECT_EQ(with.turns[1], (Export::Document::Turn{"Guest", "1:00", "Line 1."}));
}

TEST(MeetingExport, FileNamesAndFormats) {
    using F = Export::Format;
    // A character that file names can't hold becomes one space, and runs of spaces are not
    // collapsed: ": " gives two and " / " gives three, while the space left by the final "?" is
    // trimmed. "\r\n" likewise turns into two. A title with nothing left falls back to "Meeting".
    const std::tuple<const char*, F, const char*> table[] = {
        {"Q3: Plan / Review?", F::markdown, "Q3  Plan   Review.md"},
        {"", F::pdf, "Meeting.pdf"},
        {"???", F::pdf, "Meeting.pdf"},
        {" \ta|b*c%d\"e<f>g\\h\r\ni\t ", F::pdf, "a b c d e f g h  i.pdf"},
        {"Caf\xc3\xa9", F::markdown, "Caf\xc3\xa9.md"},
        // Control characters go, and leading dots would hide the file.
        {"Q3\x01\x7f\xc2\x85 review", F::markdown, "Q3 review.md"},
        {" ..hidden", F::pdf, "hidden.pdf"},
        {". .", F::pdf, "Meeting.pdf"},
    };
    for (const auto& [name, format, expected] : table) EXPECT_EQ(Export::fileName(name, format), expected) << name;
    // A long title in a non-Latin script is cut between characters so that the name can be saved.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i) cyrillic += "\u0416";
    const std::string cut = Export::fileName(cyrillic, F::markdown);
    // The letter takes two bytes in UTF-8, so the title has 400. The cut at 252 bytes keeps 126
    // whole letters, and ".md" brings the name to 255 bytes, a common file system limit.
    EXPECT_EQ(cut, cyrillic.substr(0, 252) + ".md");
    const platform::testing::ScratchFolder scratch("export-names");
    // Writing a real file lets the file system itself judge the length. The temporary stream is
    // closed at the end of this statement, before the check that follows.
    std::ofstream(scratch / cut) << "saved";
    EXPECT_TRUE(std::filesystem::exists(scratch / cut));
    for (const F format : Export::allFormats) EXPECT_EQ(Export::fromRawValue(Export::rawValue(format)), format);
    EXPECT_EQ(Export::title(F::pdf), "PDF");
    EXPECT_EQ(Export::fromRawValue("docx"), std::nullopt);
}

TEST(MeetingExport, MarkdownKeepsTheNotesButNotTheirAppLinks) {
    // Title and turn text come out as they are, without escaping, unlike in HTML. App links shrink
    // to their label, while the web link keeps its target and query.
    EXPECT_EQ(Export::markdown(sampleDocument()),
              "# Q3 <Plan> & \"Review\"\n\n"
              "Mon 3 Mar \xc2\xb7 12 min 34 s \xc2\xb7 Host, Guest\n\n"
              "## Decisions\n"
              "Ship it on **Friday** with Planning and Old.\n\n"
              "- a\n\t- b\n  - c\n- d [docs](https://example.org/?a=1&b=2)\n\n"
              "### Details\n"
              "Use `x_y` and 2 * 3 * 4 and snake_case_name, *em* and _it_ and __bold__ at 12:34.\n\n"
              "## Transcript\n\n"
              "**Host** _[1:15]_\n\nHi <all> & \"you\" it's **not bold**\n\n"
              "**Guest** _[1:02:05]_\n\nBye\n");
    // Empty parts leave neither a heading nor blank lines behind.
    EXPECT_EQ(Export::markdown({.title = "Title"}), "# Title\n");
    EXPECT_EQ(Export::markdown({.title = "T", .notes = " \n[x](miravo://time?t=1)\n\n "}), "# T\n\nx\n");
}

TEST(MeetingExport, HtmlPageByteForByte) {
    // The page is compared with the fixture as a whole, so any change to the markup, even in white
    // space, needs the same change in export-page.html.
    EXPECT_EQ(
        Export::html(sampleDocument()),
        LorvanCore::testing::readText(std::string(MIRAVO_SOURCE_DIR) + "/LorvanCore/tests/fixtures/export-page.html"));
    const std::string bare = Export::html({.title = "T"});
    EXPECT_TRUE(bare.ends_with("<body>\n<h1>T</h1>\n</body></html>")) << bare;
}

TEST(MeetingExport, InlineRules) {
    // Code spans are left alone inside apart from escaping, and bold around a link ends up inside
    // the anchor. Only http and https targets become anchors; other schemes stay as typed, except
    // that app links and images are reduced to their text. An app link with a space in its target
    // is no link at all. Headings are the business of htmlBlocks, so "#" stays here.
    const std::pair<const char*, const char*> table[] = {
        {"**bold** and __bold__", "<b>bold</b> and <b>bold</b>"},
        {"*it* and _it_", "<i>it</i> and <i>it</i>"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_name and a_b_c", "snake_case_name and a_b_c"},
        {"`**code**`", "<code>**code**</code>"},
        {"**[web](https://a.example)** and [*it*](http://b.example)",
         "<a href=\"https://a.example\"><b>web</b></a> and <a href=\"http://b.example\"><i>it</i></a>"},
        {"<img src=\"http://127.0.0.1/x\"> <b>raw</b>", "&lt;img src=&quot;http://127.0.0.1/x&quot;&gt; &lt;b&gt;raw&lt;/b&gt;"},
        {"[run](javascript:alert(1)) ![pic](https://a.example/p.png)", "[run](javascript:alert(1)) pic"},
        {"# not a heading", "# not a heading"},
        {"`a < b`", "<code>a &lt; b</code>"},
        {"[web](https://a.example/x?y=1&z=\"2\")", "<a href=\"https://a.example/x?y=1&amp;z=&quot;2&quot;\">web</a>"},
        {"[ftp](ftp://a.example)", "[ftp](ftp://a.example)"},
        {"[Planning](miravo://note?id=a%20b) [Old](lorvan://note?id=o) [7:05](miravo://time?t=425)",
         "Planning Old 7:05"},
        {"[spaced](miravo://note?id=a b)", "[spaced](miravo://note?id=a b)"},
        {"it's", "it's"},
    };
    for (const auto& [markdown, expected] : table) EXPECT_EQ(Export::inlineHTML(markdown), expected) << markdown;
}

// Dropping the app's links is a scanner now (the expression searched again from every start: seconds on a
// few kilobytes of "[[["); it must still give exactly what the expression gave.
TEST(MeetingExport, AppLinksGoAsTheirExpressionTookThem) {
    // The label may contain "[" but not "]", so a match starts at the first bracket:
    // "[[a](miravo:x)" becomes "[a". The target may be empty, but a space or ")" ends it.
    const std::pair<platform::Regex, const char*> expressions[] = {
        {platform::Regex(R"(\[([^\]]+)\]\((?:miravo|lorvan):[^)\s]*\))"), "$1"},
    };
    const auto byExpressions = [&](std::string text) {
        for (const auto& [expression, replacement] : expressions) text = expression.replaceAll(text, replacement);
        return text;
    };
    // Hand-picked cases include bytes that are not UTF-8, which must pass through unchanged. One
    // literal is split before "d" because the compiler would otherwise read that letter as part of
    // the hex escape.
    std::vector<std::string> texts = {
        "***a** b*", "**a\n**b**", "*a\u2028b* *c\xc2\x85" "d*", "_a_b_ _\u00e9_ x_\u0301_", "*\u00a0a* *a\u3000*",
        "[[a](http://x)", "[a]](https://x) [b](https://)", "[a](miravo:) [b](lorvan:x y) [c](Miravo:x)",
        "[a\nb](http://x\u2003y)", "\xff*a\xfe* [\xe8](http://\xc3)", "__a__b__", "*a**b*", "**",
        "\xf0\x9f\x98\x80*\xf0\x9f\x98\x80*_\u200d_",
    };
    // Short strings over the characters the rules look at, from a fixed seed.
    const std::string alphabet[] = {"*", "_", "a", " ", "\n", "[", "]", "(", ")", "http://", "https://",
                                    "miravo:", "`", "\u00e9", "\u3000", "\xff", "&", "1"};
    // The fixed seed makes a failure repeatable, and the 32-bit unsigned type makes the
    // multiplication wrap the same way everywhere.
    std::uint32_t seed = 12345;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        seed = seed * 1664525 + 1013904223;
        for (std::uint32_t k = 0, length = seed >> 28; k < length; ++k) {
            seed = seed * 1664525 + 1013904223;
            text += alphabet[(seed >> 16) % std::size(alphabet)];
        }
        texts.push_back(text);
    }
    // ASSERT stops at the first mismatch, so a broken scanner doesn't report thousands of texts.
    for (const auto& text : texts) ASSERT_EQ(Export::withoutAppLinks(text), byExpressions(text)) << text;
}

TEST(MeetingExport, BlocksAsElements) {
    // Headings start at h2 because the page title is the h1, and levels three and four both give
    // h3. A nested list stands between the items of its parent, not inside one, and every open
    // level is closed at the end. Neighbouring lines join into one paragraph with a space.
    const std::pair<const char*, const char*> table[] = {
        {"", ""},
        {"# One\n### Three\n#### Four", "<h2>One</h2>\n<h3>Three</h3>\n<h3>Four</h3>\n"},
        {"- a\n  - b\n  - c\n- d", "<ul>\n<li>a</li>\n<ul>\n<li>b</li>\n<li>c</li>\n</ul>\n<li>d</li>\n</ul>\n"},
        {"- a\n\t- b", "<ul>\n<li>a</li>\n<ul>\n<li>b</li>\n</ul>\n</ul>\n"},
        {"line one\nline two\n\n- x", "<p>line one line two</p>\n<ul>\n<li>x</li>\n</ul>\n"},
    };
    for (const auto& [markdown, expected] : table) EXPECT_EQ(Export::htmlBlocks(markdown), expected) << markdown;
}
