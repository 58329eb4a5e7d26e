/*
 * Feeds missingDisplay and windowPlatform tables of made-up environments and compares what they
 * return with each row's expectation. The environment and the answers of the probes go in as
 * lambdas over the row, so a row describes a whole desktop session by itself. The lookup treats an
 * empty variable as unset, and both tests share that rule.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LorvanApp/App/DisplayCheck.h"

namespace {

TEST(DisplayCheck, SaysPlainlyWhyNoWindowCanOpen) {
    const struct {
        const char* situation;
        std::map<std::string, std::string> environment;
        bool xAnswers;
        bool qtHasWayland;
        // Compared as a substring, so the rest of the message may be reworded without touching the
        // table.
        const char* expected;  // a piece of the message, or "" for none
    } cases[] = {
        {"nothing set", {}, false, false, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"an X display that answers", {{"DISPLAY", ":0"}}, true, false, ""},
        {"an X display that does not answer", {{"DISPLAY", ":47"}}, false, false, "\":47\" named by DISPLAY"},
        {"a platform chosen by name", {{"QT_QPA_PLATFORM", "offscreen"}}, false, false, ""},
        {"Wayland with Qt's support", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, true, ""},
        {"Wayland without Qt's support", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, false, "Qt's Wayland support"},
        {"Wayland without support, X through XWayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
         true,
         false,
         ""},
        {"an empty DISPLAY counts as unset", {{"DISPLAY", ""}}, true, false, "neither DISPLAY"},
    };
    for (const auto& c : cases) {
        // An empty value becomes nullopt here, before missingDisplay sees it: the row with DISPLAY
        // set to "" arrives just like the row with nothing set, and its xAnswers of true must not
        // hide the problem.
        auto lookup = [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        // The X probe ignores the display name it is given; the row's flag answers for whichever
        // one is asked about.
        auto problem = LorvanApp::missingDisplay(
            lookup, [&](const std::string&) { return c.xAnswers; }, [&] { return c.qtHasWayland; });
        if (std::string(c.expected).empty()) {
            EXPECT_FALSE(problem.has_value()) << c.situation << ": " << problem.value_or("");
        } else {
            // Stops the test on an empty optional, because the lines below dereference it.
            ASSERT_TRUE(problem.has_value()) << c.situation;
            EXPECT_NE(problem->find("no display found"), std::string::npos) << c.situation;
            EXPECT_NE(problem->find(c.expected), std::string::npos) << c.situation << ": " << *problem;
        }
    }
}

TEST(DisplayCheck, AWaylandSessionOpensTheWindowsOnXWaylandUnlessThePlatformIsNamed) {
    const struct {
        const char* situation;
        std::map<std::string, std::string> environment;
        bool xAnswers;
        // Left empty where windowPlatform must name no platform.
        std::optional<std::string> platform;
    } cases[] = {
        {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, true, "xcb"},
        {"Wayland, XWayland not answering", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, false, {}},
        {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true, {}},
        {"the user named a platform",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland"}},
         true,
         {}},
        {"an X11 session", {{"DISPLAY", ":0"}}, true, {}},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        // Compares optionals, so an unexpected platform and a missing one both fail.
        EXPECT_EQ(LorvanApp::windowPlatform(lookup, [&](const std::string&) { return c.xAnswers; }), c.platform)
            << c.situation;
    }
}

}  // namespace
