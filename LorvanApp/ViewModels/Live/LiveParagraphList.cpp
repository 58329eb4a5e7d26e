/*
 * Items are numbered in one sequence, the turns first and the previews after them, and spans_
 * records which items made which paragraph. sameTurns and firstDifference compare two snapshots to
 * find the first item that may read differently. update takes that number, goes back to the start
 * of the paragraph holding the item before it, and groups and builds again from there to the end.
 * The spans, overlaps and counts describe the meeting of the last call, so a number measured
 * against another snapshot could keep outdated paragraphs.
 */
#include "LorvanApp/ViewModels/Live/LiveParagraphList.h"

#include <algorithm>
#include <iterator>

#include "LorvanCore/Reading/MeetingInsight.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/Transcript/TranscriptParagraphs.h"

namespace LorvanApp {

// Stops at the end of the shorter list: 5 turns before and 7 after that begin alike give 5.
std::size_t LiveParagraphList::sameTurns(const LiveMeetingSnapshot& before, const LiveMeetingSnapshot& after) {
    const auto& a = before.liveTurns;
    const auto& b = after.liveTurns;
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// The previews are compared just when the turns match in full, because a new turn shifts the
// number of the previews behind it. With 4 equal turns and previews that differ from the second
// on, the result is 4 + 1 = 5.
std::size_t LiveParagraphList::firstDifference(const LiveMeetingSnapshot& before, const LiveMeetingSnapshot& after,
                                               std::size_t sameTurns) {
    const bool wasRecording = before.state == MeetingPhase::recording;
    const bool recording = after.state == MeetingPhase::recording;
    if (wasRecording != recording || before.mode != after.mode || before.polishesLive != after.polishesLive) return 0;
    if (sameTurns < before.liveTurns.size() || sameTurns < after.liveTurns.size()) return sameTurns;
    const auto& a = before.livePreviews;
    const auto& b = after.livePreviews;
    return sameTurns + static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

std::size_t LiveParagraphList::update(const LiveMeetingSnapshot& m, const LorvanCore::Vocabulary::Compiled& vocabulary,
                                      std::size_t firstChanged) {
    const auto& turns = m.liveTurns;
    const auto& previews = m.livePreviews;
    const std::size_t T = turns.size();
    const std::size_t count = T + previews.size();
    // Every old item belongs to a paragraph, so the last span ends at the old item count.
    firstChanged = std::min(firstChanged, spans_.empty() ? std::size_t{0} : spans_.back().last + 1);
    // The turn count is checked as well, because a preview replaced by a turn leaves the item
    // count as it was. Returning the list's size tells the caller that no paragraph changed.
    if (firstChanged == count && count == itemCount_ && T == turnCount_) return paragraphs_.size();

    // A new turn can make an earlier one overlap: the derivation then starts at the first such turn.
    if (firstChanged < T || T != turnCount_) {
        auto overlaps = LorvanCore::MeetingInsight::overlapping(turns);
        std::vector<std::string> moved;
        // The symmetric difference holds the ids that gained or lost an overlap. If firstChanged
        // is 8 and the new turn 8 makes turn 3 overlap, firstChanged drops to 3, so the paragraph
        // of turn 3 is built again with its flag.
        std::set_symmetric_difference(overlaps.begin(), overlaps.end(), overlaps_.begin(), overlaps_.end(),
                                      std::back_inserter(moved));
        if (!moved.empty()) {
            const std::set<std::string> movedIDs(moved.begin(), moved.end());
            for (std::size_t i = 0; i < std::min(firstChanged, T); ++i)
                if (movedIDs.count(turns[i].id)) {
                    firstChanged = i;
                    break;
                }
        }
        overlaps_ = std::move(overlaps);
    }
    turnCount_ = T;
    itemCount_ = count;

    // The groups before the one holding the last unchanged item are made of unchanged items and cut
    // where a whole derivation cuts them; from that group's first item on the grouping is derived anew.
    std::size_t keep = 0, from = 0;
    bool keptOpensRun = true, canReuse = false;
    Span reusable;
    LiveParagraph old;
    if (firstChanged > 0) {
        // With spans 0-2, 3-5 and 6-6 and firstChanged 6, the last unchanged item is 5, so keep is
        // 1 and from is 3, and span 3-5 may be reused as it ends before 6. With firstChanged 5 the
        // same span is found but holds a changed item. The clamp above guarantees a span here,
        // since firstChanged is not 0.
        const auto holding = std::upper_bound(spans_.begin(), spans_.end(), firstChanged - 1,
                                              [](std::size_t item, const Span& s) { return item < s.first; });
        keep = static_cast<std::size_t>(holding - spans_.begin()) - 1;
        reusable = spans_[keep];
        from = reusable.first;
        keptOpensRun = paragraphs_[keep].opensRun;
        // Unchanged items that form the same group again make the same paragraph.
        canReuse = reusable.last < firstChanged;
        // Taken out now, as the resize below destroys it.
        if (canReuse) old = std::move(paragraphs_[keep]);
    }
    paragraphs_.resize(keep);
    spans_.resize(keep);

    const bool rec = m.state == MeetingPhase::recording;
    std::vector<std::string> keys, texts;
    std::vector<double> starts;
    // The sizes are unsigned, so a plain subtraction would wrap to a huge reserve if from lay
    // beyond the new end.
    const std::size_t tail = count > from ? count - from : 0;
    keys.reserve(tail);
    texts.reserve(tail);
    starts.reserve(tail);
    for (std::size_t k = from; k < count; ++k) {
        if (k < T) {
            const auto& t = turns[k];
            // While recording, items are grouped by their source and show the raw text; otherwise
            // by speaker, with the cleaned text where a turn has one.
            keys.emplace_back(rec ? std::string(LorvanCore::rawValue(t.source)) : t.speakerID);
            starts.push_back(static_cast<double>(t.startMs) / 1000);
            texts.push_back(!rec && t.cleanText ? *t.cleanText : t.rawText);
        } else {
            const auto& p = previews[k - T];
            keys.emplace_back(rec ? std::string(LorvanCore::rawValue(p.source))
                                  : LiveMeetingRules::previewSpeaker(p.source, m.mode));
            starts.push_back(static_cast<double>(p.startMs) / 1000);
            texts.push_back(LiveMeetingRules::withoutTrailingEllipsis(p.text));
        }
    }

    bool firstGroup = true;
    for (auto& g : LorvanCore::TranscriptParagraphs::group(keys, starts, texts)) {
        if (g.indices.empty()) continue;
        // The group's indices count from the tail's start: with from 3, indices 0 to 2 are the
        // items 3 to 5.
        const Span span{from + static_cast<std::size_t>(g.indices.front()),
                        from + static_cast<std::size_t>(g.indices.back())};
        // The first group starts where the kept list ends, so whether it opens a run was settled before.
        const bool opensRun = firstGroup ? keptOpensRun : g.opensRun;
        // An equal span is the test: if a new turn joins the group, its last item moves and the
        // paragraph is merged again.
        const bool unchanged = firstGroup && canReuse && span.first == reusable.first && span.last == reusable.last;
        firstGroup = false;
        spans_.push_back(span);
        if (unchanged) {
            paragraphs_.push_back(std::move(old));
            continue;
        }
        LiveParagraph p;
        std::vector<std::string> parts;
        parts.reserve(g.indices.size());
        bool anyTurn = false, waiting = false;
        for (int i : g.indices) {
            const std::size_t k = from + static_cast<std::size_t>(i);
            parts.push_back(std::move(texts[static_cast<std::size_t>(i)]));
            if (k < T) {
                anyTurn = true;
                if (!turns[k].cleanText) waiting = true;
                if (overlaps_.count(turns[k].id)) p.overlapping = true;
            }
        }
        p.text = vocabulary.apply(LorvanCore::TranscriptExporter::collapseRepeats(parts));
        if (span.first < T) {
            p.id = turns[span.first].id;
            p.speakerID = turns[span.first].speakerID;
        } else {
            const auto& preview = previews[span.first - T];
            // The start time keeps the id steady while a preview's text grows, so its row stays in
            // place. A paragraph that begins with a turn takes that turn's id instead.
            p.id = "preview-" + std::to_string(preview.startMs);
            p.speakerID = LiveMeetingRules::previewSpeaker(preview.source, m.mode);
        }
        p.startMs = static_cast<std::int64_t>(starts[static_cast<std::size_t>(g.indices.front())] * 1000);
        p.opensRun = opensRun;
        // Unsettled means that at least one of its turns still lacks its cleaned text after
        // recording, with live clean-up on. A paragraph of previews alone counts as settled.
        p.settled = !(!rec && m.polishesLive && anyTurn && waiting);
        paragraphs_.push_back(std::move(p));
    }
    // The paragraph at keep may have been reused unchanged, so the result can be one place earlier
    // than the first real difference.
    return keep;
}

}  // namespace LorvanApp
