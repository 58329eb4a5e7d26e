#pragma once
#include <functional>
#include <string_view>

namespace platform::ffmpeg {

// FFmpeg's own warnings and errors go to this sink (on whatever thread FFmpeg reports them), never to
// stderr; with no sink they are dropped. May be set before FFmpeg is loaded.
void setMessageSink(std::function<void(std::string_view)> sink);

}  // namespace platform::ffmpeg
