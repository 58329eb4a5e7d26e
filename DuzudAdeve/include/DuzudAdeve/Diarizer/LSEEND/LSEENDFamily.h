#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

// The LS-EEND diarizer behind the diarizer front door (registry id "lseend"): the dihard3 model at
// 100 ms through the model hub into the options' models root, each recording processed whole.
// Speakers are "S1" … by slot; a segment's quality is its mean activity.
std::unique_ptr<OfflineDiarizer> makeLSEENDFamily(const DiarizerOptions& options);

}  // namespace DuzudAdeve
