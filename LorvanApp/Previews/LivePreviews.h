#pragma once
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanApp {

class SettingsViewModel;

// Sample meetings for the live meeting page in each of its states: the listening figure for every
// activity, the transcript while recording and while processing, and the overview; they live as long
// as this object.
class LivePreviews {
public:
    explicit LivePreviews(SettingsViewModel& settings);
    ~LivePreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
