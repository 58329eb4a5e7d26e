#pragma once
// FFmpeg's libraries are opened on first use instead of being linked: they pull in well over a hundred
// shared libraries, which every start of the application would otherwise pay for even when it only
// ever reads WAV files.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include "platform/audio/FfmpegMessages.h"

namespace platform::ffmpeg {

// Every FFmpeg function the audio layer calls, with the library it lives in.
#define MIRAVO_FFMPEG_FUNCTIONS(X)              \
    X(avutil, av_channel_layout_copy)           \
    X(avutil, av_channel_layout_default)        \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_frame_unref)                   \
    X(avutil, av_log_set_callback)              \
    X(avutil, av_sample_fmt_is_planar)          \
    X(avutil, av_strerror)                      \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_rescale_ts)            \
    X(avcodec, av_packet_unref)                 \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_find_encoder)            \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_parameters_to_context)   \
    X(avcodec, avcodec_receive_frame)           \
    X(avcodec, avcodec_receive_packet)          \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, avcodec_send_packet)             \
    X(avformat, av_find_best_stream)            \
    X(avformat, av_interleaved_write_frame)     \
    X(avformat, av_read_frame)                  \
    X(avformat, av_write_trailer)               \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_close_input)           \
    X(avformat, avformat_find_stream_info)      \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_open_input)            \
    X(avformat, avformat_write_header)          \
    X(avformat, avio_closep)                    \
    X(avformat, avio_open)

struct Library {
#define MIRAVO_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    MIRAVO_FFMPEG_FUNCTIONS(MIRAVO_FFMPEG_POINTER)
#undef MIRAVO_FFMPEG_POINTER
};

// The loaded functions; the libraries are opened once per process and stay open. Throws PlatformError
// (file domain) when a library or one of its functions is missing, every time it is asked for.
const Library& library();

}  // namespace platform::ffmpeg
