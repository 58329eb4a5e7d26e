/*
 * Answers call detection's questions about the desktop by joining the window list, the process
 * table and the audio backend. Windows are tied to processes by pid; process names pass through
 * the identity table, after which a browser window may take the identifier of its web application.
 * The queries read their sources afresh, so two calls in a row may see different states. Without a
 * window list, a sound stream stands in as the sign of a regular application and titles come back
 * empty, while the window query throws.
 */
#include "meet/Desktop/SystemMeetingDesktop.h"

#include <map>
#include <set>

#include "meet/Desktop/ApplicationIdentity.h"
#include "platform/audio/ProcessTree.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/process/ProcessTable.h"

namespace LorvanMeet {

namespace {

using Windows = std::vector<platform::DesktopWindow>;

// The managed application windows (no desktop background), or none without a window list.
std::optional<Windows> applicationWindows(const std::string& display) {
    auto list = platform::DesktopWindows::list(display);
    if (!list) return std::nullopt;
    std::erase_if(*list, [](const platform::DesktopWindow& w) { return w.isDesktop; });
    return list;
}

// The window's own application where several share one process: a browser's web application.
std::string windowIdentifier(const std::string& processIdentifier, const platform::DesktopWindow& w) {
    return ApplicationIdentity::webApplication(processIdentifier, w.instanceName).value_or(processIdentifier);
}

// Looks for a desktop entry under each stem in turn, then falls back on the window's class and at
// last on bundleIdentifier. `window` may be null for a process without one.
std::string nameOf(const platform::RunningApplication& process, const platform::DesktopWindow* window) {
    std::vector<std::string> stems;
    if (!process.applicationId.empty()) stems.push_back(process.applicationId);
    if (window && window->instanceName.starts_with("crx_")) {
        // Chromium-family browsers export each web application as "<browser>-<id>-Default.desktop".
        const std::string id = window->instanceName.substr(4);
        for (const char* browser : {"chrome", "brave", "msedge", "vivaldi"})
            stems.push_back(std::string(browser) + "-" + id + "-Default");
    } else {
        stems.push_back(process.bundleIdentifier);
        if (window && !window->className.empty()) stems.push_back(window->className);
    }
    if (auto name = ApplicationIdentity::desktopEntryName(stems, ApplicationIdentity::dataFolders())) return *name;
    if (window && !window->className.empty()) return window->className;
    return process.bundleIdentifier;
}

}  // namespace

// Keeps a reference to `audio`, which must therefore outlive this object.
SystemMeetingDesktop::SystemMeetingDesktop(platform::AudioBackend& audio, std::string display,
                                           std::filesystem::path procRoot)
    : audio_(audio), display_(std::move(display)), procRoot_(std::move(procRoot)) {}

std::vector<DesktopApplication> SystemMeetingDesktop::runningApplications() {
    // One snapshot serves the whole call. The map `first` below points into it, so it must not
    // change while the loop runs.
    const std::optional<Windows> windows = applicationWindows(display_);
    std::set<int32_t> streamOwners;
    // Streams are read only when windows can't be. A failed read counts as no streams, which
    // leaves no application regular.
    if (!windows)
        for (const auto& node : audio_.processNodes().value_or(std::vector<platform::AudioProcessNode>{}))
            if (node.pid > 0) streamOwners.insert(node.pid);

    std::vector<DesktopApplication> apps;
    for (const auto& process : platform::ProcessTable::runningApplications(procRoot_)) {
        const std::string identifier = ApplicationIdentity::identifier(process.bundleIdentifier);
        // A process can end between the listing and this check; it is still reported, but flagged
        // as gone.
        const bool alive = platform::ProcessTable::isAlive(process.pid, procRoot_);
        if (!windows) {
            apps.push_back(
                {process.pid, identifier, process.bundleIdentifier, streamOwners.count(process.pid) > 0, !alive});
            continue;
        }
        // One application per identifier among the process's windows, in window-list order: the
        // browser itself and each of its web applications.
        std::map<std::string, const platform::DesktopWindow*> first;
        std::vector<std::string> order;
        for (const auto& w : *windows) {
            // A window without a pid compares unequal to every process and is passed over.
            if (w.pid != process.pid) continue;
            const std::string id = windowIdentifier(identifier, w);
            // emplace keeps the earlier window and tells whether the identifier was new. `order`
            // is needed because the map iterates alphabetically, not in window-list order.
            if (first.emplace(id, &w).second) order.push_back(id);
        }
        // A process without windows is listed as not regular and under its raw name, which spares
        // a desktop-entry search for each background process.
        if (order.empty()) {
            apps.push_back({process.pid, identifier, process.bundleIdentifier, false, !alive});
            continue;
        }
        // A browser with two plain windows and one of instance "crx_abc", all titled, yields two
        // entries with the same pid: the browser with two titles and the web application with one.
        // An untitled window still makes its application regular but adds no title.
        for (const std::string& id : order) {
            std::vector<std::string> titles;
            for (const auto& w : *windows)
                if (w.pid == process.pid && !w.title.empty() && windowIdentifier(identifier, w) == id)
                    titles.push_back(w.title);
            apps.push_back({process.pid, id, nameOf(process, first[id]), true, !alive, std::move(titles)});
        }
    }
    return apps;
}

// Describes the process itself, not its web applications: a browser whose only windows belong to
// web applications comes back as not regular when a window list exists.
std::optional<DesktopApplication> SystemMeetingDesktop::application(int32_t pid) {
    auto process = platform::ProcessTable::runningApplication(pid, procRoot_);
    if (!process) return std::nullopt;
    const std::string identifier = ApplicationIdentity::identifier(process->bundleIdentifier);
    const platform::DesktopWindow* window = nullptr;
    const std::optional<Windows> windows = applicationWindows(display_);
    if (windows)
        for (const auto& w : *windows)
            if (w.pid == pid && windowIdentifier(identifier, w) == identifier) {
                window = &w;
                break;
            }
    bool regular = window != nullptr;
    // Only a stream carrying this very pid counts, not one opened by a child process.
    if (!windows)
        for (const auto& node : audio_.processNodes().value_or(std::vector<platform::AudioProcessNode>{}))
            regular = regular || node.pid == pid;
    return DesktopApplication{pid, identifier, nameOf(*process, window), regular,
                              !platform::ProcessTable::isAlive(pid, procRoot_)};
}

// An empty bundleID gathers the titles of all the process's windows; otherwise a window's own
// identifier must equal it, which keeps a web application's titles apart from its browser's.
std::vector<std::string> SystemMeetingDesktop::windowTitles(int32_t pid, const std::string& bundleID) {
    const std::optional<Windows> windows = applicationWindows(display_);
    if (!windows) return {};
    // Stays empty if the process is gone. No window can then match a non-empty bundleID, so the
    // result is empty too.
    std::string processIdentifier;
    if (!bundleID.empty())
        if (auto process = platform::ProcessTable::runningApplication(pid, procRoot_))
            processIdentifier = ApplicationIdentity::identifier(process->bundleIdentifier);
    std::vector<std::string> titles;
    for (const auto& w : *windows) {
        if (w.pid != pid || w.title.empty()) continue;
        if (!bundleID.empty() && windowIdentifier(processIdentifier, w) != bundleID) continue;
        titles.push_back(w.title);
    }
    return titles;
}

std::vector<ListedWindow> SystemMeetingDesktop::windows() {
    const std::optional<Windows> windows = applicationWindows(display_);
    // An exception lets the caller tell an unreadable desktop from one that has no windows.
    if (!windows) throw WindowListError("No window list: no X display or window manager answers.");
    // Owners are remembered by pid, failed look-ups included, because application() fetches the
    // window list again: ten windows of one process cost one call.
    std::map<int32_t, std::optional<DesktopApplication>> owners;
    std::vector<ListedWindow> listed;
    for (const auto& w : *windows) {
        ListedWindow entry;
        entry.id = uint32_t(w.window);
        entry.title = w.title;
        entry.frame = WindowFrame{double(w.x), double(w.y), double(w.width), double(w.height)};
        // A window that reports no pid is still listed, without an owner.
        if (w.pid) {
            auto [at, fresh] = owners.try_emplace(*w.pid);
            if (fresh) at->second = application(*w.pid);
            // Each window gets its own copy, so the identifier set below doesn't alter the
            // remembered owner.
            entry.owner = at->second;
            // A web application's window belongs to the web application, not to its browser.
            if (entry.owner) entry.owner->bundleID = windowIdentifier(entry.owner->bundleID, w);
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

std::vector<platform::AudioProcessNode> SystemMeetingDesktop::audioProcesses(int32_t pid) {
    const auto nodes = audio_.processNodes().value_or(std::vector<platform::AudioProcessNode>{});
    if (nodes.empty()) return {};
    const std::vector<uint32_t> ids = platform::ProcessTree::audioProcesses(pid, nodes, procRoot_);
    std::vector<platform::AudioProcessNode> result;
    // ProcessTree returns ids only; this turns them back into nodes, in the order of the ids.
    for (uint32_t id : ids)
        for (const auto& node : nodes)
            if (node.id == id) result.push_back(node);
    return result;
}

// A failed read looks the same as a machine without devices.
std::vector<platform::AudioNode> SystemMeetingDesktop::audioDevices() {
    return audio_.devices().value_or(std::vector<platform::AudioNode>{});
}

int SystemMeetingDesktop::addAudioObserver(std::function<void()> observer) {
    return audio_.addChangeObserver(std::move(observer));
}

void SystemMeetingDesktop::removeAudioObserver(int token) {
    audio_.removeChangeObserver(token);
}

}  // namespace LorvanMeet
