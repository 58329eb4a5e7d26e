#pragma once
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Makes a new, unloaded streaming engine for a variant; null for a variant it does not know.
using StreamingEngineFactory = std::function<std::shared_ptr<StreamingAsrManager>(const std::string& variant)>;
// The package's catalogue: a StreamingModelVariant by its raw value ("nemotron-560ms").
StreamingEngineFactory catalogueEngines();
// Makes the shared Parakeet model set present and loads it.
using SessionModelLoader = std::function<AsrModels()>;

// Streaming recognition for the microphone and the system audio side by side over one Parakeet model
// load: a sliding-window stream per source, and beside them a streaming engine per source. Two
// overlapping requests for one source get one object: the later waits for the earlier's creation. No
// other call waits for a creation (a download may take minutes), except that every stream waits for the
// one shared model load.
class SlidingWindowAsrSession {
public:
    // The v3 int8 set from the package's cache (downloaded when missing); engines from `engines`
    // (the package's catalogue by default), none when it is empty.
    static AsrModels loadDefaultModels();

    // `logger`: where the session's lines go (a test hands one with a sink to see them).
    explicit SlidingWindowAsrSession(SlidingWindowRecognizerFactory recognizers = parakeetWindowRecognizer(),
                                     SessionModelLoader loader = loadDefaultModels,
                                     StreamingEngineFactory engines = catalogueEngines(),
                                     AppLogger logger = AppLogger("SlidingWindowSession"));

    void loadModels();
    // The source's running stream (the configuration then unused, with a warning), else a new one over
    // the shared models, started for the source. Nothing is registered when it cannot start.
    std::shared_ptr<SlidingWindowAsrManager> createStream(AudioSource source, const SlidingWindowAsrConfig& config = {});
    std::shared_ptr<SlidingWindowAsrManager> getStream(AudioSource source) const;
    void removeStream(AudioSource source);
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> activeStreams() const;

    // The source's engine whatever its variant, else a new, loaded one.
    std::shared_ptr<StreamingAsrManager> createEngine(const std::string& variant, AudioSource source);
    std::shared_ptr<StreamingAsrManager> getEngine(AudioSource source) const;
    void removeEngine(AudioSource source);

    // Cancels every stream, resets every engine, forgets both and drops the models.
    void cleanup();

private:
    std::shared_ptr<const AsrModels> sharedModels();

    const AppLogger logger_;
    const SlidingWindowRecognizerFactory recognizers_;
    const SessionModelLoader loader_;
    const StreamingEngineFactory engines_;
    mutable std::mutex lock_;  // guards the maps and futures below; never held across a load
    std::shared_ptr<const AsrModels> loadedModels_;
    std::shared_future<std::shared_ptr<const AsrModels>> loadingModels_;  // valid while one load runs
    std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> streams_;
    std::map<AudioSource, std::shared_future<std::shared_ptr<SlidingWindowAsrManager>>> creatingStreams_;
    std::map<AudioSource, std::shared_ptr<StreamingAsrManager>> engineRegistry_;
    std::map<AudioSource, std::shared_future<std::shared_ptr<StreamingAsrManager>>> creatingEngines_;
};

}  // namespace DuzudAdeve
