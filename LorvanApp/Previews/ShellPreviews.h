#pragma once
#include <list>
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanApp {

class SettingsViewModel;

// Sample data and view models for the tray window, the main window's frame and its statistics and
// dictation panes; they live as long as this object.
class ShellPreviews {
public:
    explicit ShellPreviews(SettingsViewModel& settings);
    ~ShellPreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
