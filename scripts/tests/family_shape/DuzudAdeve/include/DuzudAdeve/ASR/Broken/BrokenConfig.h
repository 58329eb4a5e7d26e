#pragma once
// A family that forgot the template: its configuration cannot say what is wrong with it.
namespace DuzudAdeve {
struct BrokenConfig {
    int sampleRate = 16000;
    // validate() is only mentioned here, never declared.
};
}  // namespace DuzudAdeve
