// The running application as a blind user meets it: Orca reading, by keys alone typed into the window in
// front (the test session's X server), in the desktop session of scripts/test-session. The cases check
// what Orca says, as its own record of each utterance has it.
#include <string>
#include <vector>

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"
#include "LorvanApp/tests/ScreenReader.h"

namespace shell_session {
namespace {

class ScreenReaderSession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        // The application as its launcher starts it: nothing tells Qt's bridge to stay on.
        std::erase(variables, std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"));
        const std::string missing = ScreenReader::missingPrograms();
        ASSERT_TRUE(missing.empty()) << "scripts/bootstrap installs " << missing;
    }

    // Types keys on the session's keyboard (the X server's test extension) into the window in front, as
    // the user's keyboard does. Not sent to a window by name: a key sent so is echoed by the reader but
    // does nothing in the window while a reader listens to the keyboard.
    static void type(const std::string& keys) {
        command({"xdotool", "key", "--delay", "120", keys});
        std::this_thread::sleep_for(400ms);  // the application and then the reader handle the key
    }

    ScreenReader reader{home.path() / "reader"};
};

TEST_F(ScreenReaderSession, AReaderStartedAfterTheApplicationHearsIt) {
    const pid_t app = launch();
    ASSERT_GT(app, 0);
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    // With no reader the bridge does no work.
    ASSERT_TRUE(eventually([&] { return logFile().find("accessibility bus: no screen reader is on") != std::string::npos; }))
        << logFile();

    // Orca comes up after the application, as at a login that starts both, or a reader turned on later:
    // it finds the window, and hears what the keys do there.
    ASSERT_TRUE(reader.start()) << reader.problem;
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(reader.heard("Miravo frame", 30s)) << "Orca said:" << reader.saidSince(0) << "\n" << logFile();
    const auto before = reader.mark();
    type("Return");
    EXPECT_TRUE(reader.heardSince(before, "Let Miravo hear and type."))
        << "Orca said after Return:" << reader.saidSince(before);
    EXPECT_NE(logFile().find("accessibility bus: a screen reader is on"), std::string::npos) << logFile();
}

}  // namespace
}  // namespace shell_session
