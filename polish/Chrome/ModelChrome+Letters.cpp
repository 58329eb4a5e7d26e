// Salutation, body start, sign-off and closing-name rules of the reply clean-up.
#include <algorithm>

#include "LorvanCore/Polishing/Letters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"
#include "polish/Chrome/ModelChrome.h"
#include "polish/Chrome/ModelChromeLines.h"

namespace LorvanPolish {

namespace {

using namespace chrome;
using LorvanCore::Letters;

// Compared with the whole line, lower-cased and without its comma, so "Hi," matches while "Hi
// Anna," does not.
const std::unordered_set<std::string>& bareGreetings() {
    static const std::unordered_set<std::string> words{"hi",           "hey",    "hallo",          "hello",
                                                       "moin",         "servus", "hallo zusammen", "hi zusammen",
                                                       "hey zusammen", "hi all", "hi everyone"};
    return words;
}

// Only the first word of a line is looked up here, so "liebe" covers "Liebe Anna,".
const std::unordered_set<std::string>& salutationOpeners() {
    static const std::unordered_set<std::string> words{"hallo",  "hi",    "hey",  "moin", "servus", "liebe",
                                                       "lieber", "guten", "sehr", "dear", "hello"};
    return words;
}

// A sign-off's key: the text without spaces, commas, full stops and exclamation marks at its ends
// (and line feeds, where `withLineFeeds`), lower-cased.
std::string signOffKey(std::string_view line, bool withLineFeeds = false) {
    return platform::text::lowercased(platform::text::trimming(line, withLineFeeds ? " ,.!\n" : " ,.!"));
}

// `key` must come from signOffKey or be brought to the same form: the tables hold lower-case
// entries without punctuation at the ends.
bool isSignOffKey(const std::string& key) {
    return ModelChrome::englishSignOffs().contains(key) || ModelChrome::germanSignOffs().contains(key);
}

// The whole line has to be the sign-off: "Best regards," matches, "Best regards, Tom" does not.
bool isSignOff(std::string_view line) {
    return isSignOffKey(signOffKey(line));
}

bool startsWithUppercase(std::string_view word) {
    return Letters::isUppercase(Letters::firstCharacter(word));
}

// One to three words, each beginning with a capital: what a dictated name looks like.
bool looksLikeName(std::string_view text) {
    const auto pieces = words(text);
    // std::all_of is true for an empty range, so text without words has to be ruled out first.
    return !pieces.empty() && pieces.size() <= 3 &&
           std::all_of(pieces.begin(), pieces.end(), [](const auto& w) { return startsWithUppercase(w); });
}

}  // namespace

// Entries must be lower-case and free of closing punctuation, because they are compared with the
// result of signOffKey.
const std::unordered_set<std::string>& ModelChrome::englishSignOffs() {
    static const std::unordered_set<std::string> words{
        "best",        "best regards", "kind regards", "regards",         "warm regards", "cheers",
        "best wishes", "all the best", "sincerely",    "yours sincerely", "many thanks"};
    return words;
}

// Kept apart from the English table because signOffBlock treats the two differently: it strips the
// punctuation of a German sign-off but turns an English full stop into a comma.
const std::unordered_set<std::string>& ModelChrome::germanSignOffs() {
    static const std::unordered_set<std::string> words{"viele grüße",
                                                       "beste grüße",
                                                       "liebe grüße",
                                                       "herzliche grüße",
                                                       "schöne grüße",
                                                       "freundliche grüße",
                                                       "mit freundlichen grüßen",
                                                       "mit besten grüßen",
                                                       "viele liebe grüße",
                                                       "gruß",
                                                       "grüße",
                                                       "lg",
                                                       "vg"};
    return words;
}

// lowercaseGermanBodyStart looks up the body's first word here in lower case. A word that is not
// listed keeps its capital, so an addition changes how letters begin.
const std::unordered_set<std::string>& ModelChrome::neverNouns() {
    static const std::unordered_set<std::string> words{
        "kurze",   "kurzes", "kurzer",   "nur",       "ich",      "wir",     "das",   "die",       "der",    "den",
        "dem",     "hier",   "anbei",    "danke",     "vielen",   "bitte",   "wegen", "bezüglich", "heute",  "morgen",
        "gestern", "wollte", "wollt",    "kannst",    "könntest", "hättest", "hast",  "gibt",      "es",     "mir",
        "mich",    "wie",    "wann",     "warum",     "ob",       "damit",   "falls", "sobald",    "leider", "gerne",
        "gern",    "sorry",  "schnelle", "schnelles", "wichtig",  "wichtige"};
    return words;
}

// Joins a bare greeting and the single line after it: "Hi,", an empty line and "kannst du kommen?"
// become "Hi, kannst du kommen?". Blank lines are not counted, but there must be exactly two
// others.
std::string ModelChrome::chatLineAfterBareGreeting(std::string_view text) {
    std::vector<std::string> kept;
    for (const auto& line : lines(text)) {
        auto trimmed = trimBlanks(line);
        if (trimmed.empty()) continue;
        // A third line with text means this is more than a short chat message, so the layout stays
        // as it is.
        if (kept.size() == 2) return std::string(text);
        kept.push_back(std::move(trimmed));
    }
    if (kept.size() != 2) return std::string(text);
    const auto& greeting = kept[0];
    const auto& chat = kept[1];
    // This check also guarantees at least one character, so the `size() - 1` below cannot wrap
    // around.
    if (!greeting.ends_with(",")) return std::string(text);
    if (!bareGreetings().contains(
            platform::text::lowercased(std::string_view(greeting).substr(0, greeting.size() - 1))))
        return std::string(text);
    // List items and sign-offs need a line of their own; pulled up behind the greeting they would
    // no longer be at a line start.
    if (chat.starts_with("• ") || numberedItemPrefix(chat) > 0 || isSignOff(chat)) return std::string(text);
    return greeting + " " + chat;
}

// Turns "Liebe Anna,", "Danke dir." into the same two lines with an empty one between them. In
// `strip` this has to run before lowercaseGermanBodyStart, which finds the body only behind a
// blank second line.
std::string ModelChrome::blankLineAfterSalutation(std::string_view text) {
    auto all = lines(text);
    if (all.size() < 2 || !isSalutationLine(all[0]) || isBlank(all[1])) return std::string(text);
    const auto salutation = trimBlanks(all[0]);
    // isSalutationLine has already established the closing comma, which is the one character cut
    // off here.
    const auto pieces = words(std::string_view(salutation).substr(0, salutation.size() - 1));
    // The opener counts towards the three words: "Lieber Herr Weber," passes, while "Hallo
    // zusammen, wie besprochen," has four and is left alone. A line holding only a comma gives no
    // words at all.
    if (pieces.empty() || pieces.size() > 3 || !salutationOpeners().contains(platform::text::lowercased(pieces[0])))
        return std::string(text);
    all[0] = salutation;
    all.insert(all.begin() + 1, std::string());
    return joinLines(all);
}

// Sets the closing of a letter. For "Bis morgen.", "Best regards.", "Tom." the second line is the
// sign-off: its full stop becomes a comma, the name loses its own, and an empty line goes in
// above, giving "Bis morgen.", "", "Best regards,", "Tom".
std::string ModelChrome::signOffBlock(std::string_view text) {
    auto all = lines(text);
    const std::size_t n = all.size();
    std::optional<std::size_t> at;
    // The last two lines are candidates, the second-to-last first; the first line never is.
    for (std::size_t candidate : {n - 2, n - 1}) {
        if (n < 2 || candidate == 0 || candidate >= n) continue;
        if (isSignOff(all[candidate])) {
            at = candidate;
            break;
        }
    }
    if (!at) return std::string(text);

    auto line = trimBlanks(all[*at]);
    if (germanSignOffs().contains(signOffKey(line))) {
        // German sign-offs carry no punctuation.
        line = std::string(platform::text::trimming(line, " ,.!"));
    } else if (line.ends_with(".")) {
        // Only a full stop is exchanged: "Cheers." becomes "Cheers,", while "Cheers!" and "Cheers"
        // stay as they are.
        line.back() = ',';
    }
    all[*at] = line;

    // A sign-off on the last line has no name below it.
    if (*at + 1 < n) {
        auto name = trimBlanks(all[*at + 1]);
        // The full stop goes only from something shaped like a name; a closing sentence of more
        // than three words, or one with a lower-case word, keeps it.
        if (name.ends_with(".") && looksLikeName(name)) {
            name.pop_back();
            all[*at + 1] = name;
        }
    }
    // The insertion comes last because it moves the sign-off and the name down by one, after which
    // `*at` would point to the empty line.
    if (!isBlank(all[*at - 1])) all.insert(all.begin() + static_cast<std::ptrdiff_t>(*at), std::string());
    return joinLines(all);
}

// German continues in lower case after the salutation's comma: "Liebe Anna,", "", "Danke für
// alles" gets the body "danke für alles". The text is untouched unless the first word is in
// neverNouns.
std::string ModelChrome::lowercaseGermanBodyStart(std::string_view text) {
    auto all = lines(text);
    const auto body = salutationBodyIndex(all);
    if (!body) return std::string(text);
    auto& line = all[*body];
    // salutationBodyIndex returns only lines that are not blank, so a character other than a space
    // is found and `leading` is a valid position.
    const auto leading = line.find_first_not_of(' ');
    const std::string_view rest = std::string_view(line).substr(leading);
    const auto firstWord = rest.substr(0, rest.find_first_of(" \t"));
    // Punctuation attached to the word is ignored for the lookup, so "Danke," is found as "danke".
    if (!neverNouns().contains(platform::text::lowercased(platform::text::trimming(firstWord, ":,."))))
        return std::string(text);
    // `rest` is a view into `line`. The right-hand side is built completely before the assignment,
    // so the view is still valid while it is read.
    line = line.substr(0, leading) + Letters::lowercasingFirst(rest);
    return joinLines(all);
}

// If the dictation ends on "viele Grüße" and the reply on "Viele Grüße", "Max", the last line is
// removed. A dictation ending on "viele Grüße Max" does not end on a sign-off, so the name stays.
// `strip` does not apply this rule, as it has no access to the dictation.
std::string ModelChrome::dropUndictatedClosingName(std::string_view reply, std::string_view dictation) {
    const auto dictated = signOffKey(dictation, true);
    const auto endsOnSignOff = [&](const std::unordered_set<std::string>& table) {
        return std::any_of(table.begin(), table.end(), [&](const std::string& entry) {
            // The space in front makes the entry match as whole words: "erfolg" ends with the
            // letters of "lg" but is no sign-off.
            return dictated == entry || dictated.ends_with(" " + entry);
        });
    };
    if (!endsOnSignOff(englishSignOffs()) && !endsOnSignOff(germanSignOffs())) return std::string(reply);

    auto all = lines(reply);
    while (!all.empty() && isBlank(all.back())) all.pop_back();
    // Two lines are needed, the sign-off and the name; this also keeps `size() - 2` from wrapping
    // around.
    if (all.size() < 2) return std::string(reply);
    // The sign-off must stand directly above the last line. With a blank line between them the
    // reply is returned unchanged.
    if (!isSignOffKey(signOffKey(all[all.size() - 2], true))) return std::string(reply);
    const auto last = platform::text::trimming(all.back(), " ,.!\n");
    // "Best Regards" is also one to three capitalised words, so a closing line that is itself a
    // sign-off has to be excluded from the names.
    if (!looksLikeName(last) || isSignOffKey(platform::text::lowercased(last))) return std::string(reply);
    all.pop_back();
    return joinLines(all);
}

}  // namespace LorvanPolish
