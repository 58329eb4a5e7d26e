// The offline diarizer's configuration: the PLDA parameters file that comes with its models, and
// every number of the configuration (a caller's or a tuning file's) through its checks and the
// window arithmetic.
#include <cstdint>
#include <cstring>
#include <exception>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerModels.h"
#include "DuzudAdeve/ModelHub/ModelNames+Diarizers.h"
#include "fuzz/FuzzInput.h"

namespace {

// Cuts one value off the front of `bytes` and moves the caller's view past it. When fewer bytes
// are left than T needs, the rest of the value stays zero: with 3 bytes left a double gets those
// three and five zero bytes, and every later call returns 0.
template <class T>
T take(std::string_view& bytes) {
    T value{};
    const std::size_t n = std::min(sizeof(T), bytes.size());
    std::memcpy(&value, bytes.data(), n);
    bytes.remove_prefix(n);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto choice = fuzzinput::choose(fuzzinput::text(data, size), 2);
    if (choice.branch == 0) {
        // The loader is handed a folder, not a file, so the bytes must lie there under this name.
        const auto file =
            fuzzinput::file(choice.rest, std::string(DuzudAdeve::ModelNames::OfflineDiarizer::pldaParameters));
        try {
            DuzudAdeve::OfflineDiarizerModels::loadPLDAPsi(file.parent_path());
        } catch (const std::exception&) {
        }
        return 0;
    }
    auto bytes = choice.rest;
    auto config = DuzudAdeve::OfflineDiarizerConfig::defaultConfig();
    // The order and types of these calls are the input's layout: four doubles fill bytes 0 to 31,
    // the sample rate bytes 32 to 39. Moving or retyping one shifts every field after it and
    // changes what stored inputs mean.
    config.setClusteringThreshold(take<double>(bytes));
    config.setFa(take<double>(bytes));
    config.setFb(take<double>(bytes));
    config.setWindowDuration(take<double>(bytes));
    config.setSampleRate(take<std::int64_t>(bytes));
    config.setSegmentationStepRatio(take<double>(bytes));
    config.setSpeechOnsetThreshold(take<float>(bytes));
    config.setSpeechOffsetThreshold(take<float>(bytes));
    config.setSegmentationMinDurationOn(take<double>(bytes));
    config.setSegmentationMinDurationOff(take<double>(bytes));
    config.setEmbeddingBatchSize(take<std::int64_t>(bytes));
    config.setMinSegmentDuration(take<double>(bytes));
    config.setMaxVBxIterations(take<std::int64_t>(bytes));
    config.setConvergenceTolerance(take<double>(bytes));
    config.setMinGapDuration(take<double>(bytes));
    config = config.withSpeakers(take<int>(bytes));
    // Run before the checks, on unchecked numbers, and outside the try: an exception from either
    // ends the run.
    config.samplesPerWindow();
    config.samplesPerStep();
    try {
        config.validate();
    } catch (const std::exception&) {
    }
    return 0;
}
