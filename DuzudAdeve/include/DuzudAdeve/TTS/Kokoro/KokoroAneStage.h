#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace DuzudAdeve {

// The seven models of the Kokoro chain, in chain order.
enum class KokoroAneStage { albert, postAlbert, alignment, prosody, noise, vocoder, tail };

namespace KokoroAneStages {

inline constexpr std::array<KokoroAneStage, 7> allCases{
    KokoroAneStage::albert, KokoroAneStage::postAlbert, KokoroAneStage::alignment, KokoroAneStage::prosody,
    KokoroAneStage::noise,  KokoroAneStage::vocoder,    KokoroAneStage::tail};

std::string_view rawValue(KokoroAneStage stage);  // "postAlbert", ...
// Exact, case-sensitive.
std::optional<KokoroAneStage> fromRawValue(std::string_view raw);
// The stage's bundle folder in the repository folder ("KokoroAlbert.mlmodelc", ...).
std::string_view bundleName(KokoroAneStage stage);

}  // namespace KokoroAneStages

// How long each stage's prediction took, in milliseconds.
struct KokoroAneStageTimings {
    double albert = 0;
    double postAlbert = 0;
    double alignment = 0;
    double prosody = 0;
    double noise = 0;
    double vocoder = 0;
    double tail = 0;

    double totalMs() const { return albert + postAlbert + alignment + prosody + noise + vocoder + tail; }
    double& operator[](KokoroAneStage stage);
    bool operator==(const KokoroAneStageTimings&) const = default;
};

}  // namespace DuzudAdeve
