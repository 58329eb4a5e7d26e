/*
 * Checks the compiled dictionary files byte for byte against the sizes their headers give, then
 * records where each section starts so that lookups can read the mapping in place. Validation
 * comes first in both paths: a lexicon checks its own file before it reads the header words, and
 * the dictionary checks each remaining file as it opens. Searches go from text to token records,
 * and a record's feature offset then leads to the feature string. Feature text is cut into views
 * on the mapped bytes and copied into the caller's strings at the end.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/MecabDictionary.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseMecabDictionary.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace JapaneseMecab {

namespace {

// The sections start right after these 72 bytes. Lexicon::dartsOffset holds the same number, so
// the two must change together.
constexpr std::size_t headerSize = 72;
// Dictionary::charInfo sends scalars from 0xFFFF up to entry 0, so the highest index it reads is
// 65534.
constexpr std::size_t charCodePoints = 65535;

[[noreturn]] void fail(const std::string& message) { throw KokoroAneError::modelNotLoaded(message); }

std::string dictionaryName(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

// Units of the double array take 8 bytes and token records 16, hence the two remainders. The
// constructor divides by the same sizes, and the reads by index rely on whole records.
void validateLexicon(Bytes data, const std::string& name) {
    if (data.size() < headerSize) fail("MeCab dictionary " + name + " is truncated");
    const auto word = [&](std::size_t index) { return readU32(data, 4 * index); };
    if (word(1) != 102) fail("MeCab dictionary " + name + " has version " + std::to_string(word(1)) + ", expected 102");
    const std::uint64_t d = word(6), t = word(7), f = word(8);
    if (word(3) == 0 || word(4) == 0 || word(5) == 0 || d == 0 || t == 0 || f == 0 || d % 8 != 0 || t % 16 != 0)
        fail("MeCab dictionary " + name + " has an empty section");
    // Summed in 64 bits: three 32-bit section sizes could wrap a 32-bit total and let a wrong file
    // size match.
    const std::uint64_t implied = headerSize + d + t + f;
    if (data.size() != implied)
        fail("MeCab dictionary " + name + " is " + std::to_string(data.size()) + " bytes, header implies " +
             std::to_string(implied));
}

void validateCharCategories(Bytes data) {
    if (data.size() < 4) fail("MeCab char.bin is truncated");
    const std::uint64_t n = readU32(data, 0);
    // A count word, n names of 32 bytes and one 4-byte word per code point. Two categories give 4
    // + 64 + 262140 = 262208 bytes.
    if (n == 0 || data.size() != 32 * n + 4 * charCodePoints + 4)
        fail("MeCab char.bin is " + std::to_string(data.size()) + " bytes with " + std::to_string(n) + " categories");
}

void validateConnectionMatrix(Bytes data) {
    if (data.size() < 4) fail("MeCab matrix.bin is truncated");
    const std::uint64_t left = readU16(data, 0), right = readU16(data, 2);
    // Two 16-bit counts, then one 2-byte cost per pair: 3 by 2 contexts need 4 + 2 * 6 = 16 bytes.
    if (left == 0 || right == 0 || data.size() != 4 + 2 * left * right)
        fail("MeCab matrix.bin is " + std::to_string(data.size()) + " bytes for " + std::to_string(left) + "\u00D7" +
             std::to_string(right) + " contexts");
}

// Each section starts where the one before it ends. With 80 bytes of units and 32 of tokens there
// are 10 units, tokens start at 72 + 80 = 152, and the 2 records end at 184, where the features
// start.
Lexicon::Lexicon(const std::filesystem::path& path) : file_(path) {
    const auto bytes = data();
    validateLexicon(bytes, dictionaryName(path));
    const auto word = [&](std::size_t index) { return static_cast<std::int64_t>(readU32(bytes, 4 * index)); };
    leftSize = word(4);
    rightSize = word(5);
    dartsUnits = word(6) / 8;
    tokensOffset = dartsOffset + word(6);
    tokenCount = word(7) / 16;
    featuresOffset = tokensOffset + word(7);
    featuresLength = word(8);
}

std::vector<PrefixHit> Lexicon::commonPrefixSearch(Bytes key, std::size_t from) const {
    std::vector<PrefixHit> hits;
    forEachPrefix(key, from, [&](std::int64_t value, std::int64_t length) { hits.push_back({value, length}); });
    return hits;
}

void Lexicon::appendEntries(Bytes text, std::size_t from, std::vector<Entry>& out) const {
    forEachEntry(text, from, [&](const Entry& e) { out.push_back(e); });
}

std::vector<Entry> Lexicon::entries(Bytes text, std::size_t from) const {
    std::vector<Entry> out;
    appendEntries(text, from, out);
    return out;
}

// The prefix search also returns the entries of shorter keys. For a key of 6 bytes, a hit on its
// first 3 bytes carries byteLength 3 and is dropped.
std::vector<Entry> Lexicon::entries(std::string_view exactKey) const {
    const Bytes key(reinterpret_cast<const std::uint8_t*>(exactKey.data()), exactKey.size());
    auto all = entries(key, 0);
    std::erase_if(all, [&](const Entry& e) { return e.byteLength != static_cast<std::int64_t>(exactKey.size()); });
    return all;
}

namespace {
// The first three comma-separated fields of a feature string ("*" read as empty) handed to `take`, as
// valid UTF-8: in place when the bytes that hold them are valid (a comma ends any sequence, so then each
// field is), else each field with its invalid sequences replaced.
template <class Take>
void splitFeature(Bytes section, std::int64_t offset, const Take& take) {
    const auto* const start = reinterpret_cast<const char*>(section.data()) + offset;
    const auto left = section.size() - static_cast<std::size_t>(offset);
    // The search stops at the section's end, so a last string without a closing zero byte is read
    // up to there.
    const auto* const nul = static_cast<const char*>(std::memchr(start, 0, left));
    const std::string_view feature(start, nul ? static_cast<std::size_t>(nul - start) : left);
    std::string_view fields[3];
    std::size_t at = 0;
    // Stays at the full length when there are fewer than three commas; the fields not reached stay
    // empty.
    std::size_t used = feature.size();  // through the third field
    for (std::size_t i = 0; i < 3; ++i) {
        const auto comma = feature.find(',', at);
        fields[i] = feature.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (fields[i] == "*") fields[i] = {};
        if (comma == std::string_view::npos) break;
        at = comma + 1;
        if (i == 2) used = comma;
    }
    // Bytes after the third field are left out of the check, so damage there does not force the
    // copying path.
    const std::string_view text = feature.substr(0, used);
    if (platform::text::isValidUTF8(text)) {
        take(fields);
        return;
    }
    // The views in fields point into these copies, so take must finish with them before this
    // function returns.
    std::string repaired[3];
    for (std::size_t i = 0; i < 3; ++i) {
        repaired[i] = platform::text::withValidUTF8(fields[i]);
        fields[i] = repaired[i];
    }
    take(fields);
}
}  // namespace

Feature Lexicon::feature(std::int64_t offset) const {
    if (offset < 0 || offset >= featuresLength) return {};
    Feature f;
    splitFeature(data().subspan(static_cast<std::size_t>(featuresOffset), static_cast<std::size_t>(featuresLength)),
                 offset, [&](const std::string_view* fields) {
                     // The views end with the call, so the text is copied here.
                     f.first.assign(fields[0]);
                     f.second.assign(fields[1]);
                     f.third.assign(fields[2]);
                 });
    return f;
}

// Both strings are cleared before the range check, so a reused pair does not keep the previous
// word's text when the offset is out of range.
void Lexicon::readings(std::int64_t offset, std::string& second, std::string& third) const {
    second.clear();
    third.clear();
    if (offset < 0 || offset >= featuresLength) return;
    splitFeature(data().subspan(static_cast<std::size_t>(featuresOffset), static_cast<std::size_t>(featuresLength)),
                 offset, [&](const std::string_view* fields) {
                     second.assign(fields[1]);
                     third.assign(fields[2]);
                 });
}

Dictionary::Dictionary(const std::filesystem::path& directory)
    : system(directory / "sys.dic"),
      unknown(directory / "unk.dic"),
      charFile_(directory / "char.bin", validateCharCategories),
      matrixFile_(directory / "matrix.bin", validateConnectionMatrix) {
    // The members open in declaration order (the two lexicons, then char.bin and matrix.bin); the files'
    // bytes stay mapped for the dictionary's life.
    const auto chars = charData();
    const auto n = static_cast<std::size_t>(readU32(chars, 0));
    for (std::size_t i = 0; i < n; ++i) {
        const auto name = chars.subspan(4 + 32 * i, 32);
        // A name shorter than 32 bytes ends at its first zero; one that fills the field ends with
        // the field.
        const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
        categoryNames.push_back(platform::text::withValidUTF8(
            std::string_view(reinterpret_cast<const char*>(name.data()), static_cast<std::size_t>(end - name.begin()))));
    }
    charMapOffset = static_cast<std::int64_t>(4 + 32 * n);
    const auto costs = matrix();
    leftSize = readU16(costs, 0);
    rightSize = readU16(costs, 2);
    // Points into the mapping, past the two counts. With leftSize 3, previous right id 1 and next
    // left id 2 select cell 1 + 3 * 2 = 7.
    costs_ = reinterpret_cast<const std::int16_t*>(costs.data() + 4);
    // Entry ids index the matrix, so both lexicons must have been built for the same context
    // counts; otherwise costs would be taken from the wrong cells or read as 0.
    for (const Lexicon* lexicon : {&system, &unknown}) {
        if (lexicon->leftSize != leftSize || lexicon->rightSize != rightSize)
            fail("MeCab dictionary contexts " + std::to_string(lexicon->leftSize) + "\u00D7" +
                 std::to_string(lexicon->rightSize) + " do not match matrix.bin " + std::to_string(leftSize) +
                 "\u00D7" + std::to_string(rightSize));
    }
}

}  // namespace JapaneseMecab

// The check is chosen by name, not by the path's own file name. Names without a layout check here
// need only be non-empty.
void JapaneseMecabDictionary::validateAsset(const std::string& name, const std::filesystem::path& path) {
    const MappedFile file(path);
    const auto bytes = file.bytes();
    if (name == "sys.dic" || name == "unk.dic") {
        JapaneseMecab::validateLexicon(bytes, name);
    } else if (name == "char.bin") {
        JapaneseMecab::validateCharCategories(bytes);
    } else if (name == "matrix.bin") {
        JapaneseMecab::validateConnectionMatrix(bytes);
    } else if (bytes.empty()) {
        JapaneseMecab::fail("Japanese G2P asset " + name + " is empty");
    }
}

}  // namespace DuzudAdeve
