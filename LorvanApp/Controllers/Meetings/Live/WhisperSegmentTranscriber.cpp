/*
 * Turns audio segments into timed words through the engine's two operations, guided by a language
 * and a prompt that can change between segments. Finished segments and previews share one path,
 * which copies both settings under the lock and then runs the engine without it. Only a finished
 * segment goes on to offer its audio for language detection, and what that decides can affect
 * later segments, not the one just recognised.
 */
#include "LorvanApp/Controllers/Meetings/Live/WhisperSegmentTranscriber.h"

#include "LorvanCore/Services/Log.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp {

using LorvanCore::TranscriptionLanguage;

WhisperSegmentTranscriber::Engine WhisperSegmentTranscriber::over(std::shared_ptr<LorvanSTT::WhisperEngine> engine) {
    Engine e;
    // Both lambdas hold the shared pointer by value, so the engine lives as long as any copy of
    // these operations.
    e.transcribe = [engine](const std::vector<float>& samples, LorvanCore::AudioTrack track, double timeOffset,
                            const std::optional<std::string>& prompt, TranscriptionLanguage language) {
        return engine->transcribe(samples, track, timeOffset, prompt, language, true);
    };
    e.detectLanguage = [engine](const std::vector<float>& samples) { return engine->detectLanguage(samples); };
    return e;
}

WhisperSegmentTranscriber::WhisperSegmentTranscriber(std::shared_ptr<LorvanSTT::WhisperEngine> engine,
                                                     TranscriptionLanguage language,
                                                     const LorvanCore::Vocabulary& vocabulary)
    : WhisperSegmentTranscriber(over(std::move(engine)), language, vocabulary) {}

WhisperSegmentTranscriber::WhisperSegmentTranscriber(Engine engine, TranscriptionLanguage language,
                                                     const LorvanCore::Vocabulary& vocabulary)
    : engine_(std::move(engine)), language_(language), prompt_(prompt(vocabulary)) {}

std::optional<std::string> WhisperSegmentTranscriber::prompt(const LorvanCore::Vocabulary& vocabulary) {
    const auto forms = vocabulary.writtenForms();
    // Without this an empty dictionary would give the prompt "." instead of none.
    if (forms.empty()) return std::nullopt;
    std::string text;
    for (const auto& form : forms) {
        if (!text.empty()) text += ", ";
        text += form;
    }
    text += ".";
    return text;
}

void WhisperSegmentTranscriber::setVocabulary(const LorvanCore::Vocabulary& vocabulary) {
    // Built before the lock is taken, so a long dictionary does not hold up a recognition that is
    // about to read the prompt.
    auto next = prompt(vocabulary);
    std::lock_guard lock(lock_);
    prompt_ = std::move(next);
}

std::optional<std::string> WhisperSegmentTranscriber::currentPrompt() const {
    std::lock_guard lock(lock_);
    return prompt_;
}

std::optional<TranscriptionLanguage> WhisperSegmentTranscriber::settledLanguage() const {
    std::lock_guard lock(lock_);
    return language_.settled();
}

std::vector<LorvanCore::TimedWord> WhisperSegmentTranscriber::recognise(const std::vector<float>& samples,
                                                                        LorvanCore::AudioTrack source,
                                                                        int64_t startMs) {
    TranscriptionLanguage requested;
    std::optional<std::string> prompt;
    {
        // Language and prompt are taken together and copied, so a dictionary change during the
        // engine's run counts from the next segment on.
        std::lock_guard lock(lock_);
        requested = language_.requested();
        prompt = prompt_;
    }
    // Dividing by 1000.0 keeps the fraction: a segment at 12500 ms gets the offset 12.5 s.
    return engine_.transcribe(samples, source, static_cast<double>(startMs) / 1000.0, prompt, requested).words;
}

std::vector<LorvanCore::TimedWord> WhisperSegmentTranscriber::transcribe(std::span<const float> samples,
                                                                         LorvanCore::AudioTrack source,
                                                                         int64_t startMs) {
    const std::vector<float> copy(samples.begin(), samples.end());
    // An exception here reaches the caller, unlike one from the language detection below.
    auto words = recognise(copy, source, startMs);

    // Length at 16000 samples a second: 64000 samples make 4.0 s. A segment exactly as long as the
    // limit still takes part in the decision.
    const double seconds = static_cast<double>(copy.size()) / 16000.0;
    bool automatic;
    {
        std::lock_guard lock(lock_);
        automatic = language_.configured() == TranscriptionLanguage::automatic;
    }
    if (!automatic || seconds < LorvanCore::MeetingLanguage::secondsToDecide) return words;

    std::optional<std::pair<std::string, float>> detected;
    try {
        // Runs outside the lock, as detection may take a while and setVocabulary would otherwise
        // wait for it.
        detected = engine_.detectLanguage(copy);
    } catch (...) {
        // A failed guess costs the segment nothing: its words stand.
        return words;
    }
    if (!detected) return words;

    std::optional<TranscriptionLanguage> settled;
    {
        std::lock_guard lock(lock_);
        // The lock is taken again because the probe updates the state that recognise reads. The
        // segment's length goes along with the guess and its probability.
        settled = language_.probe(LorvanCore::TranscriptionLanguages::fromDetected(detected->first), detected->second,
                                  seconds);
    }
    // Logged after the lock is released, so writing the line delays no other thread.
    if (settled)
        LorvanCore::Log::meet().info("Meeting language is " + LorvanCore::TranscriptionLanguages::rawValue(*settled));
    return words;
}

std::vector<LorvanCore::TimedWord> WhisperSegmentTranscriber::preview(std::span<const float> samples,
                                                                      LorvanCore::AudioTrack source, int64_t startMs) {
    // Uses the current language and prompt but never probes, so repeated previews of the same
    // speech do not count towards the language decision.
    return recognise(std::vector<float>(samples.begin(), samples.end()), source, startMs);
}

}  // namespace LorvanApp
