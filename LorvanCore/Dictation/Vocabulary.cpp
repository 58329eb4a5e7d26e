#include "LorvanCore/Dictation/Vocabulary.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

// Applying the terms one after the other, each over the whole text, costs a full regular-expression
// pass per term. Instead the text is scanned once for the places where each term's first word can
// begin (its case-folded form, up to `keyLength` code points), and each term, in the same order, is
// tried only there. A term's replacements shift the places of the terms after it, and the
// neighbourhood of each replacement is scanned again, so a term still sees the text the terms
// before it produced and the result is the same as with full passes.
struct Vocabulary::Compiled::Terms {
    static constexpr std::size_t keyLength = 8;
    // UTF-16 units a key can take in a text: each text code point folds to at least one.
    static constexpr std::int32_t keySpan = 2 * keyLength;

    struct Term {
        std::unique_ptr<icu::RegexPattern> pattern;
        icu::UnicodeString written;
    };
    std::vector<Term> terms;  // in the order they apply
    std::map<std::u32string, std::vector<std::size_t>, std::less<>> byKey;
    std::vector<std::size_t> keyLengths;  // distinct, ascending
    std::set<char32_t> firsts;            // the first code point of every key

    // Adds to `candidates[t]`, for every term t from `first` on, the positions in [from, to) of `text`
    // where t's first word may begin.
    void scan(const icu::UnicodeString& text, std::int32_t from, std::int32_t to, std::size_t first,
              std::vector<std::vector<std::int32_t>>& candidates) const;
};

namespace {

// The trimmed heard form's words: the pieces between spaces, full stops and hyphens.
std::vector<std::string_view> heardWords(std::string_view heard) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < heard.size()) {
        std::size_t j = heard.find_first_of(" .-", i);
        if (j == std::string_view::npos) j = heard.size();
        if (j > i) words.push_back(heard.substr(i, j - i));
        i = j + 1;
    }
    return words;
}

icu::UnicodeString unicode(std::string_view utf8) {
    platform::text::requireUnicodeLibraryLength(utf8.size());
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

// Full case folding, as case-insensitive matching compares strings.
void appendFolded(UChar32 c, std::u32string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return;
    }
    UChar source[2];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t count = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        out.push_back(static_cast<char32_t>(c));
        return;
    }
    for (std::int32_t i = 0; i < count;) {
        UChar32 f;
        U16_NEXT(folded, i, count, f);
        out.push_back(static_cast<char32_t>(f));
    }
}

// Keeps the candidates outside the replaced ranges, moved by what the replacements before them
// added or removed. Both lists ascend.
void shift(std::vector<std::int32_t>& candidates, const std::vector<std::pair<std::int32_t, std::int32_t>>& replaced,
           std::int32_t written) {
    std::sort(candidates.begin(), candidates.end());
    std::size_t kept = 0;
    std::size_t k = 0;
    std::int32_t delta = 0;
    for (const std::int32_t at : candidates) {
        while (k < replaced.size() && replaced[k].second <= at) {
            delta += written - (replaced[k].second - replaced[k].first);
            ++k;
        }
        if (k < replaced.size() && replaced[k].first <= at) continue;
        candidates[kept++] = at + delta;
    }
    candidates.resize(kept);
}

}  // namespace

void Vocabulary::Compiled::Terms::scan(const icu::UnicodeString& text, std::int32_t from, std::int32_t to,
                                       std::size_t first, std::vector<std::vector<std::int32_t>>& candidates) const {
    const std::int32_t length = text.length();
    from = std::max(from, 0);
    if (from > 0 && from < length && U16_IS_TRAIL(text[from]) && U16_IS_LEAD(text[from - 1])) --from;
    to = std::min(to, length);
    std::u32string folded;
    for (std::int32_t at = from; at < to;) {
        const UChar32 c = text.char32At(at);
        const std::int32_t next = at + U16_LENGTH(c);
        folded.clear();
        appendFolded(c, folded);
        if (firsts.count(folded.front())) {
            for (std::int32_t q = next; folded.size() < keyLength && q < length;) {
                const UChar32 d = text.char32At(q);
                q += U16_LENGTH(d);
                appendFolded(d, folded);
            }
            for (const std::size_t n : keyLengths) {
                if (n > folded.size()) break;
                const auto found = byKey.find(std::u32string_view(folded.data(), n));
                if (found == byKey.end()) continue;
                for (const std::size_t t : found->second)
                    if (t >= first) candidates[t].push_back(at);
            }
        }
        at = next;
    }
}

bool Vocabulary::Term::isUsable() const {
    return !platform::text::trimmingSpacesAndTabs(heard).empty() &&
           !platform::text::trimmingSpacesAndTabs(written).empty();
}

Vocabulary::Compiled Vocabulary::compiled() const {
    struct Usable {
        const Term* term;
        std::size_t length;
    };
    std::vector<Usable> usable;
    for (const auto& t : terms)
        if (t.isUsable()) usable.push_back({&t, platform::text::graphemeCount(t.heard)});
    // Sorted by the stored heard form, surrounding blanks included; equal lengths keep their order.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const Usable& a, const Usable& b) { return a.length > b.length; });

    auto out = std::make_shared<Compiled::Terms>();
    std::set<std::size_t> lengths;
    for (const auto& u : usable) {
        const std::string heard = platform::text::trimmingSpacesAndTabs(u.term->heard);
        const std::vector<std::string_view> words = heardWords(heard);
        if (words.empty()) continue;
        std::string pattern = "\\b";
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (w > 0) pattern += "[ .\\-]*";
            pattern += platform::Regex::escapedPattern(words[w]);
        }
        pattern += "\\b";
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(unicode(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
        // A term that cannot become a pattern is skipped; the others still apply.
        if (U_FAILURE(status)) continue;

        std::u32string key;
        const icu::UnicodeString firstWord = unicode(words.front());
        for (std::int32_t i = 0; i < firstWord.length() && key.size() < Compiled::Terms::keyLength;) {
            const UChar32 c = firstWord.char32At(i);
            i += U16_LENGTH(c);
            appendFolded(c, key);
        }
        if (key.size() > Compiled::Terms::keyLength) key.resize(Compiled::Terms::keyLength);
        out->byKey[key].push_back(out->terms.size());
        lengths.insert(key.size());
        out->firsts.insert(key.front());
        out->terms.push_back({std::move(compiled), unicode(platform::text::trimmingSpacesAndTabs(u.term->written))});
    }
    out->keyLengths.assign(lengths.begin(), lengths.end());
    Compiled result;
    result.terms_ = std::move(out);
    return result;
}

std::string Vocabulary::Compiled::apply(std::string_view text) const {
    if (!terms_ || terms_->terms.empty()) return std::string(text);
    const auto& all = terms_->terms;
    icu::UnicodeString current = unicode(text);
    std::vector<std::vector<std::int32_t>> candidates(all.size());
    terms_->scan(current, 0, current.length(), 0, candidates);

    std::vector<std::pair<std::int32_t, std::int32_t>> replaced;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::vector<std::int32_t>& mine = candidates[i];
        if (mine.empty()) continue;
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        // Left to right without overlaps, as a full pass finds them: a match starts only at a candidate.
        replaced.clear();
        {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(all[i].pattern->matcher(current, status));
            if (U_FAILURE(status)) continue;
            std::int32_t resume = 0;
            for (const std::int32_t at : mine) {
                if (at < resume) continue;
                if (!matcher->lookingAt(at, status) || U_FAILURE(status)) {
                    status = U_ZERO_ERROR;
                    continue;
                }
                const std::int32_t end = matcher->end(status);
                replaced.emplace_back(at, end);
                resume = std::max(end, at + 1);
            }
        }
        if (replaced.empty()) continue;

        const icu::UnicodeString& written = all[i].written;
        icu::UnicodeString next;
        std::int32_t from = 0;
        for (const auto& [start, end] : replaced) {
            next.append(current, from, start - from);
            next.append(written);
            from = end;
        }
        next.append(current, from, current.length() - from);

        for (std::size_t j = i + 1; j < all.size(); ++j) shift(candidates[j], replaced, written.length());
        std::int32_t delta = 0;
        for (const auto& [start, end] : replaced) {
            const std::int32_t at = start + delta;
            terms_->scan(next, at - Terms::keySpan, at + written.length(), i + 1, candidates);
            delta += written.length() - (end - start);
        }
        current = std::move(next);
    }
    std::string out;
    current.toUTF8String(out);
    return out;
}

std::vector<std::string> Vocabulary::writtenForms() const {
    std::vector<std::string> forms;
    for (const auto& t : terms) {
        if (!t.isUsable()) continue;
        std::string form = platform::text::trimmingSpacesAndTabs(t.written);
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    }
    return forms;
}

std::optional<std::string> Vocabulary::promptClause(std::optional<TranscriptionLanguage> language) const {
    const auto forms = writtenForms();
    if (forms.empty()) return std::nullopt;
    std::string list;
    for (const auto& f : forms) {
        if (!list.empty()) list += ", ";
        list += f;
    }
    if (language == TranscriptionLanguage::german)
        return "Diese Eigennamen und Fachbegriffe werden genau so geschrieben, egal wie sie im Diktat stehen: " + list +
               ". \u00c4ndere weder Schreibweise noch Gro\u00df- und Kleinschreibung.";
    return "These names and terms are spelled exactly like this, however they appear in the dictation: " + list +
           ". Do not change their spelling or capitalisation.";
}

void to_json(nlohmann::json& j, const Vocabulary::Term& t) {
    j = nlohmann::json{{"id", t.id}, {"heard", t.heard}, {"written", t.written}};
}

void from_json(const nlohmann::json& j, Vocabulary::Term& t) {
    t.id = j.at("id").get<platform::UUID>();
    t.heard = j.at("heard").get<std::string>();
    t.written = j.at("written").get<std::string>();
}

void to_json(nlohmann::json& j, const Vocabulary& v) {
    j = nlohmann::json{{"terms", v.terms}};
}

void from_json(const nlohmann::json& j, Vocabulary& v) {
    v.terms = j.at("terms").get<std::vector<Vocabulary::Term>>();
}

}  // namespace LorvanCore
