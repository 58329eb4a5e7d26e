/*
 * Lists the registered diarizer families, makes a diarizer from the family named in the options,
 * and flattens a streaming timeline into a result.
 */
#include "DuzudAdeve/src/Diarizer/DiarizerFamilies.h"

#include <algorithm>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/src/Shared/FamilyTable.h"

namespace DuzudAdeve {

std::vector<std::string> offlineDiarizerFamilies() {
    return familyIds(diarizerFamilyTable());
}

std::unique_ptr<OfflineDiarizer> makeOfflineDiarizer(const DiarizerOptions& options) {
    std::string known;
    if (const auto* family = findFamily(diarizerFamilyTable(), options.family, known)) return family->make(options);
    // Reached when the lookup gives no row; the message quotes the requested id as given.
    throw DiarizerError(DiarizerError::Kind::processingFailed,
                        "Unknown diarizer family \"" + options.family + "\"; registered: " + known);
}

DiarizationResult finalizedSlotSegments(const DiarizerTimeline& timeline) {
    DiarizationResult result;
    for (const auto& [slot, speaker] : timeline.speakers()) {
        std::string id = "S";  // appended, not "S" + …: GCC 12 misreads that concatenation at -O3
        // Slots count from 0 and labels from 1, so slot 0 becomes "S1".
        id += std::to_string(slot + 1);
        for (const auto& segment : speaker->finalizedSegments())
            result.segments.emplace_back(id, std::vector<float>{}, segment.startTime(), segment.endTime(),
                                         segment.activity);
    }
    // Segments were gathered speaker by speaker. The stable sort keeps that order among equal
    // start times.
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
    return result;
}

}  // namespace DuzudAdeve
