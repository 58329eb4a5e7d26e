#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/desktop/DesktopServices.h"
#include "platform/foundation/testing/ScratchFolder.h"

// Links, folders and files handed to the desktop, through a stand-in xdg-open first on PATH that
// writes down the one argument it was given.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DesktopServices;

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        const fs::path opener = folder.path() / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (folder.path() / "handed.tmp").string()
                              << "\"\n/bin/mv \"" << (folder.path() / "handed.tmp").string() << "\" \""
                              << (folder.path() / "handed").string() << "\"\n";
        ::chmod(opener.c_str(), 0755);
        // No gdbus here: a file is revealed by opening its folder.
        ::setenv("PATH", folder.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    // What the stand-in was handed, once it has run.
    std::string handed() const {
        const fs::path file = folder.path() / "handed";
        for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(25ms);  // another process
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    platform::testing::ScratchFolder folder{"desktop-services"};
    std::string savedPath;
};

TEST_F(Desktop, AMailLinkReachesTheHandlerWholeAsOneArgument) {
    const std::string link =
        "mailto:support@miravo.app?subject=Miravo%20problem%20report&body=What%20happened%3A%0A%0A";
    ASSERT_TRUE(DesktopServices::open(link));
    EXPECT_EQ(handed(), link);
}

TEST_F(Desktop, AFileNotThereYetOpensItsFolderAndOddNamesStayOneLink) {
    const fs::path logs = folder.path() / "Logs it's 100% ours";
    DesktopServices::reveal(logs / "Miravo.log");
    EXPECT_EQ(handed(), DesktopServices::fileLink(logs));
    EXPECT_EQ(DesktopServices::fileLink("/tmp/a b/it's 100%.log"), "file:///tmp/a%20b/it%27s%20100%25.log");
}

TEST_F(Desktop, WithoutAnOpenerNothingStarts) {
    fs::remove(folder.path() / "xdg-open");
    EXPECT_FALSE(DesktopServices::findProgram("xdg-open"));
    EXPECT_FALSE(DesktopServices::open("https://example.org"));
}

// Whether the desktop took a link is told once the opener has ended: xdg-open exits non-zero when it
// finds no handler, and a missing opener is told at once.
TEST_F(Desktop, TheOutcomeSaysWhetherTheOpenerTookTheLink) {
    struct Case {
        const char* name;
        std::optional<int> exitStatus;  // none: no xdg-open at all
        bool opened;
    };
    for (const Case& c : {Case{"exits 0", 0, true}, Case{"exits 1", 1, false}, Case{"exits 3", 3, false},
                          Case{"missing", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path opener = folder.path() / "xdg-open";
        fs::remove(opener);
        if (c.exitStatus) {
            std::ofstream(opener) << "#!/bin/sh\nexit " << *c.exitStatus << "\n";
            ::chmod(opener.c_str(), 0755);
        }
        std::promise<bool> told;
        auto outcome = told.get_future();
        EXPECT_EQ(DesktopServices::open("https://example.org", [&told](bool opened) { told.set_value(opened); }),
                  c.exitStatus.has_value());
        ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(outcome.get(), c.opened);
    }
    // A file shown in its folder (no file manager on the bus here) tells the same.
    std::promise<bool> told;
    auto outcome = told.get_future();
    DesktopServices::reveal(folder.path() / "absent.log", [&told](bool opened) { told.set_value(opened); });
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(outcome.get());
}

// What the callbacks of one opening were told, kept for as long as the opener's thread may still tell it.
struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::optional<bool> opened;
    std::size_t linesBeforeOutcome = 0;

    static bool open(const std::shared_ptr<Told>& told) {
        return DesktopServices::open(
            "https://example.org",
            [told](bool took) {
                std::lock_guard lock(told->mutex);
                told->opened = took;
                told->linesBeforeOutcome = told->lines.size();
                told->changed.notify_all();
            },
            [told](const std::string& program, const std::string& line) {
                std::lock_guard lock(told->mutex);
                told->lines.push_back(program + ": " + line);
                told->changed.notify_all();
            });
    }
    // Whether `condition` holds within 10 s.
    template <class Condition>
    bool waitFor(Condition condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, condition);
    }
};

// What an opener prints goes to the caller's `said`, a line at a time, and never to the terminal the
// application was started from: xdg-open on a bare system prints its search for a browser there.
TEST_F(Desktop, WhatTheOpenerPrintsIsSaidToTheCallerNotTheTerminal) {
    const fs::path opener = folder.path() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\n"
                             "echo 'x-www-browser: not found'\n"
                             "echo 'xdg-open: no method available for opening' \"'$1'\" >&2\n"
                             // A program it leaves running still prints after it ended.
                             "(/bin/sleep 1; echo 'from the browser it left') &\n"
                             "exit 3\n";
    ::chmod(opener.c_str(), 0755);
    auto told = std::make_shared<Told>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool started = Told::open(told);
    const bool ended = told->waitFor([&] { return told->opened.has_value(); });
    const bool all = told->waitFor([&] { return told->lines.size() == 3; });
    const std::string terminal = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started && ended && all);
    EXPECT_EQ(terminal, "");
    EXPECT_FALSE(*told->opened);
    // Its own lines were read before it was said to have failed; the program left running was not cut off.
    EXPECT_EQ(told->linesBeforeOutcome, 2u);
    EXPECT_EQ(told->lines, (std::vector<std::string>{
                               "xdg-open: x-www-browser: not found",
                               "xdg-open: xdg-open: no method available for opening 'https://example.org'",
                               "xdg-open: from the browser it left"}));
}

// At most `linesSaid` lines of one opener, each cut to its bound; a last line without its end is still said.
TEST_F(Desktop, WhatAnOpenerSaysIsBounded) {
    const fs::path opener = folder.path() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%0900d\\n' 1\nprintf 'no end'\n";
    ::chmod(opener.c_str(), 0755);
    auto told = std::make_shared<Told>();
    ASSERT_TRUE(Told::open(told));
    ASSERT_TRUE(told->waitFor([&] { return told->opened.has_value(); }));
    {
        std::lock_guard lock(told->mutex);
        EXPECT_EQ(told->lines, (std::vector<std::string>{"xdg-open: " + std::string(DesktopServices::lineLength, '0'),
                                                         "xdg-open: no end"}));
    }

    std::ofstream(opener) << "#!/bin/sh\ni=0; while [ $i -lt 60 ]; do echo \"line $i\"; i=$((i+1)); done\nexit 1\n";
    told = std::make_shared<Told>();
    ASSERT_TRUE(Told::open(told));
    ASSERT_TRUE(told->waitFor([&] { return told->opened.has_value(); }));
    std::lock_guard lock(told->mutex);
    ASSERT_EQ(told->lines.size(), static_cast<std::size_t>(DesktopServices::linesSaid + 1));
    EXPECT_EQ(told->lines[DesktopServices::linesSaid - 1],
              "xdg-open: line " + std::to_string(DesktopServices::linesSaid - 1));
    EXPECT_EQ(told->lines.back(), "xdg-open: (more lines left out)");
}

}  // namespace
