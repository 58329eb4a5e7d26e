/*
 * Loads a token table from disk and uses it to turn phoneme text into numeric ids. The constructor
 * reads the whole file, checks it, then fills tokenToId_ line by line and takes the pad id from
 * the finished table. Both tokenIds overloads then do lookups in that map, so an input they don't
 * know shortens the result instead of stopping it. Every format problem found while parsing ends
 * in a tokenizerFailed error, so no half-filled tokenizer comes into being.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsTokenizer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Accepts an optional sign and then at least one digit: "+12" passes, while "", "-", "12 " and
// "12\r" don't. The strictness matters because std::stoll would skip leading blanks and ignore
// trailing text.
bool isLuxTokenId(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

LuxTtsTokenizer::LuxTtsTokenizer(const std::filesystem::path& tokensFile, AppLogger logger)
    : logger_(std::move(logger)) {
    std::ifstream in(tokensFile, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) {
        throw LuxTtsError::tokenizerFailed("cannot read " + tokensFile.string() + ": " + std::strerror(errno));
    }
    const auto text = bytes.str();
    // Lookups compare raw UTF-8 bytes, so the table's keys must be valid UTF-8 as well.
    if (!platform::text::isValidUTF8(text)) {
        throw LuxTtsError::tokenizerFailed("cannot read " + tokensFile.string() + ": the file is not UTF-8 text");
    }
    std::size_t start = 0;
    // A final newline leaves start equal to text.size(), which gives one more empty line that is
    // skipped; start then passes the size and ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto tab = line.find('\t');
        // A line without a tab gets an empty id, which isLuxTokenId refuses. The split is at the
        // first tab, so a second tab ends up in the id and is refused too.
        const auto id = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (!isLuxTokenId(id)) throw LuxTtsError::tokenizerFailed("malformed tokens.txt line: " + line);
        const auto token = line.substr(0, tab);
        std::int64_t value = 0;
        // The digits are already checked, so overflow of the 64-bit range is the failure left to
        // catch.
        try {
            value = std::stoll(id);
        } catch (const std::out_of_range&) {
            throw LuxTtsError::tokenizerFailed("malformed tokens.txt line: " + line);
        }
        if (!tokenToId_.emplace(token, value).second) throw LuxTtsError::tokenizerFailed("duplicate token: " + token);
    }
    const auto pad = tokenToId_.find("_");
    if (pad == tokenToId_.end()) throw LuxTtsError::tokenizerFailed("tokens.txt has no pad token '_'");
    padId_ = pad->second;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::string& phonemes) const {
    std::vector<std::int64_t> ids;
    // A set names each unknown scalar once, in byte order, however often it occurs.
    std::set<std::string> skipped;
    for (char32_t scalar : platform::text::scalars(phonemes)) {
        auto token = platform::text::utf8(scalar);
        if (const auto found = tokenToId_.find(token); found != tokenToId_.end()) {
            ids.push_back(found->second);
        } else {
            skipped.insert(std::move(token));
        }
    }
    if (!skipped.empty()) {
        std::string list;
        for (const auto& token : skipped) list += (list.empty() ? "" : " ") + token;
        logger_.warning("Skipped OOV phoneme tokens: " + list);
    }
    return ids;
}

// Looks up each element whole, so an entry of several scalars can be found here but not by the
// string overload.
std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::vector<std::string>& tokens) const {
    std::vector<std::int64_t> ids;
    for (const auto& token : tokens) {
        if (const auto found = tokenToId_.find(token); found != tokenToId_.end()) ids.push_back(found->second);
    }
    return ids;
}

}  // namespace DuzudAdeve
