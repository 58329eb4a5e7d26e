// Linked into every test and benchmark program: the sanitizers read these hooks at start-up, so the
// options hold however the program is started (ctest, a debugger, by hand).
extern "C" {
const char* __asan_default_options() {
    return "detect_stack_use_after_return=0:strict_init_order=1";
}
const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}
// Races inside third-party libraries' own threads; never our own code. ONNX Runtime's calls stay
// visible (ignoring them hid its pool's locks, so their waits read as unlocks of unlocked mutexes), and
// under ThreadSanitizer it starts no pool threads (platform/neural/OnnxModel.cpp); but it reuses its own
// memory for sessions made on one thread after runs on another, with the hand-over out of the tool's
// sight, so its races are matched by module.
const char* __tsan_default_suppressions() {
    return // PipeWire's calls stay visible: its thread loop's lock is what orders our callbacks against
           // our calls, and ignoring the library hid that lock and showed races that are none. Races
           // among its own threads are matched by module.
           "race:libpipewire-0.3.so\n"
           "race:libpipewire-module-\n"
           "race:libspa-\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libsecret-1.so\n"
           // libdbus takes its global bus lock and a private connection's own lock in one order when it
           // opens the connection and in the other when it closes it: the order of its locks, not ours.
           "deadlock:libdbus-1.so\n"
           // OpenBLAS is mapped twice (by its soname and through libblas), and a called_from_lib
           // pattern that matches two libraries stops the program; its threads' races are matched by
           // module instead.
           "race:libopenblas.so\n"
           "race:libonnxruntime.so\n"
           // whisper.cpp is linked in uninstrumented: its thread pool's atomics are invisible.
           "race:ggml_\n"
           // An exception handed to another thread is freed by whichever drops it last, through a
           // reference count inside the uninstrumented C++ runtime that the tool cannot see.
           "race:std::__exception_ptr::exception_ptr::_M_release\n"
           // The same for the shared message of copies of a standard exception.
           "race:std::runtime_error::~runtime_error\n";
}
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
// Leaks inside third-party libraries only; never our own code.
const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libsecret-1.so\n"
           "leak:libpipewire-0.3.so\n"
           "leak:libspa-\n"
           "leak:libQt6\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libonnxruntime.so\n"
           // Loaded with FFmpeg's network layer: an allocation of its load-time initialiser is left
           // unreachable when FFmpeg is first loaded on a worker thread.
           "leak:libsrt-gnutls.so\n";
}
}
