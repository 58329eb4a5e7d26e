/*
 * Joins the pieces of the given CTC token ids, skipping ids the vocabulary lacks, and only then
 * turns word marks into spaces and trims the ends.
 */
#include "DuzudAdeve/ASR/CtcTokenText.h"

#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary) {
    std::string joined;
    for (int id : ids) {
        const auto found = vocabulary.find(id);
        if (found != vocabulary.end()) joined += found->second;
    }
    for (std::size_t at = joined.find(ctcWordMark); at != std::string::npos; at = joined.find(ctcWordMark, at + 1))
        joined.replace(at, ctcWordMark.size(), " ");
    return platform::text::trimmingSpacesAndTabs(joined);
}

}  // namespace DuzudAdeve
