#pragma once
#include <optional>
#include <vector>

namespace DuzudAdeve {

// Follows the model's speech-to-text attention during token generation and edits each step's
// logits: the end of speech is held back until the last text tokens are reached, and forced when the
// speech lingers past the end, returns to earlier text after completing, or repeats one token.
// One analyzer belongs to one synthesis.
struct ChatterboxAlignmentAnalyzer {
    static constexpr int maxBackwardJump = 3;
    static constexpr int maxForwardJump = 6;
    static constexpr float lateActivityThreshold = 0.1f;
    static constexpr float earlyStrengthThreshold = 0.5f;
    static constexpr int completionMargin = 3;
    static constexpr float longTailThreshold = 5.0f;
    static constexpr float repetitionThreshold = 5.0f;
    static constexpr int repetitionExcludedColumns = 5;
    static constexpr std::size_t tokenHistory = 8;
    static constexpr float suppressLogit = -32768.0f;
    static constexpr float forceLogit = 32768.0f;

    ChatterboxAlignmentAnalyzer(int textStart, int textEnd, int eosIndex)
        : textStart(textStart), textEnd(textEnd), eosIndex(eosIndex) {}

    // One sampling step: `alignRows` are the step's attention rows (two for the prompt step, one
    // after), `nextToken` the token last fed to the model. Throws ChatterboxError::processingFailed
    // for no rows or a row shorter than textStart, before changing anything.
    void step(std::vector<float>& logits, const std::vector<std::vector<float>>& alignRows,
              std::optional<int> nextToken);

    int textStart;
    int textEnd;
    int eosIndex;
    std::vector<std::vector<float>> alignment;
    int currFramePos = 0;
    int textPosition = 0;
    bool started = false;
    bool complete = false;
    std::optional<int> completedAt;
    std::vector<int> generatedTokens;
};

}  // namespace DuzudAdeve
