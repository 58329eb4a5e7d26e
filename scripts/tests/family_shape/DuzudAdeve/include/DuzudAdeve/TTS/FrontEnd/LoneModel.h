/*
 * Declares a model wrapper that keeps its state behind an incomplete type, so includers see none
 * of it.
 */
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace DuzudAdeve {

class LoneModel {
public:
    explicit LoneModel(std::filesystem::path folder);
    static LoneModel& shared();
    void loadIfNeeded();
    std::optional<std::string> phonemize(const std::string& word);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace DuzudAdeve
