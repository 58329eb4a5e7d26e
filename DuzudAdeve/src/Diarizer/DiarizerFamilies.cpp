#include "DuzudAdeve/src/Diarizer/DiarizerFamilies.h"

#include "DuzudAdeve/Diarizer/DiarizerError.h"

namespace DuzudAdeve {

std::vector<std::string> offlineDiarizerFamilies() {
    std::vector<std::string> ids;
    for (const auto& family : diarizerFamilyTable()) ids.push_back(family.id);
    return ids;
}

std::unique_ptr<OfflineDiarizer> makeOfflineDiarizer(const DiarizerOptions& options) {
    std::string known;
    for (const auto& family : diarizerFamilyTable()) {
        if (family.id == options.family) return family.make(options);
        known += (known.empty() ? "" : ", ") + family.id;
    }
    throw DiarizerError(DiarizerError::Kind::processingFailed,
                        "Unknown diarizer family \"" + options.family + "\"; registered: " + known);
}

}  // namespace DuzudAdeve
