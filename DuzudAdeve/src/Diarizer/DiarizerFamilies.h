#pragma once
// The diarizer front door's table: one row per registered family, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

struct DiarizerFamily {
    std::string id;
    std::function<std::unique_ptr<OfflineDiarizer>(const DiarizerOptions&)> make;
};

const std::vector<DiarizerFamily>& diarizerFamilyTable();

}  // namespace DuzudAdeve
