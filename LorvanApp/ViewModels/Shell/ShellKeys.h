/*
 * String constants reached through the type, since the deleted constructor rules out instances; a
 * changed string names another entry, so a value stored under the old one is no longer found.
 */
#pragma once

namespace LorvanApp {

// The shell's own user-defaults values, beside the settings.
struct ShellKeys {
    ShellKeys() = delete;
    static constexpr const char* lastLaunchedVersion = "lastLaunchedVersion";
    static constexpr const char* hasSeenMainWindow = "hasSeenMainWindow";
    static constexpr const char* onboardingStarted = "onboardingStarted";
    static constexpr const char* onboardingCompleted = "onboardingCompleted";
    static constexpr const char* permissionsIdentity = "permissionsIdentity";
    static constexpr const char* permissionsWereReady = "permissionsWereReady";
};

}  // namespace LorvanApp
