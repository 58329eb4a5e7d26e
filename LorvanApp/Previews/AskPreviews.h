#pragma once
#include <memory>
#include <vector>

#include "LorvanApp/Previews/PreviewRenderer.h"

namespace LorvanApp {

// The ask views in their states: the conversation empty, waiting, answered and failed; the ask bar
// with and without a text model; a Markdown note with meeting cards. The models live as long as this.
class AskPreviews {
public:
    AskPreviews();
    ~AskPreviews();

    void add(std::vector<Preview>& previews);

private:
    struct Samples;
    std::unique_ptr<Samples> samples_;
};

}  // namespace LorvanApp
