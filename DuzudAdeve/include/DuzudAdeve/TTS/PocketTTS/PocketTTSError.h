#pragma once
// PocketTTS reports with the synthesizers' shared error: the same four cases and the same texts
// ("Download failed: …", "Model … is corrupted", "Model … not found", "Processing failed: …").
#include "DuzudAdeve/TTS/TTSError.h"

namespace DuzudAdeve {

using PocketTTSError = TTSError;

}  // namespace DuzudAdeve
