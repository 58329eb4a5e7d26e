#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {
class TranscriptStore;
struct MeetingTranscript;
}

namespace LorvanApp {

class RecordedMeeting;

// The application-integration self-checks: the real transcript store, recorded-meeting model, meeting
// assistants, note links, library prompts, setup rules and move rule over a sample meeting, in a work
// folder and a settings suite of their own that are removed however the run ends. No audio, network
// or input events.
namespace ReliabilityChecks {

// A check that did not hold (code 1, its text), or the structural guard of the reopened meeting's
// questions (code 2, no text). what() is the full description: "ReliabilityChecks error <code>: <text>".
class Failure : public platform::LocalizedError {
public:
    Failure(int code, std::string text);
    int code() const { return code_; }
    const std::string& text() const { return text_; }

private:
    int code_;
    std::string text_;
};

// What a run works with; the defaults are the application's own.
struct Collaborators {
    // Unset: the system's temporary folder, where the work folder and the suite are made.
    std::filesystem::path temporary;
    // Unset: the transcript exporter's files of the sample meeting in the work folder.
    std::function<void(const LorvanCore::MeetingTranscript&, const std::filesystem::path& folder)> write;
    // Unset: the meeting's own rename.
    std::function<void(RecordedMeeting&, LorvanCore::TranscriptStore&, const std::string& title)> rename;
};

// Prints the pass line on success; throws the first failure (a Failure, or the error of the export,
// a store update or a Markdown parse) after the clean-up.
void run(std::ostream& out, const Collaborators& collaborators = {});

}  // namespace ReliabilityChecks

}  // namespace LorvanApp
