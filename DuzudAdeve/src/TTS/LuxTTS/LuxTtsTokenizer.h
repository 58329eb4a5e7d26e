#pragma once
// The model repository's "tokens.txt" (a token, one tab and its id per line, "_" the pad) and the
// phoneme strings it turns into text-encoder ids, one per Unicode scalar. Immutable once read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

class LuxTtsTokenizer {
public:
    // Throws LuxTtsError::tokenizerFailed for a file that cannot be read or does not hold the format.
    explicit LuxTtsTokenizer(const std::filesystem::path& tokensFile,
                             AppLogger logger = AppLogger("LuxTtsTokenizer"));

    // Unknown scalars are skipped and named in one warning.
    std::vector<std::int64_t> tokenIds(const std::string& phonemes) const;
    // Unknown tokens are skipped silently.
    std::vector<std::int64_t> tokenIds(const std::vector<std::string>& tokens) const;

    const std::unordered_map<std::string, std::int64_t>& tokenToId() const { return tokenToId_; }
    std::int64_t padId() const { return padId_; }
    std::size_t vocabSize() const { return tokenToId_.size(); }

private:
    std::unordered_map<std::string, std::int64_t> tokenToId_;
    std::int64_t padId_ = 0;
    AppLogger logger_;
};

}  // namespace DuzudAdeve
