#include "LorvanCore/Dictation/Vocabulary.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

// The heard form's words as a pattern, or empty when it has none.
std::string heardPattern(std::string_view heard) {
    std::string pattern;
    std::size_t i = 0;
    while (i < heard.size()) {
        std::size_t j = heard.find_first_of(" .-", i);
        if (j == std::string_view::npos) j = heard.size();
        if (j > i) {
            if (!pattern.empty()) pattern += "[ .\\-]*";
            pattern += platform::Regex::escapedPattern(heard.substr(i, j - i));
        }
        i = j + 1;
    }
    return pattern;
}

}  // namespace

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

    Compiled result;
    for (const auto& u : usable) {
        std::string pattern = heardPattern(platform::text::trimmingSpacesAndTabs(u.term->heard));
        if (pattern.empty()) continue;
        try {
            platform::Regex regex("\\b" + pattern + "\\b", platform::RegexOptions{.caseInsensitive = true});
            result.replacements_.push_back(
                {std::move(regex),
                 platform::Regex::escapedTemplate(platform::text::trimmingSpacesAndTabs(u.term->written))});
        } catch (const std::invalid_argument&) {
            // A term that cannot become a pattern is skipped; the others still apply.
        }
    }
    return result;
}

std::string Vocabulary::Compiled::apply(std::string_view text) const {
    std::string current(text);
    for (const auto& r : replacements_) current = r.pattern.replaceAll(current, r.written);
    return current;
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

}  // namespace LorvanCore
