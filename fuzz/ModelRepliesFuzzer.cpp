// Language-model replies: the polishers' clean-up of a dictation's reply and the readers of the meeting
// jobs' replies (cleaned turns, live notes, speaker names, titles, summaries, weekly reviews).
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/MeetingStateExtractor.h"
#include "LorvanCore/Prompts/MeetingTitleRules.h"
#include "LorvanCore/Prompts/SpeakerNaming.h"
#include "LorvanCore/Prompts/TranscriptCleaner.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "fuzz/FuzzInput.h"
#include "polish/Chrome/ModelChrome.h"

using namespace LorvanCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reply, and after a NUL what was dictated or said.
    const auto parts = fuzzinput::parts(fuzzinput::text(data, size), '\0');
    const std::string_view reply = parts[0];
    const std::string_view said = parts.size() > 1 ? parts[1] : "Thanks, see you.\nBest regards";

    LorvanPolish::ModelChrome::dropUndictatedClosingName(LorvanPolish::ModelChrome::strip(reply), said);

    const std::map<std::string, std::string> originals{{"t1", std::string(said)}, {"t2", "we ship on friday"}};
    TranscriptCleaner::parse(reply, originals);
    TranscriptCleaner::isFaithful(reply, said);
    MeetingStateExtractor::parse(reply, {"t1", "t2", "t3"});
    SpeakerNaming::parse(reply, {"SPEAKER_01", "SPEAKER_02"}, said, {"Ana"},
                         {{"SPEAKER_01", std::string(said)}, {"SPEAKER_02", "hello there"}});
    MeetingTitleRules::clean(reply);
    MarkdownBlock::cleanedSummary(reply);
    WeeklyReview::cleaned(reply);
    return 0;
}
