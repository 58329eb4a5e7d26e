#pragma once
// The part every engine's front door shares: the duties Synthesizer::speak lists (blank text, fields the
// engine cannot honour, long text split, the stop) are kept here once; an engine's door says which fields
// it honours, speaks one piece, and names its refusal of a text that is too long. Private to the package.
#include <exception>
#include <initializer_list>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/Synthesizer.h"

namespace DuzudAdeve {

// The request's fields besides its text.
enum class SynthesisField {
    voice,
    voiceFile,
    language,
    speed,
    seed,
    referenceAudio,
    referenceText,
    textIsPhonemes,
    textIsTokenIds,
    styleAlpha,
    styleBeta,
    steps,
    silenceSeconds,
    temperature,
    topK,
    topP,
    minP,
    repetitionPenalty,
    cfgWeight,
};

// The field's name as the request spells it.
const char* synthesisFieldName(SynthesisField field);
// The fields a request sets (a speed other than 1, a flag that is on, an optional that holds a value).
std::vector<SynthesisField> requestedFields(const SynthesisRequest& request);

// True when the text holds nothing but white space (ASCII, no-break and ideographic spaces).
bool isBlankText(const std::string& text);

// The text cut in two at the boundary of the highest rank it has (sentence end, clause punctuation, blank)
// that lies nearest its middle; the blanks around the cut are dropped. None when the text has no
// boundary with words on both sides.
std::optional<std::pair<std::string, std::string>> splitNearMiddle(const std::string& text);

class SynthesizerDoor : public Synthesizer {
public:
    SynthesizedSpeech speak(const SynthesisRequest& request, std::stop_token stop) final;

protected:
    // `name`: the engine's command-line name, for messages; `honoured`: the fields it reads.
    SynthesizerDoor(std::string name, std::initializer_list<SynthesisField> honoured);

    // One piece of text through the engine, whole.
    virtual SynthesizedSpeech speakWhole(const SynthesisRequest& request, std::stop_token stop) = 0;
    // Whether `error` is the engine's refusal of a text longer than it takes at once.
    virtual bool refusesLength(const std::exception& error) const;
    // The engine's pause between the chunks of a long text, in seconds (none: joined without one).
    virtual float pauseSeconds(const SynthesisRequest& request) const;

private:
    SynthesizedSpeech speakPieces(const SynthesisRequest& request, std::stop_token stop);

    std::string name_;
    std::vector<SynthesisField> honoured_;
};

}  // namespace DuzudAdeve
