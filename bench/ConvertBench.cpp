// Disk-backed conversion of a 1-hour 48 kHz stereo WAV to 16 kHz mono, against the ffmpeg command
// with its libsoxr resampler on the same file. Each run happens in a child process, so its peak
// resident memory is its own; the mapped output is never touched, so it is not in that figure.
// The 6-minute run shows whether memory grows with the file's length.
// Files live under $XDG_CACHE_HOME/miravo-bench (never a memory-backed /tmp) and are reused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "platform/audio/testing/WavBytes.h"
#include "platform/foundation/Folders.h"

extern char** environ;

namespace {

struct Run {
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user + system: comparable on a loaded machine
    double peakMB = 0;
};

// 48 kHz stereo 16-bit: a tone with a slow beat on the left, its octave on the right.
void makeInput(const std::filesystem::path& path, double seconds) {
    if (std::filesystem::exists(path)) return;
    const auto frames = static_cast<std::uint32_t>(seconds * 48000);
    const auto header = wavtest::header({.channels = 2, .rate = 48000}, frames * 4);
    const auto partial = path.string() + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<std::int16_t> block(2 * 48000);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(48000, frames - done);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / 48000;
            const double beat = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            block[2 * i] = static_cast<std::int16_t>(12000 * beat * std::sin(2 * M_PI * 440 * t));
            block[2 * i + 1] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 880 * t));
        }
        std::fwrite(block.data(), 4, n, f);
        done += n;
    }
    std::fclose(f);
    std::filesystem::rename(partial, path);
}

double peakMB(const rusage& usage) {
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

Run convertInChild(const std::filesystem::path& input) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        auto made = DuzudAdeve::AudioSourceFactory().makeDiskBackedSource(input, 16000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        made.source.cleanup();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const Run run{seconds, cpuSeconds(usage), peakMB(usage)};
        if (write(fds[1], &run, sizeof run) != sizeof run) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Run run;
    if (read(fds[0], &run, sizeof run) != sizeof run) run = {};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
}

Run ffmpegReference(const std::filesystem::path& input, const std::filesystem::path& output) {
    const std::string in = input.string(), out = output.string();
    std::vector<std::string> args{
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in, "-af", "aresample=resampler=soxr",
        "-ar",    "16000",    "-ac",       "1",     out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(output);
    return {seconds, cpuSeconds(usage), peakMB(usage)};
}

}  // namespace

int main() {
    const auto folder = platform::folders::cacheHome() / "miravo-bench";
    std::filesystem::create_directories(folder);
    const auto longInput = folder / "convert-48k-stereo-1h.wav";
    const auto shortInput = folder / "convert-48k-stereo-6min.wav";
    makeInput(longInput, 3600);
    makeInput(shortInput, 360);

    // Warm the page cache for both sides alike.
    convertInChild(shortInput);
    const Run shortRun = convertInChild(shortInput);
    const Run ours = convertInChild(longInput);
    const Run reference = ffmpegReference(longInput, folder / "ffmpeg-out.wav");
    std::printf("ours:   %.2f s wall, %.2f s CPU for 1 h (%.0fx real time on CPU), peak RSS %.1f MB (6 min: %.1f MB)\n",
                ours.seconds, ours.cpuSeconds, 3600 / ours.cpuSeconds, ours.peakMB, shortRun.peakMB);
    std::printf("ffmpeg: %.2f s wall, %.2f s CPU for 1 h (%.0fx real time on CPU), peak RSS %.1f MB\n",
                reference.seconds, reference.cpuSeconds, 3600 / reference.cpuSeconds, reference.peakMB);
    std::printf(
        "convert-1h: %.2f ratio to ffmpeg (CPU time ours/ffmpeg; %.0fx real time, peak RSS %.1f MB for 1 h "
        "vs %.1f MB for 6 min; goal: RSS flat in length)\n",
        ours.cpuSeconds / reference.cpuSeconds, 3600 / ours.cpuSeconds, ours.peakMB, shortRun.peakMB);
    return 0;
}
