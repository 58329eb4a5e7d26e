#pragma once
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"

namespace platform::testing {

// The Wayland clipboard and primary selection as the other programs of a session set and read them: wl-copy and
// wl-paste (Debian's wl-clipboard), and a program that offers several types at once (clipboard_offer.cpp).
class WaylandClipboardTools {
public:
    // `display`: the compositor's socket, a whole path.
    explicit WaylandClipboardTools(std::string display) : display_(std::move(display)) {}

    // What a program pasting that type gets (wl-paste; an empty type: the text); nothing when the selection has no
    // such type, is empty, or its owner did not answer within 10 s.
    std::optional<std::string> paste(const std::string& type = "", bool primary = false) const {
        std::string command = "timeout 10 wl-paste --no-newline";
        if (primary) command += " --primary";
        if (!type.empty()) command += " --type " + quoted(type);
        int status = 0;
        auto out = run(command + " 2>/dev/null", &status);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return out;
    }
    // The types the selection offers now (wl-paste --list-types).
    std::vector<std::string> types(bool primary = false) const {
        int status = 0;
        const auto out = run(std::string("timeout 10 wl-paste --list-types") + (primary ? " --primary" : "") +
                                 " 2>/dev/null",
                             &status);
        std::vector<std::string> found;
        std::size_t start = 0;
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            if (end > start) found.push_back(out.substr(start, end - start));
        }
        return found;
    }
    // Whether the selection offers that type, waited for up to 10 s: the program that set it has it.
    bool offers(const std::string& type, bool primary = false) const {
        for (int i = 0; i < 200; ++i) {
            for (const auto& t : types(primary))
                if (t == type) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A copy of the user's with wl-copy, which serves it until another program takes the selection. `file`, when
    // given, holds the bytes (an image), offered as `type`.
    std::shared_ptr<ChildProcess> copy(const std::string& text, bool primary = false, const std::string& type = "",
                                       const std::filesystem::path& file = {}) const {
        std::string command = "exec wl-copy --foreground";
        if (primary) command += " --primary";
        if (!type.empty()) command += " --type " + quoted(type);
        command += file.empty() ? " -- " + quoted(text) : " < " + quoted(file.string());
        auto process = launch(command);
        // Until a program pasting it gets what was copied: an earlier selection may offer the same type.
        std::string expected = text;
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            expected.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Asked seldom: on GNOME wl-copy and wl-paste each take the keyboard focus for a moment to reach the
        // selection, and a reader asking at once keeps taking it from the copier.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (paste(type, primary) == expected) break;
        }
        return process;
    }
    // Several types at once, each from a file written into `folder`; `muted` types are offered but never written.
    std::shared_ptr<ChildProcess> offer(const std::map<std::string, std::string>& contents,
                                        const std::filesystem::path& folder, bool primary = false,
                                        const std::vector<std::string>& muted = {}) const {
        std::vector<std::string> arguments;
        if (primary) arguments.push_back("--primary");
        for (const auto& type : muted) arguments.insert(arguments.end(), {"--mute", type});
        int n = 0;
        for (const auto& [type, bytes] : contents) {
            const auto file = folder / ("offer-" + std::to_string(n++));
            std::ofstream(file, std::ios::binary) << bytes;
            arguments.push_back(type + "=" + file.string());
        }
        auto process = ChildProcess::launch(CLIPBOARD_OFFER, arguments, [](int) {}, {{"WAYLAND_DISPLAY", display_}});
        // Until the selection is the program's: just its types (an earlier selection may have had one of them).
        std::vector<std::string> expected;
        for (const auto& [type, bytes] : contents) expected.push_back(type);
        for (int i = 0; i < 200; ++i) {
            auto now = types(primary);
            std::sort(now.begin(), now.end());
            if (now == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return process;
    }

    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

private:
    std::string run(const std::string& command, int* status) const {
        std::string out;
        if (FILE* pipe = ::popen(("WAYLAND_DISPLAY=" + quoted(display_) + " " + command).c_str(), "r")) {
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            *status = ::pclose(pipe);
        }
        return out;
    }
    std::shared_ptr<ChildProcess> launch(const std::string& command) const {
        return ChildProcess::launch("/bin/sh", {"-c", command}, [](int) {}, {{"WAYLAND_DISPLAY", display_}});
    }

    std::string display_;
};

}  // namespace platform::testing
