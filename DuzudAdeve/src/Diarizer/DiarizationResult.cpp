/*
 * Builds segment and timing values, derives stage shares from the timings, and moves timings and
 * chunk embeddings to and from JSON. Both JSON flavours share one writing template per type, while
 * reading goes through helpers that check the value's type before converting it. The timing
 * reports depend on stageSeconds and stageLabels listing the stages in the same order, since they
 * pair them by index.
 */
#include "DuzudAdeve/Diarizer/DiarizationResult.h"

#include <array>

#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

// Each segment gets a fresh random id, so two segments built from equal values still differ in id.
TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
                                         float endTimeSeconds, float qualityScore)
    : id(platform::UUID::random()),
      speakerId(std::move(speakerId)),
      embedding(std::move(embedding)),
      startTimeSeconds(startTimeSeconds),
      endTimeSeconds(endTimeSeconds),
      qualityScore(qualityScore) {}

// The two totals are derived once here and don't follow later changes to the stage fields. With
// stages of 2, 1, 3, 4, 1 and 1 s, inference is 3 + 4 + 1 = 8 s and the whole is 12 s.
PipelineTimings::PipelineTimings(double modelCompilationSeconds, double audioLoadingSeconds, double segmentationSeconds,
                                 double embeddingExtractionSeconds, double speakerClusteringSeconds,
                                 double postProcessingSeconds)
    : modelCompilationSeconds(modelCompilationSeconds),
      audioLoadingSeconds(audioLoadingSeconds),
      segmentationSeconds(segmentationSeconds),
      embeddingExtractionSeconds(embeddingExtractionSeconds),
      speakerClusteringSeconds(speakerClusteringSeconds),
      postProcessingSeconds(postProcessingSeconds),
      totalInferenceSeconds(segmentationSeconds + embeddingExtractionSeconds + speakerClusteringSeconds),
      totalProcessingSeconds(modelCompilationSeconds + audioLoadingSeconds + segmentationSeconds +
                             embeddingExtractionSeconds + speakerClusteringSeconds + postProcessingSeconds) {}

namespace {

// The order must match stageLabels(): a swap here would report one stage's time under another's
// name.
std::array<double, 6> stageSeconds(const PipelineTimings& t) {
    return {t.modelCompilationSeconds,    t.audioLoadingSeconds,      t.segmentationSeconds,
            t.embeddingExtractionSeconds, t.speakerClusteringSeconds, t.postProcessingSeconds};
}

// In ordered_json the order of these assignments is the order of the keys in the text; plain json
// sorts its keys.
template <class Json>
void writeTimings(Json& j, const PipelineTimings& t) {
    j = Json::object();
    j["modelCompilationSeconds"] = t.modelCompilationSeconds;
    j["audioLoadingSeconds"] = t.audioLoadingSeconds;
    j["segmentationSeconds"] = t.segmentationSeconds;
    j["embeddingExtractionSeconds"] = t.embeddingExtractionSeconds;
    j["speakerClusteringSeconds"] = t.speakerClusteringSeconds;
    j["postProcessingSeconds"] = t.postProcessingSeconds;
    j["totalInferenceSeconds"] = t.totalInferenceSeconds;
    j["totalProcessingSeconds"] = t.totalProcessingSeconds;
}

template <class Json>
void writeEmbedding(Json& j, const ChunkEmbedding& e) {
    j = Json::object();
    j["speakerId"] = e.speakerId;
    j["chunkIndex"] = e.chunkIndex;
    j["speakerIndex"] = e.speakerIndex;
    j["startTimeSeconds"] = e.startTimeSeconds;
    j["endTimeSeconds"] = e.endTimeSeconds;
    j["embedding256"] = e.embedding256;
    j["rho128"] = e.rho128;
}

// A missing key throws from at(). Checking the type here lets the error name the key that holds
// the wrong value.
double number(const nlohmann::json& j, const char* key) {
    const auto& value = j.at(key);
    if (!value.is_number())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not a number", &value);
    return value.get<double>();
}

// Whole numbers only: 1.5 is not a chunk index.
int integer(const nlohmann::json& j, const char* key) {
    const auto& value = j.at(key);
    // get<int>() alone would turn 1.5 into 1. Unsigned values count as integers in this test, so
    // non-negative indices from parsed text pass.
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not an integer", &value);
    return value.get<int>();
}

}  // namespace

const std::vector<std::string>& PipelineTimings::stageLabels() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> labels{"Model Compilation",    "Audio Loading",      "Segmentation",
                                                 "Embedding Extraction", "Speaker Clustering", "Post Processing"};
    return labels;
}

// Shares are of the stored total, so 3 s out of 12 s gives 25. The map is sorted by label, not by
// stage order: "Audio Loading" comes first.
std::map<std::string, double> PipelineTimings::stagePercentages() const {
    // Written as a negation so that NaN is turned away along with zero and negative totals, before
    // the division.
    if (!(totalProcessingSeconds > 0)) return {};
    std::map<std::string, double> percentages;
    const auto seconds = stageSeconds(*this);
    for (std::size_t i = 0; i < seconds.size(); ++i)
        percentages[stageLabels()[i]] = seconds[i] / totalProcessingSeconds * 100;
    return percentages;
}

// All six stages compete, including compilation and loading. The strict comparison keeps the
// earlier stage on a tie, so timings that are all zero give "Model Compilation".
std::string PipelineTimings::bottleneckStage() const {
    const auto seconds = stageSeconds(*this);
    std::size_t slowest = 0;
    for (std::size_t i = 1; i < seconds.size(); ++i)
        if (seconds[i] > seconds[slowest]) slowest = i;
    return stageLabels()[slowest];
}

// One overload for each JSON type, because the library looks up to_json by the exact type it is
// filling.
void to_json(nlohmann::json& j, const PipelineTimings& t) {
    writeTimings(j, t);
}
void to_json(nlohmann::ordered_json& j, const PipelineTimings& t) {
    writeTimings(j, t);
}

// The totals are read as stored, not summed again from the stages. Fields are filled in turn, so
// an error midway leaves the earlier ones already overwritten.
void from_json(const nlohmann::json& j, PipelineTimings& t) {
    t.modelCompilationSeconds = number(j, "modelCompilationSeconds");
    t.audioLoadingSeconds = number(j, "audioLoadingSeconds");
    t.segmentationSeconds = number(j, "segmentationSeconds");
    t.embeddingExtractionSeconds = number(j, "embeddingExtractionSeconds");
    t.speakerClusteringSeconds = number(j, "speakerClusteringSeconds");
    t.postProcessingSeconds = number(j, "postProcessingSeconds");
    t.totalInferenceSeconds = number(j, "totalInferenceSeconds");
    t.totalProcessingSeconds = number(j, "totalProcessingSeconds");
}

void to_json(nlohmann::json& j, const ChunkEmbedding& e) {
    writeEmbedding(j, e);
}
void to_json(nlohmann::ordered_json& j, const ChunkEmbedding& e) {
    writeEmbedding(j, e);
}

void from_json(const nlohmann::json& j, ChunkEmbedding& e) {
    const auto& speakerId = j.at("speakerId");
    // Checked by hand so that the error names the key, as the number helpers do.
    if (!speakerId.is_string())
        throw nlohmann::json::type_error::create(302, "\"speakerId\" is not a text", &speakerId);
    e.speakerId = speakerId.get<std::string>();
    e.chunkIndex = integer(j, "chunkIndex");
    e.speakerIndex = integer(j, "speakerIndex");
    e.startTimeSeconds = number(j, "startTimeSeconds");
    e.endTimeSeconds = number(j, "endTimeSeconds");
    e.embedding256 = j.at("embedding256").get<std::vector<float>>();
    e.rho128 = j.at("rho128").get<std::vector<double>>();
}

}  // namespace DuzudAdeve
