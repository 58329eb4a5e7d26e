#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct CohereInternals;

// Which cache-external decoder runs: v2 takes a static 108-position self-attention mask, v1 one that
// grows with the step.
enum class CohereDecoderVariant { v2, v1 };

std::string_view compiledFileName(CohereDecoderVariant variant);
bool usesStaticSelfMask(CohereDecoderVariant variant);
std::string_view caseName(CohereDecoderVariant variant);  // "v2", "v1"

// The encoder, the decoder of one variant and the vocabulary, loaded together (CoherePipeline::
// loadModels). One value may serve many calls and several pipelines; its sessions stay private.
class CohereLoadedModels {
public:
    const std::map<int, std::string>& vocabulary() const { return vocabulary_; }
    CohereDecoderVariant decoderVariant() const { return variant_; }

private:
    friend struct CohereInternals;
    CohereLoadedModels(std::shared_ptr<const platform::NeuralModel> encoder,
                       std::shared_ptr<const platform::NeuralModel> decoder, std::map<int, std::string> vocabulary,
                       CohereDecoderVariant variant)
        : encoder_(std::move(encoder)), decoder_(std::move(decoder)), vocabulary_(std::move(vocabulary)),
          variant_(variant) {}

    std::shared_ptr<const platform::NeuralModel> encoder_;
    std::shared_ptr<const platform::NeuralModel> decoder_;
    std::map<int, std::string> vocabulary_;
    CohereDecoderVariant variant_;
};

}  // namespace DuzudAdeve
