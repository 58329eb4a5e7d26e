#include "LorvanApp/App/CommandLineRoot.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

CommandLineSetup commandLineSetup() {
    auto& settings = LorvanCore::AppSettings::shared();
    return {TranscribeSetup{[&settings] { return settings.effectiveDictationModelFile(); },
                            LorvanCore::AppSettings::modelsDirectory(), CLI::makeWhisperTranscriber}};
}

}  // namespace LorvanApp
