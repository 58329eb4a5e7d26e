/*
 * Supplies the placeholder speaker labels per language and recognises the unidentified ones again
 * by their text, so that lists of people can leave them out.
 */
#include "LorvanCore/Live/TranscriptLabels.h"

namespace LorvanCore {

namespace {
// Used both to write the label and to recognise it, so changing a text means labels already
// written with the old one count as named people.
constexpr const char* englishUnidentified = "Not yet identified";
constexpr const char* germanUnidentified = "Noch nicht zugeordnet";
bool isGerman(TranscriptionLanguage language) {
    return language == TranscriptionLanguage::german;
}
}  // namespace

std::string TranscriptLabels::speakerPrefix(TranscriptionLanguage language) {
    return isGerman(language) ? "Sprecher" : "Speaker";
}

std::string TranscriptLabels::remoteLabel(TranscriptionLanguage language) {
    return isGerman(language) ? "Weitere Teilnehmer" : "Other participant";
}

std::string TranscriptLabels::unidentifiedLabel(TranscriptionLanguage language) {
    return isGerman(language) ? germanUnidentified : englishUnidentified;
}

bool TranscriptLabels::isUnidentified(const std::string& label) {
    return label == englishUnidentified || label == germanUnidentified;
}

std::vector<std::string> TranscriptLabels::people(const std::vector<std::string>& labels) {
    std::vector<std::string> named;
    for (const auto& label : labels)
        if (!isUnidentified(label)) named.push_back(label);
    // The fallback keeps a non-empty list from becoming empty; an empty input stays empty.
    return named.empty() ? labels : named;
}

}  // namespace LorvanCore
