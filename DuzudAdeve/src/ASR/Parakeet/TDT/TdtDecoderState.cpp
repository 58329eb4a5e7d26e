/*
 * Manages what the decoder remembers between steps: the prediction network's hidden and cell
 * arrays, the last token and the time jump. After a network run, update() brings the two arrays up
 * to date, while deepCopy() makes a snapshot that later updates do not reach. The duration mapping
 * at the end turns the joint network's bin index into a number of frames.
 */
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"

#include <cstdlib>
#include <exception>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDurationMapping.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

namespace {

platform::MultiArray zeroedStateArray(int decoderLayers) {
    platform::MultiArray array({decoderLayers, 1, TdtDecoderState::predictionWidth}, platform::ArrayDataType::float32);
    array.fill(0);
    return array;
}

// Copies a new state output into the array the records share; an output of another layout
// replaces the array instead, as nothing could hold it in place.
void takeOutput(platform::MultiArray& target, const std::optional<platform::MultiArray>& output) {
    // A missing output leaves the old state in place, and one that was written straight into the
    // target needs no copy.
    if (!output || output->sharesBufferWith(target)) return;
    if (output->shape() == target.shape() && output->dataType() == target.dataType()) {
        platform::MultiArray::copy(*output, target);
    } else {
        target = *output;
    }
}

}  // namespace

TdtDecoderState::TdtDecoderState(int decoderLayers)
    : hiddenState(zeroedStateArray(decoderLayers)), cellState(zeroedStateArray(decoderLayers)) {}

TdtDecoderState::TdtDecoderState(platform::MultiArray hidden, platform::MultiArray cell)
    : hiddenState(std::move(hidden)), cellState(std::move(cell)) {}

// Callers need no error path: a failed allocation is logged and ends the process, whereas the
// constructor lets the exception through.
TdtDecoderState TdtDecoderState::make(int decoderLayers) {
    try {
        return TdtDecoderState(decoderLayers);
    } catch (const std::exception& error) {
        // A few kilobytes could not be had: nothing sensible is left to do.
        const std::string message = std::string("Failed to allocate decoder state: ") + error.what();
        AppLogger("TDT").fault(message);
        std::abort();
    }
}

TdtDecoderState TdtDecoderState::deepCopy(const TdtDecoderState& from) {
    TdtDecoderState copy(from.hiddenState.clone(), from.cellState.clone());
    copy.lastToken = from.lastToken;
    copy.timeJump = from.timeJump;
    return copy;
}

void TdtDecoderState::update(const platform::FeatureProvider& outputs) {
    takeOutput(hiddenState, outputs.featureValue("h_out"));
    takeOutput(cellState, outputs.featureValue("c_out"));
}

// The index selects an entry and is not itself a length: with bins {0, 1, 2, 4}, index 3 means 4
// frames, and index 4 throws instead of reading past the end.
int TdtDurationMapping::mapDurationBin(int index, const std::vector<int>& durationBins) {
    if (index < 0 || index >= static_cast<int>(durationBins.size())) {
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    }
    return durationBins[static_cast<std::size_t>(index)];
}

}  // namespace DuzudAdeve
