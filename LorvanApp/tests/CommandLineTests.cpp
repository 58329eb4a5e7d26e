#include <gtest/gtest.h>

#include <sstream>

#include "LorvanApp/CommandLine/CommandLine.h"

namespace {

struct Run {
    std::optional<int> status;
    std::string out, err;
};

Run run(std::vector<std::string> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "Miravo");
    Run r;
    r.status = LorvanApp::runCommandLine(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(CommandLine, UnknownOptionsPrintPointerToHelpAndExit2) {
    for (const char* arg : {"--nope", "-", "--TAP", "-x"}) {
        auto r = run({arg});
        ASSERT_EQ(r.status, 2) << arg;
        EXPECT_EQ(r.err, std::string("Miravo: unknown option ") + arg +
                             "\nRun 'Miravo --help' for the available options, or no arguments to launch the app.\n");
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(CommandLine, NoSwitchStartsTheInterface) {
    EXPECT_FALSE(run({}).status.has_value());
    EXPECT_FALSE(run({"file.wav"}).status.has_value());
}

}  // namespace
