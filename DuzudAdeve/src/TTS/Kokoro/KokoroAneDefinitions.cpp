// The family's plain values: variants, voices, stages and compute units.
#include <stdexcept>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneComputeUnits.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneStage.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneVariant.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"

namespace DuzudAdeve {

namespace KokoroAneConstants {

// The list also holds every name of the Japanese, Spanish and French lists below, so a voice name
// alone does not tell which variant it belongs to. The static is built on the first call, and the
// returned reference stays valid until the program ends.
const std::vector<std::string>& englishVoices() {
    static const std::vector<std::string> voices{
        "af_alloy",  "af_aoede",   "af_bella",      "af_heart",   "af_jessica",  "af_kore",     "af_nicole",
        "af_nova",   "af_river",   "af_sarah",      "af_sky",     "am_adam",     "am_echo",     "am_eric",
        "am_fenrir", "am_liam",    "am_michael",    "am_onyx",    "am_puck",     "am_santa",    "bf_alice",
        "bf_emma",   "bf_isabella", "bf_lily",      "bm_daniel",  "bm_fable",    "bm_george",   "bm_lewis",
        "ef_dora",   "em_alex",    "em_santa",      "ff_siwis",   "hf_alpha",    "hf_beta",     "hm_omega",
        "hm_psi",    "if_sara",    "im_nicola",     "jf_alpha",   "jf_gongitsune", "jf_nezumi", "jf_tebukuro",
        "jm_kumo",   "pf_dora",    "pm_alex",       "pm_santa",   "zf_xiaobei",  "zf_xiaoni",   "zf_xiaoxiao",
        "zf_xiaoyi", "zm_yunjian", "zm_yunxi",      "zm_yunxia",  "zm_yunyang"};
    return voices;
}

// Three named voices come first, then the numbered female and male ones. The lambda runs once,
// when the static is initialised, which C++ guarantees even when several threads make the first
// call together.
const std::vector<std::string>& mandarinVoices() {
    static const std::vector<std::string> voices = [] {
        std::vector<std::string> names{"af_maple", "af_sol", "bf_vale"};
        // The two number lists split 1 to 100 between them, with no gap and no number in both.
        // Moving a voice from one to the other changes its prefix and so its name.
        const int female[] = {1,  2,  3,  4,  5,  6,  7,  8,  17, 18, 19, 21, 22, 23, 24, 26, 27, 28, 32,
                              36, 38, 39, 40, 42, 43, 44, 46, 47, 48, 49, 51, 59, 60, 67, 70, 71, 72, 73,
                              74, 75, 76, 77, 78, 79, 83, 84, 85, 86, 87, 88, 90, 92, 93, 94, 99};
        const int male[] = {9,  10, 11, 12, 13, 14, 15, 16, 20, 25, 29, 30, 31, 33, 34, 35, 37, 41, 45, 50, 52, 53, 54,
                            55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 68, 69, 80, 81, 82, 89, 91, 95, 96, 97, 98, 100};
        auto numbered = [](const char* prefix, int n) {
            std::string digits = std::to_string(n);
            // Pads to three digits: 7 becomes "zf_007" and 100 becomes "zm_100". The number may
            // have at most three digits, because the subtraction is unsigned and would wrap for a
            // longer one.
            return prefix + std::string(3 - digits.size(), '0') + digits;
        };
        for (int n : female) names.push_back(numbered("zf_", n));
        for (int n : male) names.push_back(numbered("zm_", n));
        return names;
    }();
    return voices;
}

const std::vector<std::string>& japaneseVoices() {
    static const std::vector<std::string> voices{"jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo"};
    return voices;
}

const std::vector<std::string>& spanishVoices() {
    static const std::vector<std::string> voices{"ef_dora", "em_alex", "em_santa"};
    return voices;
}

const std::vector<std::string>& frenchVoices() {
    static const std::vector<std::string> voices{"ff_siwis"};
    return voices;
}

}  // namespace KokoroAneConstants

namespace KokoroAneVariants {

// The switch has no default label, so a compiler can warn when a new variant lacks a case. The
// return after it is reached just by a value outside the enumerators, which counts as English here
// and in defaultVoice and knownVoices.
std::string_view rawValue(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return "english";
        case KokoroAneVariant::mandarin: return "mandarin";
        case KokoroAneVariant::japanese: return "japanese";
        case KokoroAneVariant::spanish: return "spanish";
        case KokoroAneVariant::french: return "french";
    }
    return "english";
}

// Inverts rawValue by trying each entry of allCases, so the two cannot drift apart, but a variant
// missing from allCases would never be found. The match is exact and case-sensitive: "french" is
// found, "French" gives none.
std::optional<KokoroAneVariant> fromRawValue(std::string_view raw) {
    for (auto variant : allCases) {
        if (rawValue(variant) == raw) return variant;
    }
    return std::nullopt;
}

std::string_view defaultVoice(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return KokoroAneConstants::defaultVoice;
        case KokoroAneVariant::mandarin: return KokoroAneConstants::defaultVoiceMandarin;
        case KokoroAneVariant::japanese: return KokoroAneConstants::defaultVoiceJapanese;
        case KokoroAneVariant::spanish: return KokoroAneConstants::defaultVoiceSpanish;
        case KokoroAneVariant::french: return KokoroAneConstants::defaultVoiceFrench;
    }
    return KokoroAneConstants::defaultVoice;
}

// Hands out a reference to one of the shared static lists without copying; callers may keep it.
const std::vector<std::string>& knownVoices(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return KokoroAneConstants::englishVoices();
        case KokoroAneVariant::mandarin: return KokoroAneConstants::mandarinVoices();
        case KokoroAneVariant::japanese: return KokoroAneConstants::japaneseVoices();
        case KokoroAneVariant::spanish: return KokoroAneConstants::spanishVoices();
        case KokoroAneVariant::french: return KokoroAneConstants::frenchVoices();
    }
    return KokoroAneConstants::englishVoices();
}

// The same two variants that have a repository of their own in repo below; the two functions need
// to be kept in step when a variant is added.
bool useVoicesSubdir(KokoroAneVariant variant) {
    return variant == KokoroAneVariant::mandarin || variant == KokoroAneVariant::japanese;
}

Repo repo(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::mandarin: return Repo::kokoroAneZh;
        case KokoroAneVariant::japanese: return Repo::kokoroAneJa;
        // English, Spanish and French share one repository. Because of the default label a new
        // variant lands here without a compiler warning.
        default: return Repo::kokoroAne;
    }
}

}  // namespace KokoroAneVariants

namespace KokoroAneStages {

// The names must stay distinct, since fromRawValue returns the first stage whose name matches.
std::string_view rawValue(KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert: return "albert";
        case KokoroAneStage::postAlbert: return "postAlbert";
        case KokoroAneStage::alignment: return "alignment";
        case KokoroAneStage::prosody: return "prosody";
        case KokoroAneStage::noise: return "noise";
        case KokoroAneStage::vocoder: return "vocoder";
        case KokoroAneStage::tail: return "tail";
    }
    return "albert";
}

std::optional<KokoroAneStage> fromRawValue(std::string_view raw) {
    for (auto stage : allCases) {
        if (rawValue(stage) == raw) return stage;
    }
    return std::nullopt;
}

// The names cannot be derived from rawValue: noise and tail carry a "_v2" suffix that the other
// stages lack.
std::string_view bundleName(KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert: return "KokoroAlbert.mlmodelc";
        case KokoroAneStage::postAlbert: return "KokoroPostAlbert.mlmodelc";
        case KokoroAneStage::alignment: return "KokoroAlignment.mlmodelc";
        case KokoroAneStage::prosody: return "KokoroProsody.mlmodelc";
        case KokoroAneStage::noise: return "KokoroNoise_v2.mlmodelc";
        case KokoroAneStage::vocoder: return "KokoroVocoder.mlmodelc";
        case KokoroAneStage::tail: return "KokoroTail_v2.mlmodelc";
    }
    return "KokoroAlbert.mlmodelc";
}

}  // namespace KokoroAneStages

// Returns a reference, so the same call reads, sets or adds to a stage's time. A value outside the
// enumerators ends up on the albert field.
double& KokoroAneStageTimings::operator[](KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert: return albert;
        case KokoroAneStage::postAlbert: return postAlbert;
        case KokoroAneStage::alignment: return alignment;
        case KokoroAneStage::prosody: return prosody;
        case KokoroAneStage::noise: return noise;
        case KokoroAneStage::vocoder: return vocoder;
        case KokoroAneStage::tail: return tail;
    }
    return albert;
}

namespace {
using platform::ComputeUnits;
KokoroAneComputeUnits uniform(ComputeUnits units) {
    return {units, units, units, units, units, units, units};
}
// Fills the fields by position. In the order validate lists them, the fifth and seventh are noise
// and tail, so those two get the given units while the vocoder between them stays on the Neural
// Engine. Reordering the struct's fields would silently move the choice to other stages.
KokoroAneComputeUnits aneWithTail(ComputeUnits tail) {
    const auto ne = ComputeUnits::cpuAndNeuralEngine;
    return {ne, ne, ne, ne, tail, ne, tail};
}
}  // namespace

KokoroAneComputeUnits KokoroAneComputeUnits::allAne() {
    return uniform(ComputeUnits::cpuAndNeuralEngine);
}
KokoroAneComputeUnits KokoroAneComputeUnits::cpuAndGpu() {
    return uniform(ComputeUnits::cpuAndGPU);
}
KokoroAneComputeUnits KokoroAneComputeUnits::cpuOnly() {
    return uniform(ComputeUnits::cpuOnly);
}
KokoroAneComputeUnits KokoroAneComputeUnits::aneTailGpu() {
    return aneWithTail(ComputeUnits::cpuAndGPU);
}
KokoroAneComputeUnits KokoroAneComputeUnits::aneTailCpu() {
    return aneWithTail(ComputeUnits::cpuOnly);
}
// The release decides where noise and tail run: major 26 gives the GPU, 27 and later the CPU. The
// other stages use the Neural Engine either way.
KokoroAneComputeUnits KokoroAneComputeUnits::defaultUnits(KokoroAneSystemRelease release) {
    return release.major >= 27 ? aneTailCpu() : aneTailGpu();
}
KokoroAneComputeUnits KokoroAneComputeUnits::fromPreset(TtsComputeUnitPreset preset, KokoroAneSystemRelease release) {
    switch (preset) {
        case TtsComputeUnitPreset::allAne: return allAne();
        case TtsComputeUnitPreset::cpuAndGpu: return cpuAndGpu();
        case TtsComputeUnitPreset::cpuOnly: return cpuOnly();
        case TtsComputeUnitPreset::aneTailGpu: return aneTailGpu();
        // Leaves the switch for the release-dependent choice below; the presets above ignore the
        // release. An unknown preset value ends there too.
        case TtsComputeUnitPreset::defaultPreset: break;
    }
    return defaultUnits(release);
}

// An enum can hold a number that matches no enumerator, for instance after a cast from a stored
// integer, and this catches it per field. It stops at the first bad one in the listed order: if
// noise and tail are both out of range, the error names noise.
void KokoroAneComputeUnits::validate() const {
    const std::pair<const char*, ComputeUnits> fields[] = {{"albert", albert}, {"postAlbert", postAlbert},
                                                           {"alignment", alignment}, {"prosody", prosody},
                                                           {"noise", noise}, {"vocoder", vocoder}, {"tail", tail}};
    for (const auto& [name, units] : fields) {
        const int raw = static_cast<int>(units);
        // The range test relies on cpuOnly being the lowest enumerator and cpuAndNeuralEngine the
        // highest, with no unused numbers between them.
        if (raw < static_cast<int>(ComputeUnits::cpuOnly) || raw > static_cast<int>(ComputeUnits::cpuAndNeuralEngine)) {
            throw KokoroAneError::inputProcessingFailed(std::string("computeUnits.") + name +
                                                        " is not a compute-unit choice (" + std::to_string(raw) + ")");
        }
    }
}

}  // namespace DuzudAdeve
