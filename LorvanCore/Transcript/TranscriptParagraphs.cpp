/*
 * Cuts a transcript into display paragraphs in two passes. group works on parallel lists and
 * decides only where a block ends; paragraphs feeds it the segments, joins each block's text
 * through TranscriptExporter::collapseRepeats and drops blocks left empty.
 */
#include "LorvanCore/Transcript/TranscriptParagraphs.h"

#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

bool endsSentence(const std::string& text) {
    // Only spaces and tabs: a sentence end followed by a line break does not count.
    const std::string t = platform::text::trimmingSpacesAndTabs(text);
    return !t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '?');
}

}  // namespace

// The lists are read with one index, so `starts` and `texts` must be at least as long as `keys`.
// With one key, starts 0, 12 and 21 and a full stop ending the text at 12, the third item opens a
// new group, since 21 - 0 reaches 20.
std::vector<TranscriptParagraphs::Group> TranscriptParagraphs::group(const std::vector<std::string>& keys,
                                                                     const std::vector<double>& starts,
                                                                     const std::vector<std::string>& texts) {
    std::vector<Group> result;
    Group current{{}, true};
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        if (current.indices.empty()) {
            current.indices.push_back(i);
            continue;
        }
        const int first = current.indices.front();
        const int last = current.indices.back();
        if (keys[i] != keys[last]) {
            result.push_back(std::move(current));
            current = {{i}, true};
        } else if (starts[i] - starts[first] >= paragraphSeconds && endsSentence(texts[last])) {
            result.push_back(std::move(current));
            // Same speaker as before, hence no new run. Until the previous text ends a sentence, a
            // group keeps growing past the limit.
            current = {{i}, false};
        } else {
            current.indices.push_back(i);
        }
    }
    if (!current.indices.empty()) result.push_back(std::move(current));
    return result;
}

std::vector<TranscriptParagraphs::Paragraph> TranscriptParagraphs::paragraphs(
    const std::vector<AttributedSegment>& segments) {
    std::vector<std::string> keys, texts;
    std::vector<double> starts;
    for (const auto& s : segments) {
        keys.push_back(s.speaker);
        starts.push_back(s.start);
        texts.push_back(s.text);
    }
    std::vector<Paragraph> result;
    for (auto& g : group(keys, starts, texts)) {
        std::vector<std::string> groupTexts;
        for (int i : g.indices) groupTexts.push_back(segments[i].text);
        std::string text = TranscriptExporter::collapseRepeats(groupTexts);
        if (text.empty()) continue;
        const auto& first = segments[g.indices.front()];
        // Worked out again instead of taken from the group: when a blank block of another speaker
        // was dropped in between, the speaker has not changed for the reader.
        const bool opensRun = result.empty() || result.back().speaker != first.speaker;
        result.push_back({first.speaker, first.start, std::move(text), std::move(g.indices), opensRun});
    }
    return result;
}

}  // namespace LorvanCore
