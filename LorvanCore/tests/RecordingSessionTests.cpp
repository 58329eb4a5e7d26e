/*
 * Checks how a recording's session.json is read, written and protected against a failed save. Each
 * test gets its own scratch folder, and the session type is handed the folder, not the file.
 * Reading is tested with hand-written documents, so the format is pinned independently of what
 * save() produces; saving is then checked through the raw text, the parsed JSON and a load of the
 * same folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Recordings/RecordingSession.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Date = RecordingSession::Date;

// The zero point of stored start times: a startedAt of 0 reads as this date and negative values
// lie before it.
const Date referenceDate = Date(seconds(978'307'200));

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RecordingSessionTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"session"};
    // Replaces session.json with the given text and loads it. The stream is a temporary, so it is
    // flushed and closed at the end of its statement, before load() opens the file.
    RecordingSession load(const std::string& document) {
        std::ofstream(scratch / "session.json", std::ios::binary) << document;
        return RecordingSession::load(scratch.path());
    }
};

// An unknown member is ignored, and a mode that is absent or null reads as no mode. A missing
// offset, a value of the wrong type, a mode in other letter case, or a time too large for a date
// (1e300) makes the whole load throw; nothing is replaced by a default.
TEST_F(RecordingSessionTest, DocumentsReadAsTheyWereWritten) {
    struct Case {
        std::string document;
        std::optional<RecordingSession> expected;
    };
    const std::vector<Case> cases{
        {R"({"title":"Standup","startedAt":0,"remoteOffset":0.25,"localOffset":0})",
         RecordingSession{"Standup", referenceDate, 0.25, 0, std::nullopt}},
        {R"({"title":"","startedAt":1.5,"remoteOffset":0,"localOffset":-0.5,"mode":"inPerson","other":[1]})",
         RecordingSession{"", referenceDate + milliseconds(1500), 0, -0.5, MeetingMode::inPerson}},
        {R"({"title":"T","startedAt":86400,"remoteOffset":0,"localOffset":0,"mode":null})",
         RecordingSession{"T", referenceDate + hours(24), 0, 0, std::nullopt}},
        {R"({"title":"T","startedAt":-1,"remoteOffset":0,"localOffset":0,"mode":"online"})",
         RecordingSession{"T", referenceDate - seconds(1), 0, 0, MeetingMode::online}},
        {R"({"title":"T","startedAt":"2024-05-01T09:00:00Z","remoteOffset":0,"localOffset":0})", std::nullopt},
        {R"({"title":"T","startedAt":0,"remoteOffset":0,"localOffset":0,"mode":"InPerson"})", std::nullopt},
        {R"({"title":"T","startedAt":0,"remoteOffset":0})", std::nullopt},
        {R"({"title":null,"startedAt":0,"remoteOffset":0,"localOffset":0})", std::nullopt},
        {R"({"title":"T","startedAt":true,"remoteOffset":0,"localOffset":0})", std::nullopt},
        {R"({"title":"T","startedAt":1e300,"remoteOffset":0,"localOffset":0})", std::nullopt},
        {R"(["T",0,0,0])", std::nullopt},
        {R"({"title":"T","startedAt":0,)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(load(c.document), *c.expected) << c.document;
        } else {
            EXPECT_ANY_THROW(load(c.document)) << c.document;
        }
    }
    // A session without a stored mode resolves to online.
    EXPECT_EQ(load(cases[0].document).resolvedMode(), MeetingMode::online);
    EXPECT_EQ(load(cases[1].document).resolvedMode(), MeetingMode::inPerson);
}

TEST_F(RecordingSessionTest, SavesCompactlyAndReadsBackExactly) {
    // The start time has microseconds on purpose. It is stored as a double of about 738,925,200 s,
    // where neighbouring doubles are roughly 0.0000001 s apart, so the microsecond survives the
    // trip and the sessions compare equal.
    const RecordingSession session{"Call with \"Ops\"", Date(microseconds(1'717'232'400'123'456)), 1.25, 0.0625,
                                   MeetingMode::online};
    session.save(scratch.path());
    const auto written = readFile(scratch / "session.json");
    EXPECT_EQ(written.find('\n'), std::string::npos);
    EXPECT_EQ(written.find(": "), std::string::npos);
    const auto document = nlohmann::json::parse(written);
    EXPECT_DOUBLE_EQ(document.at("startedAt").get<double>(), 1'717'232'400.123456 - 978'307'200);
    EXPECT_EQ(document.at("mode"), "online");
    EXPECT_EQ(RecordingSession::load(scratch.path()), session);

    RecordingSession noMode = session;
    noMode.mode.reset();
    noMode.save(scratch.path());
    // An unset mode leaves its key out of the document altogether; it is not written as null.
    EXPECT_FALSE(nlohmann::json::parse(readFile(scratch / "session.json")).contains("mode"));
    // Only the file itself is left in the folder: the temporary was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST_F(RecordingSessionTest, AFailedSaveLeavesThePreviousFile) {
    const RecordingSession session{"First", referenceDate, 0, 0, std::nullopt};
    session.save(scratch.path());
    const auto before = readFile(scratch / "session.json");

    RecordingSession broken = session;
    // JSON has no number for infinity or NaN, so save() must refuse them, and do so before the
    // existing file is touched.
    broken.remoteOffset = std::numeric_limits<double>::infinity();
    EXPECT_ANY_THROW(broken.save(scratch.path()));
    // Starts again from the good session, so that the NaN is the only fault in the second attempt.
    broken = session;
    broken.localOffset = std::nan("");
    EXPECT_ANY_THROW(broken.save(scratch.path()));
    EXPECT_EQ(readFile(scratch / "session.json"), before);

    // save() does not create the folder it is given, and a failure there is a PlatformError, as it
    // is for load().
    EXPECT_THROW(session.save(scratch / "missing"), platform::PlatformError);
    EXPECT_FALSE(fs::exists(scratch / "missing"));
    EXPECT_THROW(RecordingSession::load(scratch / "missing"), platform::PlatformError);
}

}  // namespace
}  // namespace LorvanCore
