#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

}  // namespace
