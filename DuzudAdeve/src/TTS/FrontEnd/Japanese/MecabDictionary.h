#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/src/Shared/MappedFile.h"

// The compiled MeCab dictionary read in place: sections are addressed by offset in the mapped files and
// nothing but the category names is parsed when a folder opens. Every read is bounded by its file, also
// for files that passed validation with a damaged double array or token section.
namespace DuzudAdeve::JapaneseMecab {

using Bytes = std::span<const std::uint8_t>;

struct Entry {
    std::int64_t byteLength = 0;
    std::int64_t leftID = 0;
    std::int64_t rightID = 0;
    std::int64_t cost = 0;
    std::int64_t featureOffset = 0;
    bool operator==(const Entry&) const = default;
};

struct PrefixHit {
    std::int64_t value = 0;   // low 8 bits: record count; the rest: the first record's index
    std::int64_t length = 0;  // bytes from the search's start
    bool operator==(const PrefixHit&) const = default;
};

struct Token {
    std::int64_t leftID = 0;
    std::int64_t rightID = 0;
    std::int64_t cost = 0;
    std::int64_t featureOffset = 0;
};

struct Unit {
    std::int32_t base = 0;
    std::uint32_t check = 0;
};
static_assert(std::endian::native == std::endian::little, "the dictionary's records are read in place");

// Fields 0, 1 and 2 of a feature string, "*" read as empty.
struct Feature {
    std::string first;
    std::string second;
    std::string third;
    bool operator==(const Feature&) const = default;
};

struct CharInfo {
    std::uint32_t categories = 0;  // bit k: member of category k
    std::int64_t defaultCategory = 0;
    std::int64_t length = 0;
    bool group = false;
    bool invoke = false;
};

// The layout checks, each on a whole file's bytes; they throw KokoroAneError::modelNotLoaded.
void validateLexicon(Bytes data, const std::string& name);
void validateCharCategories(Bytes data);
void validateConnectionMatrix(Bytes data);

class Lexicon {
public:
    explicit Lexicon(const std::filesystem::path& path);

    Bytes data() const { return file_.bytes(); }
    static constexpr std::int64_t dartsOffset = 72;
    std::int64_t dartsUnits = 0;
    std::int64_t tokensOffset = 0;
    std::int64_t tokenCount = 0;
    std::int64_t featuresOffset = 0;
    std::int64_t featuresLength = 0;
    std::int64_t leftSize = 0;
    std::int64_t rightSize = 0;

    // Callers keep index within [0, dartsUnits).
    Unit unit(std::int64_t index) const;
    // Keys of the double array that are prefixes of key[from...], shortest first.
    std::vector<PrefixHit> commonPrefixSearch(Bytes key, std::size_t from) const;
    // Callers keep index within [0, tokenCount).
    Token token(std::int64_t index) const;
    // The entries of every prefix hit, shortest hit first, records in file order; records past the token
    // section are skipped. The appending form lets a caller reuse one list.
    std::vector<Entry> entries(Bytes text, std::size_t from) const;
    void appendEntries(Bytes text, std::size_t from, std::vector<Entry>& out) const;
    std::vector<Entry> entries(std::string_view exactKey) const;
    Feature feature(std::int64_t offset) const;
    // Fields 1 and 2 of the feature string alone, as feature() reads them.
    void readings(std::int64_t offset, std::string& second, std::string& third) const;

    // Calls visit(value, length) for every prefix hit, shortest first, without allocating.
    template <class Visit>
    void forEachPrefix(Bytes key, std::size_t from, const Visit& visit) const;
    // Calls visit(entry) for what appendEntries would append, without a list.
    template <class Visit>
    void forEachEntry(Bytes text, std::size_t from, const Visit& visit) const;

private:
    MappedFile file_;
};

class Dictionary {
public:
    // Opens sys.dic, unk.dic, char.bin and matrix.bin of the folder, in that order; a failure leaves nothing.
    explicit Dictionary(const std::filesystem::path& directory);

    Lexicon system;
    Lexicon unknown;
    std::vector<std::string> categoryNames;
    std::int64_t charMapOffset = 0;
    std::int64_t leftSize = 0;
    std::int64_t rightSize = 0;

    Bytes charData() const { return charFile_.file.bytes(); }
    Bytes matrix() const { return matrixFile_.file.bytes(); }

    CharInfo charInfo(char32_t scalar) const;
    std::int64_t connectionCost(std::int64_t previousRightID, std::int64_t nextLeftID) const;
    // The costs of every previous right id (below leftSize) into one next left id; empty when the id is
    // outside the matrix, whose costs are then 0.
    std::span<const std::int16_t> connectionRow(std::int64_t nextLeftID) const;

private:
    const std::int16_t* costs_ = nullptr;  // the matrix's cells, 2-byte aligned in its mapping
    // A file validated as soon as it is read, before the next one is opened.
    struct CheckedFile {
        CheckedFile(const std::filesystem::path& path, void (*validate)(Bytes)) : file(path) { validate(file.bytes()); }
        MappedFile file;
    };
    CheckedFile charFile_;
    CheckedFile matrixFile_;
};

inline std::uint32_t readU32(Bytes data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}
inline std::uint16_t readU16(Bytes data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

inline Unit Lexicon::unit(std::int64_t index) const {
    Unit u;
    std::memcpy(&u, data().data() + dartsOffset + 8 * index, sizeof u);  // little-endian, as the file
    return u;
}

inline Token Lexicon::token(std::int64_t index) const {
    struct Record {
        std::uint16_t left, right, unused;
        std::int16_t cost;
        std::uint32_t feature, more;
    } r;
    static_assert(sizeof(Record) == 16);
    std::memcpy(&r, data().data() + tokensOffset + 16 * index, sizeof r);
    return {r.left, r.right, r.cost, r.feature};
}

// The three read once or more for every scalar, word and pair of words of a text.
inline CharInfo Dictionary::charInfo(char32_t scalar) const {
    const std::size_t index = scalar < 0xFFFF ? scalar : 0;
    const std::uint32_t w = readU32(charData(), static_cast<std::size_t>(charMapOffset) + 4 * index);
    return {w & 0x3FFFF, (w >> 18) & 0xFF, (w >> 26) & 0xF, ((w >> 30) & 1) != 0, ((w >> 31) & 1) != 0};
}

inline std::int64_t Dictionary::connectionCost(std::int64_t previousRightID, std::int64_t nextLeftID) const {
    if (previousRightID < 0 || nextLeftID < 0 || previousRightID >= leftSize || nextLeftID >= rightSize) return 0;
    return costs_[previousRightID + leftSize * nextLeftID];
}

inline std::span<const std::int16_t> Dictionary::connectionRow(std::int64_t nextLeftID) const {
    if (nextLeftID < 0 || nextLeftID >= rightSize) return {};
    return {costs_ + leftSize * nextLeftID, static_cast<std::size_t>(leftSize)};
}

template <class Visit>
void Lexicon::forEachEntry(Bytes text, std::size_t from, const Visit& visit) const {
    forEachPrefix(text, from, [&](std::int64_t value, std::int64_t length) {
        const std::int64_t first = value >> 8;
        const std::int64_t last = std::min(first + (value & 0xFF), tokenCount);
        for (std::int64_t i = first; i < last; ++i) {
            const Token t = token(i);
            visit(Entry{length, t.leftID, t.rightID, t.cost, t.featureOffset});
        }
    });
}

template <class Visit>
void Lexicon::forEachPrefix(Bytes key, std::size_t from, const Visit& visit) const {
    if (dartsUnits <= 0) return;
    // Every index is checked against the units before it is read: a damaged array may point anywhere.
    const auto terminal = [&](std::int64_t b, std::size_t end) {
        if (b < 0 || b >= dartsUnits) return;
        const Unit u = unit(b);
        if (static_cast<std::int64_t>(u.check) != b || u.base >= 0) return;
        if (u.base == INT32_MIN) return;  // no value fits: not a key
        visit(-static_cast<std::int64_t>(u.base) - 1, static_cast<std::int64_t>(end - from));
    };
    std::int64_t b = unit(0).base;
    for (std::size_t i = from; i < key.size(); ++i) {
        terminal(b, i);
        const std::int64_t p = b + static_cast<std::int64_t>(key[i]) + 1;
        if (p < 0 || p >= dartsUnits) return;
        const Unit next = unit(p);
        if (static_cast<std::int64_t>(next.check) != b) return;
        b = next.base;
    }
    terminal(b, key.size());
}

}  // namespace DuzudAdeve::JapaneseMecab
