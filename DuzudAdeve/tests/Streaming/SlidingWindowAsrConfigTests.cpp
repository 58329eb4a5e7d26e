// The sliding window's configuration, its checks and derived values, and the update record.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrConfig.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"

namespace {

using namespace DuzudAdeve;

// Checks the sliding window's settings as plain values, without running a recogniser. Presets and
// custom lengths are turned into sample counts at 16 kHz, and validate() must refuse a window
// above 240000 samples with a message giving its size. Further tests follow the settings through
// applying() into asrConfig(), and compare error texts word for word. The last one looks up
// optional engine interfaces through a base reference.
TEST(SlidingWindowAsrConfig, PresetsAndTheirWindows) {
    for (const auto& config : {SlidingWindowAsrConfig::standard(), SlidingWindowAsrConfig::streaming()}) {
        // 240000 samples are 15 s at 16 kHz, exactly the model's maximum, so the limit itself is
        // still valid.
        EXPECT_EQ(config.windowSamples(), 240000);
        EXPECT_NO_THROW(config.validate());
    }
    EXPECT_EQ(SlidingWindowAsrConfig::standard().confirmationThreshold, 0.85);
    EXPECT_EQ(SlidingWindowAsrConfig::streaming().confirmationThreshold, 0.8);
    EXPECT_EQ(SlidingWindowAsrConfig::streaming().hypothesisChunkSeconds, 1.0);
    // The results fit half the chunk length capped at 1.0: a 1 s chunk gives 0.5, while 4 s would
    // give 2 and is cut to 1.0. A NaN length ends at the cap as well.
    EXPECT_EQ(SlidingWindowAsrConfig::custom(1.0, 0.9).hypothesisChunkSeconds, 0.5);
    EXPECT_EQ(SlidingWindowAsrConfig::custom(4.0, 0.9).hypothesisChunkSeconds, 1.0);
    EXPECT_EQ(SlidingWindowAsrConfig::custom(std::nan(""), 0.9).hypothesisChunkSeconds, 1.0);

    // Each length is truncated to samples on its own.
    auto tiny = SlidingWindowAsrConfig::standard();
    // 0.00004 s is 0.64 of a sample and truncates to 0, leaving 208000 for the other two parts;
    // rounding would give 208001.
    tiny.leftContextSeconds = 0.00004;
    EXPECT_EQ(tiny.windowSamples(), 208000);
}

TEST(SlidingWindowAsrConfig, WindowsOverTheModelInputAreRefusedWithTheirSize) {
    // The contexts add 4 s to the chunk, so 11.5 s becomes 15.5 s, or 248000 samples. A whole
    // number of seconds is still printed with one decimal.
    const std::vector<std::pair<SlidingWindowAsrConfig, std::string>> cases{
        {SlidingWindowAsrConfig::custom(11.5, 0.9),
         "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = 15.5s (248000 samples) "
         "exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)"},
        {SlidingWindowAsrConfig::custom(12, 0.9),
         "Invalid configuration: leftContextSeconds + chunkSeconds + rightContextSeconds = 16.0s (256000 samples) "
         "exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)"},
    };
    for (const auto& [config, text] : cases) {
        try {
            config.validate();
            FAIL() << text;
        } catch (const SlidingWindowAsrError& error) {
            EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::invalidConfiguration);
            EXPECT_EQ(error.what(), text);
        }
    }
    auto endless = SlidingWindowAsrConfig::standard();
    // Infinity has no sample count, and converting it to an integer is undefined in C++, so
    // validate() has to throw instead.
    endless.chunkSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(endless.validate(), SlidingWindowAsrError);
}

TEST(SlidingWindowAsrConfig, DerivedRecogniserConfigurationAndCopies) {
    EXPECT_EQ(SlidingWindowAsrConfig::standard().asrConfig(), ASRConfig::standard());
    TdtConfig decoder;
    decoder.maxSymbolsPerStep = 3;
    // applying() returns a changed copy, which lets the decoder and language settings be chained.
    const auto withDecoder = SlidingWindowAsrConfig::standard().applying(decoder);
    EXPECT_EQ(withDecoder.asrConfig().tdtConfig.maxSymbolsPerStep, 3);
    EXPECT_EQ(withDecoder.asrConfig().streamingThreshold, 480000);
    const auto withLanguage = withDecoder.applying(std::optional<Language>(Language::german));
    EXPECT_EQ(withLanguage.language, Language::german);
    // Setting the language must keep the decoder settings applied before it.
    EXPECT_EQ(withLanguage.tdtConfig->maxSymbolsPerStep, 3);
    // An empty optional clears the language; its type is spelled out to select the language
    // overload.
    EXPECT_FALSE(withLanguage.applying(std::optional<Language>()).language);

    SlidingWindowTranscriptionUpdate update;
    EXPECT_TRUE(update.tokens().empty());
    // tokens() takes its texts from the timings in order and keeps the leading space that marks a
    // new word.
    update.tokenTimings = {{" hello", 0, 0.0, 0.1, 0.9f}, {"s", 5, 0.1, 0.2, 0.8f}};
    EXPECT_EQ(update.tokens(), (std::vector<std::string>{" hello", "s"}));
}

TEST(SlidingWindowAsrConfig, ErrorTexts) {
    // The wrapping errors append the inner exception's own message, here "boom", after their fixed
    // prefix.
    const auto inner = std::make_exception_ptr(std::runtime_error("boom"));
    EXPECT_STREQ(SlidingWindowAsrError::streamAlreadyExists(AudioSource::system).what(),
                 "A stream already exists for source: system");
    EXPECT_STREQ(SlidingWindowAsrError::audioBufferProcessingFailed(inner).what(), "Audio buffer processing failed: boom");
    EXPECT_STREQ(SlidingWindowAsrError::audioConversionFailed(inner).what(), "Audio conversion failed: boom");
    EXPECT_STREQ(SlidingWindowAsrError::modelProcessingFailed(inner).what(), "Model processing failed: boom");
    EXPECT_STREQ(SlidingWindowAsrError::modelsNotLoaded().what(), "ASR models have not been loaded");
    EXPECT_STREQ(SlidingWindowAsrError::bufferOverflow().what(), "Audio buffer overflow occurred");
}

// An engine of the interface, asked at run time for the capabilities it offers.
class TimedEngine final : public StreamingAsrManager, public StreamingAsrTokenTimestampProvider {
public:
    // The engine's methods are stubs; the lookup test reads only the timestamps.
    std::string displayName() const override { return "Timed (80ms)"; }
    void loadModels() override {}
    void appendAudio(const platform::PcmBlock&) override {}
    void processBufferedAudio() override {}
    std::string finish() override { return {}; }
    void reset() override {}
    void cleanup() noexcept override {}
    void setPartialTranscriptCallback(std::function<void(const std::string&)>) override {}
    std::string getPartialTranscript() const override { return {}; }
    std::vector<int> getTokenTimestampsMs() const override { return {80, 160}; }
};

TEST(StreamingAsrManager, ProvidersAreFoundAtRunTime) {
    TimedEngine engine;
    // The lookup starts from the base type, so the provider has to be found from the object's
    // run-time type.
    StreamingAsrManager& any = engine;
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(streamingProvider<StreamingAsrTokenTimestampProvider>(any), nullptr);
    EXPECT_EQ(streamingProvider<StreamingAsrTokenTimestampProvider>(any)->getTokenTimestampsMs(), (std::vector<int>{80, 160}));
    // An interface the engine does not implement gives a null pointer, not an exception, so
    // callers must test the result.
    EXPECT_EQ(streamingProvider<StreamingAsrEouProvider>(any), nullptr);
    EXPECT_EQ(streamingProvider<StreamingAsrRawTokenProvider>(any), nullptr);
}

}  // namespace
