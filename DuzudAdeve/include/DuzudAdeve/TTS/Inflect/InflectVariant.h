#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The Inflect model size: micro (192 latent channels) or nano (128). The engine's one configuration value.
struct InflectVariant {
    enum class Size { micro, nano };
    Size size = Size::micro;

    static constexpr InflectVariant micro() { return {Size::micro}; }
    static constexpr InflectVariant nano() { return {Size::nano}; }
    static constexpr std::array<Size, 2> allCases{Size::micro, Size::nano};
    // "micro" or "nano" exactly; none for any other text.
    static std::optional<InflectVariant> fromRawValue(std::string_view raw);
    std::string rawValue() const;
    // The variant's folder in the model repository (its raw value).
    std::string subdirectory() const { return rawValue(); }
    // The channel count of the encoder's statistics and of the latent.
    int interChannels() const { return size == Size::micro ? 192 : 128; }
    // Throws InflectError::inputProcessingFailed for a size that is neither micro nor nano.
    void validate() const;
    bool operator==(const InflectVariant&) const = default;
};

}  // namespace DuzudAdeve
