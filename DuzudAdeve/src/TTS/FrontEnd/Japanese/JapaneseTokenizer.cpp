#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"

#include <algorithm>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

using JapaneseMecab::CharInfo;
using JapaneseMecab::Entry;

namespace {

// A word of the lattice, its text a byte range and its readings a feature offset, read only for the
// words of the chosen path.
struct Node {
    std::int64_t cost;  // of the best path from the lattice's first node through this one
    std::int64_t featureOffset;
    std::uint32_t start;
    std::uint32_t end;
    std::int32_t rightID;
    std::int32_t charType;
    std::int32_t previous;    // on that best path
    std::int32_t nextEnding;  // the next node of the ending list this node is in
    bool isUnknown;
};

// A scalar boundary of the text: where the scalar after it starts (the text's end for the last one), and
// the nodes that end there, a run linked through the nodes' nextEnding. Appending keeps list order, which
// decides ties.
struct Boundary {
    std::uint32_t offset;
    char32_t scalar;
    std::int32_t head = -1;
    std::int32_t tail = -1;
};

// What the lattice reserves up front: a sentence makes about seven nodes a scalar over an IPA dictionary,
// and a long text's lattice is cut back at every settled word.
constexpr std::size_t kNodesPerScalar = 8;
constexpr std::size_t kLatticeReserve = std::size_t{1} << 14;

// The text's scalar boundaries; `valid` is cleared when a sequence is not UTF-8 (its replacement
// character is not spelt as one).
std::vector<Boundary> boundariesOf(std::string_view text, bool& valid) {
    std::vector<Boundary> out;
    out.reserve(text.size() / 2 + 2);
    valid = true;
    StringUtils::forEachScalar(text, [&](char32_t c, std::int32_t start, std::int32_t end) {
        if (c == 0xFFFD &&
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)) != "\uFFFD")
            valid = false;
        out.push_back({static_cast<std::uint32_t>(start), c});
    });
    out.push_back({static_cast<std::uint32_t>(text.size()), 0});
    return out;
}

}  // namespace

JapaneseTokenizer::JapaneseTokenizer(std::shared_ptr<const JapaneseMecab::Dictionary> dictionary)
    : dictionary_(std::move(dictionary)) {
    for (const auto& name : dictionary_->categoryNames) templates_.push_back(dictionary_->unknown.entries(name));
    defaultTemplates_ = dictionary_->unknown.entries("DEFAULT");
}

std::size_t JapaneseTokenizer::GroupEnds::end(std::size_t k) {
    const auto category = infos_[k].defaultCategory;
    // Category sets have 18 bits: a default category past them never matches its own set.
    if (category < 0 || category >= static_cast<std::int64_t>(bits)) return k;
    const auto bit = static_cast<std::size_t>(category);
    const std::uint32_t mask = 1u << bit;
    // Every scalar of [runStart, runEnd) has the bit, and runEnd lacks it (or is the text's end).
    if (runStart_[bit] <= k && k < runEnd_[bit]) return runEnd_[bit];
    std::size_t end = k;
    while (end < infos_.size() && (infos_[end].categories & mask) != 0) ++end;
    runStart_[bit] = k;
    runEnd_[bit] = end;
    return end;
}

std::vector<JapaneseTokenizer::Word> JapaneseTokenizer::tokenize(std::string_view text) const {
    const auto& dict = *dictionary_;
    const JapaneseMecab::Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    bool textIsValid = true;
    auto boundaries = boundariesOf(text, textIsValid);
    const std::size_t scalars = boundaries.size() - 1;
    std::vector<CharInfo> infos;
    infos.reserve(scalars);
    for (std::size_t k = 0; k < scalars; ++k) infos.push_back(dict.charInfo(boundaries[k].scalar));
    GroupEnds groups(infos);

    std::vector<Node> nodes;
    nodes.reserve(std::min<std::size_t>(kNodesPerScalar * scalars + 1, kLatticeReserve));
    const auto append = [&](std::size_t end, std::int32_t index) {
        Boundary& list = boundaries[end];
        if (list.tail < 0) {
            list.head = index;
        } else {
            nodes[static_cast<std::size_t>(list.tail)].nextEnding = index;
        }
        list.tail = index;
    };
    nodes.push_back({0, -1, 0, 0, 0, 0, -1, -1, false});
    append(0, 0);

    // The words of the path that ends at `last`, back to the lattice's first node (not itself a word).
    // The path's links are turned around to read it forward: the lattice behind it is not read again.
    std::vector<Word> words;
    const auto appendPath = [&](std::int32_t last) {
        std::size_t count = 0;
        std::int32_t first = -1;
        for (std::int32_t index = last; index >= 1; ++count) {
            Node& n = nodes[static_cast<std::size_t>(index)];
            const std::int32_t previous = n.previous;
            n.previous = first;
            first = index;
            index = previous;
        }
        if (words.capacity() < words.size() + count)
            words.reserve(std::max(words.size() + count, 2 * words.capacity()));
        for (std::int32_t index = first; index >= 0; index = nodes[static_cast<std::size_t>(index)].previous) {
            const Node& n = nodes[static_cast<std::size_t>(index)];
            const auto piece = text.substr(n.start, n.end - n.start);
            std::string surface = textIsValid ? std::string(piece) : platform::text::withValidUTF8(piece);
            Word& w = words.emplace_back(Word{std::move(surface), {}, {}, n.charType, n.isUnknown});
            if (!n.isUnknown) dict.system.readings(n.featureOffset, w.pron, w.kana);
        }
    };
    // Where a single node ends and no node reaches past, every path of the text runs through that node:
    // the words up to it are settled, and the lattice starts over from it (as its first node), so a long
    // text holds only the lattice of its unsettled end.
    std::size_t reach = 0;  // the farthest boundary any node ends at
    bool settled = false;

    // The predecessors in list order, gathered once for all words starting at a scalar, and the best of
    // them for each left context met there so far: the words of one context (the unknown-word guesses of
    // every length, entries of one part of speech) share it, so each context meets each predecessor once.
    struct Predecessor {
        std::int64_t cost;
        std::int64_t rightID;
        std::int32_t index;
    };
    struct Best {
        std::int64_t leftID;
        std::int64_t total;  // the predecessor's cost and the connection, not the word's own cost
        std::int32_t index;
    };
    std::vector<Predecessor> predecessors;
    std::vector<Best> bests;
    std::vector<std::size_t> guessEnds;  // boundaries the unknown-word guesses from one scalar end at
    predecessors.reserve(32);
    bests.reserve(32);
    guessEnds.reserve(16);
    const auto bestFor = [&](std::int64_t leftID) -> const Best& {
        for (const auto& b : bests) {
            if (b.leftID == leftID) return b;
        }
        // The connection costs into this left context: one row of the matrix, empty (all 0) outside it.
        const auto row = dict.connectionRow(leftID);
        const auto totalOf = [&](const Predecessor& p) {
            const bool inRow = p.rightID >= 0 && p.rightID < static_cast<std::int64_t>(row.size());
            return p.cost + (inRow ? row[static_cast<std::size_t>(p.rightID)] : 0);
        };
        std::int64_t total = totalOf(predecessors.front());
        std::int32_t best = predecessors.front().index;
        // The first of equal totals wins; chosen without a branch, as which one wins is hard to foresee.
        for (std::size_t i = 1; i < predecessors.size(); ++i) {
            const std::int64_t candidate = totalOf(predecessors[i]);
            const bool better = candidate < total;
            total = better ? candidate : total;
            best = better ? predecessors[i].index : best;
        }
        bests.push_back({leftID, total, best});
        return bests.back();
    };

    for (std::size_t k = 0; k < scalars; ++k) {
        Boundary& here = boundaries[k];
        if (here.head < 0) continue;
        if (reach <= k && nodes[static_cast<std::size_t>(here.head)].nextEnding < 0) {
            const std::int32_t only = here.head;
            if (only != 0) {
                appendPath(only);
                Node start = nodes[static_cast<std::size_t>(only)];
                start.previous = -1;
                start.nextEnding = -1;
                nodes.clear();
                nodes.push_back(start);
                here.head = here.tail = 0;
                settled = true;
            }
        }
        if (platform::text::isWhiteSpace(here.scalar)) {
            // Nothing starts at white space: the words on both sides are scored as if they touched. No node
            // ends past it yet but from an earlier start, so the list after it is those and then this one.
            Boundary& after = boundaries[k + 1];
            if (after.head < 0) {
                after.head = here.head;
            } else {
                nodes[static_cast<std::size_t>(after.tail)].nextEnding = here.head;
            }
            after.tail = here.tail;
            reach = std::max(reach, k + 1);
            continue;
        }
        predecessors.clear();
        bests.clear();
        for (std::int32_t index = here.head; index >= 0; index = nodes[static_cast<std::size_t>(index)].nextEnding) {
            const Node& p = nodes[static_cast<std::size_t>(index)];
            predecessors.push_back({p.cost, p.rightID, index});
        }
        const CharInfo& info = infos[k];
        const auto add = [&](const Entry& e, std::size_t end, bool isUnknown) {
            const Best& best = bestFor(e.leftID);
            const auto index = static_cast<std::int32_t>(nodes.size());
            nodes.push_back({best.total + e.cost, e.featureOffset, here.offset, boundaries[end].offset,
                             static_cast<std::int32_t>(e.rightID), static_cast<std::int32_t>(info.defaultCategory),
                             best.index, -1, isUnknown});
            append(end, index);
            reach = std::max(reach, end);
        };

        // The entries come shortest first, so one walk over the scalars finds the boundary of each.
        std::size_t known = 0;
        std::size_t end = k;
        dict.system.forEachEntry(bytes, here.offset, [&](const Entry& e) {
            ++known;
            const auto endOffset = static_cast<std::size_t>(here.offset) + static_cast<std::size_t>(e.byteLength);
            while (end < scalars && boundaries[end].offset < endOffset) ++end;
            // A damaged lexicon may claim a key that ends inside a scalar or past the text.
            if (boundaries[end].offset == endOffset) add(e, end, false);
        });

        if (known == 0 || info.invoke) {
            const std::uint32_t mask = info.defaultCategory > 31 ? 0u : 1u << info.defaultCategory;
            guessEnds.clear();
            if (info.group) {
                const std::size_t groupEnd = groups.end(k);
                if (groupEnd > k) guessEnds.push_back(groupEnd);
            }
            for (std::int64_t i = 0; i < info.length; ++i) {
                const auto index = k + static_cast<std::size_t>(i);
                if (index >= scalars || (infos[index].categories & mask) == 0) break;
                guessEnds.push_back(index + 1);
            }
            if (guessEnds.empty()) guessEnds.push_back(k + 1);
            std::sort(guessEnds.begin(), guessEnds.end());
            guessEnds.erase(std::unique(guessEnds.begin(), guessEnds.end()), guessEnds.end());
            const auto category = static_cast<std::size_t>(info.defaultCategory);
            const auto& templates = category < templates_.size() ? templates_[category] : defaultTemplates_;
            for (const auto guessEnd : guessEnds) {
                for (const auto& t : templates) add(t, guessEnd, true);
            }
        }
    }

    std::int32_t final = -1;
    std::int64_t finalTotal = 0;
    for (std::int32_t index = boundaries[scalars].head; index >= 0;
         index = nodes[static_cast<std::size_t>(index)].nextEnding) {
        if (index == 0 && !settled) continue;
        const Node& n = nodes[static_cast<std::size_t>(index)];
        const std::int64_t total = n.cost + dict.connectionCost(n.rightID, 0);
        if (final < 0 || total < finalTotal) {
            final = index;
            finalTotal = total;
        }
    }
    // No path through the whole text: no words, settled or not.
    if (final < 0) return {};
    appendPath(final);
    return words;
}

}  // namespace DuzudAdeve
