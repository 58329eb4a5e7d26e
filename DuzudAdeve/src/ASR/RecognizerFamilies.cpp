#include "DuzudAdeve/src/ASR/RecognizerFamilies.h"

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

std::vector<std::string> offlineRecognizerFamilies() {
    std::vector<std::string> ids;
    for (const auto& family : recognizerFamilyTable()) ids.push_back(family.id);
    return ids;
}

std::unique_ptr<OfflineRecognizer> makeOfflineRecognizer(const RecognizerOptions& options) {
    std::string known;
    for (const auto& family : recognizerFamilyTable()) {
        if (family.id == options.family) return family.make(options);
        known += (known.empty() ? "" : ", ") + family.id;
    }
    throw ASRError::invalidConfiguration("family must be a registered recogniser family (" + known + "), got \"" +
                                         options.family + "\"");
}

}  // namespace DuzudAdeve
