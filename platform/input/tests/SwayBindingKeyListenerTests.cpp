// What sway's binding road believes, played by sockets of this process (and of a child where the peer must be
// another): only the compositor's own control socket, and only what a copy of ours wrote down of its bindings.
// The real sway and its bindings are met by the desktop tests (RealDesktop.sway.keys.*).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/SwayBindingKeyListener.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int listenAt(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    return fd;
}

// sway's control socket as far as the road asks it: the binding mode, the configuration, subscriptions, and the
// commands, which it keeps.
class FakeSway {
public:
    explicit FakeSway(const fs::path& path) : listener_(listenAt(path)) {
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) return;
                std::lock_guard lock(mutex_);
                clients_.emplace_back([this, client] { serve(client); });
            }
        });
    }
    ~FakeSway() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        std::vector<std::thread> clients;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
            clients = std::move(clients_);
        }
        // Joined without the lock: a client that has not said its socket yet takes it to find it closing.
        for (auto& client : clients) client.join();
        ::close(listener_);
    }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    void serve(int fd) {
        {
            std::lock_guard lock(mutex_);
            if (closing_) {
                ::close(fd);
                return;
            }
            fds_.push_back(fd);
        }
        for (;;) {
            char header[14];
            if (!all(fd, header, sizeof header)) break;
            std::uint32_t fields[2];
            std::memcpy(fields, header + 6, sizeof fields);
            std::string payload(fields[0], '\0');
            if (!all(fd, payload.data(), payload.size())) break;
            std::string reply;
            switch (fields[1]) {
                case 0: {
                    {
                        std::lock_guard lock(mutex_);
                        commands_.push_back(payload);
                    }
                    nlohmann::json answers = nlohmann::json::array();
                    for (std::size_t at = 0; at != std::string::npos; at = payload.find(';', at + 1))
                        answers.push_back({{"success", true}});
                    reply = answers.dump();
                    break;
                }
                case 2:
                    reply = R"({"success": true})";
                    break;
                case 9:
                    reply = R"({"config": "bindsym Mod4+Return exec foot\n"})";
                    break;
                case 12:
                    reply = R"({"name": "default"})";
                    break;
                default:
                    reply = "{}";
            }
            std::string message = "i3-ipc";
            const std::uint32_t out[2] = {static_cast<std::uint32_t>(reply.size()), fields[1]};
            message.append(reinterpret_cast<const char*>(out), sizeof out);
            message += reply;
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
    static bool all(int fd, char* data, std::size_t size) {
        for (std::size_t got = 0; got < size;) {
            const auto n = ::recv(fd, data + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::thread> clients_;
    std::vector<int> fds_;
    bool closing_ = false;
    std::vector<std::string> commands_;
};

class SwayRoad : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (display) savedDisplay_ = display;
        setenv("WAYLAND_DISPLAY", (folder.path() / "wayland-0").c_str(), 1);
    }
    void TearDown() override {
        if (waylandChild_ > 0) {
            ::kill(waylandChild_, SIGKILL);
            ::waitpid(waylandChild_, nullptr, 0);
        }
        if (waylandFd_ >= 0) ::close(waylandFd_);
        if (savedDisplay_) setenv("WAYLAND_DISPLAY", savedDisplay_->c_str(), 1);
        else unsetenv("WAYLAND_DISPLAY");
    }
    // The Wayland display served by this process, as sway serves both of its sockets.
    void displayHere() { waylandFd_ = listenAt(folder.path() / "wayland-0"); }
    // The Wayland display served by another process: the compositor, whose control socket this is not.
    void displayElsewhere() {
        waylandChild_ = ::fork();
        if (waylandChild_ == 0) {
            listenAt(folder.path() / "wayland-0");
            for (;;) ::pause();
        }
        for (int i = 0; i < 200 && !fs::exists(folder.path() / "wayland-0"); ++i) std::this_thread::sleep_for(10ms);
    }

    struct Heard {
        std::mutex mutex;
        std::vector<std::string> ended;
    };
    platform::KeyListener::Handlers handlers(Heard& heard) {
        platform::KeyListener::Handlers h;
        h.event = [](const platform::KeyEvent&) {};
        h.ended = [&heard](const std::string& reason, bool) {
            std::lock_guard lock(heard.mutex);
            heard.ended.push_back(reason);
        };
        h.lost = [&heard](const std::string& reason) {
            std::lock_guard lock(heard.mutex);
            heard.ended.push_back("lost: " + reason);
        };
        return h;
    }
    template <class Condition>
    static bool eventually(Condition condition) {
        for (int i = 0; i < 200; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    // Socket paths are short: under /tmp, not the build tree.
    platform::testing::ScratchFolder folder{"sway-road", fs::temp_directory_path()};
    const fs::path socket = folder.path() / "sway-ipc.sock";
    const fs::path record = folder.path() / "Miravo" / "sway-bindings.json";

private:
    std::optional<std::string> savedDisplay_;
    pid_t waylandChild_ = -1;
    int waylandFd_ = -1;
};

// Anyone may name a socket in SWAYSOCK: one that the process serving the Wayland display does not serve is not
// sway's, and is told nothing and bound nothing through.
TEST_F(SwayRoad, OnlyTheCompositorsOwnSocketIsBelieved) {
    displayElsewhere();
    FakeSway impostor(socket);
    platform::SwayBindingKeyListener listener(socket.string(), record);
    Heard heard;
    listener.start(handlers(heard));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(heard.mutex);
        return !heard.ended.empty();
    }));
    EXPECT_EQ(heard.ended, (std::vector<std::string>{"the socket named by SWAYSOCK is not served by this session's "
                                                     "compositor"}));
    listener.stop();
    const auto commands = impostor.commands();
    EXPECT_TRUE(commands.empty()) << (commands.empty() ? "" : commands.front());
    EXPECT_FALSE(fs::exists(record));
}

// What a dead copy wrote down is taken away before the key is bound again; a record that holds anything but our
// own unbinding, as a file planted there would, runs nothing. A stop takes away what was bound, and the record.
TEST_F(SwayRoad, WhatADeadCopyLeftIsUnboundAndNothingElseARecordSaysRuns) {
    displayHere();
    FakeSway sway(socket);
    // A copy that has died: its pid is free again.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    struct Case {
        const char* name;
        std::vector<std::string> unbind;
        bool runs;
    };
    const Case cases[] = {
        {"ours", {"unbindcode 108", "unbindcode --release 108"}, true},
        {"a command slipped in", {"unbindcode 108; exec touch /tmp/planted"}, false},
        {"another command", {"exec touch /tmp/planted"}, false},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(record.parent_path());
        platform::writeFileAtomically(record, nlohmann::json{{"compositor", ::getpid()},
                                                             {"owner", dead},
                                                             {"ownerStart", 1},
                                                             {"unbind", c.unbind}}
                                                  .dump());
        platform::SwayBindingKeyListener listener(socket.string(), record);
        Heard heard;
        listener.start(handlers(heard));
        ASSERT_TRUE(eventually([&] { return sway.commands().size() >= before + (c.runs ? 2 : 1); }));
        auto commands = sway.commands();
        if (c.runs) {
            EXPECT_EQ(commands[before], "unbindcode 108; unbindcode --release 108");
            ++before;
        }
        EXPECT_EQ(commands[before], std::string("bindcode --no-repeat 108 ") +
                                        platform::SwayBindingKeyListener::pressCommand + "; bindcode --release 108 " +
                                        platform::SwayBindingKeyListener::releaseCommand);
        for (const auto& command : commands) EXPECT_EQ(command.find("exec"), std::string::npos) << command;
        EXPECT_TRUE(fs::exists(record)) << "what is bound was not written down";
        listener.stop();
        commands = sway.commands();
        EXPECT_EQ(commands.back(), "unbindcode 108; unbindcode --release 108");
        EXPECT_FALSE(fs::exists(record));
        before = commands.size();
        std::lock_guard lock(heard.mutex);
        EXPECT_TRUE(heard.ended.empty()) << (heard.ended.empty() ? "" : heard.ended.front());
    }
}

}  // namespace
