/*
 * Follows one recording from the command line. The host builds a desktop and its controller on the
 * event loop's thread; `reportMeeting` then polls the controller's published state from the
 * calling thread and prints live turns until time runs out, Ctrl+C arrives or the recording ends
 * by itself. Reads of the controller go through `call.onMain`, whose lambdas write to the caller's
 * locals by reference, so the code relies on that call returning only after the lambda has run.
 * The signal handler and the loop share one counter that only goes up.
 */
#include "LorvanApp/CommandLine/MeetingReport.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "LorvanApp/App/Desktop/MeetingDesktop.h"
#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/Controllers/Meetings/Recording/MeetingController.h"

namespace LorvanApp::CLI {

namespace {

using Kind = MeetingState::Kind;

// Ctrl+C while a recording job runs: the first one asks the job to stop and file the meeting, a second
// one ends the process where it stands.
std::atomic<int> interrupts{0};

void onInterrupt(int) {
    // `fetch_add` gives the count before this signal: 0 for the first, which is only noted, 1 for
    // the second, which ends the process with 130, the shell's 128 + SIGINT. `_exit` may be called
    // in a signal handler and runs no destructors.
    if (interrupts.fetch_add(1) >= 1) ::_exit(130);
}

// Sleeps a second, or less when Ctrl+C comes first; whether it came.
bool sleepSecond() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Short naps keep the answer to Ctrl+C within about 20 ms instead of a whole second.
    while (std::chrono::steady_clock::now() < until) {
        if (interrupts.load() > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return interrupts.load() > 0;
}

}  // namespace

RecordingHost::RecordingHost(const JobCall& call) : call_(call) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    call.onMain([&] {
        desktop_ = call.setup.meetingDesktop(call.mainQueue);
        controller_ = std::make_unique<MeetingController>(desktop_->services());
    });
}

RecordingHost::~RecordingHost() {
    call_.onMain([&] {
        // Reverse order of construction: the controller was built on the desktop's services, so it
        // goes first.
        controller_.reset();
        desktop_.reset();
    });
}

std::optional<std::string> RecordingHost::awaitStart() {
    for (;;) {
        MeetingState state;
        call_.onMain([&] { state = controller_->published().state; });
        if (state.kind == Kind::error) return state.text;
        if (state.kind != Kind::searching) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int reportMeeting(RecordingHost& host, const JobCall& call, double seconds) {
    auto& out = call.out;
    auto& controller = host.controller();
    // The fraction is cut off: 2.9 gives 2 passes. 0.5 gives 0, yet one pass still runs because
    // `second` starts at 1.
    const auto whole = static_cast<std::int64_t>(seconds);
    std::size_t shownTurns = 0;
    for (std::int64_t second = 1;; ++second) {
        const bool interrupted = sleepSecond();
        bool last = interrupted || second >= whole;
        call.onMain([&] {
            const auto& published = controller.published();
            const auto& turns = published.liveTurns;
            for (std::size_t i = shownTurns; i < turns.size(); ++i)
                out << format("  [%3ds] %-22@ %@",
                              {second, std::string_view(call.shown(controller.displayName(turns[i].speakerID))),
                               std::string_view(call.shown(turns[i].rawText))})
                    << "\n";
            // `max` keeps the count from falling if the list shrinks, which would print turns
            // twice.
            shownTurns = std::max(shownTurns, turns.size());
            if (second % 10 == 0) {
                out << "  " << second << "s  captured \u00b7 " << turns.size() << " live turn(s)";
                if (published.transcriptLagSeconds > 5)
                    out << format(" \u00b7 %.0fs behind", {published.transcriptLagSeconds});
                out << "\n";
            }
            // A recording the controller ended itself (its automatic stop rules) is reported now.
            if (published.state.kind != Kind::recording) last = true;
            if (last) {
                if (shownTurns > 0) out << "\n" << shownTurns << " live turn(s) produced.\n";
                else out << "\nNO LIVE TURNS \u2014 the live pipeline produced nothing.\n";
                out << "stopping, transcribing\u2026\n";
                // Stopping in the same step as the last printout leaves no gap on the loop's
                // thread between the two.
                controller.stop();
            }
            out << std::flush;
        });
        if (last) break;
    }
    // Filing (the saved tracks transcribed, notes and title asked for) runs in the controller's steps.
    MeetingState state;
    for (;;) {
        call.onMain([&] { state = controller.published().state; });
        if (!state.isBusy()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (state.kind == Kind::error) {
        out << "error: " << call.shown(state.text) << "\n" << std::flush;
        return 1;
    }
    if (state.kind == Kind::finished) {
        out << "\n=== transcript: " << call.shown(state.url.string()) << " ===\n\n";
        std::ifstream file(state.url, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // Reading through `rdbuf` leaves the file stream's state alone, so the test tells whether
        // it opened; an empty transcript prints as empty, not as unreadable.
        out << (file ? call.shown(text.str()) : std::string("<unreadable>")) << "\n" << std::flush;
        return 0;
    }
    out << "unexpected state: " << call.shown(printed(state)) << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
