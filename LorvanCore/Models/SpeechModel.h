#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// Whether a model writes fillers, false starts and repetitions down as spoken.
enum class VerbatimSupport { none, native };

struct VerbatimSupports {
    VerbatimSupports() = delete;
    static constexpr std::array<VerbatimSupport, 2> allCases{VerbatimSupport::none, VerbatimSupport::native};
    static std::string rawValue(VerbatimSupport v) { return v == VerbatimSupport::native ? "native" : "none"; }
    static std::optional<VerbatimSupport> fromRawValue(std::string_view raw) {
        if (raw == "none") return VerbatimSupport::none;
        if (raw == "native") return VerbatimSupport::native;
        return std::nullopt;
    }
    static bool isSupported(VerbatimSupport v) { return v == VerbatimSupport::native; }
};

// One Whisper model the application can run: a ggml file in the models folder.
struct SpeechModel {
    std::string fileName;
    std::string displayName;
    std::int64_t approximateBytes = 0;
    bool isMultilingual = true;
    std::optional<std::string> downloadURL;
    std::string note;
    std::vector<std::string> strengths;
    std::vector<std::string> weaknesses;
    std::optional<double> secondsPerEightSeconds;
    std::optional<std::string> infoURL;
    bool isCustom = false;
    VerbatimSupport verbatim = VerbatimSupport::none;

    bool operator==(const SpeechModel&) const = default;

    const std::string& id() const { return fileName; }
    // Decimal megabytes, truncated.
    std::int64_t approximateSizeMB() const { return approximateBytes / 1'000'000; }
};

void to_json(nlohmann::json& j, const SpeechModel& m);
// Every key but the three optional ones is required; a wrong type or verbatim value fails.
void from_json(const nlohmann::json& j, SpeechModel& m);

}  // namespace LorvanCore
