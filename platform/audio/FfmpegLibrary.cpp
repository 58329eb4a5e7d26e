/*
 * Loads the FFmpeg shared libraries at run time, fills a table of their functions, and routes
 * FFmpeg's log messages to a sink. library() loads on first use; load() opens the three libraries,
 * looks up each listed function and installs onMessage(). The sink is shared state behind its own
 * mutex, since messages may come from other threads than the one that sets it.
 */
#include "platform/audio/FfmpegLibrary.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/foundation/PlatformError.h"

namespace platform::ffmpeg {

namespace {

// Two levels are needed so that the version macro is expanded before it becomes text: a major
// version of 59 gives "59", not the macro's name.
#define MIRAVO_STRINGIFY_(x) #x
#define MIRAVO_STRINGIFY(x) MIRAVO_STRINGIFY_(x)

// The sonames of the versions the headers describe, so the function types always match.
constexpr const char* kAvutil = "libavutil.so." MIRAVO_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." MIRAVO_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." MIRAVO_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

PlatformError missing(const std::string& what) {
    return PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadUnknown),
                         "FFmpeg could not be loaded (" + what + "); install its libraries to read this format");
}

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> s;
    return s;
}

void onMessage(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || !format) return;
    char text[1024];
    // vsnprintf uses up the list it is given, so it gets a copy and the caller's stays usable.
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string_view message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    if (message.empty()) return;
    std::function<void(std::string_view)> target;
    {
        // The sink is copied under the lock and called outside it, so it may itself call
        // setMessageSink() without a deadlock.
        std::lock_guard lock(sinkMutex());
        target = sink();
    }
    if (target) target(message);
}

void* open(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw missing(reason ? reason : soname);
    }
    return handle;
}

Library load() {
    void* avutil = open(kAvutil);
    void* avcodec = open(kAvcodec);
    void* avformat = open(kAvformat);
    Library library;
// For the entry (avutil, av_frame_free) this looks up "av_frame_free" in the avutil handle and
// stores it in the member of that name.
#define MIRAVO_FFMPEG_RESOLVE(lib, name)                                          \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(lib, #name)); \
    if (!library.name) throw missing(#name);
    MIRAVO_FFMPEG_FUNCTIONS(MIRAVO_FFMPEG_RESOLVE)
#undef MIRAVO_FFMPEG_RESOLVE
    library.av_log_set_callback(&onMessage);
    return library;
}

}  // namespace

const Library& library() {
    // A failed load throws out of the initialiser, so the next caller tries again.
    static const Library loaded = load();
    return loaded;
}

void setMessageSink(std::function<void(std::string_view)> target) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(target);
}

}  // namespace platform::ffmpeg
