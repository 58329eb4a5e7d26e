/*
 * Answers the desktop queries from public lists that a test fills directly or through the helpers.
 * Editing a list tells nobody: observers run only in notify(), which setMicrophone() calls itself
 * and a test calls after other changes. The mutex guards the observer table alone, so the lists
 * must not be changed on one thread while another reads them.
 */
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "meet/Calls/MeetingDesktop.h"

namespace LorvanMeet {

// A desktop in memory: applications with their windows, and the sound server's devices and streams.
// A stream belongs to the application whose pid it carries (no process tree, no family rule).
class FakeMeetingDesktop final : public MeetingDesktop {
public:
    struct App {
        DesktopApplication application;
        std::vector<std::string> titles;
    };

    std::vector<App> apps;
    std::vector<ListedWindow> windowList;
    // Makes windows() throw; the other queries still answer.
    bool windowListMissing = false;
    std::vector<platform::AudioNode> devices;
    std::vector<platform::AudioProcessNode> streams;
    int audioReads = 0;

    // Adds a regular, living application. The reference points into `apps` and may dangle after
    // the next add(), when the vector can move its elements.
    App& add(std::string bundleID, std::string name, int32_t pid, std::vector<std::string> titles = {}) {
        apps.push_back(
            App{DesktopApplication{pid, std::move(bundleID), std::move(name), true, false}, std::move(titles)});
        return apps.back();
    }
    // A stream of the process: `plays` for output, else it records; running or not.
    void addStream(int32_t pid, bool plays, bool running) {
        platform::AudioProcessNode node;
        // The first stream gets 1000, the next 1001; ids stay distinct as long as no stream is
        // removed.
        node.id = uint32_t(1000 + streams.size());
        node.pid = pid;
        node.plays = plays;
        node.isRunning = running;
        streams.push_back(node);
    }
    // Creates an input device only if `devices` is empty, then gives every device with input
    // channels the same state. Observers are told even if nothing changed.
    void setMicrophone(bool running) {
        if (devices.empty()) {
            platform::AudioNode mic;
            mic.id = 40;
            mic.inputChannels = 1;
            devices.push_back(mic);
        }
        for (auto& d : devices)
            if (d.inputChannels > 0) d.isRunning = running;
        notify();
    }
    // Observers run from a copy and outside the lock, so a callback may add or remove observers
    // without deadlock. One removed during the round is still called in it.
    void notify() {
        std::map<int, std::function<void()>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = observers_;
        }
        for (auto& [_, o] : copy) o();
    }
    int observerCount() const {
        std::lock_guard lock(mutex_);
        return int(observers_.size());
    }

    std::vector<DesktopApplication> runningApplications() override {
        std::vector<DesktopApplication> result;
        for (const App& a : apps) result.push_back(a.application);
        return result;
    }
    std::optional<DesktopApplication> application(int32_t pid) override {
        for (const App& a : apps)
            if (a.application.pid == pid) return a.application;
        return std::nullopt;
    }
    std::vector<std::string> windowTitles(int32_t pid, const std::string& bundleID) override {
        std::vector<std::string> titles;
        for (const App& a : apps)
            if (a.application.pid == pid && (bundleID.empty() || a.application.bundleID == bundleID))
                titles.insert(titles.end(), a.titles.begin(), a.titles.end());
        return titles;
    }
    std::vector<ListedWindow> windows() override {
        if (windowListMissing) throw WindowListError("no X display");
        return windowList;
    }
    std::vector<platform::AudioProcessNode> audioProcesses(int32_t pid) override {
        ++audioReads;
        std::vector<platform::AudioProcessNode> result;
        for (const auto& s : streams)
            if (s.pid == pid) result.push_back(s);
        return result;
    }
    std::vector<platform::AudioNode> audioDevices() override { return devices; }
    int addAudioObserver(std::function<void()> observer) override {
        std::lock_guard lock(mutex_);
        observers_[next_] = std::move(observer);
        return next_++;
    }
    void removeAudioObserver(int token) override {
        std::lock_guard lock(mutex_);
        observers_.erase(token);
    }

private:
    mutable std::mutex mutex_;
    std::map<int, std::function<void()>> observers_;
    // Tokens are not reused, so removing an old one can't hit a newer observer.
    int next_ = 1;
};

}  // namespace LorvanMeet
