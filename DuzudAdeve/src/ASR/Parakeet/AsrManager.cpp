#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"
#include "DuzudAdeve/Shared/MLArrayCache.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"
#include "platform/foundation/ThreadPool.h"

namespace DuzudAdeve {

std::string parakeet::InferenceLengthPolicy::description() const {
    std::string text;
    const auto add = [&](int bit, const char* name) {
        if (!(rawValue & bit)) return;
        if (!text.empty()) text += "+";
        text += name;
    };
    add(encoderFullBit, "encoderFull");
    add(preprocessorFullBit, "preprocessorFull");
    add(trimmedTailBit, "trimmedTail");
    return text.empty() ? "actual" : text;
}

ChunkProcessorFunction AsrManager::defaultChunkProcessor() {
    return ChunkProcessor::processorFunction();
}

AsrManager::AsrManager(ASRConfig config, std::optional<AsrModels> models, ChunkProcessorFunction chunkProcessor)
    : config(std::move(config)), chunkProcessor_(std::move(chunkProcessor)) {
    if (models) install(std::move(*models));
    // Arrays every window borrows, ready before the first one; nothing waits for it.
    platform::detachedTask([] {
        sharedMLArrayCache().prewarm({{{1, ASRConstants::maxModelSamples}, platform::ArrayDataType::float32},
                                      {{1}, platform::ArrayDataType::int32},
                                      {{2, 1, 640}, platform::ArrayDataType::float32}});
    });
    progressEmitter_.ensureSession();
}

void AsrManager::install(AsrModels models) {
    std::lock_guard lock(mutex_);
    preprocessorModel_ = models.preprocessor;
    encoderModel_ = models.encoder;
    decoderModel_ = models.decoder;
    jointModel_ = models.joint;
    vocabulary_ = std::make_shared<const TokenVocabulary>(models.vocabulary);
    punctuationTokenIds_ = ASRConstants::punctuationTokenIds(*vocabulary_);
    asrModels_ = std::move(models);
}

std::shared_ptr<platform::NeuralModel> AsrManager::preprocessorModel() const {
    std::lock_guard lock(mutex_);
    return preprocessorModel_;
}
std::shared_ptr<platform::NeuralModel> AsrManager::encoderModel() const {
    std::lock_guard lock(mutex_);
    return encoderModel_;
}
std::shared_ptr<platform::NeuralModel> AsrManager::decoderModel() const {
    std::lock_guard lock(mutex_);
    return decoderModel_;
}
std::shared_ptr<platform::NeuralModel> AsrManager::jointModel() const {
    std::lock_guard lock(mutex_);
    return jointModel_;
}
std::optional<AsrModels> AsrManager::asrModels() const {
    std::lock_guard lock(mutex_);
    return asrModels_;
}
TokenVocabulary AsrManager::vocabulary() const {
    std::lock_guard lock(mutex_);
    return *vocabulary_;
}

std::shared_ptr<const TokenVocabulary> AsrManager::sharedVocabulary() const {
    std::lock_guard lock(mutex_);
    return vocabulary_;
}
void AsrManager::setVocabulary(TokenVocabulary vocabulary) {
    std::lock_guard lock(mutex_);
    vocabulary_ = std::make_shared<const TokenVocabulary>(std::move(vocabulary));
}
std::set<int> AsrManager::punctuationTokenIds() const {
    std::lock_guard lock(mutex_);
    return punctuationTokenIds_;
}

int AsrManager::decoderLayerCount() const {
    const auto version = modelVersion();
    return version ? decoderLayers(*version) : 2;
}

std::optional<AsrModelVersion> AsrManager::modelVersion() const {
    std::lock_guard lock(mutex_);
    if (!asrModels_) return std::nullopt;
    return asrModels_->version;
}

bool AsrManager::melChunkContext() const {
    if (config.melChunkContextOverride) return *config.melChunkContextOverride;
    const auto version = modelVersion();
    return !(version && isV3Family(*version));
}

bool AsrManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    if (!decoderModel_ || !jointModel_ || !preprocessorModel_) return false;
    if (!asrModels_ || hasFusedEncoder(asrModels_->version)) return true;
    return encoderModel_ != nullptr;
}

void AsrManager::loadModels(AsrModels models) {
    logger.info("Loading AsrManager with provided models");
    install(std::move(models));
    logger.info("AsrManager loaded successfully with provided models");
}

std::unique_ptr<AsrManager> AsrManager::makeWorkerClone() const {
    auto models = asrModels();
    if (!models) return nullptr;
    return std::make_unique<AsrManager>(config, std::move(models), chunkProcessor_);
}

std::shared_ptr<ProgressEmitter::Stream> AsrManager::transcriptionProgressStream() {
    return progressEmitter_.ensureSession();
}

void AsrManager::reset() {
    platform::detachedTask([] { sharedMLArrayCache().clear(); });
}

void AsrManager::cleanup() {
    {
        std::lock_guard lock(mutex_);
        asrModels_.reset();
        preprocessorModel_.reset();
        encoderModel_.reset();
        decoderModel_.reset();
        jointModel_.reset();
    }
    platform::detachedTask([] { sharedMLArrayCache().clear(); });
    logger.info("AsrManager resources cleaned up");
}

std::string AsrManager::convertTokensToText(const std::vector<int>& tokenIds) const {
    if (tokenIds.empty()) return {};
    std::string joined;
    {
        std::lock_guard lock(mutex_);
        for (int id : tokenIds) {
            const auto piece = vocabulary_->find(id);
            if (piece != vocabulary_->end()) joined += piece->second;
        }
    }
    std::string text = normalizedTimingToken(std::move(joined));
    const auto isHorizontal = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0, end = text.size();
    while (begin < end && isHorizontal(text[begin])) ++begin;
    while (end > begin && isHorizontal(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> AsrManager::piecesOf(const std::vector<int>& tokenIds) const {
    std::vector<std::string> pieces;
    pieces.reserve(tokenIds.size());
    std::lock_guard lock(mutex_);
    for (int id : tokenIds) {
        const auto piece = vocabulary_->find(id);
        pieces.push_back(piece != vocabulary_->end() ? piece->second : std::string());
    }
    return pieces;
}

}  // namespace DuzudAdeve
