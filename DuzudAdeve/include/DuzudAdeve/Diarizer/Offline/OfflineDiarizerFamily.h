#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

// The offline diarizer family behind the diarizer front door (registry id "offline-diarizer"): the
// default configuration, models in the options' folder. Its loading reports no progress.
std::unique_ptr<OfflineDiarizer> makeOfflineDiarizerFamily(const DiarizerOptions& options);

}  // namespace DuzudAdeve
