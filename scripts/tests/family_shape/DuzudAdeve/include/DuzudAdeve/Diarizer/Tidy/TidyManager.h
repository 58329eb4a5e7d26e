/*
 * Declares a manager that fixes its configuration at construction, then loads models and turns
 * samples or a file into segments with a start and an end.
 */
#pragma once
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/Diarizer/Tidy/TidyConfig.h"

namespace DuzudAdeve {

class TidyManager {
public:
    struct Segment {
        double start = 0, end = 0;
        bool operator==(const Segment&) const = default;
        void setStart(double s) { start = s; }
    };
    explicit TidyManager(TidyConfig config = {}, std::optional<int> models = std::nullopt);
    ~TidyManager();

    const TidyConfig config;

    // A default stop_token has no stop state, so a call without one cannot be cancelled.
    void loadModels(std::stop_token stop = {});
    bool isAvailable() const { return loaded_; }
    std::vector<Segment> diarize(const std::vector<float>& samples, std::stop_token stop = {});
    std::vector<Segment> diarize(const char* file, std::stop_token stop = {});
    void cleanup();
    // No testing hook here: tests hand their clock in through the constructor.

private:
    bool loaded_ = false;
};

}  // namespace DuzudAdeve
