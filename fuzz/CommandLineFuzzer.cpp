// The command line: any arguments (NUL-separated) through the switch table and its jobs. The file a job
// reads is always this run's own, holding the bytes after the arguments' end (two NULs), so no input
// names a file of the machine. The recogniser is a stand-in: the model is not what is fuzzed.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "LorvanApp/CommandLine/CommandLine.h"
#include "fuzz/FuzzInput.h"

namespace {

class SilentEngine final : public LorvanApp::FileTranscribing {
public:
    void load() override {}
    bool isMultilingual() const override { return true; }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>&, LorvanCore::TranscriptionLanguage,
                                               bool) override {
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments, then after an empty one the bytes of the file a job reads.
    const auto text = fuzzinput::text(data, size);
    const auto end = text.find(std::string_view("\0\0", 2));
    std::vector<std::string> arguments{"Miravo"};
    for (const auto part : fuzzinput::parts(text.substr(0, end), '\0')) arguments.emplace_back(part);
    const auto file = fuzzinput::file(end == std::string_view::npos ? "" : text.substr(end + 2), "input.wav");
    if (arguments.size() > 2) arguments[2] = file.string();
    // Jobs on an event loop talk to servers, the sound server and the window manager, and the recording
    // ones record: not what is fuzzed here. The file transcription is. The self-checks read no input.
    if (const auto row = LorvanApp::matchingRow(arguments)) {
        const auto& chosen = LorvanApp::switchTable()[*row];
        if (chosen.mode == LorvanApp::RunMode::hosted || chosen.switchText == "--reliability-checks" ||
            (chosen.mode == LorvanApp::RunMode::delegated && chosen.switchText != "--transcribe"))
            return 0;
    }

    static const auto models = [] {
        const auto folder = fuzzinput::folder() / "models";
        std::filesystem::create_directories(folder);
        fuzzinput::file("", "models/ggml-base.bin");
        return folder;
    }();
    LorvanApp::CommandLineSetup setup;
    setup.transcribe.dictationModelFile = [] { return std::string("ggml-base.bin"); };
    setup.transcribe.modelsDirectory = models;
    setup.transcribe.makeEngine = [](const std::filesystem::path&) { return std::make_unique<SilentEngine>(); };
    std::ostringstream out, err;
    LorvanApp::runCommandLine(arguments, out, err, setup);
    return 0;
}
