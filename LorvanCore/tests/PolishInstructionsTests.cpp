/*
 * Checks the instruction text handed to the language model for polishing a dictation, and the
 * router that picks and explains the backend. The text is built from a base text, formatting
 * rules, the user's own instructions, a vocabulary sentence, the target application and a code
 * rule. Golden files fix the complete result, while the other tests take single parts, their order
 * and their spacing. Any change to the wording therefore needs the golden files updated as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "LorvanCore/Polishing/PolishInstructions.h"
#include "LorvanCore/Polishing/PolishRouter.h"
#include "LorvanCore/Polishing/TextPieces.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanCore {
namespace {

using Shape = PolishInstructions::Shape;

// Reads in binary mode so that line ends arrive unchanged for the byte-for-byte comparison. EXPECT
// is used because ASSERT returns without a value and cannot stand in a function that returns one;
// a missing file gives an empty text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MIRAVO_SOURCE_DIR) + "/LorvanCore/tests/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The identifier is random on each call, so the golden comparisons also show that it does not
// reach the text.
Vocabulary::Term term(std::string heard, std::string written) {
    return {platform::UUID::random(), std::move(heard), std::move(written)};
}

TEST(PolishInstructions, FreshSettingsGiveTheGoldenTextsByteForByte) {
    const PolishPreferences fresh;
    const auto english = fixture("polish-instructions-fresh.en.txt");
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::english, std::nullopt, fresh), english);
    // Automatic and absent languages are English throughout.
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::automatic, std::nullopt, fresh), english);
    // No language at all must give the same as automatic, not a text without instructions.
    EXPECT_EQ(PolishInstructions::build(std::nullopt, std::nullopt, fresh), english);
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::german, std::nullopt, fresh),
              fixture("polish-instructions-fresh.de.txt"));
}

TEST(PolishInstructions, EveryOptionTogetherGivesTheGoldenTexts) {
    PolishPreferences german;
    german.prompt = "  Schreib   knapp.\n    Eingerückt   bleibt   so.\n";
    german.emailShortParagraphs = true;
    german.emailBlankLines = false;
    german.emailBullets = false;
    german.vocabulary.terms = {term("kelvar", "Kelvar"), term("agents md", "AGENTS.md")};
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::german, "Slack", german),
              fixture("polish-instructions-full.de.txt"));

    // Starts as a copy, so the email options set above apply here as well; only the prompt and the
    // vocabulary differ.
    PolishPreferences english = german;
    english.prompt = "Keep it short.";
    english.vocabulary.terms = {term("kelvar", "Kelvar")};
    // A name that merely contains a Markdown application's name gets the plain code rule.
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::english, "Slack Beta", english),
              fixture("polish-instructions-full.en.txt"));
}

TEST(PolishInstructions, FreshEnglishTextIsAssembledInTheDocumentedOrder) {
    const auto text = PolishInstructions::build(TranscriptionLanguage::english, std::nullopt, {});
    const std::string base(PolishInstructions::baseText(TranscriptionLanguage::english));
    ASSERT_TRUE(base.ends_with("\n"));
    // The base text ends with a line feed, so two empty lines separate it from the formatting text.
    EXPECT_TRUE(text.starts_with(PolishInstructions::tidy(base) +
                                 "\n\nWork out for yourself what kind of text this is "
                                 "and format it accordingly. Choose one primary shape; "
                                 "emails may also contain lists:\n"));
    // With no application named, the text ends with the plain code rule.
    EXPECT_TRUE(text.ends_with("invent nothing.\nCode goes here without backticks, in correct syntax only."));
    const auto german = PolishInstructions::build(TranscriptionLanguage::german, std::nullopt, {});
    EXPECT_TRUE(german.starts_with("Du bist ein Diktat-Formatierer."));
    // The search text spans the join, so it also checks that one empty line separates the
    // formatting rules from the email options.
    EXPECT_NE(
        german.find("Im Zweifel nimm die schlichtere Form. Mache aus einem Satz keine E-Mail.\n\nE-Mail-Optionen"),
        std::string::npos);
}

TEST(PolishInstructions, FormatterTextsHaveTheirShape) {
    struct Case {
        std::string text;
        std::size_t lines;
        std::string first, last;
    };
    const auto en = TranscriptionLanguage::english;
    const auto de = TranscriptionLanguage::german;
    // The counts are pieces after splitting at line feeds. The 26 of a base text therefore include
    // the empty one after its final line feed, while the formatting texts have no final line feed
    // and end in a sentence.
    const std::vector<Case> cases{
        {std::string(PolishInstructions::baseText(en)), 26,
         "You are a dictation formatter. You turn spoken words into clean written text.", ""},
        {std::string(PolishInstructions::baseText(de)), 26,
         "Du bist ein Diktat-Formatierer. Du wandelst gesprochenen Text in sauberen geschriebenen Text um.", ""},
        {PolishInstructions::defaultFormatting(en), 46,
         "Work out for yourself what kind of text this is and format it accordingly. Choose one primary shape; emails "
         "may also contain lists:",
         "When in doubt take the plainer shape. Do not turn one sentence into an email."},
        {PolishInstructions::defaultFormatting(de), 44,
         "Erkenne selbst, um was für einen Text es sich handelt, und formatiere entsprechend. Wähle eine Grundform; "
         "E-Mails dürfen auch Listen enthalten:",
         "Im Zweifel nimm die schlichtere Form. Mache aus einem Satz keine E-Mail."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A base text ends with a line feed, so its last piece is empty.
        const auto lines = TextPieces::split(c.text, "\n");
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
    }
    const auto rules = TextPieces::split(PolishInstructions::baseText(de), "\n");
    EXPECT_EQ(rules[2], "Absolute Regeln:");
    // 22 of the 26 pieces are rules; the opening sentence, this heading and the empty last piece
    // are among the other four.
    EXPECT_EQ(std::count_if(rules.begin(), rules.end(), [](const std::string& l) { return l.starts_with("- "); }), 22);
}

TEST(PolishInstructions, OwnInstructionsThatRepeatAFormattingTextOrAreBlankAreLeftOut) {
    const auto fresh = PolishInstructions::build(TranscriptionLanguage::english, std::nullopt, {});
    // A prompt equal to a built-in formatting text would only repeat it. The German text is
    // dropped although English is being built, so the check covers both languages, and the second
    // case shows that white space around the text does not hide the match.
    for (const std::string& prompt :
         {PolishInstructions::defaultFormatting(TranscriptionLanguage::german),
          "\n  " + PolishInstructions::defaultFormatting(TranscriptionLanguage::english) + "\n\n",
          std::string(" \n\t\n ")}) {
        PolishPreferences p;
        p.prompt = prompt;
        EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::english, std::nullopt, p), fresh);
    }
}

TEST(PolishInstructions, CodeRuleFollowsTheTargetApplication) {
    struct Case {
        std::optional<std::string> app;
        bool markdown;
    };
    // Names are compared whole and without regard to case, so "MICROSOFT TEAMS" counts while a
    // longer name that merely begins with a listed one does not.
    const std::vector<Case> cases{
        {"Slack", true},       {"Code", true}, {"visual studio code", true}, {"MICROSOFT TEAMS", true}, {"Mail", false},
        {"Slack Beta", false}, {"", false},    {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app.value_or("<none>"));
        const auto text = PolishInstructions::build(TranscriptionLanguage::english, c.app, {});
        EXPECT_EQ(text.ends_with("Code over several lines goes in a fenced block with three backticks."), c.markdown);
        // Any given name, also an empty one, gets the application sentence.
        EXPECT_EQ(text.find("The text will be pasted into " + c.app.value_or("") +
                            ". Let that inform the choice of shape.\n") != std::string::npos,
                  c.app.has_value());
    }
    EXPECT_EQ(PolishInstructions::markdownApps().size(), 18u);
}

TEST(PolishInstructions, VocabularySentenceStandsBetweenOwnInstructionsAndApplication) {
    PolishPreferences p;
    p.prompt = "Mine.";
    // The second term has only a blank as its heard form and must be skipped. The sentence
    // expected below goes straight from "JSON" to its full stop, which leaves no room for
    // "unused".
    p.vocabulary.terms = {term("jason", "JSON"), term(" ", "unused")};
    const auto text = PolishInstructions::build(TranscriptionLanguage::german, "Mail", p);
    const auto own = text.find("\nMine.\n\n");
    const auto vocabulary = text.find(
        "\n\nDiese Eigennamen und Fachbegriffe werden genau so geschrieben, egal wie sie im "
        "Diktat stehen: JSON. Ändere");
    const auto app = text.find("\n\nDer Text wird in Mail eingefügt.");
    // These checks must stop the test before the order is compared: npos is the largest size_t, so
    // a missing application sentence would pass as standing last.
    ASSERT_NE(own, std::string::npos);
    ASSERT_NE(vocabulary, std::string::npos);
    ASSERT_NE(app, std::string::npos);
    EXPECT_LT(own, vocabulary);
    EXPECT_LT(vocabulary, app);
}

TEST(PolishInstructions, TidyKeepsIndentationAndSingleSpacesTheRest) {
    // Blanks at the start of a line are indentation and stay, while later runs of blanks shrink to
    // one. A tab is kept and ends a run, so "x", tab, two blanks, "y" keeps the tab and one blank.
    // The last line holds nothing but blanks, which makes all of it indentation.
    EXPECT_EQ(PolishInstructions::tidy("    a   b  c\n\n  x\t  y \n   "), "    a b c\n\n  x\t y \n   ");
    // The stored formatting texts hold runs of four spaces that the model never sees.
    const std::string raw(PolishInstructions::defaultFormatting(TranscriptionLanguage::english));
    // Shows first that the stored text really holds such a run; otherwise the search in the built
    // text would succeed without proving anything.
    EXPECT_NE(raw.find("the    body"), std::string::npos);
    EXPECT_EQ(PolishInstructions::build(TranscriptionLanguage::english, std::nullopt, {}).find("the    body"),
              std::string::npos);
}

TEST(PolishInstructions, ShapesHaveExactlyTheirRawValues) {
    for (auto shape : PolishInstructions::allShapes)
        EXPECT_EQ(PolishInstructions::shapeFromRawValue(PolishInstructions::rawValue(shape)), shape);
    EXPECT_EQ(PolishInstructions::rawValue(Shape::bullets), "bullets");
    // The match is exact, in case and in length.
    EXPECT_EQ(PolishInstructions::shapeFromRawValue("Email"), std::nullopt);
    EXPECT_EQ(PolishInstructions::shapeFromRawValue("emails"), std::nullopt);
}

TEST(PolishRouter, ResolvesAndExplains) {
    using K = PolishBackendKind;
    EXPECT_EQ(PolishRouter::resolve(K::endpoint, {.endpointConfigured = true}), K::endpoint);
    // An endpoint that was chosen but not set up falls back to inserting the text unpolished. The
    // reverse does not happen: a configured endpoint never overrides the choice of passthrough in
    // the next line.
    EXPECT_EQ(PolishRouter::resolve(K::endpoint, {.endpointConfigured = false}), K::passthrough);
    EXPECT_EQ(PolishRouter::resolve(K::passthrough, {.endpointConfigured = true}), K::passthrough);

    struct Case {
        K configured, resolved;
        bool local;
        std::string start;
    };
    // The explanation depends on the pair, not on the resolved backend alone. Passthrough by
    // choice and passthrough for lack of an endpoint need different words, and the local flag
    // separates a model on this computer from a server the text is sent to.
    const std::vector<Case> cases{
        {K::passthrough, K::passthrough, true, "No polishing. Whisper's transcription is inserted unchanged"},
        {K::endpoint, K::passthrough, false, "No endpoint is configured, so Whisper's transcription is inserted"},
        {K::passthrough, K::endpoint, true, "A language model running on this computer rewrites each dictation — "},
        {K::endpoint, K::endpoint, false, "The configured endpoint rewrites each dictation — "},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(PolishRouter::explain(c.configured, c.resolved, c.local).starts_with(c.start));
    // Here the local flag is false, yet the text still promises that everything stays on the
    // computer: without polishing, nothing is sent to a model.
    EXPECT_EQ(PolishRouter::explain(K::passthrough, K::passthrough, false),
              "No polishing. Whisper's transcription is inserted unchanged, including any fillers and repetitions. "
              "Everything stays on this computer.");
    EXPECT_TRUE(
        PolishRouter::explain(K::endpoint, K::endpoint, false).ends_with("What you dictate is sent to that server."));
}

}  // namespace
}  // namespace LorvanCore
