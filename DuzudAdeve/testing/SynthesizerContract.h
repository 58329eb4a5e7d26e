#pragma once
// Every registered synthesizer as a caller meets it through the front door: the generated repositories
// it fetches, a request it can speak, the field it cannot honour and its rate. Shared by the door's
// contract tests and its benchmark; an engine added to the registry without a row here fails the first.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace DuzudAdeve::testing {

// About 1,500 characters of ordinary prose: a paragraph a reader pastes.
inline const std::string paragraph =
    "The harbour was quiet when the first boats came back. Fishermen tied their ropes, lifted crates of silver "
    "fish onto the stone quay, and called to one another about the weather, the price of diesel and the new cafe "
    "by the lighthouse. Children ran between the nets; a dog barked at the gulls, which did not care. Later, as "
    "the light turned orange, the market opened: there were apples from the hills, cheese wrapped in paper, bread "
    "still warm from the oven, and a man who sold old maps of places that no longer had those names. My "
    "grandmother bought a map every year, although she never travelled further than the next town. She said that "
    "a map was a kind of promise, not a plan; it told you that the world was larger than your street, and that "
    "was enough. When the bells rang at seven, the traders packed their tables, the fishermen went home to eat, "
    "and the harbour belonged again to the water, the wind and the slow boats that rocked against the wall. "
    "Nobody hurried. The evening smelled of salt, smoke and rain that had not yet arrived. On the hill, the "
    "windows lit up one by one, like someone counting quietly in the dark. I remember sitting on the steps with a "
    "paper cone of chips, listening to the radio from the bakery, where a woman read the news in a calm voice: a "
    "storm in the north, a new bridge in the capital, a football match that had ended in a draw. None of it "
    "seemed to matter very much, and all of it did. The radio played a song after that, an old one about a "
    "sailor who wrote letters he never sent.";

struct ContractEngine {
    TtsBackend backend;
    // Hub repository name -> the generated folder served under it.
    std::vector<std::pair<std::string, std::filesystem::path>> repositories;
    // A request of this engine for `text` (its reference recording and seed where it takes them).
    std::function<SynthesisRequest(const std::string& text)> request;
    // Sets one field the engine cannot honour, and that field's name.
    std::function<void(SynthesisRequest&)> unhonoured;
    std::string unhonouredName;
    int sampleRate = 24000;
    bool seeded = true;  // the same request gives the same samples
};

// The rows, built from the generated sets' folders (each given as compiled into the program).
struct ContractFolders {
    std::filesystem::path kokoro, luxtts, supertonic3, chatterbox, chatterboxNano, styletts2, pockettts, neutts,
        inflect;
};

inline std::vector<ContractEngine> contractEngines(const ContractFolders& f) {
    const auto plain = [](std::optional<std::uint64_t> seed) {
        return [seed](const std::string& text) {
            SynthesisRequest request;
            request.text = text;
            request.seed = seed;
            return request;
        };
    };
    const std::string kokoroRemote = "VirelInference/kokoro-82m-coreml";
    return {
        {TtsBackend::kokoroAne, {{kokoroRemote, f.kokoro / "kokoro-82m-coreml"}}, plain(std::nullopt),
         [](SynthesisRequest& r) { r.voiceFile = "voice.bin"; }, "voiceFile", 24000, true},
        {TtsBackend::luxtts,
         {{"VirelInference/luxtts-coreml", f.luxtts / "luxtts-coreml"}},
         [folder = f.luxtts](const std::string& text) {
             SynthesisRequest request;
             request.text = text;
             request.seed = 7;
             request.referenceAudio = folder / "prompts" / "prompt.wav";
             request.referenceText = "This is my voice.";
             return request;
         },
         [](SynthesisRequest& r) { r.steps = 4; }, "steps", 48000, true},
        {TtsBackend::supertonic3, {{"VirelInference/supertonic-3-coreml", f.supertonic3 / "supertonic-3-coreml"}},
         plain(7), [](SynthesisRequest& r) { r.referenceText = "words"; }, "referenceText", 44100, true},
        {TtsBackend::chatterbox,
         {{"VirelInference/chatterbox-multilingual-coreml", f.chatterbox / "chatterbox-multilingual-coreml"}}, plain(7),
         [](SynthesisRequest& r) { r.voice = "alba"; }, "voice", 24000, true},
        {TtsBackend::chatterboxNano, {{"VirelInference/chatterbox-nano-coreml", f.chatterboxNano / "chatterbox-nano-coreml"}},
         plain(7), [](SynthesisRequest& r) { r.language = "fr"; }, "language", 24000, true},
        {TtsBackend::styletts2,
         {{"VirelInference/StyleTTS-2-coreml", f.styletts2 / "StyleTTS-2-coreml"},
          {kokoroRemote, f.styletts2 / "kokoro-82m-coreml"}},
         [folder = f.styletts2](const std::string& text) {
             SynthesisRequest request;
             request.text = text;
             request.seed = 7;
             request.referenceAudio = folder / "speech.wav";
             return request;
         },
         [](SynthesisRequest& r) { r.speed = 1.25f; }, "speed", 24000, true},
        {TtsBackend::pocketTts, {{"VirelInference/pocket-tts-coreml", f.pockettts / "pocket-tts-coreml"}}, plain(7),
         [](SynthesisRequest& r) { r.speed = 0.8f; }, "speed", 24000, true},
        {TtsBackend::neuTts, {{"VirelInference/neutts-2e-coreml", f.neutts / "neutts-2e-coreml"}}, plain(7),
         [](SynthesisRequest& r) { r.referenceAudio = "voice.wav"; }, "referenceAudio", 24000, true},
        {TtsBackend::inflect,
         {{"VirelInference/inflect-v2-coreml", f.inflect / "inflect-v2-coreml"},
          {kokoroRemote, f.inflect / "kokoro-82m-coreml"}},
         plain(7), [](SynthesisRequest& r) { r.voice = "af_heart"; }, "voice", 24000, true},
    };
}

// Serves an engine's repositories from a local hub and keeps its cache in a scratch folder.
class ContractHub {
public:
    explicit ContractHub(const ContractEngine& engine)
        : scratch_("synthesizer-contract"), cache_("XDG_CACHE_HOME", (scratch_.path() / "cache").c_str()) {
        ModelRegistry::setBaseURL(hub_.baseURL());
        for (const auto& [remote, folder] : engine.repositories) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file()) {
                    hub_.addFileFromDisk(remote, std::filesystem::relative(entry.path(), folder).string(), entry.path());
                }
            }
        }
    }
    const std::filesystem::path& scratch() const { return scratch_.path(); }

private:
    LocalHub hub_;
    ScratchFolder scratch_;
    ScopedEnv cache_;
};

}  // namespace DuzudAdeve::testing
