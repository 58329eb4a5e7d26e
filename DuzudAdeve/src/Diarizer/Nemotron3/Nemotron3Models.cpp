/*
 * Loads the diarization model with its weight files and runs single inference steps on it. Loading
 * clears an outdated cache, downloads what is absent, checks the weight files' sizes and builds a
 * Session holding the model and its reusable arrays. A step, run for the monolithic graph or
 * runSplit for the split one, fills those arrays from the chunk and streaming state, calls predict
 * and copies the outputs into plain vectors. Steps write into the shared Session, so two steps on
 * one Session must not overlap.
 */
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Models.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Error.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"
#include "platform/dsp/BlasLibrary.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {
const AppLogger& n3Logger() {
    static const AppLogger log("Nemotron3Models");
    return log;
}

// Gives nothing for a file that cannot be opened or read or is not valid UTF-8, which
// discardStaleCache treats as a stale cache. Trimming removes the newline written after the
// version, without which the comparison would fail.
std::optional<std::string> n3ReadMarker(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad() || !platform::text::isValidUTF8(text.str())) return std::nullopt;
    return platform::text::trimmed(text.str());
}
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::ArrayDataType;
using platform::MultiArray;

// The exact size the projection file must have: 1024 × 512 floats of 4 bytes make 2097152 bytes.
constexpr std::size_t n3ProjectionBytes = std::size_t{Nemotron3Config::projectionRowWidth} *
                                        Nemotron3Config::preEncoderDims * sizeof(float);

// Moves start up to now, so successive calls time adjoining stretches and no interval is counted
// twice.
double n3LapSeconds(Clock::time_point& start) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    start = now;
    return seconds;
}

// Nothing means the file could not be opened or read. An empty file yields an empty string, so
// callers must check the size themselves.
std::optional<std::string> n3ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

// The caller guarantees that bytes holds at least count × 4 bytes. Copying, rather than casting
// the pointer, avoids relying on the string's alignment, and the values are taken in the machine's
// byte order.
std::vector<float> n3FloatsOf(const std::string& bytes, std::size_t count) {
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data(), count * sizeof(float));
    return values;
}

// One move of what fits and one clear of the rest.
void fillNemotronArray(const MultiArray& array, std::span<const float> values) {
    auto* data = array.dataPointer<float>();
    const auto count = static_cast<std::size_t>(array.count());
    // Values beyond the array's size are dropped. The clear matters because the arrays are reused:
    // 4 values into an array of 10 would otherwise leave 6 from the previous step.
    const auto moved = std::min(count, values.size());
    if (moved > 0) std::memcpy(data, values.data(), moved * sizeof(float));
    std::fill(data + moved, data + count, 0.0f);
}

// The output's own array, else the buffer it was to be written into.
// The backing by address: taken by reference to an optional, a plain array became a temporary copy, and
// the pointer returned into it dangled once the call's statement ended.
const MultiArray* n3OutputOrBacking(const platform::DictionaryFeatureProvider& outputs, std::string_view name,
                                  const MultiArray* backing) {
    // An output with no elements counts as absent. The pointer returned is borrowed from outputs
    // or from the caller's backing, so both must outlive its use.
    const auto found = outputs.features().find(name);
    if (found != outputs.features().end() && found->second.count() > 0) return &found->second;
    return backing;
}

// Fixed notation with two decimals, independent of the locale: 3.14159 becomes 3.14.
std::string n3TwoDecimals(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr;
    return std::string(text, end);
}

}  // namespace

// Keeps the folder only when its marker equals the current weights version; a missing or
// unreadable marker counts as outdated. The whole repository folder goes, weight files included,
// so files of two releases cannot mix.
void Nemotron3Internals::discardStaleCache(const std::filesystem::path& repositoryFolder, const AppLogger& log) {
    std::error_code error;
    if (!std::filesystem::exists(repositoryFolder, error)) return;
    const auto marker = n3ReadMarker(repositoryFolder / ModelNames::Nemotron3::weightsVersionFile);
    if (marker && *marker == ModelNames::Nemotron3::weightsVersion) return;

    log.info("Cached Nemotron 3 models are from " + marker.value_or("an earlier release") + "; replacing with " +
                  std::string(ModelNames::Nemotron3::weightsVersion) + ".");
    std::filesystem::remove_all(repositoryFolder, error);
    // A failed removal has to stop the load: otherwise the old files would be found present and
    // then be marked as the current release.
    if (error) throw platform::PlatformError::fromErrno(error.value(), "remove " + repositoryFolder.string(), true);
}

void Nemotron3Models::discardStaleCache(const std::filesystem::path& repositoryFolder) {
    Nemotron3Internals::discardStaleCache(repositoryFolder, n3Logger());
}

// The model must not be null, as its description is read below. All arrays are sized once from the
// config, which therefore has to match the graph that was loaded.
Nemotron3Models::Nemotron3Models(Nemotron3Config config, std::shared_ptr<platform::NeuralModel> model,
                                 std::vector<float> silenceEmbedding,
                                 std::optional<std::vector<float>> preEncodeProjection, double compilationDuration)
    : session_(std::make_shared<Session>(std::move(config))) {
    auto& s = *session_;
    s.model = std::move(model);
    s.silenceEmbedding = std::move(silenceEmbedding);
    s.preEncodeProjection = std::move(preEncodeProjection);
    s.compilationDuration = compilationDuration;
    s.memoryOptimizer = makeDiarizerMemoryOptimizer();
    const auto& c = s.config;
    const std::int64_t D = Nemotron3Config::preEncoderDims, S = Nemotron3Config::numSpeakers;
    const auto aligned = [&](std::initializer_list<std::int64_t> shape, ArrayDataType type) {
        return s.memoryOptimizer->createAlignedArray(std::vector<std::int64_t>(shape), type);
    };
    s.chunkArray = aligned({1, c.chunkMelFrames(), Nemotron3Config::melFeatures}, ArrayDataType::float32);
    s.spkcacheArray = aligned({1, c.spkcacheLen, D}, ArrayDataType::float32);
    s.fifoArray = aligned({1, c.fifoLen, D}, ArrayDataType::float32);
    s.chunkLengthArray = aligned({1}, ArrayDataType::int32);
    s.spkcacheLengthArray = aligned({1}, ArrayDataType::int32);
    s.fifoLengthArray = aligned({1}, ArrayDataType::int32);
    const std::int64_t packed = c.packedFrames();
    // These arrays exist only for the split graph, and runSplit takes their presence as the sign
    // that it may run.
    if (c.splitGraph) {
        s.packedArray = aligned({1, packed, D}, ArrayDataType::float32);
        s.attnBiasArray = MultiArray({1, 1, 1, packed}, ArrayDataType::float32);
        s.outputMaskArray = MultiArray({1, packed, 1}, ArrayDataType::float32);
        // cblas_sgemm writes straight into this vector, so it needs its full size of
        // chunkEncFrames × 512 before the first step.
        s.projected.resize(static_cast<std::size_t>(c.chunkEncFrames()) * D);
    }
    // Each buffer takes the element type the model declares for its output (half when it declares none).
    const auto backing = [&](std::string_view name, std::vector<std::int64_t> shape) {
        const auto* declared = s.model->description().output(name);
        return MultiArray(std::move(shape), declared ? declared->dataType : ArrayDataType::float16);
    };
    s.predsBacking = backing("speaker_preds", {1, packed, S});
    s.hiresBacking = backing("speaker_preds_10ms", {1, packed * Nemotron3Config::upsampleFactor, S});
    s.predictionOptions.outputBackings.emplace("speaker_preds", s.predsBacking);
    s.predictionOptions.outputBackings.emplace("speaker_preds_10ms", s.hiresBacking);
    // Only the monolithic graph returns the chunk's embeddings. In split mode they come from the
    // CPU projection, so no buffer is registered for them.
    if (!c.splitGraph) {
        s.embsBacking = backing("chunk_pre_encode_embs", {1, c.chunkEncFrames(), D});
        s.predictionOptions.outputBackings.emplace("chunk_pre_encode_embs", *s.embsBacking);
    }
}

const Nemotron3Config& Nemotron3Models::config() const {
    return session_->config;
}
const std::vector<float>& Nemotron3Models::silenceEmbedding() const {
    return session_->silenceEmbedding;
}
double Nemotron3Models::compilationDuration() const {
    return session_->compilationDuration;
}

Nemotron3Models Nemotron3Models::loadFromHuggingFace(const Nemotron3Config& config,
                                                     const std::optional<std::filesystem::path>& cacheDirectory,
                                                     platform::ComputeUnits computeUnits,
                                                     const DownloadProgressHandler& progressHandler) {
    return Nemotron3Internals::loadFromHuggingFace(config, cacheDirectory, computeUnits, progressHandler, n3Logger());
}

Nemotron3Models Nemotron3Models::load(const Nemotron3Config& config, const std::filesystem::path& directory,
                                      platform::ComputeUnits computeUnits) {
    // Here the model and the weight files share one directory, whereas a downloaded repository
    // keeps the model in a subdirectory and the weights at its root.
    return Nemotron3Internals::load(config, directory / config.modelFileName, directory, computeUnits, n3Logger());
}

void Nemotron3Internals::writeMarkerFile(const fs::path& file, std::string_view text) {
    platform::writeFileAtomically(file, text);
}

// The order matters: the stale cache goes before anything is looked up, the model and weights are
// fetched next, the marker follows, and the load comes last. Files already present for the current
// release are not fetched again.
Nemotron3Models Nemotron3Internals::loadFromHuggingFace(const Nemotron3Config& config,
                                                        const std::optional<fs::path>& cacheDirectory,
                                                        platform::ComputeUnits computeUnits,
                                                        const DownloadProgressHandler& progressHandler,
                                                        const AppLogger& log, const MarkerWriter& writeMarker) {
    // Checked first so that a bad config fails before the cache is touched or a download begins.
    config.validate();
    const auto repository = cacheDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory()) /
                            folderName(Repo::nemotron3Diarization);
    const auto variant = config.hubSubdirectory() + "/" + config.modelFileName;
    const auto bundle = repository / config.hubSubdirectory() / config.modelFileName;
    discardStaleCache(repository, log);

    // Runs even when the model was already cached: a cache filled for the monolithic graph can
    // lack the projection file that a split config needs.
    const auto fetchMissingWeights = [&] {
        std::set<std::string> missing;
        std::error_code ignored;
        for (const auto file : {ModelNames::Nemotron3::silenceEmbeddingFile, ModelNames::Nemotron3::preEncodeProjectionFile}) {
            // The projection file is wanted by the split graph alone, so its absence is no reason
            // to download in monolithic mode.
            if (file == ModelNames::Nemotron3::preEncodeProjectionFile && !config.splitGraph) continue;
            if (!fs::exists(repository / file, ignored)) missing.emplace(file);
        }
        // With nothing missing, the hub is not contacted for the weights.
        if (missing.empty()) return;
        ModelHub::download(Repo::nemotron3Diarization, "", repository, DownloadConfig::standard(), {},
                           [&](const std::string& path) { return !missing.contains(path); });
    };
    std::error_code ignored;
    // An error during the check makes exists return false, so the model is then downloaded rather
    // than the load failing here.
    if (!fs::exists(platform::modelFile(bundle), ignored)) {
        log.info("Downloading " + variant + " from " + rawValue(Repo::nemotron3Diarization) + "...");
        ModelHub::download(Repo::nemotron3Diarization, variant, repository, DownloadConfig::standard(),
                           progressHandler);
    }
    fetchMissingWeights();

    // A marker that cannot be written leaves the cache usable, but the next load will discard it.
    const auto marker = repository / ModelNames::Nemotron3::weightsVersionFile;
    try {
        // Written after both downloads, so a first download that throws leaves a folder without a
        // marker, and the next load discards it instead of using a partial cache.
        writeMarker(marker, std::string(ModelNames::Nemotron3::weightsVersion) + "\n");
    } catch (const std::exception& error) {
        log.warning("Could not write the release marker " + marker.string() + ": " + error.what() +
                    "; the next load will download the models again");
    }
    return load(config, bundle, repository, computeUnits, log);
}

Nemotron3Models Nemotron3Internals::load(const Nemotron3Config& config, const fs::path& modelURL,
                                         const fs::path& assetsDirectory, platform::ComputeUnits computeUnits,
                                         const AppLogger& log) {
    // Repeated here because the public load reaches this function without passing through the
    // download path.
    config.validate();
    const auto start = Clock::now();
    using Error = Nemotron3Error;
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    // The name goes on without its extension, so that a compiled bundle or an .mlpackage of the
    // same name can serve.
    const auto stem = modelURL.stem().string();
    auto model = MLModelConfigurationUtils::loadBundleOrPackage(modelURL.parent_path(), stem, configuration);
    if (!model)
        throw Error(Error::Kind::modelLoadFailed, "Neither " + config.modelFileName + " nor its .mlpackage found at " +
                                                      modelURL.parent_path().string());

    const auto silence = n3ReadBytes(assetsDirectory / ModelNames::Nemotron3::silenceEmbeddingFile);
    if (!silence)
        throw Error(Error::Kind::modelLoadFailed, "Missing learnable_sil_emb.bin in " + assetsDirectory.string());
    // 2048 bytes make 512 floats, the width of one embedding row. A file of another length is
    // refused here, before a Session is built on it.
    const auto floatCount = silence->size() / sizeof(float);
    if (floatCount != static_cast<std::size_t>(Nemotron3Config::preEncoderDims))
        throw Error(Error::Kind::modelLoadFailed, "learnable_sil_emb.bin has " + std::to_string(floatCount) +
                                                      " floats, expected " +
                                                      std::to_string(Nemotron3Config::preEncoderDims));
    std::optional<std::vector<float>> projection;
    if (config.splitGraph) {
        // A missing file and one of the wrong size raise the same error. The size must match to
        // the byte, since n3FloatsOf then copies that many without checking.
        const auto bytes = n3ReadBytes(assetsDirectory / ModelNames::Nemotron3::preEncodeProjectionFile);
        if (!bytes || bytes->size() != n3ProjectionBytes)
            throw Error(Error::Kind::modelLoadFailed,
                        "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " +
                            assetsDirectory.string());
        projection = n3FloatsOf(*bytes, n3ProjectionBytes / sizeof(float));
    }
    // Covers the model load and the reading of the weight files. The same figure is handed on as
    // the compilation duration.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    log.info("Loaded Nemotron 3 diarization model in " + n3TwoDecimals(elapsed) + "s");
    // The constructor leaves the Session with its default logger; withLogger swaps in the
    // caller's, so later warnings from predict go there too.
    return withLogger(Nemotron3Models(config, std::move(model), n3FloatsOf(*silence, floatCount), std::move(projection),
                                      elapsed),
                      log);
}

// A runtime that refuses the output buffers loses them for good after one warning, and the step is
// tried once more without.
platform::DictionaryFeatureProvider Nemotron3Internals::predict(Nemotron3Models::Session& session,
                                                                const platform::FeatureProvider& input) {
    try {
        // The run's own inputs (either graph form, see run and runSplit) -> speaker_preds: float32 or float16
        // [1, packedFrames, 8]; speaker_preds_10ms: [1, packedFrames × 8, 8] (float32 or float16).
        return session.model->prediction(input, session.predictionOptions);
    } catch (const std::exception& error) {
        // With no buffers registered a second attempt would be identical, so the error goes to the
        // caller.
        if (session.predictionOptions.outputBackings.empty()) throw;
        session.logger.warning(std::string("Output backings rejected (") + error.what() + "); retrying without them");
        // Any exception leads here, not only a refusal of the buffers. If the cause was another
        // one, the retry below throws it again. The clearing stays in the Session, so later steps
        // go straight to the model's own arrays, which n3OutputOrBacking then finds in the
        // outputs.
        session.predictionOptions.outputBackings.clear();
    }
    // The same inputs -> speaker_preds: float32 or float16 [1, packedFrames, 8]; speaker_preds_10ms: float32 or
    // float16 [1, packedFrames × 8, 8], in the model's own arrays.
    return session.model->prediction(input, session.predictionOptions);
}

// Picks the cheapest correct copy: whole rows where the last axis is contiguous and the type is a
// 32-bit or 16-bit float, one element at a time otherwise. The result is a copy, so it stays valid
// when the next step overwrites the source.
std::vector<float> Nemotron3Internals::floats(const MultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> values(count);
    const auto elementwise = [&] {
        // Slow but general: value() resolves the position and the type for each element.
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
        return values;
    };
    const auto type = array.dataType();
    if (count == 0) return values;
    // A row can be copied as a block only if neighbouring elements are adjacent, which a last
    // stride of 1 says.
    if (strides.empty() || strides.back() != 1 ||
        (type != ArrayDataType::float32 && type != ArrayDataType::float16))
        return elementwise();
    // The starting assumption is a single run of count elements, right for a dense array of any
    // shape.
    std::int64_t rows = 1, columns = static_cast<std::int64_t>(count), rowStride = columns;
    const auto rank = shape.size();
    // With all axes but the last two equal to 1, the array is a plain matrix whose rows may be
    // padded. Shape [1, 4, 8] with strides [64, 16, 1] gives 4 rows of 8 values, each starting 16
    // elements after the one before.
    const bool leadingOnes =
        rank >= 2 && std::all_of(shape.begin(), shape.end() - 2, [](std::int64_t d) { return d == 1; });
    if (leadingOnes) {
        rows = shape[rank - 2];
        columns = shape[rank - 1];
        rowStride = strides[rank - 2];
    } else if (!array.isDense()) {
        // Padding on an outer axis longer than 1 does not fit the single row stride used below.
        return elementwise();
    }
    for (std::int64_t r = 0; r < rows; ++r) {
        // The target is packed while the source keeps its stride: in the [1, 4, 8] case row 2 is
        // read from element 32 and written at 16.
        auto* to = values.data() + r * columns;
        if (type == ArrayDataType::float32)
            std::memcpy(to, array.dataPointer<float>() + r * rowStride, static_cast<std::size_t>(columns) * sizeof(float));
        else
            platform::halfToFloat(array.dataPointer<std::uint16_t>() + r * rowStride, to, static_cast<std::size_t>(columns));
    }
    return values;
}

// Cache, FIFO and chunk each go into an array of their own, zeroed past their values, with a
// length beside it that gives the number of valid rows. The session must be a monolithic one, as
// the split graph yields no chunk embeddings.
Nemotron3ModelOutput Nemotron3Internals::run(const Nemotron3Models& models, std::span<const float> chunk,
                                             int chunkLength, const Nemotron3StreamingState& state) {
    auto& s = *models.session_;
    auto clock = Clock::now();
    Nemotron3ModelOutput out;
    fillNemotronArray(s.chunkArray, chunk);
    fillNemotronArray(s.spkcacheArray, state.spkcache);
    fillNemotronArray(s.fifoArray, state.fifo);
    s.chunkLengthArray.dataPointer<std::int32_t>()[0] = chunkLength;
    s.spkcacheLengthArray.dataPointer<std::int32_t>()[0] = state.spkcacheLength;
    s.fifoLengthArray.dataPointer<std::int32_t>()[0] = state.fifoLength;
    const platform::DictionaryFeatureProvider input({{"chunk", s.chunkArray},
                                                     {"chunk_lengths", s.chunkLengthArray},
                                                     {"spkcache", s.spkcacheArray},
                                                     {"spkcache_lengths", s.spkcacheLengthArray},
                                                     {"fifo", s.fifoArray},
                                                     {"fifo_lengths", s.fifoLengthArray}});
    out.inputPrepSeconds = n3LapSeconds(clock);
    // chunk: float32 [1, chunkMelFrames, 128]; chunk_lengths: int32 [1]; spkcache: float32 [1, spkcacheLen, 512];
    // spkcache_lengths: int32 [1]; fifo: float32 [1, fifoLen, 512]; fifo_lengths: int32 [1].
    // -> speaker_preds: float32 or float16 [1, packedFrames, 8]; speaker_preds_10ms: float32 or float16
    //    [1, packedFrames × 8, 8]; chunk_pre_encode_embs: float32 or float16 [1, chunkEncFrames, 512].
    const auto outputs = predict(s, input);
    out.predictSeconds = n3LapSeconds(clock);
    // The predictions and the high-resolution predictions always have a backing to fall back on,
    // so these two pointers are never null; the embeddings have one only in a monolithic session.
    const auto* preds = n3OutputOrBacking(outputs, "speaker_preds", &s.predsBacking);
    const auto* hires = n3OutputOrBacking(outputs, "speaker_preds_10ms", &s.hiresBacking);
    const auto* embs = n3OutputOrBacking(outputs, "chunk_pre_encode_embs", s.embsBacking ? &*s.embsBacking : nullptr);
    if (!embs) throw Nemotron3Error(Nemotron3Error::Kind::inferenceFailed, "Missing chunk_pre_encode_embs output");
    // Copied out at once, because the next step writes into the same buffers.
    out.predictions = floats(*preds);
    out.highResPredictions = floats(*hires);
    out.chunkEmbeddings = floats(*embs);
    // Rounds up, so a partly filled last group still counts as an encoder frame: with a factor of
    // 8, 17 mel frames would give (17 + 7) / 8 = 3.
    out.chunkLength = (chunkLength + Nemotron3Config::subsamplingFactor - 1) / Nemotron3Config::subsamplingFactor;
    out.readbackSeconds = n3LapSeconds(clock);
    return out;
}

// Does on the CPU what the monolithic graph does inside: it projects the chunk, then lays cache,
// FIFO and chunk rows end to end in one array. The state's vectors must hold at least as many rows
// as their lengths say.
Nemotron3ModelOutput Nemotron3Internals::runSplit(const Nemotron3Models& models, std::span<const float> chunk,
                                                  int chunkLength, const Nemotron3StreamingState& state) {
    auto& s = *models.session_;
    // All four are dereferenced below without further checks, and a monolithic session has none of
    // the arrays.
    if (!s.packedArray || !s.attnBiasArray || !s.outputMaskArray || !s.preEncodeProjection)
        throw Nemotron3Error(Nemotron3Error::Kind::invalidState, "runSplit called on a non-split configuration");
    auto clock = Clock::now();
    const auto& c = s.config;
    constexpr int D = Nemotron3Config::preEncoderDims, width = Nemotron3Config::projectionRowWidth;
    const int rows = c.chunkEncFrames();
    // A short chunk counts as zeros after its values, as the monolithic step's input does.
    std::span<const float> window = chunk;
    std::vector<float> padded;
    // The projection reads rows × width values whatever the chunk's size, so a shorter chunk has
    // to be extended first or the read would run past its end.
    if (chunk.size() < static_cast<std::size_t>(rows) * width) {
        padded.assign(static_cast<std::size_t>(rows) * width, 0.0f);
        std::copy(chunk.begin(), chunk.end(), padded.begin());
        window = padded;
    }
    // Each input row is 1024 consecutive values, that is 8 mel frames of 128 bands, and becomes
    // one row of 512. The factor 0 on the target means nothing of the previous step's projection
    // remains.
    platform::blas::library().cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, D, width, 1.0f,
                                          window.data(), width, s.preEncodeProjection->data(), D, 0.0f,
                                          s.projected.data(), D);

    // Valid encoder frames, rounded up as in run. The clamp keeps the copy below within the rows
    // that were projected.
    const int u = std::clamp((chunkLength + Nemotron3Config::subsamplingFactor - 1) / Nemotron3Config::subsamplingFactor,
                             0, rows);
    // The sum must not exceed packedFrames, since the row copies and both fills rely on it. With
    // 10 cache rows, 4 FIFO rows and 3 chunk rows it is 17.
    const int filled = state.spkcacheLength + state.fifoLength + u;
    auto* packed = s.packedArray->dataPointer<float>();
    const auto moveRows = [&](const float* from, int count) {
        std::memcpy(packed, from, static_cast<std::size_t>(count) * D * sizeof(float));
        // Advancing the pointer places each block directly after the last one: in that case the
        // cache takes rows 0 to 9, the FIFO 10 to 13 and the chunk 14 to 16.
        packed += static_cast<std::size_t>(count) * D;
    };
    moveRows(state.spkcache.data(), state.spkcacheLength);
    moveRows(state.fifo.data(), state.fifoLength);
    moveRows(s.projected.data(), u);
    // packed now points just past the last row written, so this clears what an earlier, longer
    // step may have left.
    std::fill(packed, s.packedArray->dataPointer<float>() + s.packedArray->count(), 0.0f);
    auto* bias = s.attnBiasArray->dataPointer<float>();
    auto* mask = s.outputMaskArray->dataPointer<float>();
    const int total = c.packedFrames();
    // Bias and mask have to change at the same row as the packed data: with 17 filled rows,
    // entries 0 to 16 get bias 0 and mask 1, and the rest get -30000 and 0.
    std::fill(bias, bias + filled, 0.0f);
    std::fill(bias + filled, bias + total, -30000.0f);
    std::fill(mask, mask + filled, 1.0f);
    std::fill(mask + filled, mask + total, 0.0f);
    const platform::DictionaryFeatureProvider input(
        {{"packed", *s.packedArray}, {"attn_bias", *s.attnBiasArray}, {"output_mask", *s.outputMaskArray}});
    Nemotron3ModelOutput out;
    out.inputPrepSeconds = n3LapSeconds(clock);
    // packed: float32 [1, packedFrames, 512]; attn_bias: float32 [1, 1, 1, packedFrames];
    // output_mask: float32 [1, packedFrames, 1].
    // -> speaker_preds: float32 or float16 [1, packedFrames, 8]; speaker_preds_10ms: float32 or float16
    //    [1, packedFrames × 8, 8].
    const auto outputs = predict(s, input);
    out.predictSeconds = n3LapSeconds(clock);
    // The outputs object must stay alive until both copies are done, as the pointers may lead into
    // it.
    out.predictions = floats(*n3OutputOrBacking(outputs, "speaker_preds", &s.predsBacking));
    out.highResPredictions = floats(*n3OutputOrBacking(outputs, "speaker_preds_10ms", &s.hiresBacking));
    // A copy, since the next step overwrites the projection. It holds all chunkEncFrames rows;
    // only the first u, reported as chunkLength, belong to valid frames.
    out.chunkEmbeddings = s.projected;
    out.chunkLength = u;
    out.readbackSeconds = n3LapSeconds(clock);
    return out;
}

}  // namespace DuzudAdeve
