#pragma once
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerModels.h"
#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/DiarizerConfig.h"
#include "DuzudAdeve/Diarizer/Speakers/SpeakerManager.h"

namespace DuzudAdeve {

// Who spoke when, chunk by chunk: per chunk (10 s by default) a segmentation model finds up to three
// local speakers, an embedding model voices each one, and the speaker database links them to global
// speakers that persist across chunks and calls. One caller at a time; throws DiarizerError.
class DiarizerManager {
public:
    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());
    ~DiarizerManager();
    DiarizerManager(const DiarizerManager&) = delete;
    DiarizerManager& operator=(const DiarizerManager&) = delete;

    // Takes the models over (replacing earlier ones) and makes the embedding extractor.
    void initialize(DiarizerModels models);
    bool isAvailable() const;
    std::shared_ptr<platform::NeuralModel> segmentationModel() const;
    // Drops the models; the speaker database stays.
    void cleanup();

    bool validateEmbedding(const std::vector<float>& embedding) const;
    AudioValidationResult validateAudio(std::span<const float> samples) const;

    // Seeds the database with known voices (ids already stored are skipped, permanent ones kept).
    void initializeKnownSpeakers(const std::vector<Speaker>& speakers);
    // One 256-value embedding of a whole stretch of speech, for enrolling a voice.
    std::vector<float> extractSpeakerEmbedding(std::span<const float> samples);

    // The samples (16 kHz mono; another rate is resampled to 16 kHz first) starting at `atTime`
    // seconds on the recording's time line. Blocks of one stream passed one by one keep their ids; at
    // another rate, a block that starts where the previous one ended continues its conversion. A rate
    // outside 1 kHz to 768 kHz is refused (processingFailed).
    DiarizationResult performCompleteDiarization(std::span<const float> samples, int sampleRate = 16000,
                                                 double atTime = 0,
                                                 const std::function<void(double)>& progressHandler = {});

    // The speaker database, kept for the life of the instance; callers reset or edit it here.
    SpeakerManager& speakerManager();
    const SpeakerManager& speakerManager() const;
    const DiarizerConfig& config() const;

private:
    friend struct ChunkedDiarizerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
