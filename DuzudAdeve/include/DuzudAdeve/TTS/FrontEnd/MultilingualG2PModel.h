#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Shared/EnumCases.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The languages of the multilingual model, each behind its tag; the raw value is the tag's code.
enum class MultilingualG2PLanguage {
    americanEnglish,
    britishEnglish,
    spanish,
    french,
    hindi,
    italian,
    japanese,
    brazilianPortuguese,
    mandarinChinese
};

template <>
struct EnumCases<MultilingualG2PLanguage> {
    using L = MultilingualG2PLanguage;
    static constexpr std::array<L, 9> values{L::americanEnglish, L::britishEnglish, L::spanish,
                                             L::french,          L::hindi,          L::italian,
                                             L::japanese,        L::brazilianPortuguese, L::mandarinChinese};
};

std::string_view charsiuCode(MultilingualG2PLanguage language);
inline std::string_view rawValue(MultilingualG2PLanguage language) { return charsiuCode(language); }
// "<code>: " before the word, such as "<eng-us>: ".
std::string prefix(MultilingualG2PLanguage language);
// The language of a Kokoro voice by its first two characters ("ff_siwis" is French); none otherwise.
std::optional<MultilingualG2PLanguage> fromKokoroVoice(std::string_view voice);

// The pronunciation of one word in one of nine languages, from a byte-level encoder and a greedy decoder.
// It reads "MultilingualG2PEncoder.mlmodelc" and "MultilingualG2PDecoder.mlmodelc" from its folder and
// never downloads them. One call at a time; callers wait their turn.
class MultilingualG2PModel {
public:
    class MultilingualG2PError : public platform::LocalizedError {
    public:
        enum class Kind { modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };
        static MultilingualG2PError modelLoadFailed(const std::string& text);
        static MultilingualG2PError encoderPredictionFailed();
        static MultilingualG2PError decoderPredictionFailed();
        Kind kind() const { return kind_; }

    private:
        MultilingualG2PError(Kind kind, const std::string& description);
        Kind kind_;
    };

    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                              const platform::ModelConfiguration&)>;

    explicit MultilingualG2PModel(std::filesystem::path folder, ModelLoader loader = defaultLoader());
    ~MultilingualG2PModel();
    MultilingualG2PModel(const MultilingualG2PModel&) = delete;
    MultilingualG2PModel& operator=(const MultilingualG2PModel&) = delete;

    // The process's instance, over "Models/kokoro" below the synthesizers' cache root (found again at each
    // load attempt).
    static MultilingualG2PModel& shared();
    static ModelLoader defaultLoader();

    // Loads both models unless they are loaded; throws MultilingualG2PError, or the model-loading error as
    // it comes.
    void ensureModelsAvailable();
    // The word's phoneme string cut into characters (blanks dropped); none when nothing readable came out.
    // With CI set in the environment a failed load gives none (and a warning) instead of the error.
    std::optional<std::vector<std::string>> phonemize(std::string_view word, MultilingualG2PLanguage language);

private:
    MultilingualG2PModel(std::function<std::filesystem::path()> folder, ModelLoader loader);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
