#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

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

}  // namespace
