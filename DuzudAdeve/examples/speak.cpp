// Speaks a sentence into a WAV file with one of the package's synthesizers, as a library user would:
//
//   speak --engine kokoro [--variant english|mandarin|japanese|spanish|french] [--voice NAME] [--speed X]
//         [--phonemes] [--compute-units PRESET] TEXT -o OUT.wav
//   speak --engine luxtts --prompt REC --prompt-text TEXT [--speed X] [--seed N] [--variant gpu|ane]
//         [--phonemes] TEXT -o OUT.wav
//   speak --engine supertonic3 [--language en] [--voice M1] [--steps 8] [--speed 1.05] [--silence 0.05]
//         [--estimator ane-int4|dyn-int8|fp16] [--seed N] TEXT -o OUT.wav
//   speak --engine chatterbox [--language en] [--cfg-weight 0.5] [--temperature 0.8]
//         [--repetition-penalty 2.0] [--min-p 0.05] [--top-p 1.0] [--seed N] TEXT -o OUT.wav
//   speak --engine chatterbox-nano [--capacity standard|extended] [--temperature 0.8] [--top-k 1000]
//         [--top-p 0.95] [--repetition-penalty 1.2] [--seed N] TEXT -o OUT.wav
//   speak --engine pocket [--language english|french_24l|german|...] [--voice alba] [--precision fp16|int8]
//         [--placement gpu|ane|ane-state] [--temperature T] [--seed N] [--de-ess] [--stream] TEXT -o OUT.wav
//   speak --engine pocket (--clone REC [--save-voice FILE] | --voice-file FILE) [--seed N] TEXT -o OUT.wav
//   speak --engine pocket --session [--voice alba | --clone REC | --voice-file FILE] [--seed N] -o OUT.wav
//   speak --engine styletts2 --reference REC [--alpha 0.3] [--beta 0.7] [--seed N] [--ipa] [--token-ids]
//         TEXT -o OUT.wav
//   speak --engine neutts [--speaker emily] [--emotion neutral] [--temperature 1.0] [--top-k 50] [--seed N]
//         TEXT -o OUT.wav
//   speak --engine inflect [--variant micro|nano] [--seed N] [--ipa] TEXT -o OUT.wav
//
// creates the engine through the synthesizers' front door, makes its files present through the hub
// (progress on standard error; a complete cache makes no request), prints what the engine did on the way
// (for Kokoro: the normalised text, the phonemes, the predicted durations, the frames and the seven stage
// timings; for LuxTTS: the normalised texts, the phones and the prompt, generated and bucket frame counts;
// for Supertonic 3: the voice, each chunk with its predicted duration and the total) and writes a mono
// 16-bit WAV at the engine's rate. --phonemes reads TEXT (and the prompt's text) as phonemes.
// The Chatterbox, Chatterbox Nano and NeuTTS engines take their sampling values through the front door
// too, and print their timing lines. PocketTTS runs through its manager for its precision, placement,
// temperature, de-essing and streaming (--stream writes the WAV frame by frame as it comes, printing each
// frame's chunk and index and the time to the first frame). --clone speaks in the voice of a recording
// (and --save-voice keeps that voice in a file), --voice-file in a voice kept so. --session speaks the
// lines of standard input through one session, each queued as it arrives, into one continuous WAV,
// printing for each line the time from its arrival to its first frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"

using namespace DuzudAdeve;

namespace {

// Frames into the file as they come, each shown to `seen` first: the header's sizes are written once
// the last frame is in.
int writeFrames(PocketTtsSynthesizer::FrameStream& frames, const std::string& out,
                const std::function<void(const PocketTtsSynthesizer::AudioFrame&)>& seen) {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    const auto header = AudioWAV::data({}, static_cast<double>(PocketTtsConstants::audioSampleRate), false);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::uint32_t dataBytes = 0;
    while (auto frame = frames.next()) {
        seen(*frame);
        std::fflush(stdout);
        const auto wav = AudioWAV::data(frame->samples, static_cast<double>(PocketTtsConstants::audioSampleRate), false);
        file.write(reinterpret_cast<const char*>(wav.data()) + 44, static_cast<std::streamsize>(wav.size() - 44));
        dataBytes += static_cast<std::uint32_t>(wav.size() - 44);
    }
    const auto littleEndian = [&](std::streamoff at, std::uint32_t value) {
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 24)};
        file.seekp(at);
        file.write(bytes, 4);
    };
    littleEndian(4, 36 + dataBytes);
    littleEndian(40, dataBytes);
    if (!file) throw std::runtime_error("cannot write " + out);
    return 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int streamPocket(PocketTtsManager& manager, const std::string& text, const PocketTtsRequestOptions& options,
                 const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    auto frames = manager.synthesizeStreaming(text, options);
    bool first = true;
    return writeFrames(frames, out, [&](const PocketTtsSynthesizer::AudioFrame& frame) {
        if (first) std::printf("first frame after %.1f ms\n", millisecondsSince(start));
        first = false;
        std::printf("chunk %lld frame %lld\n", static_cast<long long>(frame.chunkIndex),
                    static_cast<long long>(frame.frameIndex));
    });
}

// One session for all of standard input: each line is queued as it arrives, and the time from a line's
// arrival to its first frame is printed when that frame comes. Blank lines are not spoken.
int sessionPocket(PocketTtsManager& manager, const PocketTtsSessionOptions& options, const std::string& out) {
    const auto session = manager.makeSession(options);
    auto frames = session->frames();
    struct Arrivals {
        std::mutex mutex;
        std::vector<std::chrono::steady_clock::time_point> times;  // of the spoken lines, in order
    };
    const auto arrivals = std::make_shared<Arrivals>();
    // Detached: a session that fails ends the program while standard input may still be open.
    std::thread([session, arrivals] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r\v\f") != std::string::npos) {
                std::lock_guard lock(arrivals->mutex);
                arrivals->times.push_back(std::chrono::steady_clock::now());
            }
            session->enqueue(line);
        }
        session->finish();
    }).detach();
    std::optional<std::int64_t> utterance;
    return writeFrames(frames, out, [&](const PocketTtsSynthesizer::AudioFrame& frame) {
        if (frame.utteranceIndex == utterance) return;
        utterance = frame.utteranceIndex;
        std::chrono::steady_clock::time_point arrival;
        {
            std::lock_guard lock(arrivals->mutex);
            arrival = arrivals->times.at(static_cast<std::size_t>(utterance.value_or(0)));
        }
        std::printf("line %lld: first frame after %.1f ms\n", static_cast<long long>(utterance.value_or(0) + 1),
                    millisecondsSince(arrival));
    });
}

int usage() {
    std::cerr << "usage: speak --engine kokoro [--variant english|mandarin|japanese|spanish|french] [--voice NAME]\n"
                 "             [--speed X] [--phonemes] [--compute-units PRESET] TEXT -o OUT.wav\n"
                 "       speak --engine luxtts --prompt REC --prompt-text TEXT [--speed X] [--seed N]\n"
                 "             [--variant gpu|ane] [--phonemes] TEXT -o OUT.wav\n"
                 "       speak --engine supertonic3 [--language CODE] [--voice F1..M5] [--steps N] [--speed X]\n"
                 "             [--silence SECONDS] [--estimator ane-int4|dyn-int8|fp16|...] [--seed N] TEXT -o OUT.wav\n"
                 "       speak --engine chatterbox [--language en] [--cfg-weight 0.5] [--temperature 0.8]\n"
                 "             [--repetition-penalty 2.0] [--min-p 0.05] [--top-p 1.0] [--seed N] TEXT -o OUT.wav\n"
                 "       speak --engine chatterbox-nano [--capacity standard|extended] [--temperature 0.8]\n"
                 "             [--top-k 1000] [--top-p 0.95] [--repetition-penalty 1.2] [--seed N] TEXT -o OUT.wav\n"
                 "       speak --engine pocket [--language english|french_24l|german|...] [--voice alba]\n"
                 "             [--precision fp16|int8] [--placement gpu|ane|ane-state] [--temperature T] [--seed N]\n"
                 "             [--de-ess] [--stream] TEXT -o OUT.wav\n"
                 "       speak --engine pocket (--clone REC [--save-voice FILE] | --voice-file FILE) [--seed N]\n"
                 "             TEXT -o OUT.wav\n"
                 "       speak --engine pocket --session [--voice alba | --clone REC | --voice-file FILE] [--seed N]\n"
                 "             -o OUT.wav   (the lines of standard input)\n"
                 "       speak --engine styletts2 --reference REC [--alpha 0.3] [--beta 0.7] [--seed N] [--ipa]\n"
                 "             [--token-ids] TEXT -o OUT.wav\n"
                 "       speak --engine neutts [--speaker emily] [--emotion neutral] [--temperature 1.0] [--top-k 50]\n"
                 "             [--seed N] TEXT -o OUT.wav\n"
                 "       speak --engine inflect [--variant micro|nano] [--seed N] [--ipa] TEXT -o OUT.wav\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SynthesizerOptions options;
    SynthesisRequest request;
    std::optional<std::string> engine;
    std::optional<std::string> text;
    std::optional<std::string> out;
    // Each engine's own values where the command line gives none.
    std::optional<float> cfgWeight, temperature, repetitionPenalty, minP, topP, topK;
    std::string capacity = "standard";
    std::string precision = "fp16", placement = "gpu";
    bool deEss = false, stream = false, session = false;
    std::optional<std::string> cloneFrom, saveVoice, voiceFile;
    std::string speaker{NeuTtsConstants::defaultSpeaker};
    std::string emotion{NeuTtsConstants::defaultEmotion};
    const std::pair<const char*, std::optional<float>*> samplingFlags[] = {{"--cfg-weight", &cfgWeight},
                                                            {"--temperature", &temperature},
                                                            {"--repetition-penalty", &repetitionPenalty},
                                                            {"--min-p", &minP},
                                                            {"--top-p", &topP},
                                                            {"--top-k", &topK}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--engine") {
            engine = value();
        } else if (arg == "--variant") {
            options.variant = value().value_or("");
        } else if (arg == "--clone" || arg == "--save-voice" || arg == "--voice-file") {
            const auto path = value();
            if (!path) return usage();
            (arg == "--clone" ? cloneFrom : arg == "--save-voice" ? saveVoice : voiceFile) = *path;
        } else if (arg == "--voice") {
            request.voice = value();
        } else if (arg == "--speed") {
            const auto speed = value();
            if (!speed) return usage();
            request.speed = std::stof(*speed);
        } else if (arg == "--seed") {
            const auto seed = value();
            if (!seed) return usage();
            request.seed = std::stoull(*seed, nullptr, 0);
        } else if (arg == "--prompt" || arg == "--reference") {
            const auto prompt = value();
            if (!prompt) return usage();
            request.referenceAudio = *prompt;
        } else if (arg == "--prompt-text") {
            request.referenceText = value();
            if (!request.referenceText) return usage();
        } else if (arg == "--language") {
            request.language = value();
            if (!request.language) return usage();
        } else if (arg == "--speaker" || arg == "--emotion") {
            const auto name = value();
            if (!name) return usage();
            (arg == "--speaker" ? speaker : emotion) = *name;
        } else if (arg == "--capacity") {
            const auto name = value();
            if (!name) return usage();
            capacity = *name;
        } else if (arg == "--estimator") {
            options.variant = value().value_or("");
        } else if (arg == "--steps" || arg == "--silence") {
            const auto number = value();
            if (!number) return usage();
            if (arg == "--steps") request.steps = std::stoi(*number);
            if (arg == "--silence") request.silenceSeconds = std::stof(*number);
        } else if (auto flag = std::find_if(std::begin(samplingFlags), std::end(samplingFlags),
                                            [&](const auto& f) { return arg == f.first; });
                   flag != std::end(samplingFlags)) {
            const auto number = value();
            if (!number) return usage();
            *flag->second = std::stof(*number);
        } else if (arg == "--alpha" || arg == "--beta") {
            const auto weight = value();
            if (!weight) return usage();
            (arg == "--alpha" ? request.styleAlpha : request.styleBeta) = std::stof(*weight);
        } else if (arg == "--precision" || arg == "--placement") {
            const auto name = value();
            if (!name) return usage();
            (arg == "--precision" ? precision : placement) = *name;
        } else if (arg == "--de-ess" || arg == "--stream" || arg == "--session") {
            (arg == "--de-ess" ? deEss : arg == "--stream" ? stream : session) = true;
        } else if (arg == "--phonemes" || arg == "--ipa") {
            request.textIsPhonemes = true;
        } else if (arg == "--token-ids") {
            request.textIsTokenIds = true;
        } else if (arg == "--compute-units") {
            const auto preset = TtsComputeUnitPresets::fromCliValue(value().value_or(""));
            if (!preset) return usage();
            options.computeUnits = *preset;
        } else if (arg == "-o") {
            out = value();
        } else if (!text) {
            text = arg;
        } else {
            return usage();
        }
    }
    // A session reads its text from standard input.
    if (!engine || !out || (text.has_value() == session)) return usage();
    // PocketTTS answers to its short name too.
    const auto backend = synthesizerBackend(*engine == "pocket" ? "pockettts" : *engine);
    if (!backend) {
        std::cerr << "speak: unknown engine \"" << *engine << "\"; registered:";
        for (auto registered : synthesizerBackends()) std::cerr << " " << synthesizerName(registered);
        std::cerr << "\n";
        return 2;
    }
    if (session && *backend != TtsBackend::pocketTts) return usage();
    options.backend = *backend;
    request.text = text.value_or("");
    double shown = -1;  // the last fraction printed; none yet
    const auto showProgress = [&](const DownloadProgress& progress) {
        shown = progress.fractionCompleted;
        std::fprintf(stderr, "\rdownloading %s: %3.0f%%", engine->c_str(), shown * 100);
        if (shown >= 1) std::fprintf(stderr, "\n");
    };
    // The hub keeps the second half of its scale for a model compile these engines do not make, and an
    // engine fetching several parts starts each from zero: a download ends only when initialisation does.
    const auto finishProgress = [&] {
        if (shown >= 0 && shown < 1) showProgress(DownloadProgress{1.0, DownloadPhase::downloading(1, 1)});
    };
    try {
        SynthesizedSpeech speech;
        if (*backend == TtsBackend::pocketTts) {
            const auto language = fromRawValue<PocketTtsLanguage>(request.language.value_or("english"));
            const auto chosenPlacement = fromRawValue<PocketTtsModelPlacement>(placement);
            if (!language || !chosenPlacement || (precision != "fp16" && precision != "int8")) return usage();
            PocketTtsManager manager(std::string(PocketTtsConstants::defaultVoice), *language, options.modelsDirectory,
                                     precision == "int8" ? PocketTtsPrecision::int8 : PocketTtsPrecision::fp16,
                                     *chosenPlacement);
            manager.initialize(showProgress);
            finishProgress();
            PocketTtsRequestOptions pocket;
            pocket.voice = request.voice;
            pocket.temperature = temperature.value_or(PocketTtsConstants::temperature);
            pocket.deEss = deEss;
            pocket.seed = request.seed;
            if (stream && session) return usage();
            if (cloneFrom || voiceFile) {
                if (stream || (cloneFrom && voiceFile) || (saveVoice && !cloneFrom)) return usage();
                pocket.voiceData = !cloneFrom  ? manager.loadClonedVoice(*voiceFile)
                                   : saveVoice ? manager.cloneVoiceToFile(*cloneFrom, *saveVoice)
                                               : manager.cloneVoice(*cloneFrom);
                std::cout << "voice frames: " << pocket.voiceData->promptLength << "\n";
            }
            if (session) return sessionPocket(manager, pocket, *out);
            if (pocket.voiceData) {
                const auto wav = manager.synthesize(request.text, pocket);
                std::ofstream file(*out, std::ios::binary);
                file.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
                if (!file) throw std::runtime_error("cannot write " + *out);
                return 0;
            }
            if (stream) return streamPocket(manager, request.text, pocket, *out);
            const auto result = manager.synthesizeDetailed(request.text, pocket);
            speech = SynthesizedSpeech{result.samples, static_cast<int>(PocketTtsConstants::audioSampleRate),
                                       {{"frames", std::to_string(result.frameCount)}}};
        } else {
            // The sampling values travel in the request; an engine that samples none refuses them.
            if (*backend == TtsBackend::neuTts) {
                options.variant = emotion;
                request.voice = speaker;
            }
            if (*backend == TtsBackend::chatterboxNano) options.variant = capacity;
            request.cfgWeight = cfgWeight;
            request.temperature = temperature;
            request.repetitionPenalty = repetitionPenalty;
            request.minP = minP;
            request.topP = topP;
            if (topK) request.topK = static_cast<int>(*topK);
            auto synthesizer = makeSynthesizer(options);
            synthesizer->initialize(showProgress);
            finishProgress();
            speech = synthesizer->speak(request);
        }
        for (const auto& [label, detail] : speech.details) std::cout << label << ": " << detail << "\n";
        const auto wav = AudioWAV::data(speech.samples, speech.sampleRate, false);
        std::ofstream file(*out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        if (!file) throw std::runtime_error("cannot write " + *out);
        std::cout << "samples: " << speech.samples.size() << " at " << speech.sampleRate << " Hz\n";
    } catch (const std::exception& error) {
        std::cerr << "speak: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
