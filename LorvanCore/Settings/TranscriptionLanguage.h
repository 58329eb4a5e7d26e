#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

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
        return "auto";
    }
    static std::optional<TranscriptionLanguage> fromRawValue(std::string_view raw) {
        if (raw == "auto") return TranscriptionLanguage::automatic;
        if (raw == "en") return TranscriptionLanguage::english;
        if (raw == "de") return TranscriptionLanguage::german;
        return std::nullopt;
    }
};

}  // namespace LorvanCore
