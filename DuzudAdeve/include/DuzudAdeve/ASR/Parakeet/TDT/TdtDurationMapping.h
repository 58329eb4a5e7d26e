#pragma once
#include <vector>

namespace DuzudAdeve {

// Duration class -> encoder frames.
namespace TdtDurationMapping {
// Throws ASRError::processingFailed("Duration bin index out of range: <index>") outside the table.
int mapDurationBin(int index, const std::vector<int>& durationBins);
}  // namespace TdtDurationMapping

}  // namespace DuzudAdeve
