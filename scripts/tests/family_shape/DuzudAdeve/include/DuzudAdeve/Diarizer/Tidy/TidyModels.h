#pragma once
#include <memory>
namespace DuzudAdeve {
// Public sessions, as the README allows a Models record.
struct TidyModels {
    std::shared_ptr<int> segmentation;
    std::shared_ptr<int> embedding;
};
}  // namespace DuzudAdeve
