#include "LorvanApp/CommandLine/CLI.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "LorvanCore/Services/Stopwatch.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace fs = std::filesystem;
using LorvanCore::TranscriptionLanguage;

namespace {

std::string avError(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct FormatContext {
    AVFormatContext* p = nullptr;
    ~FormatContext() { avformat_close_input(&p); }
};
struct CodecContext {
    AVCodecContext* p = nullptr;
    ~CodecContext() { avcodec_free_context(&p); }
};
struct Resampler {
    SwrContext* p = nullptr;
    ~Resampler() { swr_free(&p); }
};
struct Frame {
    AVFrame* p = av_frame_alloc();
    ~Frame() { av_frame_free(&p); }
};
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

AudioLoadError converterError() {
    return {AudioLoadError::Kind::converter, "Could not build audio converter."};
}

class WhisperFileTranscriber : public FileTranscribing {
public:
    explicit WhisperFileTranscriber(const fs::path& model) : engine_(model) {}
    void load() override { engine_.load(); }
    bool isMultilingual() const override { return engine_.isMultilingual(); }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                               bool wordTimestamps) override {
        return engine_.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language,
                                  wordTimestamps);
    }

private:
    LorvanCore::WhisperEngine engine_;
};

std::string format(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

std::vector<float> loadWAV(const std::string& path) {
    FormatContext format;
    if (int rc = avformat_open_input(&format.p, path.c_str(), nullptr, nullptr); rc < 0)
        throw AudioLoadError(AudioLoadError::Kind::cannotOpen,
                             "The file \u201c" + fs::path(path).filename().string() +
                                 "\u201d couldn\u2019t be opened: " + avError(rc) + ".");
    if (avformat_find_stream_info(format.p, nullptr) < 0) throw converterError();
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.p, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        throw AudioLoadError(AudioLoadError::Kind::cannotOpen,
                             "The file \u201c" + fs::path(path).filename().string() +
                                 "\u201d couldn\u2019t be opened: it holds no audio.");
    CodecContext decoder;
    decoder.p = avcodec_alloc_context3(codec);
    if (!decoder.p || avcodec_parameters_to_context(decoder.p, format.p->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.p, codec, nullptr) < 0)
        throw converterError();

    Resampler resampler;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout input = decoder.p->ch_layout;
    if (input.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&input, input.nb_channels);
    if (swr_alloc_set_opts2(&resampler.p, &mono, AV_SAMPLE_FMT_FLT, 16000, &input, decoder.p->sample_fmt,
                            decoder.p->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler.p) < 0)
        throw converterError();

    std::vector<float> samples;
    if (const auto duration = format.p->streams[stream]->duration; duration > 0) {
        const auto tb = format.p->streams[stream]->time_base;
        samples.reserve(static_cast<size_t>(static_cast<double>(duration) * av_q2d(tb) * 16000) + 4096);
    }
    Frame frame;
    Packet packet;
    if (!frame.p || !packet.p) throw AudioLoadError(AudioLoadError::Kind::outputBuffer, "Could not allocate output buffer.");

    auto convert = [&](const AVFrame* in) {
        const int capacity = swr_get_out_samples(resampler.p, in ? in->nb_samples : 0);
        if (capacity <= 0) return;
        const size_t before = samples.size();
        samples.resize(before + static_cast<size_t>(capacity));
        auto* out = reinterpret_cast<uint8_t*>(samples.data() + before);
        const int written = swr_convert(resampler.p, &out, capacity,
                                        in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                        in ? in->nb_samples : 0);
        samples.resize(before + static_cast<size_t>(std::max(written, 0)));
    };
    auto drain = [&] {
        // A decoding error ends the input: the samples read so far are kept.
        while (avcodec_receive_frame(decoder.p, frame.p) == 0) {
            convert(frame.p);
            av_frame_unref(frame.p);
        }
    };
    while (av_read_frame(format.p, packet.p) >= 0) {
        if (packet.p->stream_index == stream && avcodec_send_packet(decoder.p, packet.p) >= 0) drain();
        av_packet_unref(packet.p);
    }
    avcodec_send_packet(decoder.p, nullptr);
    drain();
    convert(nullptr);
    return samples;
}

fs::path dictationModelURL() {
    auto& settings = LorvanCore::AppSettings::shared();
    return settings.modelURL(settings.effectiveDictationModelFile());
}

TranscribeSetup defaultTranscribeSetup() {
    return {dictationModelURL,
            [](const fs::path& model) { return std::make_unique<WhisperFileTranscriber>(model); }};
}

int runTranscribe(const std::string& path, TranscriptionLanguage language, std::ostream& out, std::ostream& err,
                  const TranscribeSetup& setup) {
    int status = 0;
    std::thread job([&] {
        auto fail = [&](const std::exception& e) {
            err << "error: " << e.what() << "\n" << std::flush;
            status = 1;
        };
        LorvanCore::Stopwatch stopwatch;
        std::vector<float> samples;
        try {
            samples = loadWAV(path);
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("load");
        const fs::path model = setup.dictationModelURL();
        out << "model:    " << model.filename().string() << "\n";
        out << "request:  " << LorvanCore::TranscriptionLanguages::rawValue(language) << "\n";
        std::unique_ptr<FileTranscribing> engine;
        try {
            engine = setup.makeEngine(model);
            engine->load();
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("model-load");
        out << "multilingual: " << (engine->isMultilingual() ? "true" : "false") << "\n";
        const char* wordTimes = std::getenv("LORVAN_WORD_TIMES");
        const bool words = wordTimes && std::string_view(wordTimes) == "1";
        LorvanCore::TranscriptionResult result;
        try {
            result = engine->transcribe(samples, language, words);
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("stt");
        if (words)
            for (const auto& word : result.words)
                out << format("  %7.2f-%7.2f  ", word.start, word.end) << word.text << "\n";
        out << "polish:   Whisper only\n";
        stopwatch.mark("polish");
        const auto text = result.text();
        out << "detected: " << result.detectedLanguage.value_or("?") << "\n";
        out << "raw:      " << text << "\n";
        out << "polished: " << text << "\n";
        out << "timings:  " << stopwatch.summary() << "\n";
        out << format("audio:    %.2fs", static_cast<double>(samples.size()) / 16000.0) << "\n";
        out << std::flush;
    });
    job.join();
    return status;
}

}  // namespace LorvanApp::CLI
