/*
 * Checks the logger's two outlets, the console mirror and a sink, along with its levels and
 * subsystem names. Console tests hold a ConsoleCapture, which reads standard error through a pipe
 * and resets the process-wide level and mirror switch at the end, so that one test's settings do
 * not reach the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>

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
        // The capture accumulates, so seen_ marks where the last read stopped and only the text
        // after it is returned.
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
    // The read does not wait for output, so these checks rely on a log call having written its
    // line before it returns.
    EXPECT_EQ(console.read(), "");
    log.warning("Model not loaded");
    const std::regex line(R"(\[\d\d:\d\d:\d\d\] \[WARN\] \[DuzudAdeve\.ASR\] Model not loaded\n)");
    // The whole text must match, which also proves that exactly one line was written.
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
    // The message must be treated as data: used as a printf format, these specifiers would read
    // arguments that were not passed.
    AppLogger("X").warning("100% of %s and %d %n");
    EXPECT_NE(console.read().find("] 100% of %s and %d %n\n"), std::string::npos);
}

TEST(AppLogger, LevelsAndSubsystem) {
    EXPECT_EQ(AppLogger::levelFromRawValue(6), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(-1), std::nullopt);
    EXPECT_EQ(AppLogger::levelFromRawValue(2), Level::notice);
    EXPECT_LT(Level::debug, Level::fault);
    EXPECT_EQ(AppLogger::defaultSubsystem(), "com.virelinference");
    // A logger takes the default subsystem when it is constructed, so changing the default affects
    // only loggers made later.
    AppLogger before("A");
    AppLogger::setDefaultSubsystem("other");
    AppLogger after("A");
    // Restored by hand, because no ConsoleCapture resets this setting, and before the checks so
    // that they cannot skip it.
    AppLogger::setDefaultSubsystem("com.virelinference");
    EXPECT_EQ(before.subsystem(), "com.virelinference");
    EXPECT_EQ(after.subsystem(), "other");
    EXPECT_EQ(AppLogger("s", "c").subsystem(), "s");
}

// Engines log from their worker threads through copies of one logger; a test's sink is a plain vector.
TEST(AppLogger, ASinkIsHandedOneLineAtATimeFromManyThreads) {
    // The vector has no lock of its own, so the count below holds only if the copies share one
    // sink and calls to it are serialised.
    std::vector<std::string> lines;
    const AppLogger log = AppLogger("Sink").withSink([&](Level, std::string_view line) { lines.emplace_back(line); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([copy = log, t] {
            for (int i = 0; i < 200; ++i) copy.info("line " + std::to_string(t) + "." + std::to_string(i));
        });
    // Joining first makes it certain that no thread still appends when the lines are counted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lines.size(), 8u * 200u);

    // A sink that logs through its own logger does not lock itself out.
    lines.clear();
    const AppLogger reentrant = AppLogger("Sink").withSink([&](Level, std::string_view line) {
        lines.emplace_back(line);
        // Without this condition each nested line would log another one, without end.
        if (line != "nested") reentrant.info("nested");
    });
    reentrant.info("outer");
    EXPECT_EQ(lines, (std::vector<std::string>{"outer", "nested"}));
}

}  // namespace
