#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanApp {

// The recorded-meeting screen in its states: a sample meeting written into a scratch folder with its
// recording, each state its own screen; they live as long as this object.
class RecordedPreviews {
public:
    explicit RecordedPreviews(const std::filesystem::path& scratch);
    ~RecordedPreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
