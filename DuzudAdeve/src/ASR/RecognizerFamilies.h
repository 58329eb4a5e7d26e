#pragma once
// The recogniser front door's table: one row per registered family, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <vector>

#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

using RecognizerFamily = Family<OfflineRecognizer, RecognizerOptions>;

const std::vector<RecognizerFamily>& recognizerFamilyTable();

}  // namespace DuzudAdeve
