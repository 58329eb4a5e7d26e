// Copies between the dense layout and the row-padded one, against memcpy of the same elements.
#include <cstdio>
#include <cstring>

#include "BenchReport.h"
#include "DuzudAdeve/Shared/ANEMemoryUtils.h"

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// An encoder output of one window: 1024 channels x 188 frames; rows of 188 pad to 192.
const MultiArray::Shape kShape = {1, 1024, 188};

// Reference for the ratios in main. Both arrays are dense, so one copy moves 1024 x 188 x 4 =
// 770,048 bytes. They are made before the loop so that allocation is not timed, and ClobberMemory
// keeps the compiler from dropping a copy nobody reads.
void BM_Memcpy(benchmark::State& state) {
    MultiArray from(kShape, ArrayDataType::float32);
    MultiArray to(kShape, ArrayDataType::float32);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.byteLength());
        benchmark::ClobberMemory();
    }
}

void BM_DenseToPadded(benchmark::State& state) {
    MultiArray from(kShape, ArrayDataType::float32);
    // The destination holds 192 elements a row, so the copy has to step over 4 after every 188 and
    // cannot be one memcpy of the whole block.
    MultiArray to = DuzudAdeve::ANEMemoryUtils::createAlignedArray(kShape, ArrayDataType::float32, true);
    for (auto _ : state) {
        DuzudAdeve::ANEMemoryUtils::strideAwareCopy(from, to);
        benchmark::ClobberMemory();
    }
}

void BM_PaddedToDense(benchmark::State& state) {
    MultiArray from = DuzudAdeve::ANEMemoryUtils::createAlignedArray(kShape, ArrayDataType::float32, true);
    MultiArray to(kShape, ArrayDataType::float32);
    for (auto _ : state) {
        DuzudAdeve::ANEMemoryUtils::strideAwareCopy(from, to);
        benchmark::ClobberMemory();
    }
}

void BM_ToFloat16(benchmark::State& state) {
    MultiArray from(kShape, ArrayDataType::float32);
    from.fill(0.25);
    // Unlike the copies above, the result is not prepared before the loop, so whatever the
    // conversion spends on providing it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(DuzudAdeve::ANEMemoryUtils::convertToFloat16(from).data());
}

BENCHMARK(BM_Memcpy)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_DenseToPadded)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_PaddedToDense)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_ToFloat16)->MinTime(0.1)->Repetitions(9)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    const auto seconds = miravo::bench::runAll(argc, argv);
    // The keys are the function names given to BENCHMARK, so renaming a function means changing
    // its string here. A ratio of 1.20 means 20 percent slower than memcpy.
    const double reference = seconds.at("BM_Memcpy");
    std::printf("padded to dense: %.2f ratio to memcpy; float16 conversion: %.2f ratio to memcpy\n",
                seconds.at("BM_PaddedToDense") / reference, seconds.at("BM_ToFloat16") / reference);
    std::printf(
        "strided-copy: %.2f ratio to memcpy for a [1, 1024, 188] float32 array into 192-element rows "
        "(goal <= 1.5)\n",
        seconds.at("BM_DenseToPadded") / reference);
    return 0;
}
