#pragma once
// The diarizer front door's table: one row per registered family, made at configure time from the
// package's family registry (DuzudAdeve/CMakeLists.txt). Private to the package.
#include <vector>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/Diarizer/Timeline/DiarizerTimeline.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

using DiarizerFamily = Family<OfflineDiarizer, DiarizerOptions>;

const std::vector<DiarizerFamily>& diarizerFamilyTable();

// What a streaming family's front door hands out for a whole recording: the timeline's finalized
// segments in order of start, speakers "S1", "S2", … by slot, each segment's quality its mean activity.
DiarizationResult finalizedSlotSegments(const DiarizerTimeline& timeline);

}  // namespace DuzudAdeve
