#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/CommandLine/Jobs/TranscribeJob.h"
#include "LorvanApp/Controllers/Meetings/Recorded/SpeakerVoiceComparison.h"

namespace LorvanCore {
class AppSettings;
struct CloudEndpoint;
struct MeetingTranscript;
}

namespace LorvanApp {

class MeetingDesktop;

// How a job of the switch table runs.
enum class RunMode { immediate, awaited, hosted, delegated, detached };

struct CommandLineSetup;

// Hands work to the thread the host's event loop serves and returns at once.
using MainQueue = std::function<void(std::function<void()>)>;

// What one run of a job reads and writes.
struct JobCall {
    const std::vector<std::string>& arguments;  // element 0 the executable, 1 the switch
    std::ostream& out;
    std::ostream& err;
    const CommandLineSetup& setup;
    // Serves work that must run on the event loop's thread (objects that live there); only hosted
    // jobs have one.
    MainQueue mainQueue;

    // Text from outside (titles, replies, transcripts) as it may be printed: see CLI::shown.
    std::string shown(std::string_view text) const;
    // Runs `work` on the event loop's thread and returns once it has run; without a main queue, here.
    void onMain(const std::function<void()>& work) const;
};

// A job returns its exit status.
using Job = int (*)(const JobCall&);

struct SwitchRow {
    std::string_view switchText;
    std::size_t minimumCount;  // including the executable's path
    RunMode mode;
    Job job;
};

// The thirty-eight switches in the order they are tested.
const std::vector<SwitchRow>& switchTable();

// The index of the row a command line selects, or none (unknown option or the user interface).
std::optional<std::size_t> matchingRow(const std::vector<std::string>& arguments);

// `--help`: fifty-four lines and a final line feed.
std::string helpText();

// What the jobs take from the application; the composition root makes it (App/CommandLineRoot.h)
// and builds each part only when a job asks for it.
struct CommandLineSetup {
    TranscribeSetup transcribe;
    // The user's settings as a full start would see them, over a store that writes nothing.
    std::function<LorvanCore::AppSettings&()> settings;
    // The token saved for a keyring account, or none.
    std::function<std::optional<std::string>(const std::string& account)> token;
    // The token a request to the endpoint carries: the one saved for its keyring account, or the empty text.
    std::function<std::string(const LorvanCore::CloudEndpoint&)> endpointToken;
    // Where the stored meetings' transcripts are (read, never made, by the jobs).
    std::filesystem::path transcriptsFolder;
    // Where the meetings' recording folders are (read, never made).
    std::filesystem::path recordingsFolder;
    // Where tracks fetched from the storage bucket are kept for playback (read, never made).
    std::filesystem::path playbackFolder;
    // The meeting's objects the backup ledger says are in the bucket.
    std::function<std::set<std::string>(const LorvanCore::MeetingTranscript&)> uploaded;
    // The audio reader and voiceprint models of this machine for comparing voices.
    std::function<SpeakerVoiceComparison::Sources()> voiceComparison;
    // The meeting machinery of this desktop (capture, speech engines, the live pipeline, text models,
    // the call watcher), its callbacks posted with `mainQueue`: made on the loop's thread when a job asks.
    std::function<std::shared_ptr<MeetingDesktop>(const MainQueue& mainQueue)> meetingDesktop;
    // Runs a hosted job beside an event loop without a window and returns its status; without a
    // host the job runs on the calling thread and has no main queue.
    std::function<int(const std::function<int(const MainQueue&)>& job)> host;
    // Draws the design previews into a folder, printing the closing line; throws on a failure. Set
    // by the program that carries the views.
    std::function<void(const std::filesystem::path& folder, std::ostream& out)> designPreviews;
    // Whether standard output is a terminal, where text from outside is shown, not sent.
    bool outputIsTerminal = false;
};

// The executable's argument switch. Returns the exit status of a command-line job, or no value
// when the user interface should start.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                  const CommandLineSetup& setup);

}  // namespace LorvanApp
