#pragma once
namespace DuzudAdeve {
struct BrokenModels {
    int encoder = 0;
};
}  // namespace DuzudAdeve
