/*
 * Checks the text rules that tidy a model's reply, each a function from string to string, with
 * tables of inputs and expected outputs. The strip tests cover the whole chain, while the others
 * call one rule directly and so show what it needs from the steps before it. Many rows expect
 * their input back unchanged: they mark where a rule must keep its hands off, and matter as much
 * as the rows that change something.
 */
#include <gtest/gtest.h>

#include "polish/Chrome/ModelChrome.h"

namespace LorvanPolish {
namespace {

struct Case {
    std::string input, expected;
};

// Takes a plain function pointer, so a rule fits only if it needs nothing but the text. The trace
// names the failing input, and the loop goes on after a mismatch so that one run reports all bad
// rows.
void expectAll(std::string (*rule)(std::string_view), const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(rule(c.input), c.expected);
    }
}

// These rows go through the full chain, so later rules show in the results. In the row with the
// indented subject line, the label Email goes, the subject line survives because of its leading
// blank, that blank is trimmed, and the line start is then capitalised to "Subject: Budget".
TEST(ModelChromeStrip, RemovesWhatTheModelWrappedAroundTheText) {
    expectAll(ModelChrome::strip,
              {
                  // A fence naming its language, an empty line before the closing fence.
                  {"```markdown\nHello there.\n\n```", "Hello there."},
                  {"```\n```", ""},
                  {"  \n\n", ""},
                  // A fence that is not at the very start stays.
                  {"Run this:\n```\nls\n```", "Run this:\n```\nls\n```"},
                  // Shape labels in any case and decoration; a plural is no label.
                  {"**Email**\n\nHi Kelvar,\n\nthe budget is approved.", "Hi Kelvar,\n\nthe budget is approved."},
                  {"## message\nSee you at 9.", "See you at 9."},
                  {"Emails\nare many.", "Emails\nare many."},
                  // Subject lines; one opened by a blank stays.
                  {"Subject: Budget\n\n\nThe budget is approved.", "The budget is approved."},
                  {"BETREFF: Budget\nDas Budget ist frei.", "Das Budget ist frei."},
                  {"Email\n\n subject: Budget\nThe budget is approved.", "Subject: Budget\nThe budget is approved."},
                  // Surrounding quotation marks, which need not match; a lone mark stays.
                  {"\u201EDas Budget ist frei.\u201C", "Das Budget ist frei."},
                  {"\"See you at 9.'", "See you at 9."},
                  {"\"", "\""},
                  {"\u201CQuote\u201D and more", "\u201CQuote\u201D and more"},
                  // Trailing white space of every line.
                  {"First line.  \t\nSecond line.\u00A0", "First line.\nSecond line."},
              });
}

// The gap between number and word may be missing, a no-break space or even a line break, and
// becomes one plain space: "20EUR" gives "20 €". Spelling counts, so "20 euro" and "20 EURO" stay.
// In "5 Euro5 Euro" the first word runs into a digit and stays, while that same digit then serves
// as the number for the second word, giving "5 Euro5 €".
TEST(ModelChromeStrip, CurrencyWordsAfterDigitsOnly) {
    expectAll(ModelChrome::currencySigns, {
                                              {"3.500 Euro", "3.500 €"},
                                              {"20EUR", "20 €"},
                                              {"5 euros and 5\neuros", "5 € and 5 €"},
                                              {"Euro 20", "Euro 20"},
                                              {"20 euro", "20 euro"},
                                              {"20 EURO", "20 EURO"},
                                              {"20 USD or 3 dollars", "20 $ or 3 $"},
                                              {"the Dollar fell", "the Dollar fell"},
                                              {"a 20 Europe trip", "a 20 Europe trip"},
                                              // A word glued to a following digit has no word boundary.
                                              {"5 Euro5 Euro and 6EUR.", "5 Euro5 € and 6 €."},
                                              {"5\u00A0Euro, 7 \n  euros", "5 €, 7 €"},
                                              {"Euro", "Euro"},
                                              {"1 EUR, 2 Dollar, 3 USD", "1 €, 2 $, 3 $"},
                                          });
}

// The first row depends on order. The German rule lowers "Ich" only after a blank line, so the
// blank line after the salutation has to be inserted first; the capitalising rule must then leave
// that lower-case body start alone. In the list row, the dashes end up as numbers and the ordinal
// words with their "and" disappear before the capital is set.
TEST(ModelChromeStrip, RunsTheLayoutRulesInOrder) {
    expectAll(ModelChrome::strip,
              {
                  {"Hallo Kelvar,\nIch wollte dir sagen, dass das Budget frei ist.\nViele Grüße,\nOlvard.",
                   "Hallo Kelvar,\n\nich wollte dir sagen, dass das Budget frei ist.\n\nViele Grüße\nOlvard"},
                  {"Hi,\n\ncan you send me the deck?", "Hi, can you send me the deck?"},
                  {"- first, send the invoice\n- and second: review the contract\n- thirdly finish the slides",
                   "1. Send the invoice\n2. Review the contract\n3. Finish the slides"},
                  {"Kosten: 3.500 Euro.\n\nzweiter Absatz.", "Kosten: 3.500 €.\n\nZweiter Absatz."},
              });
}

// A greeting without a name is joined to the line after it by one space, whatever blank lines lay
// between, and the outer white space goes. It applies only when exactly one line of ordinary text
// follows: a third line, a sign-off, a list item, a name in the greeting or a missing comma each
// leave the text as it was.
TEST(ModelChromeLetters, ChatLineAfterBareGreeting) {
    expectAll(
        ModelChrome::chatLineAfterBareGreeting,
        {
            {"hi,\n\ncan you send me the deck?", "hi, can you send me the deck?"},
            {"  Hallo zusammen,\n\n\n  der Release ist verschoben.  ", "Hallo zusammen, der Release ist verschoben."},
            {"Hi,\n\ncan you?\nThird line.", "Hi,\n\ncan you?\nThird line."},
            {"Hallo zusammen,\n\nViele Grüße", "Hallo zusammen,\n\nViele Grüße"},
            {"Hi,\n• one", "Hi,\n• one"},
            {"Hi,\n1. one", "Hi,\n1. one"},
            {"Hi Kelvar,\n\ncan you?", "Hi Kelvar,\n\ncan you?"},
            {"Hi\n\ncan you?", "Hi\n\ncan you?"},
        });
}

// The salutation is trimmed on both sides, and an existing blank line is not doubled, so the rule
// can meet text that is already laid out. Length, word count and first word together keep ordinary
// sentences that happen to end in a comma from being torn off.
TEST(ModelChromeLetters, BlankLineAfterSalutation) {
    std::string umlauts;
    // Each ä takes two bytes in UTF-8. The line built from these has 3 + 18 + 18 + 1 = 40
    // characters but 58 bytes, so a limit counted in bytes would wrongly reject it.
    for (int i = 0; i < 18; ++i) umlauts += "ä";
    expectAll(
        ModelChrome::blankLineAfterSalutation,
        {
            {"Hi Kelvar,\nthe budget is approved.", "Hi Kelvar,\n\nthe budget is approved."},
            {"  Liebe Ydrena,  \nvielen Dank.", "Liebe Ydrena,\n\nvielen Dank."},
            {"Hi Kelvar,\n\nthe budget is approved.", "Hi Kelvar,\n\nthe budget is approved."},
            // Four words, or a first word that opens no salutation.
            {"Sehr geehrte Frau Wendlak,\nvielen Dank.", "Sehr geehrte Frau Wendlak,\nvielen Dank."},
            {"Kelvar,\nthe budget is approved.", "Kelvar,\nthe budget is approved."},
            // Forty characters with the comma is a salutation line; forty-one is not.
            {"Hi " + std::string(36, 'a') + ",\nbody", "Hi " + std::string(36, 'a') + ",\n\nbody"},
            {"Hi " + std::string(37, 'a') + ",\nbody", "Hi " + std::string(37, 'a') + ",\nbody"},
            // Characters, not bytes.
            {"Hi " + std::string(18, 'a') + umlauts + ",\nbody", "Hi " + std::string(18, 'a') + umlauts + ",\n\nbody"},
        });
}

// German closings lose their final comma or exclamation mark, while the full stop after "Best
// regards" turns into a comma. A closing without punctuation gains none, and "Cheers!" keeps its
// mark. The block is also set off by a blank line: "Body text.\nBest regards." becomes "Body
// text.\n\nBest regards,".
TEST(ModelChromeLetters, SignOffBlock) {
    expectAll(ModelChrome::signOffBlock,
              {
                  {"Body text.\nViele Grüße,\nOlvard", "Body text.\n\nViele Grüße\nOlvard"},
                  {"Body text.\n\nMit freundlichen Grüßen!", "Body text.\n\nMit freundlichen Grüßen"},
                  {"Body text.\nBest regards.", "Body text.\n\nBest regards,"},
                  {"Body text.\n\nBest regards", "Body text.\n\nBest regards"},
                  {"Body text.\n\nCheers!", "Body text.\n\nCheers!"},
                  // A dictated name loses a stray period; the same line in lower case keeps it.
                  {"Body.\n\nKind regards,\nOlvard Wendlak.", "Body.\n\nKind regards,\nOlvard Wendlak"},
                  {"Body.\n\nKind regards,\nolvard.", "Body.\n\nKind regards,\nolvard."},
                  // The first line is never a candidate.
                  {"Viele Grüße,", "Viele Grüße,"},
                  {"Viele Grüße,\nOlvard", "Viele Grüße,\nOlvard"},
                  {"Body.\nNo sign-off here.", "Body.\nNo sign-off here."},
              });
}

// After a salutation ending in a comma, German carries on in lower case, but nouns keep their
// capital. The rule therefore lowers only first words it knows, such as "Ich", "Sorry" and
// "Kurze", and leaves "Budget". It needs the blank line to find the body: with a single line
// break, "Ich wollte" stays as it is.
TEST(ModelChromeLetters, LowercaseGermanBodyStart) {
    expectAll(
        ModelChrome::lowercaseGermanBodyStart,
        {
            {"Hallo Kelvar,\n\nIch wollte dir sagen.", "Hallo Kelvar,\n\nich wollte dir sagen."},
            {"Hallo Kelvar,\n\n\n  Sorry, ich bin spät.", "Hallo Kelvar,\n\n\n  sorry, ich bin spät."},
            {"Hallo Kelvar,\n\nKurze Info: das Budget ist frei.", "Hallo Kelvar,\n\nkurze Info: das Budget ist frei."},
            {"Hallo Kelvar,\n\nBudget ist frei.", "Hallo Kelvar,\n\nBudget ist frei."},
            {"Hallo Kelvar,\nIch wollte.", "Hallo Kelvar,\nIch wollte."},
            {"Hallo Kelvar,\n\n", "Hallo Kelvar,\n\n"},
            // A leading colon is ignored for the lookup and the rest of the line stays.
            {"Hallo Kelvar,\n\n:Ich", "Hallo Kelvar,\n\n:Ich"},
        });
}

// A last line that looks like a name is dropped when the line above is a sign-off and the
// dictation ended with that sign-off, meaning nobody spoke the name. Case and a final full stop in
// the dictation do not matter. Had "olvard" been dictated, the dictation would end in the name and
// the line would stay. Lower-case lines, four words, or a missing sign-off also keep the last
// line. The match respects word limits: "bergrüße" does not count as "grüße".
TEST(ModelChromeLetters, DropUndictatedClosingName) {
    // This rule compares two texts, so its rows need a third field and a loop of their own.
    struct NameCase {
        std::string reply, dictation, expected;
    };
    const std::vector<NameCase> cases{
        {"Hallo Kelvar,\n\nder Text.\n\nViele Grüße\nOlvard\n\n", "hallo kelvar der text viele grüße",
         "Hallo Kelvar,\n\nder Text.\n\nViele Grüße"},
        {"Text.\n\nBest regards,\nOlvard Wendlak", "the text best regards.\n", "Text.\n\nBest regards,"},
        {"Text.\n\nViele Grüße\nOlvard", "der text viele grüße olvard", "Text.\n\nViele Grüße\nOlvard"},
        {"Text.\n\nViele Grüße\nGrüße", "der text viele grüße", "Text.\n\nViele Grüße\nGrüße"},
        {"Text.\n\nViele Grüße\nolvard", "der text viele grüße", "Text.\n\nViele Grüße\nolvard"},
        {"Text.\n\nViele Grüße\nA B C D", "der text viele grüße", "Text.\n\nViele Grüße\nA B C D"},
        {"Text.\nOlvard", "text gruß", "Text.\nOlvard"},
        {"Olvard", "viele grüße", "Olvard"},
        // The sign-off must stand alone at the end of the dictation.
        {"Text.\n\nGrüße\nOlvard", "schöne grüße aus bergrüße", "Text.\n\nGrüße\nOlvard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ModelChrome::dropUndictatedClosingName(c.reply, c.dictation), c.expected);
    }
}

// Splitting starts at five sentences and spreads them evenly, the earlier groups taking the
// surplus: 5 gives 3 + 2, 7 gives 4 + 3, and 13 gives 4 + 3 + 3 + 3. Filling groups of four in
// turn would strand the thirteenth sentence alone. Each paragraph is counted by itself, so
// "Intro." does not add to the one below it. The row with "z. B." holds eight full stops but only
// four sentences, which is below the threshold.
TEST(ModelChromeLayout, SplitLongParagraphs) {
    // The longest paragraph that stays whole; the second row adds one sentence to tip it over.
    const std::string four = "Eins ist da. Zwei ist da. Drei ist da. Vier ist da.";
    expectAll(ModelChrome::splitLongParagraphs,
              {
                  {four, four},
                  {four + " Fünf ist da.", "Eins ist da. Zwei ist da. Drei ist da.\n\nVier ist da. Fünf ist da."},
                  {"A1. B2. C3. D4. E5. F6. G7.", "A1. B2. C3. D4. E5. F6. G7."},
                  // No break after a single letter, after a digit, or before a lower-case word.
                  {"Das ist z. B. gut. Wir sind 3. Wir sind da. aber klein. Noch ein Satz. Und einer.",
                   "Das ist z. B. gut. Wir sind 3. Wir sind da. aber klein. Noch ein Satz. Und einer."},
                  // A break after a closing quotation mark or a percent sign.
                  {"Er sagte „ja“. Es sind 20 %. Das ist gut. Sehr gut. Wirklich gut.",
                   "Er sagte „ja“. Es sind 20 %. Das ist gut.\n\nSehr gut. Wirklich gut."},
                  {"One is. Two is. Three is. Four is. Five is. Six is. Seven is.",
                   "One is. Two is. Three is. Four is.\n\nFive is. Six is. Seven is."},
                  {"Aa. Bb. Cc. Dd. Ee. Ff. Gg. Hh. Ii.", "Aa. Bb. Cc.\n\nDd. Ee. Ff.\n\nGg. Hh. Ii."},
                  {"Aa. Bb. Cc. Dd. Ee. Ff. Gg. Hh. Ii. Jj. Kk. Ll. Mm.",
                   "Aa. Bb. Cc. Dd.\n\nEe. Ff. Gg.\n\nHh. Ii. Jj.\n\nKk. Ll. Mm."},
                  // Paragraphs with code, list items and line breaks are never split.
                  {"Run `ls`. Aa. Bb. Cc. Dd.", "Run `ls`. Aa. Bb. Cc. Dd."},
                  {"• Aa. Bb. Cc. Dd. Ee.", "• Aa. Bb. Cc. Dd. Ee."},
                  {"1) Aa. Bb. Cc. Dd. Ee.", "1) Aa. Bb. Cc. Dd. Ee."},
                  {"Aa. Bb. Cc.\nDd. Ee.", "Aa. Bb. Cc.\nDd. Ee."},
                  {"Intro.\n\nAa. Bb. Cc. Dd. Ee.", "Intro.\n\nAa. Bb. Cc.\n\nDd. Ee."},
              });
}

// The marker must be followed by a blank, which protects words with a leading hyphen and double
// dashes. Indentation is kept, since the nesting of a list depends on it.
TEST(ModelChromeLayout, RoundBullets) {
    expectAll(ModelChrome::roundBullets, {
                                             {"- a\n* b\n– c\n— d\n· e", "• a\n• b\n• c\n• d\n• e"},
                                             {"  \t- indented", "  \t• indented"},
                                             {"-no blank\n-- double", "-no blank\n-- double"},
                                             {"• already", "• already"},
                                         });
}

// The rule takes all of a list or none of it: the ordinals must count up from first without a gap,
// on at least two items of equal indentation, each with text after the ordinal. One item without
// an ordinal leaves the whole list alone. Lead-in words such as "and" or "dann" go along with the
// ordinal and its comma or colon, so "• and second review it" becomes "2. Review it". A list of
// seven stays as it is, and "firsthand" is not read as "first".
TEST(ModelChromeLayout, NumberOrdinalBullets) {
    expectAll(ModelChrome::numberOrdinalBullets,
              {
                  {"Plan:\n• first, send it\n• and second review it\n• Thirdly: finish it",
                   "Plan:\n1. Send it\n2. Review it\n3. Finish it"},
                  {"• erstens Rechnung\n• dann zweitens Vertrag", "1. Rechnung\n2. Vertrag"},
                  {"• first a\n• second b\n• third c\n• no ordinal", "• first a\n• second b\n• third c\n• no ordinal"},
                  {"• second a\n• first b", "• second a\n• first b"},
                  {"• first a", "• first a"},
                  {"• first\n• second b", "• first\n• second b"},
                  {"• first a\n  • second b", "• first a\n  • second b"},
                  {"• first a\n• second b\n• third c\n• fourth d\n• fifth e\n• sixth f\n• seventh g",
                   "• first a\n• second b\n• third c\n• fourth d\n• fifth e\n• sixth f\n• seventh g"},
                  {"• firsthand a\n• second b", "• firsthand a\n• second b"},
              });
}

// Capitals are set at the start of a paragraph and after list markers, even stacked ones, but not
// after a single line break, where a sentence may still be running. First words that look like
// paths, domains, identifiers, calls, versions or abbreviations stay, because a capital would
// change their meaning. "1.5" is not taken for a list number, and letters beyond ASCII are
// covered: "ähm" becomes "Ähm".
TEST(ModelChromeLayout, CapitaliseLineStarts) {
    expectAll(ModelChrome::capitaliseLineStarts,
              {
                  {"first.\n\nsecond.\nthird stays.", "First.\n\nSecond.\nthird stays."},
                  {"Intro:\n• one\n- two\n3. three", "Intro:\n• One\n- Two\n3. Three"},
                  {"• - stacked", "• - Stacked"},
                  {"  indented", "  Indented"},
                  {"~/path/to\n\nexample.com is up\n\nsnake_case\n\nprint(x)\n\nv1.2 out\n\nz.B. so",
                   "~/path/to\n\nexample.com is up\n\nsnake_case\n\nprint(x)\n\nv1.2 out\n\nz.B. so"},
                  {"ok.\n\nähm. ß", "Ok.\n\nÄhm. ß"},
                  // The body after a salutation keeps the lower case the German rule gave it.
                  {"Hallo Kelvar,\n\nich bin da.\n\nviele Grüße", "Hallo Kelvar,\n\nich bin da.\n\nViele Grüße"},
                  {"1.5 liters", "1.5 liters"},
              });
}

}  // namespace
}  // namespace LorvanPolish
