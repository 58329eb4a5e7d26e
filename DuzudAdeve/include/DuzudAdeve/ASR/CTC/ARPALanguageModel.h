#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// A file the ARPA reader could not open.
class ARPAError : public platform::LocalizedError {
public:
    enum class Kind { cannotOpen };
    static ARPAError cannotOpen(const std::string& path) {
        return ARPAError(Kind::cannotOpen, path, "Cannot open ARPA file: " + path);
    }
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    ARPAError(Kind kind, std::string path, const std::string& description)
        : platform::LocalizedError(description), kind_(kind), path_(std::move(path)) {}
    Kind kind_;
    std::string path_;
};

// A word bigram back-off model read from an ARPA file; higher orders are read past. Probabilities are
// natural logarithms. Read-only once loaded, so any number of searches may share one.
struct ARPALanguageModel {
    struct Entry {
        float logProb = 0;
        float backoff = 0;
        bool operator==(const Entry&) const = default;
    };

    static constexpr float log10ToNat = 2.3025851f;
    static constexpr float unkLogProb = -23.026f;

    std::unordered_map<std::string, Entry> unigrams;
    std::unordered_map<std::string, std::unordered_map<std::string, Entry>> bigrams;

    // Throws ARPAError::cannotOpen when the file cannot be opened. Malformed lines (a first field that
    // is not a number, bytes that are not UTF-8) are skipped with a warning; reading stops at "\end\".
    static ARPALanguageModel load(const std::filesystem::path& path);

    // The bigram's own probability when the pair is known, else the previous word's back-off plus the
    // word's unigram probability (unkLogProb for an unknown word).
    float score(const std::string& word, const std::optional<std::string>& prev) const;
    // The same with the previous word by pointer (null for none), for callers that keep words interned.
    float score(const std::string& word, const std::string* prev) const;
};

}  // namespace DuzudAdeve
