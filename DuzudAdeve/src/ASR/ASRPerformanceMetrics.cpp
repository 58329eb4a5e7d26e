/*
 * Renders the metrics as text for people and converts them to and from JSON. gpuUtilization is the
 * one optional value: the text shows "N/A" without it, and JSON passes it through the optional
 * helpers, while the other fields must be present on reading.
 */
#include "DuzudAdeve/ASR/ASRPerformanceMetrics.h"

#include <cstdio>

#include "platform/foundation/Json.h"

namespace DuzudAdeve {

namespace {
// The pattern must hold exactly one conversion, for a double: "%.3f" turns 0.12345 into "0.123".
// Output is cut at 63 characters to leave room for the terminator.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}
}  // namespace

std::string ASRPerformanceMetrics::summary() const {
    std::string s = "Performance Metrics:\n";
    s += "- Preprocessor: " + format("%.3f", preprocessorTime) + "s\n";
    s += "- Encoder: " + format("%.3f", encoderTime) + "s\n";
    s += "- Decoder: " + format("%.3f", decoderTime) + "s\n";
    s += "- Total: " + format("%.3f", totalProcessingTime) + "s\n";
    s += "- RTFx: " + format("%.1f", rtfx) + "x real-time\n";
    s += "- Peak Memory: " + format("%.1f", peakMemoryMB) + " MB\n";
    // The doubled percent sign prints one, so 42.5 reads "42.5%".
    s += "- GPU Utilization: " + (gpuUtilization ? format("%.1f%%", *gpuUtilization) : std::string("N/A"));
    return s;
}

void to_json(nlohmann::json& j, const ASRPerformanceMetrics& m) {
    j = nlohmann::json{{"preprocessorTime", m.preprocessorTime},
                       {"encoderTime", m.encoderTime},
                       {"decoderTime", m.decoderTime},
                       {"totalProcessingTime", m.totalProcessingTime},
                       {"rtfx", m.rtfx},
                       {"peakMemoryMB", m.peakMemoryMB}};
    platform::setOptional(j, "gpuUtilization", m.gpuUtilization);
}

// at() throws on a missing key, and fields read before it stay assigned, so m can be left partly
// filled.
void from_json(const nlohmann::json& j, ASRPerformanceMetrics& m) {
    j.at("preprocessorTime").get_to(m.preprocessorTime);
    j.at("encoderTime").get_to(m.encoderTime);
    j.at("decoderTime").get_to(m.decoderTime);
    j.at("totalProcessingTime").get_to(m.totalProcessingTime);
    j.at("rtfx").get_to(m.rtfx);
    j.at("peakMemoryMB").get_to(m.peakMemoryMB);
    platform::getOptional(j, "gpuUtilization", m.gpuUtilization);
}

}  // namespace DuzudAdeve
