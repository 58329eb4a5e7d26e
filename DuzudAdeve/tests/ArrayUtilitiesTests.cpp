/*
 * Checks the aligned-array helpers, the array pools and the feature providers by comparing element
 * values, strides and raw buffer addresses. Most inputs come from a helper that numbers elements
 * from 1, so a shifted or skipped element shows up as a wrong number. Two layouts run through the
 * tests: dense, and padded so that each row starts on a multiple of 16 elements. Copies and resets
 * are tried on both. Where sharing or reuse is the point, the tests compare data pointers instead
 * of contents. Tests build their own pools and caches, apart from a brief look at the shared
 * cache.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <thread>

#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/Shared/ANEMemoryUtils.h"
#include "DuzudAdeve/Shared/MLArrayCache.h"
#include "DuzudAdeve/Shared/MultiArrayExtensions.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"
#include "platform/neural/testing/ScriptedModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using platform::ArrayDataType;
using platform::MultiArray;
namespace Utils = DuzudAdeve::ANEMemoryUtils;
using Shape = std::vector<std::int64_t>;

// The product starts from an int64 one, so an empty shape counts as one element. Element i holds i
// + 1: shape {2, 3} gives 1 to 6.
MultiArray counting(const Shape& shape) {
    const auto count = std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
    std::vector<float> values(static_cast<std::size_t>(count));
    std::iota(values.begin(), values.end(), 1.0f);
    return MultiArray::of<float>(shape, values);
}

// The last dimension is rounded up to a multiple of 16 and the outer strides build on that. For
// {1, 3, 20}, 20 becomes 32 and 3 * 32 gives 96; a row of 16 stays 16. With a single dimension
// there is no next row to align, so {7} keeps stride 1.
TEST(ANEMemoryUtils, PaddedLayoutStridesAndAllocation) {
    const struct {
        Shape shape;
        Shape strides;
    } rows[] = {{{1, 3, 20}, {96, 32, 1}}, {{2, 5}, {16, 1}},       {{7}, {1}}, {{}, {}},
                {{2, 16}, {16, 1}},        {{4, 1, 3}, {16, 16, 1}}};
    for (const auto& r : rows) {
        EXPECT_EQ(Utils::calculateOptimalStrides(r.shape), r.strides) << platform::describeShape(r.shape);
        for (bool zero : {true, false}) {
            MultiArray a = Utils::createAlignedArray(r.shape, ArrayDataType::float32, zero);
            EXPECT_EQ(a.strides(), r.strides);
            // Both the address and the byte length must be multiples of 64, so {7}, with 28 bytes
            // of floats, still occupies at least 64.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
            EXPECT_EQ(a.byteLength() % 64, 0u);
            // The outer stride times the outer dimension covers the row padding as well: {2, 5}
            // needs 16 * 2 = 32 floats, not 10.
            const std::int64_t span = r.shape.empty() ? 0 : r.strides[0] * r.shape[0];
            EXPECT_GE(a.byteLength(), static_cast<std::size_t>(span) * 4);
            if (zero && span > 0) {
                // Looks at raw bytes rather than elements, so the padding between rows has to be
                // zero too.
                const auto* bytes = static_cast<const unsigned char*>(a.data());
                EXPECT_TRUE(std::all_of(bytes, bytes + a.byteLength(), [](unsigned char b) { return b == 0; }));
            }
        }
    }
    EXPECT_EQ(Utils::getElementSize(ArrayDataType::float16), 2u);
    EXPECT_EQ(Utils::getElementSize(ArrayDataType::float64), 8u);
    EXPECT_EQ(Utils::getElementSize(ArrayDataType::int32), 4u);
    EXPECT_EQ(Utils::getElementSize(ArrayDataType::int64), 8u);  // a 4-byte guess would overflow the buffer
    // A negative dimension must be reported as a bad shape and not reach the allocator as a huge
    // size.
    try {
        (void)Utils::createAlignedArray(Shape{2, -3}, ArrayDataType::float32, true);
        FAIL();
    } catch (const Utils::ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), Utils::ANEMemoryError::Kind::invalidShape);
    }
}

TEST(ANEMemoryUtils, ZeroCopyViewsShareTheBufferWithinItsBounds) {
    MultiArray source = Utils::createAlignedArray(Shape{2, 20}, ArrayDataType::float32, true);  // span 64
    // Offsets count elements of the padded buffer, so 32 is the start of row 1 and view element 3
    // is source element (1, 3).
    MultiArray view = Utils::createZeroCopyView(source, 32, Shape{20});
    view.setValue(3, 9.0);
    EXPECT_EQ(source.value(Shape{1, 3}), 9.0);
    EXPECT_TRUE(view.sharesBufferWith(source));

    const Shape strides{1};
    // Offset 63 plus one element ends exactly at the span of 64, the last position that is still
    // allowed.
    EXPECT_NO_THROW((void)Utils::createZeroCopyView(source, 63, Shape{1}, std::span<const std::int64_t>(strides)));
    // Each row breaks the bounds differently: starting at the end, running one past it (60 + 5 =
    // 65), and a negative offset. Shape {3, 20} would fit if packed, with 60 elements, but its
    // padded rows reach 2 * 32 + 20 = 84.
    const struct {
        std::int64_t offset;
        Shape shape;
    } outside[] = {{64, {1}}, {60, {5}}, {0, {3, 20}}, {-1, {1}}};
    for (const auto& o : outside) {
        try {
            (void)Utils::createZeroCopyView(source, o.offset, o.shape);
            ADD_FAILURE() << o.offset;
        } catch (const Utils::ANEMemoryError& e) {
            EXPECT_EQ(e.kind(), Utils::ANEMemoryError::Kind::invalidShape);
        }
    }
}

// Rows of 20 in a layout padded to 32: a conversion or copy that treated the buffer as one
// contiguous row would shift every row after the first.
TEST(ANEMemoryUtils, Float16ConversionAndCopiesGoRowByRow) {
    // Rows of 20 and 17 need padding, {5} is a single row and {4, 16} is the case where padded and
    // dense layouts coincide.
    for (const Shape& shape : {Shape{1, 3, 20}, Shape{2, 3, 17}, Shape{5}, Shape{4, 16}}) {
        SCOPED_TRACE(platform::describeShape(shape));
        MultiArray dense = counting(shape);
        // Not zeroed on purpose of the check below: whatever the elements hold afterwards must
        // have been written by the copy.
        MultiArray padded = Utils::createAlignedArray(shape, ArrayDataType::float32, false);
        Utils::strideAwareCopy(dense, padded);
        for (std::int64_t i = 0; i < dense.count(); ++i) ASSERT_EQ(padded.value(i), dense.value(i));

        // The conversion has to read dense and padded sources alike, and its result is padded in
        // both cases.
        for (const MultiArray* source : {&dense, &padded}) {
            MultiArray half = Utils::convertToFloat16(*source);
            EXPECT_EQ(half.dataType(), ArrayDataType::float16);
            EXPECT_EQ(half.strides(), Utils::calculateOptimalStrides(shape));
            // Exact comparison works because the largest value is 2 * 3 * 17 = 102, and float16
            // holds whole numbers up to 2048 exactly.
            for (std::int64_t i = 0; i < dense.count(); ++i) ASSERT_EQ(half.value(i), dense.value(i)) << i;
        }

        MultiArray back(shape, ArrayDataType::float32);
        Utils::strideAwareCopy(padded, back);
        for (std::int64_t i = 0; i < dense.count(); ++i) ASSERT_EQ(back.value(i), dense.value(i));
        // Source and destination now have equal strides, a case that could be copied as one block;
        // the elements must still match.
        MultiArray samePadding = Utils::createAlignedArray(shape, ArrayDataType::float32, true);
        Utils::strideAwareCopy(padded, samePadding);
        for (std::int64_t i = 0; i < dense.count(); ++i) ASSERT_EQ(samePadding.value(i), dense.value(i));
    }
    // An int32 source is refused with its own error kind instead of being converted.
    try {
        (void)Utils::convertToFloat16(MultiArray(Shape{2}, ArrayDataType::int32));
        FAIL();
    } catch (const Utils::ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), Utils::ANEMemoryError::Kind::unsupportedDataType);
    }
}

TEST(ANEMemoryOptimizer, AlignedArraysAreDenseAndViewsAreBounded) {
    // The diarizers' pool reports its failures as DiarizerError.
    const auto pool = DuzudAdeve::makeDiarizerMemoryOptimizer();
    DuzudAdeve::ANEMemoryOptimizer& optimizer = *pool;
    MultiArray a = optimizer.createAlignedArray(Shape{1, 104, 128}, ArrayDataType::float32);
    EXPECT_TRUE(a.isDense());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
    // The last element reads zero although no zeroing flag was passed, so this call clears the
    // array itself.
    EXPECT_EQ(a.value(a.count() - 1), 0.0);
    try {
        (void)optimizer.createAlignedArray(Shape{-1}, ArrayDataType::float32);
        FAIL();
    } catch (const DuzudAdeve::DiarizerError& e) {
        EXPECT_EQ(e.kind(), DuzudAdeve::DiarizerError::Kind::memoryAllocationFailed);
    }

    MultiArray source = counting(Shape{4, 5});
    // The argument order differs from the free function of the same name: shape first, then
    // offset. Element 10 of the source holds 11, and 10 + 10 elements end exactly at its 20.
    MultiArray view = optimizer.createZeroCopyView(source, Shape{2, 5}, 10);
    EXPECT_EQ(view.value(0), 11.0);
    EXPECT_TRUE(view.sharesBufferWith(source));
    // One element further needs 11 + 10 = 21 of 20, so it must fail, with the kind and text that
    // diarizer callers see.
    try {
        (void)optimizer.createZeroCopyView(source, Shape{2, 5}, 11);
        FAIL();
    } catch (const DuzudAdeve::DiarizerError& e) {
        EXPECT_EQ(e.kind(), DuzudAdeve::DiarizerError::Kind::invalidArrayBounds);
        EXPECT_STREQ(e.what(), "Array bounds exceeded for zero-copy view.");
    }
}

// The same two failures as with the diarizers' pool, now from a default-constructed optimizer. The
// negative shape arrives as allocationFailed here, while the free function reports invalidShape
// for one, so code that catches by kind must know which of the two it called.
TEST(ANEMemoryOptimizer, WithoutAHandlerFailuresAreArrayErrors) {
    DuzudAdeve::ANEMemoryOptimizer optimizer;
    try {
        (void)optimizer.createAlignedArray(Shape{-1}, ArrayDataType::float32);
        FAIL();
    } catch (const Utils::ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), Utils::ANEMemoryError::Kind::allocationFailed);
    }
    try {
        (void)optimizer.createZeroCopyView(counting(Shape{4, 5}), Shape{2, 5}, 11);
        FAIL();
    } catch (const Utils::ANEMemoryError& e) {
        EXPECT_EQ(e.kind(), Utils::ANEMemoryError::Kind::invalidShape);
    }
}

TEST(ANEMemoryOptimizer, OptimizedCopyWritesElementsInOrderAndPads) {
    DuzudAdeve::ANEMemoryOptimizer optimizer;
    const std::vector<float> values = {1, 2, 3, 4, 5};
    for (bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded layout" : "dense layout");
        const Shape shape{3, 3};
        // Every step starts from a fresh array filled with -1, so an untouched element can be told
        // from one padded with 0.
        auto make = [&] {
            MultiArray d = padded ? Utils::createAlignedArray(shape, ArrayDataType::float32, true)
                                  : MultiArray(shape, ArrayDataType::float32);
            d.fill(-1);
            return d;
        };
        MultiArray d = make();
        // The offset counts elements, not buffer positions. Values 1 to 5 land on elements 2 to 6,
        // which in the padded layout spread over three rows of 16.
        optimizer.optimizedCopy(values, d, 2, false);
        const std::vector<double> unpadded = {-1, -1, 1, 2, 3, 4, 5, -1, -1};
        for (std::int64_t i = 0; i < 9; ++i) EXPECT_EQ(d.value(i), unpadded[static_cast<std::size_t>(i)]) << i;

        d = make();
        optimizer.optimizedCopy(values, d, 6, true);  // only three fit
        const std::vector<double> tail = {-1, -1, -1, -1, -1, -1, 1, 2, 3};
        for (std::int64_t i = 0; i < 9; ++i) EXPECT_EQ(d.value(i), tail[static_cast<std::size_t>(i)]) << i;

        // With the flag set, everything after the copied values becomes 0, here elements 1 to 8.
        d = make();
        optimizer.optimizedCopy(std::vector<float>{7}, d, 0, true);
        EXPECT_EQ(d.value(0), 7.0);
        for (std::int64_t i = 1; i < 9; ++i) EXPECT_EQ(d.value(i), 0.0) << i;

        // An offset beyond the 9 elements is no error, and the padding flag does not cause any
        // writes either.
        d = make();
        optimizer.optimizedCopy(values, d, 10, true);  // past the end: nothing
        EXPECT_EQ(d.value(8), -1.0);
    }
    // An int32 target is left as it was without an error; a write would have put 1 into the first
    // element.
    MultiArray ints(Shape{3}, ArrayDataType::int32);
    optimizer.optimizedCopy(values, ints, 0, true);
    EXPECT_EQ(ints.value(0), 0.0);
}

// The pool holds one array per name. Callers get handles to that same array, contents included, so
// what an earlier user wrote is still there unless the array is initialized again.
TEST(ANEMemoryOptimizer, PoolReturnsTheSameArrayUntilTheShapeOrTypeChanges) {
    DuzudAdeve::ANEMemoryOptimizer optimizer;
    MultiArray first = optimizer.getPooledBuffer("chunk", Shape{2, 3}, ArrayDataType::float32);
    first.setValue(0, 5);
    MultiArray again = optimizer.getPooledBuffer("chunk", Shape{2, 3}, ArrayDataType::float32);
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(again.value(0), 5.0);
    // {3, 2} has as many elements as {2, 3}, yet the shape differs and the array is replaced.
    // Keeping `first` in scope matters: a released address could be handed out again and spoil the
    // comparison.
    EXPECT_NE(optimizer.getPooledBuffer("chunk", Shape{3, 2}, ArrayDataType::float32).data(), first.data());
    MultiArray typed = optimizer.getPooledBuffer("chunk", Shape{3, 2}, ArrayDataType::int32);
    EXPECT_EQ(typed.dataType(), ArrayDataType::int32);
    // Unlike the getter, this makes a new array even though shape and type match, and later
    // getters return the new one.
    MultiArray fresh = optimizer.initializePooledBuffer("chunk", Shape{3, 2}, ArrayDataType::int32);
    EXPECT_NE(fresh.data(), typed.data());
    EXPECT_EQ(optimizer.getPooledBuffer("chunk", Shape{3, 2}, ArrayDataType::int32).data(), fresh.data());
    optimizer.clearBufferPool();
    EXPECT_NE(optimizer.getPooledBuffer("chunk", Shape{3, 2}, ArrayDataType::int32).data(), fresh.data());
}

TEST(MultiArrayExtensions, ResetCopyAndPrefetch) {
    for (ArrayDataType type :
         {ArrayDataType::float32, ArrayDataType::float16, ArrayDataType::int32, ArrayDataType::float64}) {
        MultiArray dense(Shape{2, 3}, type);
        MultiArray padded = Utils::createAlignedArray(Shape{2, 3}, type, true);
        for (const MultiArray* a : {&dense, &padded}) {
            // An int32 array cannot hold 2.5, so that type is reset to 5. The reset must also work
            // through a pointer to a const handle.
            DuzudAdeve::resetData(*a, 2.5 * (type == ArrayDataType::int32 ? 2 : 1));
            for (std::int64_t i = 0; i < 6; ++i) ASSERT_EQ(a->value(i), type == ArrayDataType::int32 ? 5.0 : 2.5);
            DuzudAdeve::resetData(*a, 0);
            for (std::int64_t i = 0; i < 6; ++i) ASSERT_EQ(a->value(i), 0.0);
        }
    }
    MultiArray source = counting(Shape{2, 3});
    MultiArray same(Shape{2, 3}, ArrayDataType::float32);
    // The destination comes first here, the reverse of strideAwareCopy, which takes the source
    // first.
    DuzudAdeve::copyData(same, source);
    MultiArray padded = Utils::createAlignedArray(Shape{2, 3}, ArrayDataType::float32, true);
    DuzudAdeve::copyData(padded, source);
    // Neither shape nor type has to match: six elements in order are enough, and they are
    // converted on the way.
    MultiArray half(Shape{6}, ArrayDataType::float16);
    DuzudAdeve::copyData(half, source);
    for (std::int64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(same.value(i), i + 1.0);
        EXPECT_EQ(padded.value(i), i + 1.0);
        EXPECT_EQ(half.value(i), i + 1.0);
    }
    // Seven elements cannot be filled from six, and this is reported as an exception rather than
    // as a partial copy.
    MultiArray longer(Shape{7}, ArrayDataType::float32);
    EXPECT_THROW(DuzudAdeve::copyData(longer, source), std::out_of_range);
    EXPECT_NO_THROW(DuzudAdeve::prefetchToNeuralEngine(source));
    // A default-constructed array has to be accepted as well.
    EXPECT_NO_THROW(DuzudAdeve::prefetchToNeuralEngine(MultiArray()));
}

TEST(MLArrayCache, ReusesLastInFirstOutWithoutClearing) {
    DuzudAdeve::MLArrayCache cache(100);
    const Shape shape{1, 240000};
    MultiArray a = cache.getArray(shape, ArrayDataType::float32);
    MultiArray b = cache.getArray(shape, ArrayDataType::float32);
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(a.isDense());
    // A mark that survives the return to the cache: a reused array keeps its old contents, so a
    // caller that needs zeros must reset it.
    a.setValue(7, 3.0);
    // The array returned last is handed out first, so `a` comes back before `b`.
    cache.returnArray(b);
    cache.returnArray(a);
    MultiArray again = cache.getArray(shape, ArrayDataType::float32);
    EXPECT_EQ(again.data(), a.data());
    EXPECT_EQ(again.value(7), 3.0);
    EXPECT_EQ(cache.getArray(shape, ArrayDataType::float32).data(), b.data());
    // The type is part of the key, so an int32 request never receives a float32 array of the same
    // shape.
    EXPECT_NE(cache.getArray(shape, ArrayDataType::int32).data(), b.data());
    cache.returnArray(again);
    cache.clear();
    EXPECT_EQ(cache.cachedCount(shape, ArrayDataType::float32), 0u);
}

// The limit for a key is the capacity divided by the number of keys, checked when an array is
// returned. Arrays already stored are not trimmed when more keys arrive, so the first key keeps
// its 30 after the share has dropped to 25.
TEST(MLArrayCache, LimitsShareTheCapacityAmongKeys) {
    DuzudAdeve::MLArrayCache cache(100);
    const Shape one{1};
    for (int i = 0; i < 101; ++i) cache.returnArray(MultiArray(one, ArrayDataType::float32));
    EXPECT_EQ(cache.cachedCount(one, ArrayDataType::float32), 100u);  // the 100th was still below the limit

    DuzudAdeve::MLArrayCache four(100);
    for (std::int64_t k = 1; k <= 4; ++k) {
        for (int i = 0; i < 30; ++i) four.returnArray(MultiArray(Shape{k}, ArrayDataType::float32));
    }
    // The first key filled alone to 30; the others were judged against 50, 33 and 25.
    EXPECT_EQ(four.cachedCount(Shape{1}, ArrayDataType::float32), 30u);
    EXPECT_EQ(four.cachedCount(Shape{4}, ArrayDataType::float32), 25u);
    for (int i = 0; i < 30; ++i) four.returnArray(MultiArray(Shape{5}, ArrayDataType::float32));
    EXPECT_EQ(four.cachedCount(Shape{5}, ArrayDataType::float32), 20u);  // 25 for the first, then 100 / 5
}

// An entry receives the smaller of 5 and the capacity divided by the number of entries: 100 / 1 is
// cut to 5, 100 / 30 gives 3, and 100 / 101 rounds down to 0.
TEST(MLArrayCache, PrewarmFillsEachEntryUpToItsShare) {
    const struct {
        std::size_t entries;
        std::size_t perEntry;
    } rows[] = {{1, 5}, {30, 3}, {101, 0}};
    for (const auto& r : rows) {
        DuzudAdeve::MLArrayCache cache(100);
        std::vector<std::pair<Shape, ArrayDataType>> shapes;
        for (std::size_t i = 0; i < r.entries; ++i)
            shapes.push_back({Shape{static_cast<std::int64_t>(i + 1)}, ArrayDataType::float32});
        cache.returnArray(MultiArray(Shape{1}, ArrayDataType::float32));  // replaced, not added to
        cache.prewarm(shapes);
        EXPECT_EQ(cache.cachedCount(Shape{1}, ArrayDataType::float32), r.perEntry) << r.entries;
        EXPECT_EQ(cache.cachedCount(Shape{static_cast<std::int64_t>(r.entries)}, ArrayDataType::float32), r.perEntry);
    }
    // The entry with the negative shape is skipped without an exception, and the one after it
    // still gets its 5.
    DuzudAdeve::MLArrayCache cache(100);
    cache.prewarm({{Shape{-1}, ArrayDataType::float32}, {Shape{2}, ArrayDataType::float32}});  // one bad entry
    EXPECT_EQ(cache.cachedCount(Shape{2}, ArrayDataType::float32), 5u);
    EXPECT_EQ(&DuzudAdeve::sharedMLArrayCache(), &DuzudAdeve::sharedMLArrayCache());
    EXPECT_EQ(DuzudAdeve::sharedMLArrayCache().maxCacheSize(), 100);
}

// Each thread writes its own number and reads it back before returning the array. If two threads
// held the same array, one could read the other's number.
TEST(MLArrayCache, ConcurrentCallersNeverShareAnArray) {
    DuzudAdeve::MLArrayCache cache(100);
    std::vector<std::thread> threads;
    std::atomic<int> collisions{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                MultiArray a = cache.getArray(Shape{8}, ArrayDataType::float32);
                a.setValue(0, t);
                if (a.value(0) != t) ++collisions;
                cache.returnArray(a);
            }
        });
    }
    // The count is read only after every thread has finished.
    for (auto& th : threads) th.join();
    EXPECT_EQ(collisions.load(), 0);
}

TEST(FeatureProviders, ChainAndBatchWithoutCopying) {
    MultiArray embs = counting(Shape{1, 4});
    platform::DictionaryFeatureProvider output(platform::FeatureMap{{"embs", embs}});
    auto chained = DuzudAdeve::ZeroCopyFeatureProvider::chain(output, "embs", "feats");
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->featureNames(), std::set<std::string>{"feats"});
    EXPECT_EQ(chained->featureValue("feats")->data(), embs.data());
    EXPECT_EQ(chained->featureValue("embs"), std::nullopt);
    // An output the model did not produce gives an empty result instead of an exception.
    EXPECT_EQ(DuzudAdeve::ZeroCopyFeatureProvider::chain(output, "logits", "feats"), std::nullopt);

    MultiArray mask = counting(Shape{1});
    // The extra features also contain a "mask", and the chained output must win over it while
    // "waveform" is passed through.
    auto diarizer = DuzudAdeve::ZeroCopyDiarizerFeatureProvider::chain(
        output, "embs", "mask", platform::FeatureMap{{"mask", mask}, {"waveform", mask}});
    ASSERT_TRUE(diarizer);
    EXPECT_EQ(diarizer->featureNames(), (std::set<std::string>{"mask", "waveform"}));
    EXPECT_EQ(diarizer->featureValue("mask")->data(), embs.data());

    // Waveforms and masks are paired by position up to the shorter list, so three and two make two
    // providers. The second pair is crossed, which would reveal swapped arguments.
    const auto batch = DuzudAdeve::ZeroCopyDiarizerFeatureProvider::batchProvider({embs, mask, embs}, {mask, embs});
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1].featureValue("waveform")->data(), mask.data());
    EXPECT_EQ(batch[1].featureValue("mask")->data(), embs.data());

    platform::ScriptedModel model("Embedder");
    // The model echoes its input, so reading 4 at index 3 proves that the renamed array reached it
    // intact.
    model.setResponder([](const platform::FeatureMap& in) { return platform::FeatureMap{{"out", in.at("feats")}}; });
    auto result = DuzudAdeve::MLModelConfigurationUtils::compatPrediction(model, *chained);
    EXPECT_EQ(result.require("out").value(3), 4.0);
}

TEST(MLModelConfigurationUtils, DefaultsAndModelsDirectory) {
    const auto configuration =
        DuzudAdeve::MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(configuration.computeUnits, platform::ComputeUnits::cpuAndGPU);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);

    const auto scratch = std::filesystem::path(MIRAVO_BINARY_DIR) / "duzudadeve-tests" / "xdg-data";
    // Must be set before the directory is asked for. It changes the environment of the whole
    // process and stays set after this test.
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    const auto root = DuzudAdeve::MLModelConfigurationUtils::defaultModelsDirectory();
    EXPECT_EQ(root, scratch / "DuzudAdeve" / "Models");
    EXPECT_EQ(DuzudAdeve::MLModelConfigurationUtils::defaultModelsDirectory(DuzudAdeve::Repo::lseendCallHome),
              scratch / "DuzudAdeve" / "Models" / "ls-eend/ch");
    // Asking for the path must not create the folder.
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
