#pragma once
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace DuzudAdeve {

// Timings a recognition result may carry; times in seconds.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;  // how many times faster than real time
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;  // percent

    // "Performance Metrics:" and one line per figure, no final line feed.
    std::string summary() const;

    bool operator==(const ASRPerformanceMetrics&) const = default;
};

void to_json(nlohmann::json& j, const ASRPerformanceMetrics& m);
// The six figures are required; gpuUtilization may be absent.
void from_json(const nlohmann::json& j, ASRPerformanceMetrics& m);

}  // namespace DuzudAdeve
