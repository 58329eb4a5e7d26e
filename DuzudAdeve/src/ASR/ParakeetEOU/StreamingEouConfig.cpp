/*
 * Maps each streaming chunk size to one fixed row of audio and model dimensions, which the free
 * functions read one field at a time. The lookup itself rejects nothing; validate() is what checks
 * the enum value.
 */
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouConfig.h"

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

namespace StreamingChunkSizes {

namespace {
struct Geometry {
    int durationMs, chunkSamples, shiftSamples, melFrames, validOutputLen, preCacheSize;
    const char* subdirectory;
    Repo repo;
};

const Geometry& geometry(StreamingChunkSize size) {
    static const Geometry ms160{160, 2560, 1280, 17, 2, 16, "160ms", Repo::parakeetEou160};
    // durationMs follows chunkSamples at 16 samples per millisecond, so this row holds 10080 / 16
    // = 630 and not the 320 of its name.
    static const Geometry ms320{630, 10080, 5120, 64, 4, 9, "320ms", Repo::parakeetEou320};
    static const Geometry ms1280{1280, 20480, 20480, 129, 16, 16, "1280ms", Repo::parakeetEou1280};
    // A value outside the enumerators matches no case and gets the ms160 row, so only validate()
    // reports it.
    switch (size) {
        case StreamingChunkSize::ms320:
            return ms320;
        case StreamingChunkSize::ms1280:
            return ms1280;
        case StreamingChunkSize::ms160:
            break;
    }
    return ms160;
}
}  // namespace

int durationMs(StreamingChunkSize size) { return geometry(size).durationMs; }
int chunkSamples(StreamingChunkSize size) { return geometry(size).chunkSamples; }
int shiftSamples(StreamingChunkSize size) { return geometry(size).shiftSamples; }
int melFrames(StreamingChunkSize size) { return geometry(size).melFrames; }
int validOutputLen(StreamingChunkSize size) { return geometry(size).validOutputLen; }
int preCacheSize(StreamingChunkSize size) { return geometry(size).preCacheSize; }
std::string modelSubdirectory(StreamingChunkSize size) { return geometry(size).subdirectory; }
Repo repo(StreamingChunkSize size) { return geometry(size).repo; }

// Milliseconds of audio per output frame: the shift spread over validOutputLen frames at 16 kHz.
// ms160 gives 1280 * 1000 / (2 * 16000) = 40, and the other two sizes give 80.
int tokenFrameMs(StreamingChunkSize size) {
    const auto& g = geometry(size);
    const long long numerator = static_cast<long long>(g.shiftSamples) * 1000;
    const long long denominator = static_cast<long long>(g.validOutputLen) * 16000;
    return static_cast<int>((2 * numerator + denominator) / (2 * denominator));  // half away from zero
}

}  // namespace StreamingChunkSizes

void StreamingEouConfig::validate() const {
    switch (chunkSize) {
        case StreamingChunkSize::ms160:
        case StreamingChunkSize::ms320:
        case StreamingChunkSize::ms1280:
            return;
    }
    throw ASRError::invalidConfiguration("chunkSize must be ms160, ms320 or ms1280, got " +
                                         std::to_string(static_cast<int>(chunkSize)));
}

}  // namespace DuzudAdeve
