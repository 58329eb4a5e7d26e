#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanApp {

// The Meetings section in its states: sample meetings written into a scratch folder, each state its
// own library view model; they live as long as this object.
class LibraryPreviews {
public:
    explicit LibraryPreviews(const std::filesystem::path& scratch);
    ~LibraryPreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
