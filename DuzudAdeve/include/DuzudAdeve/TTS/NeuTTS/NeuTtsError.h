#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace NeuTtsPrompt {

// A request the prompt cannot be built for.
class PromptError : public platform::LocalizedError {
public:
    enum class Kind { unknownSpeaker, unknownEmotion, missingSpecialToken, promptTooLong };

    // "Unknown speaker 'bob'. Available: emily, paul, sophie, steven"
    static PromptError unknownSpeaker(const std::string& name);
    // "Unknown emotion 'Happy'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised"
    static PromptError unknownEmotion(const std::string& name);
    // "Special token <|TEXT_PROMPT_END|> missing from tokenizer vocabulary"
    static PromptError missingSpecialToken(const std::string& token);
    // "Prompt is 769 tokens; prefill window is 768. Use shorter text."
    static PromptError promptTooLong(int length, int limit);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }  // the name or token
    int length() const { return length_; }
    int limit() const { return limit_; }

private:
    PromptError(Kind kind, std::string text, const std::string& description, int length = 0, int limit = 0);
    Kind kind_;
    std::string text_;
    int length_;
    int limit_;
};

}  // namespace NeuTtsPrompt

// A synthesis the models could not carry through.
class NeuTtsSynthesisError : public platform::LocalizedError {
public:
    enum class Kind { missingOutput, noSpeechGenerated };

    // "Model output '<name>' missing or has unexpected type"
    static NeuTtsSynthesisError missingOutput(const std::string& name);
    // "The language model produced no speech tokens"
    static NeuTtsSynthesisError noSpeechGenerated();

    Kind kind() const { return kind_; }

private:
    NeuTtsSynthesisError(Kind kind, const std::string& description);
    Kind kind_;
};

// "Malformed tokenizer.json: <message>"
class NeuTtsTokenizerError : public platform::LocalizedError {
public:
    static NeuTtsTokenizerError malformedTokenizerJson(const std::string& message);

private:
    explicit NeuTtsTokenizerError(const std::string& description);
};

}  // namespace DuzudAdeve
