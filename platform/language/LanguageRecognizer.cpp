/*
 * Turns CLD2's summary of a text into ranked probabilities, and separately reads the user's
 * language preferences from the locale variables. Hypotheses are worked out anew on each call from
 * the text and constraints held at that moment, so nothing needs invalidating when either changes.
 * The preference list depends only on the process environment.
 */
#include "platform/language/LanguageRecognizer.h"

#include <algorithm>
#include <cstdlib>

#include <cld2/public/compact_lang_det.h>

#include "platform/foundation/Text.h"

namespace platform {

namespace {

// "en_GB.UTF-8@euro" -> "en-GB"; empty for the C locale or nothing.
std::string localeTag(std::string_view locale) {
    // With neither mark present, find_first_of gives npos and the whole name stays. Cutting first
    // lets "C.UTF-8" count as "C".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

std::vector<LanguageHypothesis> LanguageRecognizer::languageHypotheses(std::size_t maximum) const {
    // CLD2 must be handed valid UTF-8; the composition step replaces any broken bytes.
    const std::string text = text::isValidUTF8(text_) ? text_ : text::nfc(text_);
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, languages, percents, &textBytes,
                                   &reliable);
    std::vector<LanguageHypothesis> found;
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        if (languages[i] == CLD2::UNKNOWN_LANGUAGE || percents[i] <= 0) continue;
        std::string code = CLD2::LanguageCode(languages[i]);
        // Skipped languages stay out of the total. With en 60, fr 30, de 10 and only de and en
        // allowed, the total is 70, giving en about 0.86 and de about 0.14.
        if (!constraints_.empty() && std::find(constraints_.begin(), constraints_.end(), code) == constraints_.end())
            continue;
        auto same = std::find_if(found.begin(), found.end(), [&](const auto& h) { return h.language == code; });
        if (same != found.end()) same->probability += percents[i];
        else found.push_back({code, static_cast<double>(percents[i])});
        total += percents[i];
    }
    // Each kept share is above zero, so the total can be zero only when the list is empty and
    // nothing is divided.
    for (auto& h : found) h.probability /= total;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.probability > b.probability; });
    // The cut comes after scaling, so a shortened list can sum to less than 1.
    if (found.size() > maximum) found.resize(maximum);
    return found;
}

std::vector<std::string> preferredLanguages() {
    auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        // An unset variable and an empty one look the same, so both fall through to the next.
        return value ? value : "";
    };
    std::vector<std::string> tags;
    // LANGUAGE is a priority list, honoured unless the locale is C.
    std::string_view locale = variable("LC_ALL");
    if (locale.empty()) locale = variable("LC_MESSAGES");
    if (locale.empty()) locale = variable("LANG");
    if (!localeTag(locale).empty()) {
        std::string_view list = variable("LANGUAGE");
        while (!list.empty()) {
            auto colon = list.find(':');
            auto tag = localeTag(list.substr(0, colon));
            if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
        // The locale itself comes last, unless the list already named it.
        auto tag = localeTag(locale);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    return tags;
}

}  // namespace platform
