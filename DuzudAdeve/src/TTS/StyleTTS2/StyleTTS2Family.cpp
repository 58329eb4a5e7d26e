/*
 * Adapts the StyleTTS2 manager to the common synthesizer interface. A request must bring a
 * reference recording; its text is then taken as token ids, phonemes or plain text, in that order
 * of precedence, and sent to the manager's internal entry points. These fill a report while they
 * speak, and the report becomes the details returned beside the samples. The manager must have
 * been initialized before a request is spoken.
 */
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Family.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Manager.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2StyleWeights.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ManagerInternals.h"
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

namespace DuzudAdeve {

namespace StyleConst = StyleTTS2Constants;

namespace {

// Reads decimal ids separated by any run of blanks, commas, tabs or newlines, so "12, 7" gives
// {12, 7} and an empty text gives an empty list. A negative number, one too large for 32 bits or
// any other character refuses the whole text: "12a" reads 12, then fails at the letter.
std::vector<std::int32_t> parseTokenIds(const std::string& text) {
    std::vector<std::int32_t> ids;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        if (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n') {
            ++at;
            continue;
        }
        std::int32_t id = 0;
        const auto [next, error] = std::from_chars(at, end, id);
        if (error != std::errc() || id < 0) {
            throw StyleTTS2Error::phonemizationFailed("token ids must be numbers separated by blanks or commas: '" +
                                                      text + "'");
        }
        ids.push_back(id);
        at = next;
    }
    return ids;
}

class StyleTTS2Door final : public SynthesizerDoor {
public:
    // The listed fields are the optional ones this engine reads in speakWhole. Compute units
    // without a uniform setting fall back to all units.
    explicit StyleTTS2Door(const SynthesizerOptions& options)
        : SynthesizerDoor("styletts2", {SynthesisField::referenceAudio, SynthesisField::textIsPhonemes,
                                        SynthesisField::textIsTokenIds, SynthesisField::styleAlpha,
                                        SynthesisField::styleBeta, SynthesisField::seed}),
          manager_(options.modelsDirectory,
                   TtsComputeUnitPresets::uniformUnits(options.computeUnits).value_or(platform::ComputeUnits::all)) {}

    void initialize(const DownloadProgressHandler& progress, std::stop_token stop) override {
        manager_.initialize(progress, stop);
    }

    void cleanup() override { manager_.cleanup(); }

private:
    SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) override {
        if (!request.referenceAudio) {
            throw StyleTTS2Error::unsupportedReferenceAudio("no reference recording was given");
        }
        StyleTTS2StyleWeights weights;
        if (request.styleAlpha) weights.alpha = *request.styleAlpha;
        if (request.styleBeta) weights.beta = *request.styleBeta;
        // Blend weights are checked before the recording is opened or a model runs; weights the
        // request leaves out keep the struct's defaults.
        weights.validate();
        // A request without a seed gets 0 rather than a random one, so repeating it passes the
        // same seed again.
        const std::uint64_t seed = request.seed.value_or(0);
        StyleTTS2ManagerInternals::Report report;
        std::vector<float> samples;
        if (request.textIsTokenIds) {
            samples = StyleTTS2ManagerInternals::synthesizeIds(manager_, parseTokenIds(request.text),
                                                               *request.referenceAudio, weights.alpha, weights.beta,
                                                               seed, report);
        } else if (request.textIsPhonemes) {
            // The id path records chunks but no phonemes, so the given phonemes are noted here.
            // They are encoded whole into one id list, which is reported as one chunk.
            report.phonemes = request.text;
            samples = StyleTTS2ManagerInternals::synthesizeIds(manager_, StyleTTS2TextCleaner::encode(request.text, true),
                                                               *request.referenceAudio, weights.alpha, weights.beta,
                                                               seed, report);
        } else {
            samples = StyleTTS2ManagerInternals::synthesizeText(manager_, request.text, *request.referenceAudio,
                                                                weights.alpha, weights.beta, seed, report, stop);
        }
        SynthesizedSpeech speech{std::move(samples), StyleConst::sampleRate, {}};
        // A request made of token ids has no phonemes to show, so the entry is left out.
        if (!report.phonemes.empty()) speech.details.emplace_back("phonemes", report.phonemes);
        speech.details.emplace_back("chunks", std::to_string(report.chunks.size()));
        for (std::size_t i = 0; i < report.chunks.size(); ++i) {
            // Chunks are numbered from 1 for the reader, while the report counts from 0.
            speech.details.emplace_back("chunk " + std::to_string(i + 1),
                                        std::to_string(report.chunks[i].tokens) + " tokens, " +
                                            std::to_string(report.chunks[i].frames) + " frames");
        }
        return speech;
    }

    // Text and phonemes are chunked below the door; a list of ids is spoken as one chunk.
    bool refusesLength(const std::exception& error) const override {
        // The cast gives null for an exception of another type, which then does not count as a
        // refusal over length.
        const auto* style = dynamic_cast<const StyleTTS2Error*>(&error);
        return style && (style->kind() == StyleTTS2Error::Kind::noBucketAvailable ||
                         style->kind() == StyleTTS2Error::Kind::textTooLong);
    }

    StyleTTS2Manager manager_;
};

}  // namespace

// Building the door only stores the options in its manager; models are loaded by initialize.
std::unique_ptr<Synthesizer> makeStyleTTS2Family(const SynthesizerOptions& options) {
    return std::make_unique<StyleTTS2Door>(options);
}

}  // namespace DuzudAdeve
