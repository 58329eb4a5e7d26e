/*
 * Exercises three helpers without running a model: the metrics record is compared with exact text
 * and JSON, ProgressEmitter is driven through whole sessions, and SystemInfo is checked on
 * hand-made facts and then on the running machine. The emitter tests share one path: ensureSession
 * opens a stream, report feeds it, finishSession or failSession ends it, and queued values stay
 * readable afterwards. Draining must therefore follow the end of a session or run on its own
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/ASR/ASRPerformanceMetrics.h"
#include "DuzudAdeve/Shared/ProgressEmitter.h"
#include "DuzudAdeve/Shared/SystemInfo.h"

namespace {

using DuzudAdeve::ASRPerformanceMetrics;
using DuzudAdeve::ProgressEmitter;

// The three stages add up to 1.7623 while the total is 2.0, so a summary that summed the stages
// instead of printing the stored total would fail.
ASRPerformanceMetrics sample() {
    return {0.0123, 1.5, 0.25, 2.0, 42.04f, 512.0f, std::nullopt};
}

TEST(ASRPerformanceMetrics, SummaryFormatsEveryFigure) {
    ASRPerformanceMetrics m = sample();
    EXPECT_EQ(m.summary(),
              "Performance Metrics:\n"
              "- Preprocessor: 0.012s\n"
              "- Encoder: 1.500s\n"
              "- Decoder: 0.250s\n"
              "- Total: 2.000s\n"
              "- RTFx: 42.0x real-time\n"
              "- Peak Memory: 512.0 MB\n"
              "- GPU Utilization: N/A");
    m.gpuUtilization = 37.26f;
    EXPECT_TRUE(m.summary().ends_with("- GPU Utilization: 37.3%"));
}

TEST(ASRPerformanceMetrics, JsonRoundTripsAndRequiresTheFigures) {
    nlohmann::json j = sample();
    // An empty optional leaves its key out instead of writing null, so seven fields give six keys.
    EXPECT_FALSE(j.contains("gpuUtilization"));
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j.get<ASRPerformanceMetrics>(), sample());

    ASRPerformanceMetrics withGpu = sample();
    withGpu.gpuUtilization = 12.5f;
    EXPECT_EQ(nlohmann::json(withGpu).get<ASRPerformanceMetrics>(), withGpu);

    j.erase("rtfx");
    EXPECT_THROW((void)j.get<ASRPerformanceMetrics>(), nlohmann::json::exception);
}

// Blocks in next() until the session ends, which an empty optional signals. If the session failed,
// the exception passes through and the values gathered so far are lost.
std::vector<double> drain(ProgressEmitter::Stream& stream) {
    std::vector<double> values;
    while (auto v = stream.next()) values.push_back(*v);
    return values;
}

TEST(ProgressEmitter, SessionPublishesStartClampedReportsAndEnd) {
    ProgressEmitter emitter;
    emitter.report(0.3);  // idle: nothing
    auto stream = emitter.ensureSession();
    EXPECT_EQ(emitter.ensureSession(), stream);  // same session, 0.0 published once
    EXPECT_TRUE(emitter.isActive());
    emitter.report(0.4);
    emitter.report(1.7);
    emitter.report(-0.2);
    emitter.finishSession();
    EXPECT_FALSE(emitter.isActive());
    // Reports are clamped to 0..1 but not kept rising: 1.7 becomes 1.0, then -0.2 becomes 0.0. The
    // outer 0.0 and 1.0 come from opening and finishing the session.
    EXPECT_EQ(drain(*stream), (std::vector<double>{0.0, 0.4, 1.0, 0.0, 1.0}));

    emitter.finishSession();  // idle: nothing
    auto next = emitter.ensureSession();
    EXPECT_NE(next, stream);
    emitter.finishSession();
    EXPECT_EQ(drain(*next), (std::vector<double>{0.0, 1.0}));
}

TEST(ProgressEmitter, FailureEndsTheStreamWithTheErrorAfterTheValues) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    emitter.report(0.5);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("decoder failed")));
    EXPECT_FALSE(emitter.isActive());
    EXPECT_EQ(stream->next(), 0.0);
    EXPECT_EQ(stream->next(), 0.5);
    EXPECT_THROW(stream->next(), std::runtime_error);
    emitter.failSession(std::make_exception_ptr(std::runtime_error("again")));  // idle: stays idle
    EXPECT_FALSE(emitter.isActive());
}

TEST(ProgressEmitter, ConsumerOnAnotherThreadSeesEveryValueAndCanStop) {
    ProgressEmitter emitter;
    auto stream = emitter.ensureSession();
    std::vector<double> seen;
    std::thread consumer([&] { seen = drain(*stream); });
    for (int i = 1; i < 10; ++i) emitter.report(i / 10.0);
    emitter.finishSession();
    consumer.join();
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);

    // The temporary emitter is gone after this statement, yet its stream stays open, so the second
    // next() below finds no value and has to wait.
    auto waiting = ProgressEmitter().ensureSession();
    (void)waiting->next();  // the 0.0
    std::stop_source stop;
    std::thread canceller([&] { stop.request_stop(); });
    // The stop request may come before or during the wait; both must end in the exception.
    EXPECT_THROW(waiting->next(stop.get_token()), platform::CancellationError);
    canceller.join();
}

TEST(SystemInfo, SummaryLineAndChipFallbacks) {
    namespace SI = DuzudAdeve::SystemInfo;
    SI::HostFacts facts{"Linux 6.1.0", "x86_64", "Example CPU @ 3.00GHz", "Board 1", 4, 8, 16ull << 30, false};
    EXPECT_EQ(SI::summary(facts),
              "Linux 6.1.0, arch=x86_64, chip=Example CPU @ 3.00GHz, cores=4/8, mem=16 GB, rosetta=false");
    facts.cpuBrand.reset();
    EXPECT_NE(SI::summary(facts).find("chip=Board 1,"), std::string::npos);
    facts.hardwareModel.reset();
    EXPECT_NE(SI::summary(facts).find("chip=UnknownChip,"), std::string::npos);

    EXPECT_EQ(SI::formatMemory(512), "512 bytes");
    EXPECT_EQ(SI::formatMemory(1536ull << 20), "1.5 GB");
    EXPECT_EQ(SI::formatMemory(8ull << 30), "8 GB");

    const std::string live = SI::summary();
    EXPECT_TRUE(live.starts_with("Linux ")) << live;
    EXPECT_NE(live.find(", cores="), std::string::npos);
    // Current is read before peak, because memory growth between the two calls can then only widen
    // the gap that the last check relies on.
    const auto current = SI::currentResidentMemoryBytes();
    const auto peak = SI::peakResidentMemoryBytes();
    ASSERT_TRUE(current && peak);
    EXPECT_GT(*current, 0u);
    EXPECT_GE(*peak, *current);
}

}  // namespace
