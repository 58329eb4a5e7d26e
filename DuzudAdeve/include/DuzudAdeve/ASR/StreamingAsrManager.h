#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve {

// The one interface through which a caller drives any chunk-based streaming recogniser of the
// package: load, append audio as it arrives, recognise what is buffered, read the text so far,
// finish, reset for a new stream, release. Every implementation serialises its own calls.
class StreamingAsrManager {
public:
    virtual ~StreamingAsrManager() = default;

    // The model and its chunk length, for logs and user interfaces.
    virtual std::string displayName() const = 0;
    // Makes the model files present in the package's cache and loads them; errors pass unchanged.
    virtual void loadModels() = 0;
    // Converts the block to 16 kHz mono and appends it to the pending samples; no recognition here.
    // A conversion failure is thrown and nothing is appended.
    virtual void appendAudio(const platform::PcmBlock& buffer) = 0;
    // Recognises every whole chunk pending; nothing when less than a chunk is.
    virtual void processBufferedAudio() = 0;
    // Recognises what is left (padded as the recogniser needs) and returns the final transcript.
    virtual std::string finish() = 0;
    // Drops all per-stream state, keeping the loaded models.
    virtual void reset() = 0;
    // Releases the models and all state; loadModels() is needed again before use.
    virtual void cleanup() noexcept = 0;
    // Called with the partial transcript after a chunk that decoded new tokens, from the recogniser's
    // own thread; replaces any earlier callback.
    virtual void setPartialTranscriptCallback(std::function<void(const std::string&)> callback) = 0;
    virtual std::string getPartialTranscript() const = 0;
};

// Capabilities a recogniser may offer beside the interface above; a caller asks at run time with
// streamingProvider<P>(engine). Each returns a copy of what the current stream accumulated.
class StreamingAsrTokenTimestampProvider {
public:
    virtual ~StreamingAsrTokenTimestampProvider() = default;
    virtual std::vector<int> getTokenTimestampsMs() const = 0;  // one per decoded token, in order
};

class StreamingAsrRawTokenProvider {
public:
    virtual ~StreamingAsrRawTokenProvider() = default;
    virtual std::vector<std::string> getRawTokenStrings() const = 0;  // vocabulary pieces, boundary marks kept
};

class StreamingAsrEouProvider {
public:
    virtual ~StreamingAsrEouProvider() = default;
    virtual std::vector<int> getEouTimestampsMs() const = 0;  // confirmed ends of utterance
};

// The engine as the provider `Provider`, or null when it does not offer it.
template <class Provider>
Provider* streamingProvider(StreamingAsrManager& engine) {
    return dynamic_cast<Provider*>(&engine);
}

}  // namespace DuzudAdeve
