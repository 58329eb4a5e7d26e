/*
 * Decodes the best audio stream of a file to float samples through FFmpeg, behind the
 * AudioFileInput interface. openStream() picks the stream and sets up its codec; read() calls
 * decodeMore() until enough frames are pending or the stream ends, then copies them out;
 * appendFrame() converts each decoded frame to float per channel. position_ counts frames handed
 * out, not frames decoded, and seek() relies on that. FFmpeg functions are reached through the
 * table that av() returns, never by direct calls.
 */
#include "platform/audio/FfmpegFileInput.h"

#include "platform/audio/FfmpegLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/foundation/PlatformError.h"

namespace platform {

namespace {

const ffmpeg::Library& av() {
    return ffmpeg::library();
}

std::string ffmpegMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
}

PlatformError readError(const std::filesystem::path& path, int code) {
    return PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadUnknown),
                         "read " + path.string() + ": " + ffmpegMessage(code));
}

class FfmpegFileInput final : public AudioFileInput {
public:
    explicit FfmpegFileInput(const std::filesystem::path& path) : AudioFileInput(path) { openStream(); }

    ~FfmpegFileInput() override { closeStream(); }

    double sampleRate() const override { return sampleRate_; }
    int channels() const override { return channels_; }
    std::int64_t length() const override { return length_; }
    std::int64_t position() const override { return position_; }

    // Forward seeks read and discard frames, backward seeks reopen the file and do the same from
    // frame 0. From position 1000, seek(400) reopens and skips 400 frames. A target past the end
    // stops at the last frame, when read() returns an empty block.
    void seek(std::int64_t frame) override {
        frame = std::max<std::int64_t>(0, frame);
        if (frame < position_) {
            // Compressed streams seek imprecisely; decoding again from the start keeps frames exact.
            closeStream();
            openStream();
        }
        while (position_ < frame) {
            const PcmBlock skipped = read(std::min<std::int64_t>(frame - position_, 65536));
            if (skipped.frames == 0) break;
        }
    }

    // Returns fewer frames than asked for only at the end of the stream, and an empty block after
    // it. Surplus decoded frames stay in pending_ for the next call.
    PcmBlock read(std::int64_t maxFrames) override {
        while (pendingFrames() < maxFrames && !finished_) decodeMore();
        const std::int64_t frames = std::min(maxFrames, pendingFrames());
        PcmBlock block = PcmBlock::make(processingFormat(), std::max<std::int64_t>(0, frames));
        if (frames <= 0) return block;
        float* out = block.data<float>();
        // The block is filled channel after channel: with 2 channels and 100 frames, channel 1
        // starts at float 100.
        for (int c = 0; c < channels_; ++c)
            std::memcpy(out + static_cast<std::size_t>(c) * frames, pending_[c].data() + pendingStart_,
                        static_cast<std::size_t>(frames) * sizeof(float));
        pendingStart_ += static_cast<std::size_t>(frames);
        position_ += frames;
        // Consumed samples are erased in large steps, since each erase moves the rest of the
        // vector; until then pendingStart_ just advances.
        if (pendingStart_ >= 65536) compactPending();
        return block;
    }

private:
    std::int64_t pendingFrames() const {
        return pending_.empty() ? 0 : static_cast<std::int64_t>(pending_[0].size() - pendingStart_);
    }

    void compactPending() {
        for (auto& ch : pending_) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }

    // Also serves seek(), so it resets the decoding state as well as opening the file. Each
    // failure after the container is open calls closeStream() first: when the constructor throws,
    // the destructor does not run and would not release the FFmpeg objects.
    void openStream() {
        const std::string name = path().string();
        int rc = av().avformat_open_input(&format_, name.c_str(), nullptr, nullptr);
        if (rc < 0) {
            // These codes wrap an errno, so AVUNERROR recovers it and the caller sees a missing or
            // unreadable file rather than a corrupt one.
            if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR))
                throw PlatformError::fromErrno(AVUNERROR(rc), "open " + name);
            throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                                "open " + name + ": " + ffmpegMessage(rc));
        }
        // Recognised only with the lowest score of all (a couple of bytes that happen to look like a
        // frame header): not audio, whatever FFmpeg would make of it.
        if (format_->probe_score <= 1) {
            closeStream();
            throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                                "open " + name + ": not an audio file");
        }
        rc = av().avformat_find_stream_info(format_, nullptr);
        const AVCodec* codec = nullptr;
        if (rc >= 0) rc = av().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (rc < 0 || !codec) {
            closeStream();
            throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                                "open " + name + ": no decodable audio stream");
        }
        // On success av_find_best_stream returns the stream's index, which decodeMore() uses to
        // pick out this stream's packets.
        streamIndex_ = rc;
        AVStream* stream = format_->streams[streamIndex_];
        codecContext_ = av().avcodec_alloc_context3(codec);
        if (!codecContext_ || av().avcodec_parameters_to_context(codecContext_, stream->codecpar) < 0 ||
            av().avcodec_open2(codecContext_, codec, nullptr) < 0) {
            closeStream();
            throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                                "open " + name + ": the audio codec cannot be decoded");
        }
        sampleRate_ = codecContext_->sample_rate;
        channels_ = codecContext_->ch_layout.nb_channels;
        if (sampleRate_ <= 0 || channels_ < 1) {
            closeStream();
            throw PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile),
                                "open " + name + ": the audio stream has no usable format");
        }
        try {
            checkSampleRate(sampleRate_, path());
        } catch (...) {
            closeStream();
            throw;
        }
        // Durations become frames at the codec's rate: 30000 units of 1/1000 s are 30 s, or
        // 1440000 frames at 48000 Hz. Without a stream duration the container's is used, counted
        // in AV_TIME_BASE units: 2500000 is 2.5 s, or 120000 frames. With neither, length_ is left
        // as it was, 0 on a first open.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            length_ = static_cast<std::int64_t>(
                std::llround(static_cast<double>(stream->duration) * av_q2d(stream->time_base) * sampleRate_));
        else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            length_ = static_cast<std::int64_t>(
                std::llround(static_cast<double>(format_->duration) / AV_TIME_BASE * sampleRate_));
        packet_ = av().av_packet_alloc();
        frame_ = av().av_frame_alloc();
        pending_.assign(static_cast<std::size_t>(channels_), {});
        pendingStart_ = 0;
        position_ = 0;
        finished_ = false;
        draining_ = false;
    }

    // May be called at any stage of opening and more than once: these FFmpeg functions accept a
    // pointer to null, and set the pointer to null after freeing.
    void closeStream() {
        av().av_frame_free(&frame_);
        av().av_packet_free(&packet_);
        av().avcodec_free_context(&codecContext_);
        av().avformat_close_input(&format_);
    }

    // Decodes at least one more frame into `pending_`, or marks the end.
    void decodeMore() {
        // Follows FFmpeg's send and receive protocol: take a finished frame if there is one, and
        // feed another packet only when the decoder reports EAGAIN. One packet may yield several
        // frames or none, hence the loop.
        for (;;) {
            int rc = av().avcodec_receive_frame(codecContext_, frame_);
            if (rc == 0) {
                appendFrame();
                av().av_frame_unref(frame_);
                return;
            }
            if (rc == AVERROR_EOF) {
                finished_ = true;
                return;
            }
            if (rc != AVERROR(EAGAIN)) throw readError(path(), rc);
            // The decoder asks for input although the file has ended, so nothing more can come;
            // without this exit the loop would go on reading at the end of the file.
            if (draining_) {
                finished_ = true;
                return;
            }
            rc = av().av_read_frame(format_, packet_);
            if (rc == AVERROR_EOF) {
                draining_ = true;
                // A null packet switches the decoder to draining, so frames it still holds back
                // come out before AVERROR_EOF.
                av().avcodec_send_packet(codecContext_, nullptr);
                continue;
            }
            if (rc < 0) throw readError(path(), rc);
            if (packet_->stream_index == streamIndex_) {
                rc = av().avcodec_send_packet(codecContext_, packet_);
                // A damaged packet costs its own audio only; the rest of the file still decodes.
                if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
                    av().av_packet_unref(packet_);
                    throw readError(path(), rc);
                }
            }
            // Packets of other streams, such as cover art or video, are released here too, before
            // the packet is reused.
            av().av_packet_unref(packet_);
        }
    }

    // Adds the same number of samples to each channel of pending_, which keeps the channels
    // equally long; pendingFrames() measures channel 0 only.
    void appendFrame() {
        const int n = frame_->nb_samples;
        // A frame may carry another channel count than the codec announced. Missing channels stay
        // silent and extra ones are ignored.
        const int c = std::min(channels_, frame_->ch_layout.nb_channels);
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av().av_sample_fmt_is_planar(format);
        for (int ch = 0; ch < channels_; ++ch) {
            auto& dst = pending_[ch];
            const std::size_t base = dst.size();
            dst.resize(base + static_cast<std::size_t>(n), 0.0f);
            if (ch >= c) continue;
            const std::uint8_t* plane = planar ? frame_->extended_data[ch] : frame_->extended_data[0];
            // Planar data has one plane per channel. Interleaved data shares plane 0: in stereo,
            // frame 5 of channel 1 is at index 5 * 2 + 1 = 11.
            const int stride = planar ? 1 : c;
            const int offset = planar ? 0 : ch;
            for (int i = 0; i < n; ++i) {
                const int index = i * stride + offset;
                float v = 0.0f;
                switch (format) {
                    case AV_SAMPLE_FMT_U8:
                    case AV_SAMPLE_FMT_U8P:
                        // Unsigned 8-bit audio has its zero at 128: 0 becomes -1, 128 becomes 0
                        // and 255 becomes about 0.992.
                        v = (static_cast<float>(plane[index]) - 128.0f) / 128.0f;
                        break;
                    case AV_SAMPLE_FMT_S16:
                    case AV_SAMPLE_FMT_S16P:
                        v = static_cast<float>(reinterpret_cast<const std::int16_t*>(plane)[index]) / 32768.0f;
                        break;
                    case AV_SAMPLE_FMT_S32:
                    case AV_SAMPLE_FMT_S32P:
                        v = static_cast<float>(reinterpret_cast<const std::int32_t*>(plane)[index]) / 2147483648.0f;
                        break;
                    case AV_SAMPLE_FMT_S64:
                    case AV_SAMPLE_FMT_S64P:
                        // Divided in double, so that the value is rounded to float once, at the
                        // end.
                        v = static_cast<float>(
                            static_cast<double>(reinterpret_cast<const std::int64_t*>(plane)[index]) /
                            9223372036854775808.0);
                        break;
                    case AV_SAMPLE_FMT_FLT:
                    case AV_SAMPLE_FMT_FLTP:
                        v = reinterpret_cast<const float*>(plane)[index];
                        break;
                    case AV_SAMPLE_FMT_DBL:
                    case AV_SAMPLE_FMT_DBLP:
                        v = static_cast<float>(reinterpret_cast<const double*>(plane)[index]);
                        break;
                    // Sample formats not listed give silence but keep their length, so the frame
                    // count stays right.
                    default:
                        break;
                }
                dst[base + static_cast<std::size_t>(i)] = v;
            }
        }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codecContext_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    double sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    bool finished_ = false;
    bool draining_ = false;
    std::vector<std::vector<float>> pending_;
    // Index of the first sample not yet handed out, the same for each channel of pending_.
    std::size_t pendingStart_ = 0;
};

}  // namespace

std::unique_ptr<AudioFileInput> openWithFfmpeg(const std::filesystem::path& path) {
    ffmpeg::library();  // loaded before anything needs releasing through it
    return std::make_unique<FfmpegFileInput>(path);
}

}  // namespace platform
