/*
 * Turns three settings choices (the summary writer, the dictation polisher and the Whisper model)
 * into stored text, display text and simple traits. Each enumeration has a companion struct that
 * cannot be constructed and holds only static members, so nothing here keeps state. Text read from
 * settings goes through fromRawValue, which gives nothing for a string it does not know and leaves
 * the fallback to the caller. The raw values are the stored form, so changing one makes values
 * saved under it unreadable.
 */
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LorvanCore {

// What writes meeting summaries.
enum class SummaryBackend { endpoint, none };
// What polishes dictated text; `passthrough` is stored as "rules".
enum class PolishBackendKind { endpoint, passthrough };
// The three built-in Whisper model files.
enum class WhisperModel { baseEN, small, largeV3Turbo };

struct SummaryBackends {
    SummaryBackends() = delete;
    static constexpr std::array<SummaryBackend, 2> allCases{SummaryBackend::endpoint, SummaryBackend::none};
    // Must stay the inverse of fromRawValue: a new case needs a branch in both, or it would be
    // stored as "endpoint" and read back as that.
    static std::string rawValue(SummaryBackend b) { return b == SummaryBackend::none ? "none" : "endpoint"; }
    static std::optional<SummaryBackend> fromRawValue(std::string_view raw) {
        if (raw == "endpoint") return SummaryBackend::endpoint;
        if (raw == "none") return SummaryBackend::none;
        return std::nullopt;
    }
    static std::string displayName(SummaryBackend b) {
        return b == SummaryBackend::none ? "No summary — transcript only" : "An endpoint you configure";
    }
    // An endpoint is whatever address the user configures, so locality is certain only when no
    // summary is written.
    static bool isDefinitelyLocal(SummaryBackend b) { return b == SummaryBackend::none; }
};

struct PolishBackendKinds {
    PolishBackendKinds() = delete;
    static constexpr std::array<PolishBackendKind, 2> allCases{PolishBackendKind::endpoint,
                                                               PolishBackendKind::passthrough};
    static std::string rawValue(PolishBackendKind k) {
        return k == PolishBackendKind::passthrough ? "rules" : "endpoint";
    }
    // The match is exact and case-sensitive: "rules" gives passthrough, while "passthrough" and
    // "Rules" give nothing.
    static std::optional<PolishBackendKind> fromRawValue(std::string_view raw) {
        if (raw == "endpoint") return PolishBackendKind::endpoint;
        if (raw == "rules") return PolishBackendKind::passthrough;
        return std::nullopt;
    }
    static std::string displayName(PolishBackendKind k) {
        return k == PolishBackendKind::passthrough ? "Whisper only — no polishing"
                                                   : "Language model — rewrites and formats";
    }
    static bool usesModel(PolishBackendKind k) { return k == PolishBackendKind::endpoint; }
};

struct WhisperModels {
    WhisperModels() = delete;
    static constexpr std::array<WhisperModel, 3> allCases{WhisperModel::baseEN, WhisperModel::small,
                                                          WhisperModel::largeV3Turbo};
    // The raw value is also the model's file name. The switch has no default, so a compiler can
    // warn about an unhandled case; largeV3Turbo leaves it for the return below.
    static std::string rawValue(WhisperModel m) {
        switch (m) {
            case WhisperModel::baseEN:
                return "ggml-base.en.bin";
            case WhisperModel::small:
                return "ggml-small.bin";
            case WhisperModel::largeV3Turbo:
                break;
        }
        return "ggml-large-v3-turbo.bin";
    }
    // Searches allCases instead of repeating the names, so a model left out of that array could be
    // stored but never read back.
    static std::optional<WhisperModel> fromRawValue(std::string_view raw) {
        for (auto m : allCases) {
            if (raw == rawValue(m)) return m;
        }
        return std::nullopt;
    }
    static std::string displayName(WhisperModel m) {
        switch (m) {
            case WhisperModel::baseEN:
                return "base.en — fastest, English only";
            case WhisperModel::small:
                return "small — multilingual, ~0.8s (recommended)";
            case WhisperModel::largeV3Turbo:
                break;
        }
        return "large-v3-turbo — multilingual, ~2.7s, best German";
    }
    static bool isMultilingual(WhisperModel m) { return m != WhisperModel::baseEN; }
    // Rounded megabytes for the same file that rawValue names; a changed model file needs both
    // updated.
    static std::int64_t approximateSizeMB(WhisperModel m) {
        switch (m) {
            case WhisperModel::baseEN:
                return 148;
            case WhisperModel::small:
                return 488;
            case WhisperModel::largeV3Turbo:
                break;
        }
        return 1624;
    }
};

}  // namespace LorvanCore
