/*
 * Follows a playback time through a transcript: `load` builds the paragraphs, `follow` finds the
 * one at the given time and then the word inside it. The split words are kept for the playing
 * paragraph alone and replaced when it changes.
 */
#include "LorvanApp/Controllers/Meetings/Playback/PlaybackCursor.h"

#include "LorvanCore/Analysis/MeetingPlayback.h"

namespace LorvanApp {

using LorvanCore::AttributedSegment;
using LorvanCore::TranscriptParagraphs;
using LorvanCore::TranscriptWords;

void PlaybackCursor::load(const std::vector<AttributedSegment>& segments) {
    if (segments == segments_) return;
    segments_ = segments;
    paragraphs_ = TranscriptParagraphs::paragraphs(segments_);
    const bool hadParagraph = paragraph_.has_value();
    paragraph_.reset();
    words_.clear();
    // Paragraph numbers now mean other paragraphs: the list must hear of it even when the number stays.
    if (hadParagraph) changed.emit();
    // The last followed time is looked up in the new paragraphs, so the highlight returns without
    // waiting for the next tick.
    follow(time_);
}

void PlaybackCursor::follow(double time) {
    time_ = time;
    // At 9.9 s the lookup uses 10.1 s, so a paragraph beginning at 10 s is already current.
    const double ahead = time + lookAhead;
    const auto p = LorvanCore::MeetingPlayback::paragraphIndex(ahead, paragraphs_);
    if (p != paragraph_) {
        paragraph_ = p;
        words_ = p ? words(paragraphs_[*p], segments_) : std::vector<TranscriptWords::Word>{};
        changed.emit();
    }
    const auto w = TranscriptWords::index(ahead, words_);
    if (w != word_.index_) {
        word_.index_ = w;
        word_.changed.emit();
    }
}

std::vector<TranscriptWords::Word> PlaybackCursor::words(const TranscriptParagraphs::Paragraph& paragraph,
                                                         const std::vector<AttributedSegment>& segments) {
    std::vector<AttributedSegment> own;
    own.reserve(paragraph.segmentIndices.size());
    // Indices outside `segments` are skipped.
    for (int index : paragraph.segmentIndices)
        if (index >= 0 && std::size_t(index) < segments.size()) own.push_back(segments[std::size_t(index)]);
    return TranscriptWords::words(paragraph.text, own);
}

}  // namespace LorvanApp
