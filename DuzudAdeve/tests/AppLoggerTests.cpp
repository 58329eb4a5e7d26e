#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/testing/TestSupport.h"

using DuzudAdeve::AppLogger;
using Level = AppLogger::Level;

namespace {

// Captures what the logger mirrors to the console since the last read, and puts the logger's
// process-wide settings back afterwards.
class ConsoleCapture {
public:
    ~ConsoleCapture() {
        AppLogger::setMinimumLevel(Level::debug);
        AppLogger::setMirrorsToConsole(true);
    }
    std::string read() {
        const std::string& all = capture_.text();
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

private:
    DuzudAdeve::testing::LogCapture capture_;
    std::size_t seen_ = 0;
};

TEST(AppLogger, OnlyWarningsAndWorseReachTheConsole) {
    ConsoleCapture console;
    AppLogger log("ASR");
    log.debug("d");
    log.info("i");
    log.notice("n");
    EXPECT_EQ(console.read(), "");
    log.warning("Model not loaded");
    const std::regex line(R"(\[\d\d:\d\d:\d\d\] \[WARN\] \[DuzudAdeve\.ASR\] Model not loaded\n)");
    EXPECT_TRUE(std::regex_match(console.read(), line));
    log.error("e");
    log.fault("f");
    auto both = console.read();
    EXPECT_NE(both.find("[ERROR] [DuzudAdeve.ASR] e\n"), std::string::npos);
    EXPECT_NE(both.find("[FAULT] [DuzudAdeve.ASR] f\n"), std::string::npos);
}

TEST(AppLogger, MinimumLevelAndMirrorSwitch) {
    ConsoleCapture console;
    AppLogger log("TDT");
    AppLogger::setMinimumLevel(Level::error);
    log.warning("dropped");
    log.error("kept");
    auto text = console.read();
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
    AppLogger::setMirrorsToConsole(false);
    log.fault("quiet");
    EXPECT_EQ(console.read(), "");
}

TEST(AppLogger, PercentSignsAreLoggedVerbatim) {
    ConsoleCapture console;
    AppLogger("X").warning("100% of %s and %d %n");
    EXPECT_NE(console.read().find("] 100% of %s and %d %n\n"), std::string::npos);
}

TEST(AppLogger, LevelsAndSubsystem) {
    EXPECT_EQ(AppLogger::levelFromRawValue(6), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(-1), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(2), Level::notice);
    EXPECT_LT(Level::debug, Level::fault);
    EXPECT_EQ(AppLogger::defaultSubsystem(), "com.virelinference");
    AppLogger before("A");
    AppLogger::setDefaultSubsystem("other");
    AppLogger after("A");
    AppLogger::setDefaultSubsystem("com.virelinference");
    EXPECT_EQ(before.subsystem(), "com.virelinference");
    EXPECT_EQ(after.subsystem(), "other");
    EXPECT_EQ(AppLogger("s", "c").subsystem(), "s");
}

}  // namespace
