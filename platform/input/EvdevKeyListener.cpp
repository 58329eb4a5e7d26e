#include "platform/input/EvdevKeyListener.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace platform {

namespace {

bool hasBit(const unsigned long* bits, int bit) {
    constexpr int perLong = 8 * sizeof(unsigned long);
    return (bits[bit / perLong] >> (bit % perLong)) & 1UL;
}

using KeyBits = std::array<unsigned long, (KEY_MAX + 8 * sizeof(unsigned long)) / (8 * sizeof(unsigned long))>;

// The keys the device says it has; nothing for one that does not answer (not an input device).
std::optional<KeyBits> keyBits(int fd) {
    KeyBits bits{};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(bits)), bits.data()) < 0) return std::nullopt;
    return bits;
}

// A keyboard types letters; mice, power buttons and lid switches report keys too, but not these.
bool isKeyboard(int fd) {
    const auto bits = keyBits(fd);
    return bits && hasBit(bits->data(), KEY_A) && hasBit(bits->data(), KEY_Z) && hasBit(bits->data(), KEY_SPACE);
}

}  // namespace

EvdevKeyListener::EvdevKeyListener() : devices_([] { return keyboardDevices(); }) {}

EvdevKeyListener::EvdevKeyListener(DeviceList devices) : devices_(std::move(devices)) {}

EvdevKeyListener::~EvdevKeyListener() {
    stop();
}

std::vector<std::filesystem::path> EvdevKeyListener::keyboardDevices(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (isKeyboard(fd)) found.push_back(entry.path());
        ::close(fd);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool EvdevKeyListener::reports(std::uint32_t code) const {
    if (code > KEY_MAX) return false;
    for (const auto& path : devices_()) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        const auto bits = keyBits(fd);
        ::close(fd);
        if (!bits || hasBit(bits->data(), static_cast<int>(code))) return true;
    }
    return false;
}

std::string EvdevKeyListener::unheardReason(std::uint32_t code) const {
    return reports(code) ? std::string() : "no keyboard under /dev/input reports it";
}

void EvdevKeyListener::start(Handlers handlers) {
    stop();
    std::vector<int> devices;
    for (const auto& path : devices_()) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) devices.push_back(fd);
    }
    if (devices.empty()) {
        throw KeyListenerError(KeyListenerError::Kind::unavailable, unreadable);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        for (int fd : devices) ::close(fd);
        throw KeyListenerError(KeyListenerError::Kind::failed, "no pipe for the listener's thread");
    }
    std::lock_guard lock(mutex_);
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread(&EvdevKeyListener::run, this, std::move(devices), wake[0], std::move(handlers));
}

void EvdevKeyListener::stop() {
    std::thread thread;
    int wakeRead = -1;
    int wakeWrite = -1;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
        std::swap(wakeRead, wakeRead_);
        std::swap(wakeWrite, wakeWrite_);
    }
    if (wakeWrite < 0) return;
    // Both ends stay open until the thread is joined: a write to a pipe nobody reads would raise SIGPIPE.
    const char wake = 1;
    [[maybe_unused]] auto written = ::write(wakeWrite, &wake, 1);
    if (thread.joinable()) thread.join();
    ::close(wakeRead);
    ::close(wakeWrite);
}

void EvdevKeyListener::run(std::vector<int> devices, int wake, Handlers handlers) {
    std::vector<pollfd> watched;
    watched.push_back({wake, POLLIN, 0});
    for (int fd : devices) watched.push_back({fd, POLLIN, 0});
    bool stopping = false;
    while (!stopping && watched.size() > 1) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents != 0) {
            stopping = true;
            break;
        }
        for (std::size_t i = 1; i < watched.size();) {
            bool gone = (watched[i].revents & (POLLERR | POLLNVAL)) != 0;
            if (watched[i].revents & (POLLIN | POLLHUP)) {
                input_event events[64];
                const ssize_t n = ::read(watched[i].fd, events, sizeof(events));
                if (n > 0) {
                    for (ssize_t k = 0; k < n / static_cast<ssize_t>(sizeof(input_event)); ++k) {
                        const auto& e = events[k];
                        if (e.type != EV_KEY || e.value < 0 || e.value > 2 || !handlers.event) continue;
                        handlers.event(
                            {e.value == 0 ? KeyEvent::Kind::release : KeyEvent::Kind::press, e.code, e.value == 2});
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    gone = true;  // unplugged (ENODEV), or the end of a pipe standing in for one
                }
            }
            if (gone) {
                ::close(watched[i].fd);
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
    for (std::size_t i = 1; i < watched.size(); ++i) ::close(watched[i].fd);
    if (!stopping && handlers.lost) handlers.lost("the keyboard devices went away");
}

}  // namespace platform
