/*
 * Answers the lookups for model jobs and their groups from two constant tables. An enum value
 * becomes text by serving as the index into its table, while raw text becomes an enum value again
 * through a search of the raw column. Each job row names its group, and the jobs of a group are
 * found by asking each job, so membership is written down in one place.
 */
#include "LorvanCore/Models/ModelJob.h"

#include "platform/foundation/PlatformWording.h"

namespace LorvanCore {

namespace {

struct GroupRow {
    ModelJobGroup group;
    const char* raw;
    const char* title;
    const char* tabTitle;
    const char* symbol;
    const char* detail;
};

// row() indexes this table with the enum's integer value, so the rows must stand in the order of
// the enumerators. A row out of place would give one group the texts of another.
constexpr GroupRow kGroups[] = {
    {ModelJobGroup::speechToText, "speechToText", "Speech to text", "Speech", "waveform",
     "Whisper and Parakeet, downloaded and run on this Mac. Larger is more accurate and slower."},
    {ModelJobGroup::textGeneration, "textGeneration", "Text generation", "Text", "text.quote",
     "Cleaning up and restructuring text, and writing meeting summaries."},
    {ModelJobGroup::audioAnalysis, "audioAnalysis", "Audio analysis", "Speakers", "waveform.badge.magnifyingglass",
     "Recognise different voices and keep each speaker\u2019s words together."},
};

struct JobRow {
    ModelJob job;
    const char* raw;
    const char* title;
    ModelJobGroup group;
    const char* detail;
};

// Same order rule as kGroups: meetingSummary has the value 3, so its row must stay the fourth.
constexpr JobRow kJobs[] = {
    {ModelJob::dictation, "dictation", "Dictation", ModelJobGroup::speechToText,
     "Turns what you say into text when you hold the push-to-talk key."},
    {ModelJob::meetingTranscription, "meetingTranscription", "Meeting transcription", ModelJobGroup::speechToText,
     "Turns a recorded meeting into text. Can use a slower, more accurate model than dictation."},
    {ModelJob::dictationCleanup, "dictationCleanup", "Dictation polishing", ModelJobGroup::textGeneration,
     "Removes filler words, fixes punctuation, and decides on its own whether what you said should come out as an "
     "email, a bullet list, a short message or plain prose."},
    {ModelJob::meetingSummary, "meetingSummary", "Meeting summary", ModelJobGroup::textGeneration,
     "Writes key points, decisions and action items from a transcript."},
    {ModelJob::speakerSeparation, "speakerSeparation", "Telling speakers apart", ModelJobGroup::audioAnalysis,
     "Groups a meeting's audio by voice, producing Speaker 1, 2, 3."},
};

// There is no range check, so the value must be a declared enumerator. Use fromRawValue, not a
// cast, to get one from text.
const GroupRow& row(ModelJobGroup g) {
    return kGroups[static_cast<int>(g)];
}
const JobRow& row(ModelJob j) {
    return kJobs[static_cast<int>(j)];
}

}  // namespace

std::string ModelJobGroups::rawValue(ModelJobGroup g) {
    return row(g).raw;
}
// The match is exact and case-sensitive; text that equals no raw name, such as "Speech", gives
// nullopt.
std::optional<ModelJobGroup> ModelJobGroups::fromRawValue(std::string_view raw) {
    for (const auto& r : kGroups) {
        if (raw == r.raw) return r.group;
    }
    return std::nullopt;
}
std::string ModelJobGroups::title(ModelJobGroup g) {
    return row(g).title;
}
std::string ModelJobGroups::tabTitle(ModelJobGroup g) {
    return row(g).tabTitle;
}
std::string ModelJobGroups::symbol(ModelJobGroup g) {
    return row(g).symbol;
}
// The table's text is input to PlatformWording here and not necessarily what the caller receives.
std::string ModelJobGroups::detail(ModelJobGroup g) {
    return platform::PlatformWording::apply(row(g).detail);
}
// The result follows the order of ModelJobs::allCases, so textGeneration gives dictationCleanup
// and then meetingSummary.
std::vector<ModelJob> ModelJobGroups::jobs(ModelJobGroup g) {
    std::vector<ModelJob> out;
    for (auto j : ModelJobs::allCases) {
        if (ModelJobs::group(j) == g) out.push_back(j);
    }
    return out;
}

std::string ModelJobs::rawValue(ModelJob j) {
    return row(j).raw;
}
std::optional<ModelJob> ModelJobs::fromRawValue(std::string_view raw) {
    for (const auto& r : kJobs) {
        if (raw == r.raw) return r.job;
    }
    return std::nullopt;
}
std::string ModelJobs::title(ModelJob j) {
    return row(j).title;
}
ModelJobGroup ModelJobs::group(ModelJob j) {
    return row(j).group;
}
std::string ModelJobs::detail(ModelJob j) {
    return row(j).detail;
}

}  // namespace LorvanCore
