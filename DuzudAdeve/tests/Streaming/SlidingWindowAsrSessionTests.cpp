// The two-source session over scripted recognisers and engines: one model load for both sources, one
// stream and one engine per source, cleanup, and overlapping requests for one source.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrSession.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "ScriptedWindowRecognizer.h"

namespace {

using namespace streamingtest;

class CountingEngine final : public StreamingAsrManager {
public:
    explicit CountingEngine(std::string name, bool failLoad = false) : name_(std::move(name)), failLoad_(failLoad) {}
    std::string displayName() const override { return name_; }
    void loadModels() override {
        if (failLoad_) throw std::runtime_error("no models for " + name_);
    }
    void appendAudio(const platform::PcmBlock&) override {}
    void processBufferedAudio() override {}
    std::string finish() override { return {}; }
    void reset() override {
        ++resets;
        throw std::runtime_error("reset refused");  // cleanup goes on regardless
    }
    void cleanup() noexcept override {}
    void setPartialTranscriptCallback(std::function<void(const std::string&)>) override {}
    std::string getPartialTranscript() const override { return {}; }
    std::atomic<int> resets{0};

private:
    std::string name_;
    bool failLoad_;
};

struct Session {
    std::shared_ptr<WindowScript> script = std::make_shared<WindowScript>();
    std::atomic<int> loads{0};
    SlidingWindowAsrSession session{scripted(script), [this] {
                                        ++loads;
                                        return AsrModels{};
                                    },
                                    [](const std::string& variant) -> std::shared_ptr<StreamingAsrManager> {
                                        return std::make_shared<CountingEngine>(variant, variant == "broken");
                                    }};
};

TEST(SlidingWindowAsrSession, TwoSourcesShareOneModelLoad) {
    Session s;
    DuzudAdeve::testing::LogCapture log;
    const auto microphone = s.session.createStream(AudioSource::microphone);
    const auto system = s.session.createStream(AudioSource::system);
    EXPECT_NE(microphone, system);
    EXPECT_EQ(s.loads, 1);
    EXPECT_EQ(system->source(), AudioSource::system);
    // Both streams run: each decodes its own audio.
    microphone->streamAudio(positions(0, 16000));
    system->streamAudio(positions(0, 32000));
    microphone->finish();
    system->finish();
    EXPECT_EQ(s.script->windows.size(), 2u);

    auto wide = SlidingWindowAsrConfig::custom(12, 0.9);  // not used: the source has its stream
    EXPECT_EQ(s.session.createStream(AudioSource::microphone, wide), microphone);
    EXPECT_TRUE(log.contains("Stream already exists for source: microphone. Returning existing stream."));
    EXPECT_EQ(s.session.getStream(AudioSource::system), system);
    EXPECT_EQ(s.session.activeStreams().size(), 2u);

    s.session.removeStream(AudioSource::system);
    s.session.removeStream(AudioSource::system);  // unknown now: nothing happens
    EXPECT_FALSE(s.session.getStream(AudioSource::system));
    // A stream that cannot start is not registered.
    EXPECT_THROW(s.session.createStream(AudioSource::system, wide), SlidingWindowAsrError);
    EXPECT_FALSE(s.session.getStream(AudioSource::system));
}

TEST(SlidingWindowAsrSession, CleanupCancelsStreamsAndTheNextStreamLoadsAgain) {
    Session s;
    const auto stream = s.session.createStream(AudioSource::microphone);
    const auto updates = stream->transcriptionUpdates();
    const auto engine = s.session.createEngine("Parakeet EOU 120M (160ms)", AudioSource::system);
    s.session.cleanup();
    EXPECT_FALSE(updates->next());  // the stream was cancelled
    EXPECT_EQ(static_cast<CountingEngine&>(*engine).resets, 1);
    EXPECT_TRUE(s.session.activeStreams().empty());
    EXPECT_FALSE(s.session.getEngine(AudioSource::system));
    s.session.createStream(AudioSource::microphone);
    EXPECT_EQ(s.loads, 2);
}

TEST(SlidingWindowAsrSession, EnginesOnePerSource) {
    Session s;
    DuzudAdeve::testing::LogCapture log;
    const auto engine = s.session.createEngine("Nemotron 0.6B (560ms)", AudioSource::microphone);
    EXPECT_EQ(s.session.createEngine("Parakeet EOU 120M (160ms)", AudioSource::microphone), engine);
    EXPECT_TRUE(log.contains("Engine already exists for source: microphone. Returning existing engine."));
    EXPECT_EQ(engine->displayName(), "Nemotron 0.6B (560ms)");
    EXPECT_THROW(s.session.createEngine("broken", AudioSource::system), std::runtime_error);
    EXPECT_FALSE(s.session.getEngine(AudioSource::system));
    s.session.removeEngine(AudioSource::microphone);
    EXPECT_FALSE(s.session.getEngine(AudioSource::microphone));

    SlidingWindowAsrSession without(scripted(s.script), [] { return AsrModels{}; });
    EXPECT_THROW(without.createEngine("Nemotron 0.6B (560ms)", AudioSource::system), ASRError);
}

// Two requests for one source that overlap: the second waits for the first and gets its stream,
// where unserialised they would both load and one stream would run on, unreachable. The load holds
// on until the second caller says it waits.
TEST(SlidingWindowAsrSession, OverlappingRequestsForOneSourceGiveOneStream) {
    std::promise<void> entered, secondWaits;
    auto waiting = secondWaits.get_future().share();
    std::atomic<int> loads{0};
    const auto logger = AppLogger("SlidingWindowSession").withSink([&](AppLogger::Level, std::string_view line) {
        if (line == "Stream for source microphone is being created; waiting for it") secondWaits.set_value();
    });
    SlidingWindowAsrSession session(
        scripted(std::make_shared<WindowScript>()),
        [&] {
            if (++loads == 1) {
                entered.set_value();
                waiting.wait();
            }
            return AsrModels{};
        },
        {}, logger);
    auto first = std::async(std::launch::async, [&] { return session.createStream(AudioSource::microphone); });
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return session.createStream(AudioSource::microphone); });
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(session.activeStreams().size(), 1u);
}

// One source's slow first load holds back no other call: the other source's engine is made, and
// streams and engines are looked up, while it runs; a failed load lets the next request load again.
TEST(SlidingWindowAsrSession, ASlowLoadForOneSourceHoldsBackNoOtherCall) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<int> loads{0};
    SlidingWindowAsrSession session(
        scripted(std::make_shared<WindowScript>()),
        [&] {
            if (++loads == 1) {
                entered.set_value();
                released.wait();
                throw std::runtime_error("the download broke off");
            }
            return AsrModels{};
        },
        [](const std::string& variant) -> std::shared_ptr<StreamingAsrManager> {
            return std::make_shared<CountingEngine>(variant);
        });
    auto slow = std::async(std::launch::async, [&] { return session.createStream(AudioSource::microphone); });
    entered.get_future().wait();
    // Each of these waited behind the load before.
    EXPECT_FALSE(session.getStream(AudioSource::microphone));
    EXPECT_TRUE(session.activeStreams().empty());
    const auto engine = session.createEngine("Parakeet EOU 120M (160ms)", AudioSource::system);
    EXPECT_EQ(session.getEngine(AudioSource::system), engine);
    session.removeEngine(AudioSource::system);
    session.removeStream(AudioSource::system);
    release.set_value();
    EXPECT_THROW(slow.get(), std::runtime_error);
    EXPECT_FALSE(session.getStream(AudioSource::microphone));
    EXPECT_TRUE(session.createStream(AudioSource::microphone));
    EXPECT_EQ(loads, 2);
}

}  // namespace
