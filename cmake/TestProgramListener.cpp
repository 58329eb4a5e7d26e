// Linked into every test program. ctest runs a whole suite per process, so a suite whose every case was
// skipped (a session test outside the session) must still show as skipped: the line below marks it.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class EveryCaseSkippedMarker final : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (unit.Passed() && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
            std::printf("MIRAVO_EVERY_CASE_SKIPPED\n");
            std::fflush(stdout);
        }
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EveryCaseSkippedMarker);
    return true;
}();

}  // namespace
