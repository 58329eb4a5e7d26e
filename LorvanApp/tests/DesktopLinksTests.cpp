#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"

namespace {

using LorvanApp::DesktopLinks;

// A desktop that answers when the test says: the links and files handed to it, each with its outcome.
struct ScriptedDesktop {
    std::vector<QUrl> opened;
    std::vector<std::filesystem::path> revealed;
    std::vector<DesktopLinks::Outcome> outcomes;
    std::vector<std::string> logged;

    DesktopLinks::Hooks hooks() {
        return {[this](const QUrl& link, DesktopLinks::Outcome outcome) {
                    opened.push_back(link);
                    outcomes.push_back(std::move(outcome));
                },
                [this](const std::filesystem::path& file, DesktopLinks::Outcome outcome) {
                    revealed.push_back(file);
                    outcomes.push_back(std::move(outcome));
                },
                [this](const std::string& line) { logged.push_back(line); }};
    }
};

// Whatever a window's control hands the desktop, a desktop that opens nothing is said in the window, with
// the link and what would open it, and in the log; the window's next attempt clears it.
TEST(DesktopLinks, WhatTheDesktopCouldNotOpenIsSaidOnceWithWhatWouldOpenIt) {
    ScriptedDesktop desktop;
    DesktopLinks links(desktop.hooks());
    QSignalSpy changes(&links, &DesktopLinks::failureChanged);
    const struct {
        const char* what;
        std::function<void()> attempt;
        std::string said;
    } cases[] = {
        {"a web page", [&] { links.openLink("https://miravo.app/index.html"); },
         "No program opens web links here: https://miravo.app/index.html. Install a web browser (and xdg-utils) to "
         "open it."},
        // The prepared mail's text stays out of the sentence.
        {"a mail", [&] { links.openLink("mailto:support@miravo.app?subject=Miravo%20question&body=hello"); },
         "No program opens mail links here: mailto:support@miravo.app. Install a mail program (and xdg-utils) to "
         "write it."},
        {"a folder", [&] { links.openFolder("/home/ana/.local/share/Miravo/Models"); },
         "No program opens folders here: /home/ana/.local/share/Miravo/Models. Install a file manager (and "
         "xdg-utils) to show it."},
        // A file is shown in its folder: that is what could not be opened.
        {"a file", [&] { links.reveal("/home/ana/Notes/Customers/Northwind.md"); },
         "No program opens folders here: /home/ana/Notes/Customers. Install a file manager (and xdg-utils) to show "
         "it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.outcomes.clear();
        desktop.logged.clear();
        c.attempt();
        ASSERT_EQ(desktop.outcomes.size(), 1u);
        EXPECT_EQ(links.failure(), "") << "nothing is said before the desktop answers";
        desktop.outcomes[0](false);
        EXPECT_EQ(links.failure().toStdString(), c.said);
        EXPECT_EQ(desktop.logged, std::vector<std::string>{c.said});
    }
    EXPECT_EQ(desktop.revealed, std::vector<std::filesystem::path>{"/home/ana/Notes/Customers/Northwind.md"});

    // The next attempt clears the line; one the desktop takes says nothing.
    changes.clear();
    links.openLink("https://miravo.app/faq/");
    EXPECT_EQ(links.failure(), "");
    EXPECT_EQ(changes.count(), 1);
    desktop.outcomes.back()(true);
    EXPECT_EQ(links.failure(), "");
    EXPECT_EQ(changes.count(), 1);
    // Nothing valid to hand over: nothing is asked.
    const auto asked = desktop.opened.size();
    links.open(QUrl());
    EXPECT_EQ(desktop.opened.size(), asked);
}

// Two presses before the desktop answers the first: the window says what the latest one found, and the log
// has both; the caller's own step for a failure (the tray's, which brings the window up) runs with the line.
TEST(DesktopLinks, OnlyTheLatestAttemptSpeaksAndTheCallerHearsOfItsFailure) {
    ScriptedDesktop desktop;
    DesktopLinks links(desktop.hooks());
    int shown = 0;
    links.open(QUrl("https://miravo.app/index.html"), [&] { ++shown; });
    links.open(QUrl("https://miravo.app/privacy/"), [&] { ++shown; });
    ASSERT_EQ(desktop.outcomes.size(), 2u);
    desktop.outcomes[1](false);
    desktop.outcomes[0](false);
    EXPECT_TRUE(links.failure().contains("/privacy/")) << links.failure().toStdString();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(desktop.logged.size(), 2u);
    // An answer that comes after the window's links are gone is dropped.
    auto late = std::make_unique<DesktopLinks>(desktop.hooks());
    late->openLink("https://miravo.app/faq/");
    auto outcome = desktop.outcomes.back();
    late.reset();
    outcome(false);
    EXPECT_EQ(desktop.logged.size(), 2u);
}

}  // namespace
