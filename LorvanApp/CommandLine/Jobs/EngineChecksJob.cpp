#include <unistd.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace {

// These jobs end the process at once, without exit handlers (the compute backends' teardown among them).
[[noreturn]] void endNow(const JobCall& call, int status) {
    call.out << std::flush;
    call.err << std::flush;
    std::cout.flush();
    std::cerr.flush();
    ::_exit(status);
}

}  // namespace

// `--check-backends`: whether the Whisper compute backends load.
int checkBackendsJob(const JobCall& call) {
    const bool ready = LorvanSTT::WhisperEngine::registerComputeBackends();
    call.out << (ready ? "compute backends ready" : "no compute backend") << "\n";
    endNow(call, ready ? 0 : 1);
}

// `--load-time`: how long the meeting model takes to load and to finish a first transcription, twice,
// each time with a fresh engine. A model that is missing or fails ends the job with its error and 1.
int loadTimeJob(const JobCall& call) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    try {
        const auto model = meetingModel(call.setup.settings(), call.setup.transcribe.modelsDirectory);
        const std::vector<float> quiet(16000, 0.01f);
        for (int pass = 1; pass <= 2; ++pass) {
            const auto start = Clock::now();
            LorvanSTT::WhisperEngine engine(model);
            engine.load();
            const double loaded = seconds(start);
            (void)engine.transcribe(quiet, LorvanCore::AudioTrack::microphone, 0, std::nullopt,
                                    LorvanCore::TranscriptionLanguage::german, false);
            call.out << format("engine %d: load %.1fs, first transcription done at %.1fs",
                               {pass, loaded, seconds(start)})
                     << "\n" << std::flush;
        }
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        endNow(call, 1);
    }
    endNow(call, 0);
}

}  // namespace LorvanApp::CLI
