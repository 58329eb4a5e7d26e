#pragma once
// The recogniser front door's table: one row per registered family, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"

namespace DuzudAdeve {

struct RecognizerFamily {
    std::string id;
    std::function<std::unique_ptr<OfflineRecognizer>(const RecognizerOptions&)> make;
};

const std::vector<RecognizerFamily>& recognizerFamilyTable();

}  // namespace DuzudAdeve
