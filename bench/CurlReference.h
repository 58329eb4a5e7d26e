#pragma once
// The download benchmarks' reference: curl fetching an address into a file, as another program on this
// computer would, and optionally made as durable as our downloads make theirs before they count.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace miravo::bench {

inline void curlDownload(const std::string& url, const std::filesystem::path& to, bool durable) {
    const std::string out = to.string();
    const char* argv[] = {"curl", "-s", "-f", "-o", out.c_str(), url.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    if (!durable) return;
    // Its data flushed to disk, as ours is before it counts as present.
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0) std::abort();
    ::close(fd);
}

}  // namespace miravo::bench
