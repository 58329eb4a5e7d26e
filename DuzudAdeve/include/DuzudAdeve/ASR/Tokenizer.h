#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve {

// A recogniser's id-to-piece vocabulary, read once from a JSON object whose member names are token
// ids in decimal. Never changed after construction, so one instance may be shared across threads.
class Tokenizer final {
public:
    // Throws the platform's file error when the file cannot be read and the JSON reader's error
    // when it is not a JSON object of strings.
    explicit Tokenizer(const std::filesystem::path& vocabPath);

    // Pieces joined, every U+2581 made a space, horizontal white space trimmed at both ends; ids
    // without a piece are skipped.
    std::string decode(const std::vector<int>& ids) const;
    // The piece as stored (word mark kept), or nothing.
    std::optional<std::string> piece(int id) const;
    std::optional<std::string> rawToken(int id) const { return piece(id); }

    const std::map<std::string, std::string>& vocab() const { return vocab_; }
    const std::unordered_map<int, std::string>& vocabulary() const { return idToToken_; }

private:
    std::map<std::string, std::string> vocab_;
    std::unordered_map<int, std::string> idToToken_;
};

}  // namespace DuzudAdeve
