#pragma once
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// Makes transcript turns readable through a text model, accepting a rewrite only when it stays
// faithful to what was said.
class TranscriptCleaner {
public:
    static constexpr std::size_t batchSize = 12;
    using SpeakerName = std::function<std::string(const std::string& speakerID)>;

    explicit TranscriptCleaner(MeetingTextModel& model) : model_(&model) {}

    // Turn id to accepted cleaned text; turns without an entry keep no cleaned text. Fails only with
    // the model's error; no turns, no request.
    std::map<std::string, std::string> clean(const std::vector<TurnRecord>& turns, const SpeakerName& speakerName,
                                             TranscriptionLanguage language, const Vocabulary& vocabulary,
                                             std::stop_token stop = {}) const;

    static std::string instructions(TranscriptionLanguage language, const Vocabulary& vocabulary);
    // Reply lines "[id] text" for known ids; the first line of an id wins; unfaithful rewrites are dropped.
    static std::map<std::string, std::string> parse(std::string_view reply,
                                                    const std::map<std::string, std::string>& originals);
    // The same without the faithfulness test.
    static std::map<std::string, std::string> parse(std::string_view reply, const std::set<std::string>& knownIDs);
    // Whether `cleaned` may replace `raw`: no new markers or speaker ids, at most 2n+40 characters, and
    // (for raw texts of four or more distinct words) at least 0.3 of its words taken from the raw text.
    static bool isFaithful(std::string_view cleaned, std::string_view raw);

private:
    MeetingTextModel* model_;
};

}  // namespace LorvanCore
