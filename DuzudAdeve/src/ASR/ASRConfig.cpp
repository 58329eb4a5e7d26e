/*
 * Checks an ASR configuration field by field and throws ASRError::invalidConfiguration at the
 * first value outside its range. The checks run in the order written, so a configuration with
 * several bad fields reports just the earliest one. A sampleRate of 0, for instance, ends with
 * "sampleRate must be positive, got 0". Nothing is corrected or clamped.
 */
#include "DuzudAdeve/ASR/ASRConfig.h"

#include <cmath>
#include <string>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Shared/NumberText.h"

namespace DuzudAdeve {

namespace {

void require(bool holds, const char* field, const char* rule, const std::string& value) {
    if (!holds) throw ASRError::invalidConfiguration(std::string(field) + " must be " + rule + ", got " + value);
}

void require(bool holds, const char* field, const char* rule, int value) {
    require(holds, field, rule, std::to_string(value));
}

}  // namespace

void ASRConfig::validate() const {
    require(sampleRate > 0, "sampleRate", "positive", sampleRate);
    const TdtConfig& tdt = tdtConfig;
    require(tdt.maxSymbolsPerStep >= 1, "tdtConfig.maxSymbolsPerStep", ">= 1", tdt.maxSymbolsPerStep);
    // An empty list has no element to print, so "[]" stands in as the value. The loop below would
    // let an empty list through unnoticed.
    require(!tdt.durationBins.empty(), "tdtConfig.durationBins", "non-empty", "[]");
    // Zero is a valid bin; {0, 1, -2} fails at its third element with "got -2".
    for (int bin : tdt.durationBins) require(bin >= 0, "tdtConfig.durationBins", "all >= 0", bin);
    require(tdt.blankId >= 0, "tdtConfig.blankId", ">= 0", tdt.blankId);
    require(tdt.boundarySearchFrames >= 0, "tdtConfig.boundarySearchFrames", ">= 0", tdt.boundarySearchFrames);
    require(tdt.maxTokensPerChunk >= 1, "tdtConfig.maxTokensPerChunk", ">= 1", tdt.maxTokensPerChunk);
    require(tdt.consecutiveBlankLimit >= 1, "tdtConfig.consecutiveBlankLimit", ">= 1", tdt.consecutiveBlankLimit);
    require(encoderHiddenSize > 0, "encoderHiddenSize", "positive", encoderHiddenSize);
    require(parallelChunkConcurrency >= 1, "parallelChunkConcurrency", ">= 1", parallelChunkConcurrency);
    require(streamingThreshold >= 0, "streamingThreshold", ">= 0", streamingThreshold);
    // The full constructor's floor; NaN fails it as well.
    require(seamGapRepairMinGapSeconds >= 0.5 && std::isfinite(seamGapRepairMinGapSeconds),
            "seamGapRepairMinGapSeconds", "a finite number >= 0.5", shortestText(seamGapRepairMinGapSeconds));
}

}  // namespace DuzudAdeve
