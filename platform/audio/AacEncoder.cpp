#include "platform/audio/AacEncoder.h"

#include "platform/audio/FfmpegLibrary.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"

namespace platform {

namespace {

const ffmpeg::Library& ff() {
    return ffmpeg::library();
}

PlatformError writeError(const std::filesystem::path& path, const std::string& what, int code = 0) {
    std::string detail = "write " + path.string() + ": " + what;
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        ff().av_strerror(code, text, sizeof text);
        detail += std::string(" (") + text + ")";
    }
    return PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileWriteUnknown), detail);
}

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool ioOpen = false;
    ~Output() {
        ff().av_packet_free(&packet);
        ff().av_frame_free(&frame);
        ff().avcodec_free_context(&codec);
        if (format && ioOpen) ff().avio_closep(&format->pb);
        ff().avformat_free_context(format);
    }
};

void drainPackets(Output& out, AVStream* stream, const std::filesystem::path& path) {
    for (;;) {
        const int rc = ff().avcodec_receive_packet(out.codec, out.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw writeError(path, "AAC encoding failed", rc);
        ff().av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        const int w = ff().av_interleaved_write_frame(out.format, out.packet);
        if (w < 0) throw writeError(path, "writing the AAC stream failed", w);
    }
}

void encodeInto(AudioFileInput& source, const std::filesystem::path& destination, int bitRate, std::stop_token stop) {
    Output out;
    const std::string name = destination.string();
    int rc = ff().avformat_alloc_output_context2(&out.format, nullptr, nullptr, name.c_str());
    if (rc < 0 || !out.format) throw writeError(destination, "no container for this file name", rc);
    const AVCodec* encoder = ff().avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) throw writeError(destination, "no AAC encoder");
    out.codec = ff().avcodec_alloc_context3(encoder);
    const int channels = source.channels();
    const int rate = static_cast<int>(source.sampleRate());
    out.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out.codec->sample_rate = rate;
    ff().av_channel_layout_default(&out.codec->ch_layout, channels);
    out.codec->bit_rate = bitRate;
    out.codec->time_base = {1, rate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = ff().avcodec_open2(out.codec, encoder, nullptr);
    if (rc < 0) throw writeError(destination, "the AAC encoder refused the format", rc);
    AVStream* stream = ff().avformat_new_stream(out.format, nullptr);
    if (!stream) throw writeError(destination, "no stream");
    stream->time_base = {1, rate};
    ff().avcodec_parameters_from_context(stream->codecpar, out.codec);
    if (!(out.format->oformat->flags & AVFMT_NOFILE)) {
        rc = ff().avio_open(&out.format->pb, name.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw PlatformError::fromErrno(AVUNERROR(rc), "create " + name, true);
        out.ioOpen = true;
    }
    rc = ff().avformat_write_header(out.format, nullptr);
    if (rc < 0) throw writeError(destination, "writing the header failed", rc);

    out.frame = ff().av_frame_alloc();
    out.packet = ff().av_packet_alloc();
    const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    std::vector<std::vector<float>> fifo(static_cast<std::size_t>(channels));
    std::int64_t pts = 0;
    auto encodeFrames = [&](bool final) {
        while (!fifo[0].empty() && (fifo[0].size() >= static_cast<std::size_t>(frameSize) || final)) {
            const int n = static_cast<int>(std::min<std::size_t>(fifo[0].size(), static_cast<std::size_t>(frameSize)));
            ff().av_frame_unref(out.frame);
            out.frame->nb_samples = n;
            out.frame->format = AV_SAMPLE_FMT_FLTP;
            out.frame->sample_rate = rate;
            ff().av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout);
            if ((rc = ff().av_frame_get_buffer(out.frame, 0)) < 0) throw writeError(destination, "no frame buffer", rc);
            for (int c = 0; c < channels; ++c) {
                std::memcpy(out.frame->extended_data[c], fifo[c].data(), static_cast<std::size_t>(n) * sizeof(float));
                fifo[c].erase(fifo[c].begin(), fifo[c].begin() + n);
            }
            out.frame->pts = pts;
            pts += n;
            if ((rc = ff().avcodec_send_frame(out.codec, out.frame)) < 0)
                throw writeError(destination, "AAC encoding failed", rc);
            drainPackets(out, stream, destination);
        }
    };
    for (;;) {
        if (stop.stop_requested()) throw CancellationError();
        const PcmBlock block = source.read(65536);
        if (block.frames == 0) break;
        for (int c = 0; c < channels; ++c) {
            const float* plane = block.data<float>() + static_cast<std::size_t>(c) * block.frames;
            fifo[c].insert(fifo[c].end(), plane, plane + block.frames);
        }
        encodeFrames(false);
    }
    encodeFrames(true);
    ff().avcodec_send_frame(out.codec, nullptr);
    drainPackets(out, stream, destination);
    rc = ff().av_write_trailer(out.format);
    if (rc < 0) throw writeError(destination, "finishing the file failed", rc);
}

}  // namespace

void encodeAAC(AudioFileInput& source, const std::filesystem::path& destination, int bitRate, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    ffmpeg::library();  // loaded before anything needs releasing through it
    try {
        encodeInto(source, destination, bitRate, stop);
    } catch (const CancellationError&) {
        // Closed by now: a stopped encode leaves nothing that could pass for a copy.
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

}  // namespace platform
