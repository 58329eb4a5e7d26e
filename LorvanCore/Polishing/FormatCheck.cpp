/*
 * Checks a polished dictation against the expectations of a test case and returns each breach as a
 * readable sentence; an empty list means none was found. violations first runs the checks that
 * hold for every text, then has shape classify the output and applies the rules of the detected
 * shape. The checks do not stop one another, so one output can collect several messages; only an
 * empty output ends the run at once.
 */
#include "LorvanCore/Polishing/FormatCheck.h"

#include <algorithm>
#include <array>

#include "LorvanCore/Polishing/Letters.h"
#include "LorvanCore/Polishing/TextPieces.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

using platform::text::lowercased;
using platform::text::trimmingSpacesAndTabs;

constexpr std::array<std::string_view, 5> kBulletMarkers{"- ", "• ", "* ", "– ", "— "};
// These entries and the salutations must stay in lower case, because they are compared exactly
// with text that has been lowercased.
constexpr std::array<std::string_view, 8> kSignOffs{
    "viele grüße", "mit freundlichen grüßen", "liebe grüße", "beste grüße", "best regards", "kind regards", "sincerely",
    "yours"};
constexpr std::array<std::string_view, 6> kSalutations{"hallo", "hi", "hey", "moin", "servus", "hello"};
// Words that may open a German mail body with a capital; unlike the lists above they are compared
// with their case intact.
constexpr std::array<std::string_view, 6> kUpperCaseBodyStarts{"Ich", "Wir", "Sie", "Kelvar", "Olvard", "Budget"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool isNonEmptyLine(std::string_view line) {
    return !trimmingSpacesAndTabs(line).empty();
}

bool startsWithNumber(std::string_view text) {
    return Letters::isNumber(Letters::firstCharacter(text));
}

}  // namespace

// Message and prose differ only in length, so either is accepted for the other; bullets and email
// match only themselves.
bool FormatCheck::equivalent(Shape a, Shape b) {
    const auto short_ = [](Shape s) { return s == Shape::message || s == Shape::prose; };
    return a == b || (short_(a) && short_(b));
}

// Accepts a marker followed by a space, or a number followed by ". " or ") ". "12. Milch" is an
// item; "3.5 Prozent" is not, since no space follows the dot. A lone "-" is none either, as
// trimming has removed the space.
bool FormatCheck::isBullet(std::string_view line) {
    const std::string trimmed = trimmingSpacesAndTabs(line);
    if (trimmed.empty()) return false;
    for (auto marker : kBulletMarkers) {
        if (trimmed.starts_with(marker)) return true;
    }
    std::string_view rest = trimmed;
    if (!startsWithNumber(rest)) return false;
    while (!rest.empty() && startsWithNumber(rest)) rest.remove_prefix(Letters::firstCharacter(rest).size());
    return rest.starts_with(". ") || rest.starts_with(") ");
}

FormatCheck::Shape FormatCheck::shape(std::string_view text) {
    const auto lines = TextPieces::split(text, "\n");
    const auto nonEmpty = std::count_if(lines.begin(), lines.end(), isNonEmptyLine);
    const auto bullets = std::count_if(lines.begin(), lines.end(), [](std::string_view l) { return isBullet(l); });
    // One line may be something other than a bullet, such as an introduction: with two bullets, 2
    // >= 3 - 1 holds, while two extra lines give 2 >= 4 - 1 and fail. Tested before the mail
    // shape, so a list under a line ending in a comma remains a list.
    if (bullets >= 2 && bullets >= nonEmpty - 1) return Shape::bullets;
    // The line count is tested before lines[1] is read, which a shorter text does not have.
    if (trimmingSpacesAndTabs(lines[0]).ends_with(",") && lines.size() >= 3 && !isNonEmptyLine(lines[1]) &&
        nonEmpty >= 2)
        return Shape::email;
    std::size_t words = 0;
    for (auto line : lines) {
        for (auto piece : TextPieces::split(line, " ")) words += piece.empty() ? 0 : 1;
    }
    // At most 30 words on at most two non-empty lines make a message; anything larger is prose.
    return words < 31 && nonEmpty < 3 ? Shape::message : Shape::prose;
}

std::vector<std::string> FormatCheck::violations(std::string_view output, const Case& c) {
    const std::string text = platform::text::trimmed(output);
    if (text.empty()) return {"empty output"};
    const std::string lower = lowercased(text);
    const auto lines = TextPieces::split(text, "\n");
    // The text is trimmed, so its first and last pieces between line feeds are not empty.
    const std::string_view firstLine = lines.front();
    const std::string_view lastLine = lines.back();

    std::vector<std::string> found;
    if (text.starts_with("```")) found.push_back("wrapped in a code fence");
    const auto firstLower = lowercased(firstLine);
    if (firstLower.starts_with("betreff:") || firstLower.starts_with("subject:"))
        found.push_back("added a subject line");

    std::vector<std::string> missing;
    for (const auto& keep : c.mustKeep) {
        if (lower.find(lowercased(keep)) == std::string::npos) missing.push_back(keep);
    }
    if (!missing.empty()) found.push_back("dropped content: " + platform::text::joined(missing, ", "));

    std::int64_t paragraphs = 0;
    // Longer runs of line feeds leave empty pieces, which are not counted as paragraphs.
    for (auto piece : TextPieces::split(text, "\n\n")) paragraphs += platform::text::trimmed(piece).empty() ? 0 : 1;
    if (paragraphs < c.minimumParagraphs)
        found.push_back(std::to_string(paragraphs) + " paragraph(s), expected at least " +
                        std::to_string(c.minimumParagraphs));

    std::vector<std::string> kept;
    for (const auto& drop : c.mustDrop) {
        const auto dropLower = lowercased(drop);
        // A filler with letters must stand as a word of its own, so "um" is not found inside
        // "zum". Pure punctuation has no word boundary to anchor to and is searched as plain text.
        const bool hasLetter = platform::Regex("\\p{L}").contains(dropLower);
        const bool present =
            hasLetter ? platform::Regex("\\b" + platform::Regex::escapedPattern(dropLower) + "\\b").contains(lower)
                      : lower.find(dropLower) != std::string::npos;
        if (present) kept.push_back(drop);
    }
    if (!kept.empty()) found.push_back("kept fillers: " + platform::text::joined(kept, ", "));

    // The fixed 80 leaves short dictations room for a greeting and line breaks: 20 characters may
    // grow to 120, and 121 are reported.
    if (platform::text::graphemeCount(text) > 2 * platform::text::graphemeCount(c.input) + 80)
        found.push_back("output is more than twice the dictation — invented content");

    const Shape detected = shape(text);
    const bool accepted =
        equivalent(detected, c.expected) ||
        std::any_of(c.alternatives.begin(), c.alternatives.end(), [&](Shape a) { return equivalent(detected, a); });
    if (!accepted)
        found.push_back("expected " + PolishInstructions::rawValue(c.expected) + ", got " +
                        PolishInstructions::rawValue(detected));

    // The detected shape decides, not the expected one, so an accepted alternative is held to its
    // own rules.
    switch (detected) {
        case Shape::email: {
            if (!trimmingSpacesAndTabs(firstLine).ends_with(","))
                found.push_back("first line is not a salutation ending in a comma: \"" + std::string(firstLine) + "\"");
            if (c.language == TranscriptionLanguage::german) {
                // Starting at the second line is valid because the mail shape guarantees at least
                // three.
                const auto body = std::find_if(lines.begin() + 1, lines.end(), isNonEmptyLine);
                if (body != lines.end()) {
                    const std::string trimmed = trimmingSpacesAndTabs(*body);
                    const auto first = Letters::firstCharacter(trimmed);
                    const std::string_view word = std::string_view(trimmed).substr(0, trimmed.find(' '));
                    if (Letters::isUppercase(first) && !contains(kUpperCaseBodyStarts, word))
                        found.push_back("body after the salutation starts in upper case: \"" + std::string(first) +
                                        "\"");
                }
            }
            for (auto line : lines) {
                const std::string trimmed = trimmingSpacesAndTabs(line);
                // Only a line that is nothing but a sign-off and its comma is reported: "Viele
                // Grüße," is, "Viele Grüße, Anna" is not.
                if (trimmed.empty() || !trimmed.ends_with(",")) continue;
                if (contains(kSignOffs, lowercased(std::string_view(trimmed).substr(0, trimmed.size() - 1))))
                    found.push_back("comma after the sign-off: \"" + trimmed + "\"");
            }
            constexpr std::string_view kEndPunctuation = " ,.!";
            const auto dictated = lowercased(c.input);
            const auto dictatedEnd = platform::text::trimming(dictated, kEndPunctuation);
            // When the dictation stops at the sign-off, no name was spoken, so the last line must
            // be the sign-off itself. After "... viele Grüße." a closing line "Anna" is reported.
            const bool endsOnSignOff = std::any_of(kSignOffs.begin(), kSignOffs.end(),
                                                   [&](std::string_view s) { return dictatedEnd.ends_with(s); });
            if (endsOnSignOff) {
                const auto last = lowercased(lastLine);
                if (!contains(kSignOffs, platform::text::trimming(last, kEndPunctuation)))
                    found.push_back("invented a name after the sign-off: \"" + std::string(lastLine) + "\"");
            }
            break;
        }
        case Shape::bullets: {
            std::size_t items = 0, numbered = 0;
            bool allRound = true;
            for (auto line : lines) {
                // Skips the one introductory line that shape tolerates, so that it does not count
                // as an unnumbered item.
                if (line.empty() || !isBullet(line)) continue;
                ++items;
                const std::string trimmed = trimmingSpacesAndTabs(line);
                if (startsWithNumber(trimmed)) ++numbered;
                if (!trimmed.starts_with("• ")) allRound = false;
            }
            if (c.numbered) {
                // A partly numbered list fails as well: two numbers on three items give 2 < 3.
                if (numbered < items) found.push_back("the dictation gave an order, so the list must be numbered");
            } else {
                if (numbered > 0) found.push_back("numbered a list whose order was never dictated");
                // shape also accepts "- " and the other markers as bullets; this is where they are
                // turned down. An unwanted number triggers both messages, as it does not start
                // with "• " either.
                if (!allRound) found.push_back("list is not bulleted with \"• \"");
            }
            break;
        }
        case Shape::message: {
            if (std::any_of(kSignOffs.begin(), kSignOffs.end(),
                            [&](std::string_view s) { return lower.find(s) != std::string::npos; }))
                found.push_back("a short message must not get a sign-off");
            const std::string_view firstPiece = std::string_view(text).substr(0, text.find(' '));
            const auto word = lowercased(platform::text::trimming(firstPiece, ",:"));
            const auto dictated = lowercased(c.input);
            // The greeting is accepted if the dictation opens with it or has it between two
            // spaces; "Hallo," is reduced to "hallo" before the comparison.
            if (contains(kSalutations, word) && !dictated.starts_with(word) &&
                dictated.find(" " + word + " ") == std::string::npos)
                found.push_back("invented the salutation \"" + word + "\"");
            break;
        }
        case Shape::prose:
            break;
    }
    return found;
}

}  // namespace LorvanCore
