#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

using JapaneseMecab::CharInfo;
using JapaneseMecab::Entry;

namespace {

struct Scalar {
    char32_t value;
    std::uint32_t offset;
    std::uint32_t length;
};

struct Candidate {
    Entry entry;
    bool isUnknown;
};

struct Node {
    std::int64_t start;
    std::int64_t end;
    std::int64_t cost;
    std::int64_t rightID;
    std::int64_t featureOffset;
    std::int64_t charType;
    std::int32_t previous;
    bool isUnknown;
};

// What the lattice reserves up front; a long text's lattice is cut back at every settled word.
constexpr std::size_t kLatticeReserve = std::size_t{1} << 14;

// The nodes ending at each scalar boundary, as singly linked runs in one pool: appending keeps list
// order, which decides ties.
struct EndingLists {
    explicit EndingLists(std::size_t boundaries) : head(boundaries, -1), tail(boundaries, -1) {
        pool.reserve(std::min<std::size_t>(4 * boundaries, kLatticeReserve));
    }
    std::vector<std::int32_t> head;
    std::vector<std::int32_t> tail;
    std::vector<std::pair<std::int32_t, std::int32_t>> pool;  // node index, next link

    void append(std::size_t at, std::int32_t node) {
        const auto link = static_cast<std::int32_t>(pool.size());
        pool.emplace_back(node, -1);
        if (tail[at] < 0) {
            head[at] = link;
        } else {
            pool[static_cast<std::size_t>(tail[at])].second = link;
        }
        tail[at] = link;
    }
    template <class Visit>
    void forEach(std::size_t at, const Visit& visit) const {
        for (std::int32_t link = head[at]; link >= 0; link = pool[static_cast<std::size_t>(link)].second)
            visit(pool[static_cast<std::size_t>(link)].first);
    }
};

std::vector<Scalar> scalarsOf(std::string_view text) {
    std::vector<Scalar> out;
    out.reserve(text.size() / 2 + 1);
    StringUtils::forEachScalar(text, [&](char32_t c, std::int32_t start, std::int32_t end) {
        out.push_back({c, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
    });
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
    const bool textIsValid = platform::text::isValidUTF8(text);
    const auto scalars = scalarsOf(text);
    std::vector<CharInfo> infos;
    infos.reserve(scalars.size());
    for (const auto& s : scalars) infos.push_back(dict.charInfo(s.value));
    GroupEnds groups(infos);
    // Byte offset of each scalar boundary, and the boundary at each byte offset that starts a scalar.
    const auto offsetOf = [&](std::size_t k) { return k < scalars.size() ? scalars[k].offset : text.size(); };
    std::vector<std::int32_t> boundaryAt(text.size() + 1, -1);
    for (std::size_t k = 0; k <= scalars.size(); ++k) boundaryAt[offsetOf(k)] = static_cast<std::int32_t>(k);

    std::vector<Node> nodes;
    nodes.reserve(std::min<std::size_t>(4 * scalars.size() + 1, kLatticeReserve));
    nodes.push_back({0, 0, 0, 0, -1, 0, -1, false});
    EndingLists ending(scalars.size() + 1);
    ending.append(0, 0);

    const auto wordOf = [&](const Node& n) {
        Word w;
        const auto surface = text.substr(static_cast<std::size_t>(n.start), static_cast<std::size_t>(n.end - n.start));
        w.surface = textIsValid ? std::string(surface) : platform::text::withValidUTF8(surface);
        if (!n.isUnknown) dict.system.readings(n.featureOffset, w.pron, w.kana);
        w.charType = n.charType;
        w.isUnknown = n.isUnknown;
        return w;
    };
    // The words of the path that ends at `index`, back to the lattice's first node (not itself a word).
    std::vector<Word> words;
    const auto appendPath = [&](std::int32_t index) {
        const std::size_t first = words.size();
        for (; index >= 1; index = nodes[static_cast<std::size_t>(index)].previous)
            words.push_back(wordOf(nodes[static_cast<std::size_t>(index)]));
        std::reverse(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
    };
    // Where a single node ends and no node reaches past, every path of the text runs through that node:
    // the words up to it are settled, and the lattice starts over from it (as its first node), so a long
    // text holds only the lattice of its unsettled end.
    std::size_t reach = 0;  // the farthest boundary any node ends at
    bool settled = false;

    std::vector<Candidate> candidates;
    std::vector<std::int64_t> lengths;
    struct Predecessor {
        std::int64_t cost;
        std::int64_t rightID;
        std::int32_t index;
    };
    std::vector<Predecessor> predecessors;
    candidates.reserve(64);
    lengths.reserve(16);
    predecessors.reserve(32);
    for (std::size_t k = 0; k < scalars.size(); ++k) {
        if (ending.head[k] < 0) continue;
        const std::int32_t link = ending.head[k];
        if (reach <= k && ending.pool[static_cast<std::size_t>(link)].second < 0) {
            const std::int32_t only = ending.pool[static_cast<std::size_t>(link)].first;
            if (only != 0) {
                appendPath(only);
                Node start = nodes[static_cast<std::size_t>(only)];
                start.previous = -1;
                nodes.clear();
                nodes.push_back(start);
                ending.pool.clear();
                ending.head[k] = ending.tail[k] = -1;
                ending.append(k, 0);
                settled = true;
            }
        }
        const Scalar& s = scalars[k];
        const std::size_t next = k + 1;
        if (platform::text::isWhiteSpace(s.value)) {
            // Nothing starts at white space: the words on both sides are scored as if they touched.
            ending.forEach(k, [&](std::int32_t node) { ending.append(next, node); });
            reach = std::max(reach, next);
            continue;
        }
        candidates.clear();
        dict.system.forEachEntry(bytes, s.offset, [&](const Entry& e) { candidates.push_back({e, false}); });

        const CharInfo& info = infos[k];
        if (candidates.empty() || info.invoke) {
            const std::uint32_t mask = info.defaultCategory > 31 ? 0u : 1u << info.defaultCategory;
            lengths.clear();
            if (info.group) {
                const auto sum = static_cast<std::int64_t>(offsetOf(groups.end(k)) - s.offset);
                if (sum > 0) lengths.push_back(sum);
            }
            if (info.length > 0) {
                std::int64_t sum = 0;
                for (std::int64_t i = 0; i < info.length; ++i) {
                    const auto index = k + static_cast<std::size_t>(i);
                    if (index >= scalars.size() || (infos[index].categories & mask) == 0) break;
                    sum += scalars[index].length;
                    lengths.push_back(sum);
                }
            }
            if (lengths.empty()) lengths.push_back(s.length);
            std::sort(lengths.begin(), lengths.end());
            lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
            const auto category = static_cast<std::size_t>(info.defaultCategory);
            const auto& templates = category < templates_.size() ? templates_[category] : defaultTemplates_;
            for (const auto length : lengths) {
                for (const auto& t : templates) {
                    Entry e = t;
                    e.byteLength = length;
                    candidates.push_back({e, true});
                }
            }
        }

        // The predecessors in list order, gathered once for all candidates starting here.
        predecessors.clear();
        ending.forEach(k, [&](std::int32_t index) {
            const Node& p = nodes[static_cast<std::size_t>(index)];
            predecessors.push_back({p.cost, p.rightID, index});
        });
        for (const auto& candidate : candidates) {
            const auto endOffset = static_cast<std::size_t>(s.offset + candidate.entry.byteLength);
            // A damaged lexicon may claim a key that ends inside a scalar or past the text.
            if (endOffset > text.size() || boundaryAt[endOffset] < 0) continue;
            // The connection costs into this candidate's left context: one row of the matrix.
            const auto row = dict.connectionRow(candidate.entry.leftID);
            std::int32_t best = -1;
            std::int64_t bestTotal = 0;
            for (const auto& p : predecessors) {
                const std::int64_t connection = row.empty() || p.rightID < 0 || p.rightID >= static_cast<std::int64_t>(row.size())
                                                    ? 0
                                                    : row[static_cast<std::size_t>(p.rightID)];
                const std::int64_t total = p.cost + candidate.entry.cost + connection;
                if (best < 0 || total < bestTotal) {
                    best = p.index;
                    bestTotal = total;
                }
            }
            if (best < 0) continue;
            const auto index = static_cast<std::int32_t>(nodes.size());
            nodes.push_back({static_cast<std::int64_t>(s.offset), static_cast<std::int64_t>(endOffset), bestTotal,
                             candidate.entry.rightID, candidate.entry.featureOffset, info.defaultCategory, best,
                             candidate.isUnknown});
            ending.append(static_cast<std::size_t>(boundaryAt[endOffset]), index);
            reach = std::max(reach, static_cast<std::size_t>(boundaryAt[endOffset]));
        }
    }

    std::int32_t final = -1;
    std::int64_t finalTotal = 0;
    ending.forEach(scalars.size(), [&](std::int32_t index) {
        if (index == 0 && !settled) return;
        const Node& n = nodes[static_cast<std::size_t>(index)];
        const std::int64_t total = n.cost + dict.connectionCost(n.rightID, 0);
        if (final < 0 || total < finalTotal) {
            final = index;
            finalTotal = total;
        }
    });
    // No path through the whole text: no words, settled or not.
    if (final < 0) return {};
    appendPath(final);
    return words;
}

}  // namespace DuzudAdeve
