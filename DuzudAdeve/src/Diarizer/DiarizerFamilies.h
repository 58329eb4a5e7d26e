#pragma once
// The diarizer front door's table: one row per registered family, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <vector>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

using DiarizerFamily = Family<OfflineDiarizer, DiarizerOptions>;

const std::vector<DiarizerFamily>& diarizerFamilyTable();

}  // namespace DuzudAdeve
