/*
 * Checks the file log, its timestamps, the stage stopwatch and the shared identity strings. The
 * log tests use a fixture that points XDG_STATE_HOME at a scratch folder before the test body
 * runs, so what Log::file writes lands there and contents() reads it back whole. The remaining
 * tests need no fixture: timestamps come from fixed time points, and the stopwatch runs on a
 * virtual clock that the test advances by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "LorvanCore/Services/AppIdentity.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/Stopwatch.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanCore;
using namespace std::chrono_literals;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    // This has to happen before a test asks for Log::fileURL(), because the path is expected
    // beneath this folder. The variable belongs to the whole process and is not put back
    // afterwards.
    void SetUp() override { setenv("XDG_STATE_HOME", root_.c_str(), 1); }
    // Opens the file anew on each call, so it sees what was written up to then. If the file is
    // missing the result is an empty string, not an error.
    std::string contents() {
        std::ifstream in(Log::fileURL(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Must stay above root_: members are initialised in declaration order, and root_ reads its
    // path.
    platform::testing::ScratchFolder scratch_{"logtest"};
    const std::filesystem::path root_ = scratch_.path();
};

TEST_F(LogFileTest, FirstLineCreatesTheFolderAndHoldsExactlyOneLine) {
    EXPECT_EQ(Log::fileURL(), root_ / "Miravo" / "Miravo.log");
    Log::file("usage count: skipped");
    // regex_match has to cover the whole file, so a second line or a missing newline fails.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  usage count: skipped\n)");
    EXPECT_TRUE(std::regex_match(contents(), line)) << contents();
}

TEST_F(LogFileTest, AppendsAfterExistingBytesAndKeepsEmptyAndMultilineMessages) {
    std::filesystem::create_directories(Log::fileURL().parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the log appends. They end without a newline, and the first entry follows them
    // directly.
    std::ofstream(Log::fileURL()) << "previous";
    Log::file("");
    Log::file("two\nlines");
    auto text = contents();
    ASSERT_EQ(text.rfind("previous", 0), 0u);
    // An empty message still leaves a timestamp, two spaces and a newline. A newline inside a
    // message is written as it is, so "lines" has no timestamp of its own.
    const std::regex rest(R"(previous\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  \n\S+Z  two\nlines\n)");
    EXPECT_TRUE(std::regex_match(text, rest)) << text;
}

TEST_F(LogFileTest, ConcurrentAppendsNeverInterleave) {
    constexpr int kThreads = 12, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Log::file("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(200, 'x'));
        });
    }
    for (auto& t : threads) t.join();
    std::istringstream in(contents());
    std::string line;
    std::set<std::string> seen;
    const std::regex shape(R"(\S+Z  thread \d+ line \d+ x{200})");
    while (std::getline(in, line)) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        // The timestamp takes 20 characters and the gap 2, so the text from "thread" on is
        // compared. All 12 * 150 = 1800 texts differ; a lost line would leave the set smaller.
        seen.insert(line.substr(22));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogFileTest, WriteErrorsAreSwallowed) {
    // A file where the folder should be: nothing can be created, and nothing is thrown.
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / "Miravo") << "not a folder";
    EXPECT_NO_THROW(Log::file("lost"));
}

TEST(LogTimestamp, UTCWholeSecondsWithZ) {
    using Seconds = std::chrono::seconds;
    // The fraction is added to the whole seconds, so at(-1, 500ms) lies half a second before 1970,
    // not one and a half.
    const auto at = [](std::int64_t seconds, std::chrono::milliseconds extra = {}) {
        return std::chrono::system_clock::time_point(Seconds(seconds)) + extra;
    };
    const std::pair<std::chrono::system_clock::time_point, std::string> cases[] = {
        {at(1710408413, 999ms), "2024-03-14T09:26:53Z"},
        {at(0), "1970-01-01T00:00:00Z"},
        {at(1709251199), "2024-02-29T23:59:59Z"},
        {at(951782400), "2000-02-29T00:00:00Z"},
        // Before 1970 a fraction is cut toward zero, as the C library's conversion cuts it.
        {at(-1), "1969-12-31T23:59:59Z"},
        {at(-1, 500ms), "1970-01-01T00:00:00Z"},
        {at(-2208988800), "1900-01-01T00:00:00Z"},
        // The clock's ends, as the C library writes them.
        {std::chrono::system_clock::time_point::min(), "1677-09-21T00:12:44Z"},
        {std::chrono::system_clock::time_point::max(), "2262-04-11T23:47:16Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(Log::timestamp(time), text);
}

TEST(Stopwatch, RoundsEachStageOnItsOwn) {
    platform::VirtualClock clock;
    Stopwatch sw(clock.monotonic());
    EXPECT_EQ(sw.summary(), "");
    EXPECT_EQ(sw.totalMs(), 0);
    clock.advance(std::chrono::microseconds(2300400));
    sw.mark("record");
    clock.advance(std::chrono::microseconds(812800));
    sw.mark("stt");
    // Stages of 2300.4 and 812.8 ms are rounded one by one for the text, while the total adds the
    // unrounded values to 3113.2.
    EXPECT_EQ(sw.summary(), "record 2300ms | stt 813ms");
    EXPECT_DOUBLE_EQ(sw.totalMs(), 3113.2);
    // The copy goes its own way: its repeated "stt" becomes a third entry of 0 ms, since the clock
    // has not moved, and the original keeps two.
    Stopwatch copy = sw;
    copy.mark("stt");
    EXPECT_EQ(copy.summary(), "record 2300ms | stt 813ms | stt 0ms");
    EXPECT_EQ(sw.marks().size(), 2u);
}

TEST(AppIdentity, NamesAndSharedURLs) {
    EXPECT_EQ(std::string(AppIdentity::bundleIdentifier) + ".tokens", "app.miravo.mac.tokens");
    EXPECT_EQ(std::string(AppIdentity::previousBundleIdentifier) + ".tokens", "com.lorvan.app.tokens");
    // Sized beforehand so that each thread writes its own slot without a lock. Equal addresses
    // show that all eight threads got the same string object.
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &AppIdentity::faq(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_TRUE(AppIdentity::faq().ends_with("/faq/"));
    EXPECT_TRUE(AppIdentity::privacy().ends_with("/privacy/"));
    EXPECT_TRUE(AppIdentity::website().ends_with("/index.html"));
}

}  // namespace
