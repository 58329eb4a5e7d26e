#include "LorvanApp/App/CommandLineRoot.h"

#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"

namespace LorvanApp {

// Built before the application knows whether a job was asked for: nothing here may load the settings
// or create a folder, so the settings are reached only when a job asks for the model.
CommandLineSetup commandLineSetup() {
    return {TranscribeSetup{[] {
                                // A job that only reads: the settings as a full start would see them (the
                                // earlier domain included), over a store that writes nothing.
                                platform::UserDefaults store(LorvanCore::AppIdentity::bundleIdentifier,
                                                             platform::UserDefaults::defaultFolder(),
                                                             platform::UserDefaults::Access::readOnly);
                                return LorvanCore::AppSettings(store, true).effectiveDictationModelFile();
                            },
                            LorvanCore::AppSettings::modelsLocation(), CLI::makeWhisperTranscriber}};
}

}  // namespace LorvanApp
