// The chunk loop with stand-in decoders: what each chunk reads, which worker takes it, the order
// results are joined in, and how cancellation and failures end the loop with no worker left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "ChunkTestSupport.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "platform/foundation/LocalizedError.h"

namespace {

using DuzudAdeve::ChunkProcessor;
using DuzudAdeve::ChunkToken;
using Job = ChunkProcessor::ChunkJob;
using Plan = ChunkProcessor::SchedulePlan;

// Both layouts are whole multiples of 1280 samples, the frame step in these tests: a window of
// 239360 is 187 frames and a stride of 207360 is 162, so neighbouring chunks overlap by 25 frames,
// or 32000 samples.
constexpr ChunkProcessor::ChunkLayout withoutContext{239360, 207360, 0, 0};
// The context is taken out of the window: 238080 + 1280 = 239360, so a chunk with context reads as
// many samples as one without, and the overlap stays 32000.
constexpr ChunkProcessor::ChunkLayout withContext{238080, 206080, 1280, 0};

// Trimming is off and the speech end is the total length, so the last chunk of such a plan runs to
// the end of the audio.
Plan regularPlan(const ChunkProcessor& processor, ChunkProcessor::ChunkLayout layout) {
    return {layout, processor.regularChunkStarts(layout.strideSamples), false, processor.totalSamples};
}

// Chunks that finish only when the test says so; each returns one token naming its chunk.
class Gate {
public:
    // Registers the start, then blocks until the chunk is released or its stop token fires. The
    // finished count goes up before the throw, so a cancelled chunk is counted too and a test can
    // tell that it was waited for. A chunk that is both released and stopped still returns its
    // token.
    std::vector<ChunkToken> decode(const Job& job, int worker, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        started_.push_back({job.index, worker});
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return released_.count(job.index) > 0; });
        ++finished_;
        changed_.notify_all();
        if (stop.stop_requested() && !released_.count(job.index)) throw platform::CancellationError();
        // The chunk index serves as token id and as frame, so the joined results show which chunk
        // each came from.
        return {{job.index, job.index, 1.0f, 1}};
    }
    void release(int index) {
        std::lock_guard lock(mutex_);
        released_.insert(index);
        changed_.notify_all();
    }
    // There is no timeout, so count must be a number of starts the schedule reaches without
    // further releases.
    void waitForStarts(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can sort or inspect it while workers go on
    // adding starts.
    std::vector<std::pair<int, int>> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    std::mutex mutex_;
    // The wait that takes a stop token exists on condition_variable_any and not on
    // condition_variable. With it a stop request wakes a blocked decode without a notify.
    std::condition_variable_any changed_;
    std::vector<std::pair<int, int>> started_;  // (chunk, worker)
    // Releases are remembered, so a chunk released before it starts passes straight through.
    std::set<int> released_;
    int finished_ = 0;
};

TEST(ChunkScheduling, FourWorkersTakeChunksFirstInFirstOutAndResultsJoinInChunkOrder) {
    // The fourth window ends at 622080 + 239360 = 861440, short of 1000000, so a fifth chunk is
    // needed from 829440.
    const ChunkProcessor processor = makeChunkProcessor(std::vector<float>(1000000));  // five chunks
    Gate gate;
    // The schedule blocks until it is done, so it runs on its own thread while the test steers the
    // gate. The future is declared after the gate and the processor, so its destructor waits for
    // that thread before either is destroyed.
    auto run = std::async(std::launch::async, [&] {
        return processor.scheduleChunks(
            regularPlan(processor, withoutContext), 4,
            [&](const Job& job, int worker, std::stop_token stop) { return gate.decode(job, worker, stop); }, {});
    });
    gate.waitForStarts(4);
    // Chunk i goes to worker i; in which order the four threads begin to run is not fixed.
    std::vector<std::pair<int, int>> first = gate.started();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    // Chunk 4 waits for a worker and gets the first one that comes free.
    gate.release(2);
    gate.waitForStarts(5);
    EXPECT_EQ(gate.started().back(), (std::pair<int, int>{4, 2}));
    // Released roughly in reverse, so results joined in order of completion would be likely to
    // fail the check below.
    for (int index : {4, 3, 1, 0}) gate.release(index);

    const auto chunks = run.get();
    ASSERT_EQ(chunks.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(chunks[static_cast<std::size_t>(k)].front().token, k);
}

TEST(ChunkScheduling, OneWorkerDecodesEveryChunkInTurn) {
    const ChunkProcessor processor = makeChunkProcessor(std::vector<float>(1000000));
    std::vector<std::pair<int, int>> seen;
    // A worker count of 0 still decodes: worker 0 takes all five chunks in index order. Empty
    // token lists keep their place, so the result has five entries.
    const auto chunks = processor.scheduleChunks(regularPlan(processor, withoutContext), 0,
                                                 [&](const Job& job, int worker, std::stop_token) {
                                                     seen.push_back({job.index, worker});
                                                     return std::vector<ChunkToken>{};
                                                 },
                                                 {});
    EXPECT_EQ(chunks.size(), 5u);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
}

struct Recorded {
    std::vector<Job> jobs;
    std::vector<double> progress;
};

// Runs the plan with one worker, so jobs are recorded in chunk order and can be checked by
// position.
Recorded record(const ChunkProcessor& processor, const Plan& plan) {
    Recorded out;
    std::mutex mutex;
    processor.scheduleChunks(
        plan, 1,
        [&](const Job& job, int, std::stop_token) {
            std::lock_guard lock(mutex);
            out.jobs.push_back(job);
            return std::vector<ChunkToken>{};
        },
        [&](double value) { out.progress.push_back(value); });
    return out;
}

TEST(ChunkScheduling, TheFinalChunkReachesBackOverAFullWindow) {
    const ChunkProcessor processor = makeChunkProcessor(loud(240001));
    const Plan plan{withoutContext, {{0, false}, {207360, false}}, true, 240001};
    const Recorded seen = record(processor, plan);

    ASSERT_EQ(seen.jobs.size(), 2u);
    EXPECT_EQ(seen.jobs[0].samples.size(), 239360u);
    EXPECT_FALSE(seen.jobs[0].isLastChunk);
    EXPECT_FALSE(seen.jobs[0].emitTokensAfterGlobalFrame);
    const Job& last = seen.jobs[1];
    // A full window back from the end would start at 240001 - 239360 = 641. The start is moved up
    // to the next frame boundary, 1280, which keeps the chunk within one window.
    EXPECT_EQ(last.segmentStart, 1280);
    EXPECT_EQ(last.samples.size(), 240001u - 1280u);
    EXPECT_EQ(last.samples.front(), loud(2)[0]);  // read from sample 1280 on
    // 207360 / 1280 = 162, the frame of the chunk's regular start. The frames read before it are
    // warm-up that the first chunk already covers.
    EXPECT_EQ(last.emitTokensAfterGlobalFrame, 162);
    EXPECT_EQ(last.contextSamples, 0);
    EXPECT_TRUE(last.isLastChunk);
    // Progress is the end of a chunk's window over the total length. The last chunk reports none,
    // so two chunks give one value.
    EXPECT_EQ(seen.progress, (std::vector<double>{239360.0 / 240001.0}));
}

TEST(ChunkScheduling, ChunksAfterTheFirstReadTheirMelContext) {
    std::vector<float> samples(500000);
    // Each sample holds its own index, which float represents exactly in this range, so the first
    // sample of a job tells where reading began.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k);
    const ChunkProcessor processor = makeChunkProcessor(samples);
    const Recorded seen = record(processor, regularPlan(processor, withContext));

    ASSERT_EQ(seen.jobs.size(), 3u);
    EXPECT_EQ(seen.jobs[0].contextSamples, 0);
    for (std::size_t k = 1; k < 3; ++k) {
        const Job& job = seen.jobs[k];
        EXPECT_EQ(job.start, static_cast<std::int64_t>(k) * 206080);
        EXPECT_EQ(job.contextSamples, 1280);
        // The segment start leaves the context out: the samples begin 1280 earlier, but the
        // segment still begins at the chunk's start.
        EXPECT_EQ(job.segmentStart, job.start);
        EXPECT_EQ(job.samples.front(), static_cast<float>(job.start - 1280));
    }
    EXPECT_EQ(seen.jobs[1].samples.size(), 1280u + 238080u);
    EXPECT_EQ(seen.jobs[2].samples.size(), 500000u - 412160u + 1280u);  // no speech trimming: to the end
    EXPECT_TRUE(seen.jobs[2].isLastChunk);
    EXPECT_EQ(seen.progress, (std::vector<double>{238080.0 / 500000, (206080.0 + 238080.0) / 500000}));
}

TEST(ChunkScheduling, TheChunkThatReachesTheSpeechEndIsTheLast) {
    // Speech for the first 300000 samples of 900000: the chunk whose window reaches the speech end
    // reaches back over a full window, is read up to the speech end, gets the end-of-audio flush,
    // and nothing after it is decoded over the silence.
    const ChunkProcessor processor = makeChunkProcessor(std::vector<float>(900000));
    Plan plan = regularPlan(processor, withoutContext);
    // The plan keeps its starts for all 900000 samples. Chunk 1 covers up to 207360 + 239360 =
    // 446720, past the speech end, so the later starts are dropped.
    plan.trimsSpeechEnd = true;
    plan.speechEnd = 300000;
    const Recorded seen = record(processor, plan);
    ASSERT_EQ(seen.jobs.size(), 2u);
    EXPECT_EQ(seen.jobs[0].samples.size(), 239360u);
    EXPECT_FALSE(seen.jobs[0].isLastChunk);
    const Job& last = seen.jobs[1];
    EXPECT_EQ(last.start, 207360);
    // 300000 - 239360 = 60640, moved up to the frame boundary 48 * 1280 = 61440.
    EXPECT_EQ(last.segmentStart, 61440);  // a warm-up of 114 frames
    EXPECT_EQ(last.samples.size(), 300000u - 61440u);
    EXPECT_EQ(last.emitTokensAfterGlobalFrame, 162);
    EXPECT_TRUE(last.isLastChunk);
    // Progress is measured against the whole audio, not against the speech end.
    EXPECT_EQ(seen.progress, (std::vector<double>{239360.0 / 900000}));
}

TEST(ChunkScheduling, CancellationStopsEveryRunningChunkAndWaitsForIt) {
    // Long enough that chunks are still queued while three run, so the start count at the end also
    // shows that none of them was begun after the stop.
    const ChunkProcessor processor = makeChunkProcessor(std::vector<float>(2000000));
    Gate gate;
    std::stop_source caller;
    auto run = std::async(std::launch::async, [&] {
        return processor.scheduleChunks(
            regularPlan(processor, withoutContext), 3,
            [&](const Job& job, int worker, std::stop_token stop) { return gate.decode(job, worker, stop); }, {},
            caller.get_token());
    });
    gate.waitForStarts(3);
    caller.request_stop();
    EXPECT_THROW(run.get(), platform::CancellationError);
    // Read after get has thrown, so a count of 3 means the schedule ended only once each running
    // decode had left its wait.
    EXPECT_EQ(gate.finished(), 3);  // nobody left running
    EXPECT_EQ(gate.started().size(), 3u);
}

TEST(ChunkScheduling, AFailedChunkCancelsTheOthersAndIsReported) {
    const ChunkProcessor processor = makeChunkProcessor(std::vector<float>(2000000));
    Gate gate;
    auto run = std::async(std::launch::async, [&] {
        return processor.scheduleChunks(regularPlan(processor, withoutContext), 3,
                                        [&](const Job& job, int worker, std::stop_token stop) {
                                            // Chunk 1 never enters the gate, so two starts there
                                            // mean that chunks 0 and 2 are both blocked. Failing
                                            // earlier could end the run before one of them had
                                            // begun, and the count of 2 below would not hold.
                                            if (job.index == 1) {
                                                gate.waitForStarts(2);
                                                throw DuzudAdeve::ASRError::processingFailed("chunk 1");
                                            }
                                            return gate.decode(job, worker, stop);
                                        },
                                        {});
    });
    try {
        run.get();
        FAIL();
    } catch (const DuzudAdeve::ASRError& error) {
        // The stopped chunks throw CancellationError, yet the caller gets the error that caused
        // the stop.
        EXPECT_EQ(error.message(), "chunk 1");
    }
    EXPECT_EQ(gate.finished(), 2);  // chunks 0 and 2 were stopped and awaited
}

}  // namespace
