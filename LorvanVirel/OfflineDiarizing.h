#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizationResult.h"

namespace LorvanVirel {

// The speech package's records are the adapter's: a diarizer answers with the package's result.
using DuzudAdeve::DiarizationResult;
using DuzudAdeve::TimedSpeakerSegment;

// One offline diarizer made with the package's default configuration. Blocking and throwing.
class OfflineDiarizing {
public:
    virtual ~OfflineDiarizing() = default;
    // Downloads the model files into the package's default folder when missing, then loads them.
    virtual void prepareModels() = 0;
    // Diarizes a whole 16 kHz mono recording, read where it lies.
    virtual DiarizationResult process(std::span<const float> audio) = 0;
};

// Makes a diarizer, models not yet loaded.
using OfflineDiarizerFactory = std::function<std::unique_ptr<OfflineDiarizing>()>;

}  // namespace LorvanVirel
