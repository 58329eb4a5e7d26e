#pragma once
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

class SettingsViewModel;

// The settings window on each category, and the setup assistant's sheet in each step of both modes,
// with the speech-model step in each of its states, over sample sources; they live as long as this object.
class SettingsPreviews {
public:
    SettingsPreviews(LorvanCore::AppSettings& settings, SettingsViewModel& settingsModel);
    ~SettingsPreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
