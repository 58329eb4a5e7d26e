#pragma once
// The library's decoding parameters of one Whisper run. Private to stt/: the library's header stays
// out of the engine's public one.
#include <cstdint>
#include <optional>
#include <string>

#include <whisper.h>

#include "LorvanCore/Live/TranscriptionResult.h"

namespace LorvanSTT {

// Greedy decoding without context, blank or non-speech tokens; `prompt` must outlive the result.
whisper_full_params whisperFullParams(int32_t threadCount, const std::optional<std::string>& prompt,
                                      LorvanCore::TranscriptionLanguage language, bool wordTimestamps);

}  // namespace LorvanSTT
