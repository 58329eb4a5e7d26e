#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "LorvanApp/Controllers/Meetings/Live/VocabularyAware.h"
#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Live/MeetingLanguage.h"
#include "LorvanCore/Live/SegmentTranscribing.h"

namespace LorvanSTT {
class WhisperEngine;
}

namespace LorvanApp {

// Meeting segments through the local Whisper engine, with the meeting's language settled from the
// segments of at least four seconds and the user's dictionary as the recogniser's prompt. The lock
// guards the language and the prompt only, never a call to the engine.
class WhisperSegmentTranscriber final : public LorvanCore::SegmentTranscribing, public VocabularyAware {
public:
    // The two engine operations used, so the rules around them can be driven without a model.
    struct Engine {
        std::function<LorvanCore::TranscriptionResult(const std::vector<float>& samples, LorvanCore::AudioTrack track,
                                                      double timeOffset, const std::optional<std::string>& prompt,
                                                      LorvanCore::TranscriptionLanguage language)>
            transcribe;
        std::function<std::optional<std::pair<std::string, float>>(const std::vector<float>& samples)> detectLanguage;
    };
    // Word timestamps on.
    static Engine over(std::shared_ptr<LorvanSTT::WhisperEngine> engine);

    WhisperSegmentTranscriber(std::shared_ptr<LorvanSTT::WhisperEngine> engine,
                              LorvanCore::TranscriptionLanguage language, const LorvanCore::Vocabulary& vocabulary);
    WhisperSegmentTranscriber(Engine engine, LorvanCore::TranscriptionLanguage language,
                              const LorvanCore::Vocabulary& vocabulary);

    std::vector<LorvanCore::TimedWord> transcribe(std::span<const float> samples, LorvanCore::AudioTrack source,
                                                  int64_t startMs) override;
    // As transcribe, without the language detection.
    std::vector<LorvanCore::TimedWord> preview(std::span<const float> samples, LorvanCore::AudioTrack source,
                                               int64_t startMs) override;
    void setVocabulary(const LorvanCore::Vocabulary& vocabulary) override;

    // The written forms joined with ", " and closed with "."; none without a usable term.
    static std::optional<std::string> prompt(const LorvanCore::Vocabulary& vocabulary);

    std::optional<std::string> currentPrompt() const;
    std::optional<LorvanCore::TranscriptionLanguage> settledLanguage() const;

private:
    std::vector<LorvanCore::TimedWord> recognise(const std::vector<float>& samples, LorvanCore::AudioTrack source,
                                                 int64_t startMs);

    Engine engine_;
    mutable std::mutex lock_;
    LorvanCore::MeetingLanguage language_;  // under lock_
    std::optional<std::string> prompt_;     // under lock_
};

}  // namespace LorvanApp
