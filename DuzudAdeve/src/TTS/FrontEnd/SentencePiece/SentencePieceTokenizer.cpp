/*
 * Splits text into the sequence of model pieces with the highest total score. Construction parses
 * the model, builds a trie of the piece texts and derives the score for unknown characters and the
 * table of byte pieces. Encoding marks word starts, runs a Viterbi search over the trie and
 * follows the back links from the end to collect ids. A character that no chosen piece covers is
 * written as the pieces of its UTF-8 bytes.
 */
#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SentencePiece/SentencePieceInternals.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>

#include "platform/foundation/Characters.h"

namespace DuzudAdeve {

struct SentencePieceTokenizer::Impl {
    std::vector<SentencePieceProto::Piece> pieces;
    // The pieces' texts as a trie over scalars: node 0 is the root; an edge is (node, scalar). A node's id
    // is the piece spelt by the path to it (the later of equal texts), or -1.
    std::unordered_map<std::uint64_t, std::int32_t> edges;
    std::vector<std::int32_t> nodeId{-1};
    // Counted in scalars, not bytes, because decode walks scalars.
    std::size_t maxPieceLength = 0;
    // Holds -1 for a byte that has no piece of its own.
    std::array<int, 256> byteToId{};
    float unknownScore = -10.0f;

    // Scalars go up to 10FFFF in hex and fit in 21 bits, so each pair of node and scalar has its
    // own key.
    static std::uint64_t edge(std::int32_t node, char32_t scalar) {
        return static_cast<std::uint64_t>(node) << 21 | static_cast<std::uint64_t>(scalar);
    }
    std::int32_t child(std::int32_t node, char32_t scalar) const {
        const auto it = edges.find(edge(node, scalar));
        return it == edges.end() ? -1 : it->second;
    }
    void insert(const std::vector<char32_t>& scalars, int id) {
        std::int32_t node = 0;
        for (char32_t s : scalars) {
            // The proposed node number is the next free index of nodeId; it is used only if the
            // edge is new, and the push below then creates that node.
            auto [it, added] = edges.try_emplace(edge(node, s), static_cast<std::int32_t>(nodeId.size()));
            if (added) nodeId.push_back(-1);
            node = it->second;
        }
        nodeId[static_cast<std::size_t>(node)] = id;
    }
    // The id of the piece spelt exactly so, or -1.
    std::int32_t find(std::string_view text) const {
        std::int32_t node = 0;
        for (char32_t s : platform::text::scalars(text)) {
            node = child(node, s);
            if (node < 0) return -1;
        }
        return nodeId[static_cast<std::size_t>(node)];
    }
    std::vector<int> byteFallbackIds(char32_t scalar) const {
        const std::string bytes = platform::text::utf8(scalar);
        std::vector<int> ids;
        for (unsigned char b : bytes) {
            // All or nothing: one byte without a piece gives an empty list, not a partial
            // character.
            if (byteToId[b] < 0) return {};
            ids.push_back(byteToId[b]);
        }
        return ids;
    }
    std::vector<int> decode(const std::vector<char32_t>& s) const;
};

std::vector<int> SentencePieceTokenizer::Impl::decode(const std::vector<char32_t>& s) const {
    const std::size_t n = s.size();
    if (n == 0) return {};
    std::vector<float> best(n + 1, -std::numeric_limits<float>::infinity());
    struct Back {
        int id = 0;
        std::size_t start = 0;
    };
    std::vector<Back> back(n + 1);
    best[0] = 0.0f;
    for (std::size_t e = 0; e < n; ++e) {
        bool singleIsPiece = false;
        std::int32_t node = 0;
        const std::size_t longest = std::min(maxPieceLength, n - e);
        for (std::size_t l = 1; l <= longest; ++l) {
            node = child(node, s[e + l - 1]);
            if (node < 0) break;  // no piece starts with these scalars
            const int id = nodeId[static_cast<std::size_t>(node)];
            if (id < 0) continue;
            if (l == 1) singleIsPiece = true;
            const float t = best[e] + pieces[static_cast<std::size_t>(id)].score;
            // The strict comparison keeps the first candidate found when scores are equal.
            if (best[e + l] < t) {
                best[e + l] = t;
                back[e + l] = {id, e};
            }
        }
        // A position without a single-scalar piece gets an unknown step of one scalar, so the
        // search can always move on.
        if (!singleIsPiece) {
            const float t = best[e] + unknownScore;
            if (best[e + 1] < t) {
                best[e + 1] = t;
                back[e + 1] = {-1, e};
            }
        }
    }
    std::vector<int> ids;
    for (std::size_t pos = n; pos > 0;) {
        const Back& b = back[pos];
        if (b.id == -1) {
            const auto bytes = byteFallbackIds(s[b.start]);
            // Bytes go in backwards because the whole list is reversed at the end; if there are no
            // byte pieces, the scalar adds no ids.
            ids.insert(ids.end(), bytes.rbegin(), bytes.rend());
        } else {
            ids.push_back(b.id);
        }
        pos = b.start;
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

SentencePieceTokenizer::SentencePieceTokenizer(std::span<const std::uint8_t> modelData) {
    auto impl = std::make_shared<Impl>();
    impl->pieces = SentencePieceProto::parse(modelData);
    float smallest = 0.0f;
    for (std::size_t i = 0; i < impl->pieces.size(); ++i) {
        const auto& piece = impl->pieces[i];
        const auto scalars = platform::text::scalars(piece.piece);
        impl->maxPieceLength = std::max(impl->maxPieceLength, scalars.size());
        impl->insert(scalars, static_cast<int>(i));
        smallest = std::min(smallest, piece.score);
    }
    // Puts an unknown step 10 below the lowest score: a minimum of -12.5 gives -22.5. As smallest
    // starts at 0, the result is never above -10.
    impl->unknownScore = smallest - 10.0f;
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        // Has to follow the loop that inserts the pieces, as the byte names are looked up in the
        // finished trie.
        impl->byteToId[static_cast<std::size_t>(b)] = impl->find(name);
    }
    impl_ = std::move(impl);
}

SentencePieceTokenizer::~SentencePieceTokenizer() = default;
// Moving hands impl_ over, so a moved-from tokenizer must be assigned a new value before it
// encodes again.
SentencePieceTokenizer::SentencePieceTokenizer(SentencePieceTokenizer&&) noexcept = default;
SentencePieceTokenizer& SentencePieceTokenizer::operator=(SentencePieceTokenizer&&) noexcept = default;

std::vector<int> SentencePieceTokenizer::encode(std::string_view text) const {
    if (text.empty()) return {};
    std::vector<char32_t> marked = platform::text::scalars(text);
    // The text is marked as if a space came before it, so a first word matches the same pieces as
    // a later one; hi you becomes ▁hi▁you.
    marked.insert(marked.begin(), U'\u2581');
    std::replace(marked.begin(), marked.end(), U' ', U'\u2581');
    return impl_->decode(marked);
}

// Runs the search on the text as given, without marking spaces or the start.
std::vector<int> SentencePieceTokenizer::viterbiDecode(std::string_view text) const {
    return impl_->decode(platform::text::scalars(text));
}

float SentencePieceTokenizerInternals::unknownScore(const SentencePieceTokenizer& t) { return t.impl_->unknownScore; }
std::size_t SentencePieceTokenizerInternals::maxPieceLength(const SentencePieceTokenizer& t) {
    return t.impl_->maxPieceLength;
}
std::vector<int> SentencePieceTokenizerInternals::byteFallbackIds(const SentencePieceTokenizer& t, char32_t scalar) {
    return t.impl_->byteFallbackIds(scalar);
}

}  // namespace DuzudAdeve
