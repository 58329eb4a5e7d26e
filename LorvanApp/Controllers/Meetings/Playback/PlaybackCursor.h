#pragma once
#include <cstddef>
#include <optional>
#include <vector>

#include "LorvanCore/Analysis/TranscriptWords.h"
#include "LorvanCore/Transcript/AttributedSegment.h"
#include "LorvanCore/Transcript/TranscriptParagraphs.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// The word being spoken inside the playing paragraph; only that paragraph's text listens to it.
class WordCursor {
public:
    const std::optional<std::size_t>& index() const { return index_; }
    platform::Signal<> changed;

private:
    friend class PlaybackCursor;
    std::optional<std::size_t> index_;
};

// Turns a playback time into the playing paragraph and word, announcing each only when it changes,
// so a new word redraws one paragraph and a new paragraph the list. Main thread only.
class PlaybackCursor {
public:
    // The highlight leads the sound slightly.
    static constexpr double lookAhead = 0.15 + 0.05;

    const std::optional<std::size_t>& paragraph() const { return paragraph_; }
    const std::vector<LorvanCore::TranscriptParagraphs::Paragraph>& paragraphs() const { return paragraphs_; }
    const std::vector<LorvanCore::AttributedSegment>& segments() const { return segments_; }
    const std::vector<LorvanCore::TranscriptWords::Word>& words() const { return words_; }
    WordCursor& word() { return word_; }
    const WordCursor& word() const { return word_; }
    double time() const { return time_; }

    // Same segments: nothing. Otherwise the paragraphs are rebuilt and the last time followed again.
    void load(const std::vector<LorvanCore::AttributedSegment>& segments);
    void follow(double time);

    static std::vector<LorvanCore::TranscriptWords::Word> words(
        const LorvanCore::TranscriptParagraphs::Paragraph& paragraph,
        const std::vector<LorvanCore::AttributedSegment>& segments);

    // The paragraph changed.
    platform::Signal<> changed;

private:
    std::optional<std::size_t> paragraph_;
    std::vector<LorvanCore::TranscriptParagraphs::Paragraph> paragraphs_;
    std::vector<LorvanCore::AttributedSegment> segments_;
    WordCursor word_;
    std::vector<LorvanCore::TranscriptWords::Word> words_;
    double time_ = -1;
};

}  // namespace LorvanApp
