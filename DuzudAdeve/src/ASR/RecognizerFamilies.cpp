/*
 * Looks up the requested family in the registered table and lets that row's make function build
 * the recogniser; an unknown family throws an error that quotes the name given and includes the
 * known list.
 */
#include "DuzudAdeve/src/ASR/RecognizerFamilies.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

std::vector<std::string> offlineRecognizerFamilies() {
    return familyIds(recognizerFamilyTable());
}

std::unique_ptr<OfflineRecognizer> makeOfflineRecognizer(const RecognizerOptions& options) {
    std::string known;
    if (const auto* family = findFamily(recognizerFamilyTable(), options.family, known)) return family->make(options);
    throw ASRError::invalidConfiguration("family must be a registered recogniser family (" + known + "), got \"" +
                                         options.family + "\"");
}

}  // namespace DuzudAdeve
