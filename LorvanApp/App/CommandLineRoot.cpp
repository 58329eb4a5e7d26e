#include "LorvanApp/App/CommandLineRoot.h"

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

// Built before the application knows whether a job was asked for: nothing here may load the settings
// or create a folder, so the settings are reached only when a job asks for the model.
CommandLineSetup commandLineSetup() {
    return {TranscribeSetup{[] { return LorvanCore::AppSettings::shared().effectiveDictationModelFile(); },
                            LorvanCore::AppSettings::modelsLocation(), CLI::makeWhisperTranscriber}};
}

}  // namespace LorvanApp
