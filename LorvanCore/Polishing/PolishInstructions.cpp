/*
 * Assembles the instruction text for one polishing request from fixed wording in two languages and
 * the user's preferences. The language picks one set of wording and one pair of embedded texts,
 * and build appends the sections in a fixed order, from the base rules to the rule about code.
 * Optional sections bring their own separators, so a missing one leaves no gap. The finished text
 * passes through tidy once, at the end. The shape names convert in both directions through a
 * single switch.
 */
#include "LorvanCore/Polishing/PolishInstructions.h"

#include "embedded/PolishingTexts.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// An empty optional compares unequal to a value, so an unknown language gets the English texts, as
// does every language other than German.
bool isGerman(std::optional<TranscriptionLanguage> language) {
    return language == TranscriptionLanguage::german;
}

// The pieces of the instructions that exist in both languages.
struct Wording {
    // Both constants below fill these fields by position, and all have the same type, so a new or
    // moved field must change in both at the same place or the wrong sentence is sent without a
    // compile error.
    std::string_view emailHeader;
    // This and the five fields after it form three pairs; build writes exactly one of each pair.
    std::string_view shortParagraphs;
    std::string_view longParagraphs;
    std::string_view blankLines;
    std::string_view singleLineBreaks;
    std::string_view bullets;
    std::string_view bulletsAsProse;
    std::string_view emailClosing;
    std::string_view ownInstructionsHeader;
    // The application's name goes between this and the next piece, so the spaces at their edges
    // are part of the sentence.
    std::string_view pastedIntoStart;
    std::string_view pastedIntoEnd;
    std::string_view markdownRule;
    std::string_view plainRule;
};

constexpr Wording english{
    "Email options (take precedence over the formatting prompt for layout only; apply only to emails, do not turn "
    "other texts into emails):",
    "- Use short paragraphs of preferably one or two sentences. Do not shorten the content.",
    "- Use paragraphs of two to four sentences, grouped by related ideas. Do not shorten the content.",
    "- Leave blank lines after the salutation, between paragraphs and before the sign-off.",
    "- Use single line breaks without extra blank lines.",
    "- Format enumerations within the email as bullet points using \"• \"; retain the salutation, other paragraphs "
    "and sign-off.",
    "- Format enumerations within the email as complete prose instead of bullet points.",
    "The absolute content rules always apply. Include a salutation and sign-off only if dictated; invent nothing.",
    "The user's own instructions (take precedence over everything above on shape and style; the absolute content "
    "rules still apply):",
    "The text will be pasted into ",
    ". Let that inform the choice of shape.",
    "This app renders Markdown: code inside a sentence goes between single backticks, for example "
    "`print(\"Hello World\")`. Code over several lines goes in a fenced block with three backticks.",
    "Code goes here without backticks, in correct syntax only.",
};

// Same order of pieces as the English constant.
constexpr Wording german{
    "E-Mail-Optionen (haben bei Formatfragen Vorrang vor dem Formatierungs-Prompt; nur für E-Mails anwenden, andere "
    "Texte nicht deshalb in E-Mails umwandeln):",
    "- Kurze Absätze mit möglichst ein bis zwei Sätzen. Keine Inhalte kürzen.",
    "- Absätze mit zwei bis vier Sätzen, gegliedert nach zusammengehörigen Gedanken. Keine Inhalte kürzen.",
    "- Leerzeilen nach der Anrede, zwischen Absätzen und vor der Grußformel.",
    "- Einfache Zeilenumbrüche, keine zusätzlichen Leerzeilen.",
    "- Aufzählungen innerhalb der E-Mail als Stichpunkte mit \"• \" formatieren; Anrede, übrige Absätze und "
    "Grußformel erhalten.",
    "- Aufzählungen innerhalb der E-Mail als vollständigen Fließtext statt Stichpunkten formatieren.",
    "Die absoluten Regeln zum Inhalt gelten immer. Anrede und Grußformel nur übernehmen, wenn diktiert; nichts "
    "erfinden.",
    "Eigene Anweisungen des Nutzers (haben bei Form und Stil Vorrang vor allem oben; die absoluten Regeln zum Inhalt "
    "gelten weiter):",
    "Der Text wird in ",
    " eingefügt. Triff die Formatwahl passend dazu.",
    "Diese App stellt Markdown dar: Code im Satz steht in einfachen Backticks, zum Beispiel `print(\"Hello World\")`. "
    "Mehrzeiliger Code steht in einem Codeblock mit drei Backticks.",
    "Code steht hier ohne Backticks, nur in korrekter Syntax.",
};

const Wording& wording(std::optional<TranscriptionLanguage> language) {
    return isGerman(language) ? german : english;
}

}  // namespace

// Prose leaves the switch and shares the final return, so every path returns a value while the
// switch still names each shape.
std::string PolishInstructions::rawValue(Shape shape) {
    switch (shape) {
        case Shape::email:
            return "email";
        case Shape::bullets:
            return "bullets";
        case Shape::message:
            return "message";
        case Shape::prose:
            break;
    }
    return "prose";
}

std::optional<PolishInstructions::Shape> PolishInstructions::shapeFromRawValue(std::string_view raw) {
    for (auto shape : allShapes) {
        // Comparing with rawValue keeps the two directions in step: "email" is found, while
        // "Email" gives no shape.
        if (raw == rawValue(shape)) return shape;
    }
    return std::nullopt;
}

// Entries must be in lower case, because build lowers the application's name before an exact
// lookup. "Slack" matches "slack", but a longer name that merely contains it does not.
const std::unordered_set<std::string>& PolishInstructions::markdownApps() {
    static const std::unordered_set<std::string> apps{"claude",
                                                      "chatgpt",
                                                      "slack",
                                                      "microsoft teams",
                                                      "discord",
                                                      "notion",
                                                      "obsidian",
                                                      "linear",
                                                      "github desktop",
                                                      "cursor",
                                                      "visual studio code",
                                                      "code",
                                                      "zed",
                                                      "windsurf",
                                                      "perplexity",
                                                      "bear",
                                                      "craft",
                                                      "typora"};
    return apps;
}

std::string_view PolishInstructions::baseText(std::optional<TranscriptionLanguage> language) {
    return isGerman(language) ? embedded::PolishingTexts::base_de_txt() : embedded::PolishingTexts::base_en_txt();
}

std::string PolishInstructions::defaultFormatting(std::optional<TranscriptionLanguage> language) {
    // Trimming matters beyond layout: build compares the user's trimmed prompt with this result,
    // and outer white space on one side only would defeat the match.
    return platform::text::trimmed(isGerman(language) ? embedded::PolishingTexts::formatting_de_txt()
                                                      : embedded::PolishingTexts::formatting_en_txt());
}

std::string PolishInstructions::build(std::optional<TranscriptionLanguage> language,
                                      const std::optional<std::string>& targetApp,
                                      const PolishPreferences& preferences) {
    const Wording& w = wording(language);
    const std::string formatting = defaultFormatting(language);

    // Trimmed before the comparison, so a copied built-in text with stray outer white space is
    // still recognised and a prompt of white space alone counts as empty. Both languages are
    // compared, since the copy need not be in the language of this dictation.
    std::string own = platform::text::trimmed(preferences.prompt);
    // A copy of either built-in formatting text is not an instruction of the user's own.
    if (own == defaultFormatting(TranscriptionLanguage::german) ||
        own == defaultFormatting(TranscriptionLanguage::english))
        own.clear();

    std::string text(baseText(language));
    text += "\n\n";
    text += formatting;

    text += "\n\n";
    text += w.emailHeader;
    text += '\n';
    // Each of the three options writes a line whether on or off, so the model is told the choice
    // and not left to guess it.
    text += preferences.emailShortParagraphs ? w.shortParagraphs : w.longParagraphs;
    text += '\n';
    text += preferences.emailBlankLines ? w.blankLines : w.singleLineBreaks;
    text += '\n';
    text += preferences.emailBullets ? w.bullets : w.bulletsAsProse;
    text += '\n';
    text += w.emailClosing;

    // The header is written only together with a body, so it never announces instructions that do
    // not follow.
    if (!own.empty()) {
        text += "\n\n";
        text += w.ownInstructionsHeader;
        text += '\n';
        text += own;
    }
    if (auto clause = preferences.vocabulary.promptClause(language)) {
        text += "\n\n";
        text += *clause;
    }
    if (targetApp) {
        text += "\n\n";
        text += w.pastedIntoStart;
        // The name appears as given; only the Markdown lookup further down uses a lower-case copy.
        text += *targetApp;
        text += w.pastedIntoEnd;
    }
    text += '\n';
    // Without a target application this is false, so the rule for code without backticks applies.
    const bool rendersMarkdown = targetApp && markdownApps().contains(platform::text::lowercased(*targetApp));
    text += rendersMarkdown ? w.markdownRule : w.plainRule;
    // This covers the user's own instructions and the application's name as well: repeated spaces
    // inside their lines shrink to one, while line feeds stay.
    return tidy(text);
}

// Works in one pass over the bytes. "  - a   b" becomes "  - a b": the two leading spaces stay,
// the dash ends the indentation, and of the three later spaces only the first is copied. Only the
// space character counts, so a tab ends the indentation like a letter, and a line of spaces alone
// is kept whole.
std::string PolishInstructions::tidy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t lineStart = 0;
    bool leading = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            leading = true;
            lineStart = i + 1;
            out += c;
            continue;
        }
        if (c != ' ') leading = false;
        // Outside the indentation a space that follows a space is dropped.
        if (c == ' ' && !leading && i > lineStart && text[i - 1] == ' ') continue;
        out += c;
    }
    return out;
}

}  // namespace LorvanCore
