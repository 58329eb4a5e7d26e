/*
 * Defines the transcription languages and their conversions to stored text, display text and the
 * engine's code. Two kinds of input are kept apart: fromRawValue reads the stored setting exactly
 * as written, while fromDetected reads a recogniser's answer and never yields automatic. All
 * functions are static and stateless.
 */
#pragma once
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// The language meetings and dictations are transcribed in; stored by its raw value.
enum class TranscriptionLanguage { automatic, english, german };

struct TranscriptionLanguages {
    TranscriptionLanguages() = delete;
    static constexpr std::array<TranscriptionLanguage, 3> allCases{
        TranscriptionLanguage::automatic, TranscriptionLanguage::english, TranscriptionLanguage::german};
    static std::string rawValue(TranscriptionLanguage l) {
        switch (l) {
            case TranscriptionLanguage::english:
                return "en";
            case TranscriptionLanguage::german:
                return "de";
            case TranscriptionLanguage::automatic:
                break;
        }
        // Reached by automatic, which leaves the switch through its break.
        return "auto";
    }
    static std::optional<TranscriptionLanguage> fromRawValue(std::string_view raw) {
        if (raw == "auto") return TranscriptionLanguage::automatic;
        if (raw == "en") return TranscriptionLanguage::english;
        if (raw == "de") return TranscriptionLanguage::german;
        return std::nullopt;
    }
    static std::string displayName(TranscriptionLanguage l) {
        switch (l) {
            case TranscriptionLanguage::english:
                return "English";
            case TranscriptionLanguage::german:
                return "German / Deutsch";
            case TranscriptionLanguage::automatic:
                break;
        }
        return "Automatic (German + English)";
    }
    // The code the Whisper engine knows the language by; automatic has none.
    static std::optional<std::string> whisperCode(TranscriptionLanguage l) {
        if (l == TranscriptionLanguage::automatic) return std::nullopt;
        // The stored value doubles as the engine's code, so changing "en" or "de" in rawValue
        // changes both.
        return rawValue(l);
    }
    // Automatic counts too, because the speech may turn out to be German, which an English-only
    // model cannot transcribe.
    static bool requiresMultilingualModel(TranscriptionLanguage l) { return l != TranscriptionLanguage::english; }
    // A recogniser's detected code, any letter case, compared whole: "en" and "de" only ("auto",
    // region forms and names give nothing).
    static std::optional<TranscriptionLanguage> fromDetected(const std::optional<std::string>& code) {
        if (!code) return std::nullopt;
        std::string lower = *code;
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // which a plain char holding a non-ASCII byte can have. "DE" becomes "de" and matches.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "en") return TranscriptionLanguage::english;
        if (lower == "de") return TranscriptionLanguage::german;
        return std::nullopt;
    }
};

// Declared in the enumeration's own namespace, where nlohmann::json finds them by
// argument-dependent lookup.
void to_json(nlohmann::json& j, TranscriptionLanguage l);
void from_json(const nlohmann::json& j, TranscriptionLanguage& l);

}  // namespace LorvanCore
