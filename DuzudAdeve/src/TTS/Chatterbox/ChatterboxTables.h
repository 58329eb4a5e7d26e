#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace DuzudAdeve {

// A row-major table of rows × cols values.
struct ChatterboxTable {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<float> values;

    const float* row(std::int64_t r) const { return values.data() + r * cols; }
};

// The multilingual engine's embedding tables and one speaker voice, read from their safetensors files.
struct ChatterboxTables {
    ChatterboxTable textEmb;    // text_emb
    ChatterboxTable speechEmb;  // speech_emb
    ChatterboxTable textPos;    // text_pos_emb
    ChatterboxTable speechPos;  // speech_pos_emb

    struct Voice {
        ChatterboxTable condEmb;                // t3_cond_emb: conditioning rows of the prompt
        std::vector<std::int32_t> promptTokens;  // prompt_token
        ChatterboxTable promptFeat;             // prompt_feat: two mel frames of 80 values per prompt token
        std::vector<float> embedding;           // embedding: the speaker's 192 values
    };

    // The Nano engine's two tables.
    struct Nano {
        ChatterboxTable textEmb;
        ChatterboxTable speechEmb;
    };

    static ChatterboxTables load(const std::filesystem::path& tablesFile);
    static Voice loadVoice(const std::filesystem::path& voiceFile);
    // The multilingual engine's dimensions: "tables dimensions mismatch" when a table rule fails,
    // else "voice dimensions mismatch" when a voice rule does (ChatterboxError::malformedAsset).
    static void validate(const ChatterboxTables& tables, const Voice& voice);
};

}  // namespace DuzudAdeve
