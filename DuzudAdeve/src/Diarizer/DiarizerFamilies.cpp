#include "DuzudAdeve/src/Diarizer/DiarizerFamilies.h"

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

std::vector<std::string> offlineDiarizerFamilies() {
    return familyIds(diarizerFamilyTable());
}

std::unique_ptr<OfflineDiarizer> makeOfflineDiarizer(const DiarizerOptions& options) {
    std::string known;
    if (const auto* family = findFamily(diarizerFamilyTable(), options.family, known)) return family->make(options);
    throw DiarizerError(DiarizerError::Kind::processingFailed,
                        "Unknown diarizer family \"" + options.family + "\"; registered: " + known);
}

}  // namespace DuzudAdeve
