#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve {

enum class Supertonic3Quantization { int8, int6, int4 };

namespace Supertonic3Quantizations {
inline constexpr std::array<Supertonic3Quantization, 3> allCases{
    Supertonic3Quantization::int8, Supertonic3Quantization::int6, Supertonic3Quantization::int4};
std::string_view rawValue(Supertonic3Quantization quantization);  // "int8", "int6", "int4"
std::optional<Supertonic3Quantization> fromRawValue(std::string_view raw);  // exact, case-sensitive
}  // namespace Supertonic3Quantizations

// Which vector-estimator model the engine runs: one quantized model of any latent length (dynamic),
// three quantized models of the fixed latent lengths 128, 256 and 512 (aneBucketed; a shorter latent is
// padded to its bucket and cropped after), or the half-precision model of any length.
class Supertonic3VectorEstimator {
public:
    enum class Kind { dynamic, aneBucketed, fp16Dynamic };

    static Supertonic3VectorEstimator dynamic(Supertonic3Quantization quantization) {
        return {Kind::dynamic, quantization};
    }
    static Supertonic3VectorEstimator aneBucketed(Supertonic3Quantization quantization) {
        return {Kind::aneBucketed, quantization};
    }
    static Supertonic3VectorEstimator fp16Dynamic() { return {Kind::fp16Dynamic, Supertonic3Quantization::int8}; }
    static Supertonic3VectorEstimator defaultOption() { return aneBucketed(Supertonic3Quantization::int4); }

    Kind kind() const { return kind_; }
    // Meaningless for fp16Dynamic.
    Supertonic3Quantization quantization() const { return quantization_; }
    // "dyn-<quantization>", "ane-<quantization>", or none for fp16Dynamic: what the downloader fetches.
    std::optional<std::string> downloadVariant() const;
    // The download variants back, and "fp16" for the half-precision model.
    static std::optional<Supertonic3VectorEstimator> fromName(std::string_view name);

    bool operator==(const Supertonic3VectorEstimator& other) const {
        return kind_ == other.kind_ && (kind_ == Kind::fp16Dynamic || quantization_ == other.quantization_);
    }

private:
    Supertonic3VectorEstimator(Kind kind, Supertonic3Quantization quantization)
        : kind_(kind), quantization_(quantization) {}
    Kind kind_;
    Supertonic3Quantization quantization_;
};

}  // namespace DuzudAdeve
