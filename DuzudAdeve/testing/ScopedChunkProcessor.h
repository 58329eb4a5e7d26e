#pragma once
#include <utility>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"

namespace DuzudAdeve::testing {

// Replaces the process-wide chunk processor for one test and puts the previous one back however the
// test ends, so later tests in the program see the recogniser's default.
class ScopedChunkProcessor {
public:
    explicit ScopedChunkProcessor(ChunkProcessorFunction processor) : saved_(AsrManager::chunkProcessor()) {
        AsrManager::setChunkProcessor(std::move(processor));
    }
    ~ScopedChunkProcessor() { AsrManager::setChunkProcessor(std::move(saved_)); }
    ScopedChunkProcessor(const ScopedChunkProcessor&) = delete;
    ScopedChunkProcessor& operator=(const ScopedChunkProcessor&) = delete;

    void replace(ChunkProcessorFunction processor) { AsrManager::setChunkProcessor(std::move(processor)); }

private:
    ChunkProcessorFunction saved_;
};

}  // namespace DuzudAdeve::testing
