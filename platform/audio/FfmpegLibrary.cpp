#include "platform/audio/FfmpegLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/foundation/PlatformError.h"

namespace platform::ffmpeg {

namespace {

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
#define MIRAVO_FFMPEG_RESOLVE(lib, name)                                          \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(lib, #name)); \
    if (!library.name) throw missing(#name);
    MIRAVO_FFMPEG_FUNCTIONS(MIRAVO_FFMPEG_RESOLVE)
#undef MIRAVO_FFMPEG_RESOLVE
    return library;
}

}  // namespace

const Library& library() {
    // A failed load throws out of the initialiser, so the next caller tries again.
    static const Library loaded = load();
    return loaded;
}

}  // namespace platform::ffmpeg
