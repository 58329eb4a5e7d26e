/*
 * Keeps the installed speech models, their vocabulary and the punctuation ids of a recognizer, and
 * hands them out to the code that runs inference. Models arrive through the constructor or
 * loadModels, both of which go through install. The three pieces of state share one mutex, and the
 * accessors copy a value or a shared pointer out under it, so callers can work on without the
 * lock. Worker clones get a copy of the model set, while the array cache is shared across managers
 * and is filled and cleared on the thread pool. The functions at the end forward calls from
 * internal code to the private implementation.
 */
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"
#include "DuzudAdeve/Shared/MLArrayCache.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerImpl.h"
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"
#include "platform/foundation/ThreadPool.h"

namespace DuzudAdeve {

namespace {
// Set while a manager makes its worker clones: they borrow from the cache their parent has already
// filled, and filling it again from the pool's long-lived threads left memory in their arenas.
thread_local bool makingWorkerClone = false;
}  // namespace

// Joins the names of the set bits with "+", in the fixed order of the calls below, so encoderFull
// and trimmedTail give "encoderFull+trimmedTail". With none of the three bits set the text is
// "actual".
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

// Models are optional: without them the manager exists but isAvailable stays false until
// loadModels. In the body, the name config means the parameter, which has already been moved from,
// so settings must be read through the member. The implementation receives a reference to this
// object while it is still being built.
AsrManager::AsrManager(ASRConfig config, std::optional<AsrModels> models, ChunkProcessorFunction chunkProcessor)
    : config(std::move(config)), impl_(std::make_unique<Impl>(*this, std::move(chunkProcessor))) {
    if (models) impl_->install(std::move(*models));
    // Arrays every window borrows, ready before the first one; nothing waits for it.
    if (!makingWorkerClone)
        platform::ThreadPool::shared().post([] {
            // The task captures nothing from the manager, so it may still run after the manager is
            // gone.
            sharedMLArrayCache().prewarm({{{1, ASRConstants::maxModelSamples}, platform::ArrayDataType::float32},
                                          {{1}, platform::ArrayDataType::int32},
                                          {{2, 1, 640}, platform::ArrayDataType::float32}});
        });
    impl_->progressEmitter.ensureSession();
}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
AsrManager::~AsrManager() = default;

// The order matters: the vocabulary is copied out of the set before the set is moved into place,
// and the punctuation ids are computed from that new table. One lock spans all three, so a reader
// cannot see the models of one set with the vocabulary of another.
void AsrManager::Impl::install(AsrModels installed) {
    std::lock_guard lock(mutex);
    vocabulary = std::make_shared<const TokenVocabulary>(installed.vocabulary);
    punctuationTokenIds = ASRConstants::punctuationTokenIds(*vocabulary);
    models = std::move(installed);
}

// The member pointer selects which network to return, so one locked accessor serves them all. The
// caller shares ownership, so the network lives on even if cleanup drops the set meanwhile. Null
// means that no set is installed or that the set lacks this part.
std::shared_ptr<platform::NeuralModel> AsrManager::Impl::model(
    std::shared_ptr<platform::NeuralModel> AsrModels::*part) const {
    std::lock_guard lock(mutex);
    return models ? (*models).*part : nullptr;
}
std::optional<AsrModels> AsrManager::Impl::asrModels() const {
    std::lock_guard lock(mutex);
    return models;
}
// Copies the whole table for outside callers; sharedVocabulary hands out the pointer and avoids
// that cost.
TokenVocabulary AsrManager::vocabulary() const {
    std::lock_guard lock(impl_->mutex);
    return *impl_->vocabulary;
}

// The table is const and is replaced as a whole, never edited, so a caller can go on reading the
// one it holds after install or setVocabulary puts in another.
std::shared_ptr<const TokenVocabulary> AsrManager::Impl::sharedVocabulary() const {
    std::lock_guard lock(mutex);
    return vocabulary;
}
void AsrManager::Impl::setVocabulary(TokenVocabulary replacement) {
    std::lock_guard lock(mutex);
    vocabulary = std::make_shared<const TokenVocabulary>(std::move(replacement));
}
std::set<int> AsrManager::punctuationTokenIds() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->punctuationTokenIds;
}

// Falls back to 2 while no models are installed, so the count can be asked for before loading.
int AsrManager::decoderLayerCount() const {
    const auto version = modelVersion();
    return version ? decoderLayers(*version) : 2;
}

std::optional<AsrModelVersion> AsrManager::modelVersion() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->models) return std::nullopt;
    return impl_->models->version;
}

// An override in the configuration decides first. Otherwise the V3 family gets false and other
// versions get true, as does a manager without models. The lock is taken inside modelVersion, not
// here.
bool AsrManager::Impl::melChunkContext() const {
    if (owner.config.melChunkContextOverride) return *owner.config.melChunkContextOverride;
    const auto version = owner.modelVersion();
    return !(version && isV3Family(*version));
}

// The separate encoder is required only for versions that do not fuse it into another model, so a
// missing encoder is no obstacle for those that do. The checks share one lock, so they all look at
// the same set.
bool AsrManager::isAvailable() const {
    const Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    const auto& m = d.models;
    return m && m->decoder && m->joint && m->preprocessor && (hasFusedEncoder(m->version) || m->encoder);
}

void AsrManager::loadModels(AsrModels models) {
    impl_->logger.info("Loading AsrManager with provided models");
    impl_->install(std::move(models));
    impl_->logger.info("AsrManager loaded successfully with provided models");
}

// The clone shares the networks through the copied pointers and takes the same configuration and
// chunk processor. Returns null when there are no models to share.
std::unique_ptr<AsrManager> AsrManager::Impl::makeWorkerClone() const {
    auto installed = asrModels();
    if (!installed) return nullptr;
    makingWorkerClone = true;
    // Clears the flag on every way out, including an exception from the constructor. The clone is
    // fully built before this destructor runs, so its constructor still sees the flag set. As the
    // flag is per thread, managers built elsewhere at the same time still prewarm the cache.
    struct Reset {
        ~Reset() { makingWorkerClone = false; }
    } reset;
    return std::make_unique<AsrManager>(owner.config, std::move(installed), chunkProcessor);
}

std::shared_ptr<ProgressEmitter::Stream> AsrManager::transcriptionProgressStream() {
    return impl_->progressEmitter.ensureSession();
}

// Clears the array cache that all managers share, and does so later on the pool, so arrays may
// still be cached when this returns. The models stay loaded.
void AsrManager::reset() {
    platform::ThreadPool::shared().post([] { sharedMLArrayCache().clear(); });
}

// Drops the model set but keeps the vocabulary, so token ids can still be turned into text
// afterwards. The inner block releases the lock before the pool and the logger are called.
void AsrManager::cleanup() {
    {
        Impl& d = *impl_;
        std::lock_guard lock(d.mutex);
        d.models.reset();
    }
    platform::ThreadPool::shared().post([] { sharedMLArrayCache().clear(); });
    impl_->logger.info("AsrManager resources cleaned up");
}

std::string AsrManager::Impl::convertTokensToText(const std::vector<int>& tokenIds) const {
    std::lock_guard lock(mutex);
    return tokensToText(*vocabulary, tokenIds);
}

// Yields exactly one string per id, empty for an unknown one, so results line up with the input by
// index: three ids with an unknown second give three strings, the middle one empty.
std::vector<std::string> AsrManager::Impl::piecesOf(const std::vector<int>& tokenIds) const {
    std::vector<std::string> pieces;
    pieces.reserve(tokenIds.size());
    std::lock_guard lock(mutex);
    for (int id : tokenIds) {
        const auto piece = vocabulary->find(id);
        pieces.push_back(piece != vocabulary->end() ? piece->second : std::string());
    }
    return pieces;
}

}  // namespace DuzudAdeve

namespace DuzudAdeve::parakeet {

// The manager, samples and decoder state are passed by reference and must outlive the call; the
// stop token is taken by value and moved on.
InferenceResult AsrManagerInternals::runInference(AsrManager& manager, std::span<const float> samples,
                                                  const WindowArguments& arguments, InferenceLengthPolicy lengthPolicy,
                                                  TdtDecoderState& decoderState, std::stop_token stop) {
    return manager.impl_->runInference(samples, arguments, lengthPolicy, decoderState, std::move(stop));
}
InferenceResult AsrManagerInternals::executeMLInferenceWithTimings(AsrManager& manager,
                                                                   std::span<const float> samples,
                                                                   const WindowArguments& arguments,
                                                                   TdtDecoderState& decoderState,
                                                                   std::stop_token stop) {
    return manager.impl_->executeMLInferenceWithTimings(samples, arguments, decoderState, std::move(stop));
}
ASRResult AsrManagerInternals::transcribeWithState(AsrManager& manager, std::span<const float> samples,
                                                   TdtDecoderState& decoderState, std::optional<Language> language,
                                                   std::stop_token stop) {
    return manager.impl_->transcribeWithState(samples, decoderState, language, std::move(stop));
}
ASRResult AsrManagerInternals::transcribeDiskBacked(AsrManager& manager, const std::filesystem::path& url,
                                                    TdtDecoderState& decoderState, std::optional<Language> language,
                                                    std::stop_token stop) {
    return manager.impl_->transcribeDiskBacked(url, decoderState, language, std::move(stop));
}
std::unique_ptr<AsrManager> AsrManagerInternals::makeWorkerClone(const AsrManager& manager) {
    return manager.impl_->makeWorkerClone();
}
std::optional<AsrModels> AsrManagerInternals::asrModels(const AsrManager& manager) {
    return manager.impl_->asrModels();
}
void AsrManagerInternals::setVocabulary(AsrManager& manager, TokenVocabulary vocabulary) {
    manager.impl_->setVocabulary(std::move(vocabulary));
}
bool AsrManagerInternals::melChunkContext(const AsrManager& manager) {
    return manager.impl_->melChunkContext();
}
std::string AsrManagerInternals::convertTokensToText(const AsrManager& manager, const std::vector<int>& tokenIds) {
    return manager.impl_->convertTokensToText(tokenIds);
}
std::vector<TokenTiming> AsrManagerInternals::createTokenTimings(const AsrManager& manager,
                                                                 const std::vector<int>& tokenIds,
                                                                 const std::vector<int>& timestamps,
                                                                 const std::vector<float>& confidences,
                                                                 const std::vector<int>& tokenDurations) {
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function. The temporary shared pointer lives until the call ends, which keeps the table
    // valid without holding the lock.
    return DuzudAdeve::createTokenTimings(*manager.impl_->sharedVocabulary(), tokenIds, timestamps, confidences,
                                          tokenDurations);
}
float AsrManagerInternals::calculateConfidence(const AsrManager& manager, int tokenCount, bool isEmpty,
                                               const std::vector<float>& tokenConfidences) {
    // Only the logger comes from the manager; the score itself is computed from the arguments.
    return DuzudAdeve::calculateConfidence(manager.impl_->logger, tokenCount, isEmpty, tokenConfidences);
}

}  // namespace DuzudAdeve::parakeet
