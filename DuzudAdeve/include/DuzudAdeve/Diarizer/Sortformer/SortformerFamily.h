#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

// The whole-recording Sortformer diarizer behind the diarizer front door (registry id
// "sortformer-offline"): the offlineV2_1 configuration, the bundle fetched through the model hub into
// the options' models root. Speakers are "S1" ... "S4" by slot; a segment's quality is its mean activity.
std::unique_ptr<OfflineDiarizer> makeSortformerFamily(const DiarizerOptions& options);

}  // namespace DuzudAdeve
