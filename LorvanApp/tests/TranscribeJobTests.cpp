/*
 * Checks the transcribe command without a speech model: its report, exit status, error text, and
 * the samples it makes from audio files. Cases write WAV files into a scratch folder and call
 * run(), which gives CLI::runTranscribe a setup made of callbacks. The engine factory in that
 * setup hands out a fake that takes its answers and failures from a script owned by the fixture,
 * and writes what it was asked back into it. A case therefore sets the script before run() and
 * reads it afterwards. The last case measures the loader's memory instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/TranscribeJob.h"
#include "LorvanApp/tests/AllocationMeter.h"
#include "LorvanApp/tests/WavFixture.h"

namespace {

using namespace LorvanApp;
using LorvanCore::TranscriptionLanguage;
using LorvanCore::TranscriptionResult;

// Lives outside the engine because the factory gives each engine away as a unique_ptr. Values stay
// from one run to the next until they are overwritten or the script is reset.
struct FakeScript {
    bool failLoad = false;
    bool failTranscribe = false;
    std::optional<std::string> detected = "de";
    std::size_t samplesSeen = 0;
    // Empty until transcribe() gets past its failure check, so "never asked" differs from any
    // language.
    std::optional<TranscriptionLanguage> languageSeen;
    bool wordsSeen = false;
    bool made = false;
};

class FakeEngine : public FileTranscribing {
public:
    // Keeps a reference: the script must outlive the engine.
    explicit FakeEngine(FakeScript& s) : s_(s) {}
    void load() override {
        if (s_.failLoad) throw std::runtime_error("ggml-small is not downloaded yet.");
    }
    bool isMultilingual() const override { return true; }
    TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                   bool words) override {
        // Thrown before anything is recorded, so a failed run leaves the seen fields as they were.
        if (s_.failTranscribe) throw std::runtime_error("Whisper inference failed with code 3.");
        s_.samplesSeen = samples.size();
        s_.languageSeen = language;
        s_.wordsSeen = words;
        TranscriptionResult r;
        // Two segments make the report join them: "Guten" and "Morgen." must print as "Guten
        // Morgen."
        r.segments = {{0, 1, "Guten", LorvanCore::AudioTrack::microphone, 0},
                      {1, 2, "Morgen.", LorvanCore::AudioTrack::microphone, 0}};
        r.detectedLanguage = s_.detected;
        // 123.456 tests rounding and column width: it prints as 123.46 in a field of seven
        // characters.
        if (words) r.words = {{"Guten", 0.0, 0.5}, {"Morgen.", 1.25, 123.456}};
        return r;
    }

private:
    FakeScript& s_;
};

struct Outcome {
    int status;
    std::string out, err;
};

class TranscribeJob : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixture::scratch();
        models_ = dir_ / "Models";
        std::filesystem::create_directories(models_);
        // The file only has to exist; the fake engine does not read it.
        std::ofstream(models_ / "ggml-small.bin") << "ggml";
        unsetenv("LORVAN_WORD_TIMES");
    }
    // The environment belongs to the whole process, so a value set by one case would otherwise
    // reach the next.
    void TearDown() override { unsetenv("LORVAN_WORD_TIMES"); }

    Outcome run(const std::string& path, TranscriptionLanguage language = TranscriptionLanguage::automatic) {
        // The callbacks capture this and read the members when called, so a case can change names
        // or script between runs.
        TranscribeSetup setup{[this] { return modelName_; }, models_,
                              [this](const std::filesystem::path&) {
                                  // Set in the factory, before load(): it tells whether the job
                                  // got as far as making an engine, even if loading then fails.
                                  script_.made = true;
                                  return std::make_unique<FakeEngine>(script_);
                              },
                              [this] { return chosenName_; }};
        std::ostringstream out, err;
        const int status = CLI::runTranscribe(path, language, out, err, setup);
        return {status, out.str(), err.str()};
    }

    std::filesystem::path dir_;
    std::filesystem::path models_;
    std::string modelName_ = "ggml-small.bin";
    std::string chosenName_;
    FakeScript script_;
};

TEST_F(TranscribeJob, PrintsTheReportInOrder) {
    const auto wav = dir_ / "a.wav";
    fixture::writeToneWAV(wav, 16000, 1, 1.5);
    auto r = run(wav, TranscriptionLanguage::german);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());
    const std::regex expected(
        "model:    ggml-small\\.bin\n"
        "request:  de\n"
        "multilingual: true\n"
        "polish:   Whisper only\n"
        "detected: de\n"
        "raw:      Guten Morgen\\.\n"
        "polished: Guten Morgen\\.\n"
        "timings:  load [0-9]+ms \\| model-load [0-9]+ms \\| stt [0-9]+ms \\| polish [0-9]+ms\n"
        "audio:    1\\.50s\n");
    // regex_match needs the whole output to match, so an extra, missing or reordered line fails.
    // Only the timings may vary.
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
    // 1.5 s at 16000 samples a second is 24000.
    EXPECT_EQ(script_.samplesSeen, 24000u);
    EXPECT_EQ(script_.languageSeen, TranscriptionLanguage::german);
    EXPECT_FALSE(script_.wordsSeen);
}

TEST_F(TranscribeJob, WordTimesOnlyForExactlyOne) {
    const auto wav = dir_ / "a.wav";
    fixture::writeToneWAV(wav, 16000, 1, 0.5);
    // Values close to "1" in meaning or spelling, and a variable that is set but empty, must all
    // leave word times off.
    for (const char* value : {"true", "01", ""}) {
        setenv("LORVAN_WORD_TIMES", value, 1);
        auto r = run(wav);
        EXPECT_EQ(r.out.find("  0.00-"), std::string::npos) << value;
        EXPECT_FALSE(script_.wordsSeen) << value;
    }
    setenv("LORVAN_WORD_TIMES", "1", 1);
    auto r = run(wav);
    EXPECT_TRUE(script_.wordsSeen);
    EXPECT_NE(r.out.find("multilingual: true\n"
                         "     0.00-   0.50  Guten\n"
                         "     1.25- 123.46  Morgen.\n"
                         "polish:   Whisper only\n"),
              std::string::npos)
        << r.out;
}

TEST_F(TranscribeJob, MissingDetectionShowsAQuestionMark) {
    const auto wav = dir_ / "a.wav";
    fixture::writeToneWAV(wav, 16000, 1, 0.2);
    // The fake now returns no language, which the report has to show without failing.
    script_.detected.reset();
    EXPECT_NE(run(wav).out.find("detected: ?\n"), std::string::npos);
}

TEST_F(TranscribeJob, ConvertsOtherRatesAndChannelsAndEmptyFiles) {
    const auto stereo = dir_ / "stereo.wav";
    fixture::writeToneWAV(stereo, 44100, 2, 10.0);
    auto r = run(stereo);
    EXPECT_EQ(r.status, 0);
    // 10 s becomes 160000 samples at 16 kHz; channels left unmixed would give about 320000. The
    // tolerance of 200 samples is 12.5 ms.
    EXPECT_NEAR(static_cast<double>(script_.samplesSeen), 160000.0, 200.0);
    EXPECT_NE(r.out.find("audio:    10.00s\n"), std::string::npos) << r.out;

    const auto empty = dir_ / "empty.wav";
    fixture::writeToneWAV(empty, 16000, 1, 0.0);
    // A file with no frames loads as an empty vector and does not throw.
    EXPECT_TRUE(CLI::loadWAV(empty).empty());
    r = run(empty);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("audio:    0.00s\n"), std::string::npos);
}

TEST_F(TranscribeJob, FailuresStopWithStatusOneAtTheirStage) {
    auto r = run((dir_ / "missing.wav").string());
    EXPECT_EQ(r.status, 1);
    // Nothing is printed, not even the model line, although the model file is there.
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.starts_with("error: The file \u201cmissing.wav\u201d couldn\u2019t be opened")) << r.err;

    const auto wav = dir_ / "a.wav";
    fixture::writeToneWAV(wav, 16000, 1, 0.2);
    script_.failLoad = true;
    r = run(wav);
    EXPECT_EQ(r.status, 1);
    // Lines printed before the failure stay. The multilingual line is missing because it comes
    // after loading.
    EXPECT_EQ(r.out, "model:    ggml-small.bin\nrequest:  auto\n");
    EXPECT_EQ(r.err, "error: ggml-small is not downloaded yet.\n");

    // The script persists between runs: left on, the load failure would hide the one tested next.
    script_.failLoad = false;
    script_.failTranscribe = true;
    r = run(wav);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "model:    ggml-small.bin\nrequest:  auto\nmultilingual: true\n");
    EXPECT_EQ(r.err, "error: Whisper inference failed with code 3.\n");
}

// What a new user meets: each situation ends as it should, and before any waiting that is of no use.
TEST_F(TranscribeJob, UserSituations) {
    const auto tiny = dir_ / "tiny.wav";
    fixture::writeToneWAV(tiny, 16000, 1, 20.0 / 16000);  // 20 samples
    const auto absentAudio = (dir_ / "not-read.wav").string();
    // A real file where "../outside.bin" leads, so the refusal below cannot come from the file
    // being absent.
    std::ofstream(dir_ / "outside.bin") << "ggml";
    // The installed flag is about ggml-small.bin alone. The err text is compared whole, out only
    // as the end of the output, since timings vary.
    const struct {
        const char* situation;
        std::string modelName;
        std::string chosenName;
        bool installed;
        std::string audio;
        int status;
        std::string out, err;
        bool engineMade;
    } cases[] = {
        // The model is looked for first: the missing audio file is never reached.
        {"no model installed", "ggml-small.bin", "ggml-small.bin", false, absentAudio, 1, "",
         "error: ggml-small is not downloaded yet. Download it under Settings \u2192 Models. Models folder: " +
             models_.string() + "\n",
         false},
        // The settings fall back to the default for a chosen file that is missing: the one the user chose
        // is the one named.
        {"the chosen model and its fallback missing", "ggml-small.bin", "ggml-tiny.bin", false, absentAudio, 1, "",
         "error: ggml-tiny is not downloaded yet. Download it under Settings \u2192 Models. Models folder: " +
             models_.string() + "\n",
         false},
        // Parakeet stands for its Whisper counterpart here, which is the one named.
        {"Parakeet chosen, its counterpart missing", "ggml-small.bin", "parakeet-ultra", false, absentAudio, 1, "",
         "error: ggml-small is not downloaded yet. Download it under Settings \u2192 Models. Models folder: " +
             models_.string() + "\n",
         false},
        {"a model name leading out of the folder", "../outside.bin", "../outside.bin", true, absentAudio, 1, "",
         "error: The dictation model \u201c../outside.bin\u201d is not a file name in the models folder. Choose a "
         "model under Settings \u2192 Models.\n",
         false},
        {"very short audio", "ggml-small.bin", "ggml-tiny.bin", true, tiny.string(), 0, "audio:    0.00s\n", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // Clears the made flag and sample count of the row before.
        script_ = {};
        modelName_ = c.modelName;
        chosenName_ = c.chosenName;
        std::filesystem::remove(models_ / "ggml-small.bin");
        if (c.installed) std::ofstream(models_ / "ggml-small.bin") << "ggml";
        const auto r = run(c.audio);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
        EXPECT_EQ(script_.made, c.engineMade);
    }
    // Reads what the last row left in the script, so the very short audio must stay last. Its 20
    // samples reach the engine unpadded.
    EXPECT_EQ(script_.samplesSeen, 20u);
}

// A long 48 kHz stereo file is read block by block: what the loader holds at its peak is the 16 kHz
// mono result and a small constant, not the file at its own rate. Ten minutes here; the benchmark
// takes two hours.
TEST_F(TranscribeJob, LongFilesAreHeldOnlyAsTheirSixteenKilohertzResult) {
    const auto wav = dir_ / "long.wav";
    const std::int64_t rate = 48000, channels = 2, seconds = 600;
    fixture::writeSilentWAVHeader(wav, static_cast<int>(rate), static_cast<int>(channels), seconds * rate);
    // Reset right before loading and read right after, so other allocations do not count towards
    // the peak.
    allocation::resetPeak();
    const auto samples = CLI::loadWAV(wav.string());
    const std::size_t peak = allocation::peakSinceReset();
    // Capacity, not size, because reserved memory is allocated too.
    const std::size_t result = samples.capacity() * sizeof(float);
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(seconds * 16000), 16.0);
    // The result is about 9.6 million floats, 38.4 MB, and 8 MiB is allowed on top. Both channels
    // held as floats at 48 kHz would take 230.4 MB, and a vector doubling as it grows would also
    // exceed the limit while old and new buffers coexist.
    EXPECT_LE(peak, result + (8u << 20)) << "peak " << peak << " bytes for a result of " << result;
}

}  // namespace
