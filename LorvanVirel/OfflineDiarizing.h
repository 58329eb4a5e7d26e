#pragma once
#include <functional>
#include <memory>

#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace LorvanVirel {

// The speech package's records and front door are the adapter's: a diarizer answers with the
// package's result, whichever family it is.
using DuzudAdeve::DiarizationResult;
using DuzudAdeve::OfflineDiarizer;
using DuzudAdeve::TimedSpeakerSegment;

// Makes a diarizer, models not yet loaded.
using OfflineDiarizerFactory = std::function<std::unique_ptr<OfflineDiarizer>()>;

}  // namespace LorvanVirel
