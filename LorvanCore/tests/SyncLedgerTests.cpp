/*
 * Pins down how the sync ledger is written to and read from disk, and the names, ids and
 * fingerprints that syncing relies on. The ledger checks start from one sample with a finished and
 * a failed meeting: its text is compared byte for byte, saved to a scratch folder, loaded again,
 * then damaged piece by piece to show that loading answers with an empty ledger instead of an
 * error. Saving behaves the other way round and throws when the path cannot be written. The layout
 * checks set file times by hand, because a recording's fingerprint is built from its size and
 * modification time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "LorvanCore/Sync/MeetingSyncLayout.h"
#include "LorvanCore/Sync/SyncLedger.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "TestDates.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanCore;
using LorvanCore::testing::utc;

SyncLedger sampleLedger() {
    SyncLedger ledger{"http://127.0.0.1:9000|notes|team/", {}};
    MeetingSyncRecord done;
    // The 750 ms are there to be lost: the document keeps whole seconds, so a loaded ledger
    // differs from this one in just this time.
    done.objects["transcript.json"] = {"ab12", 120, "d41d8cd98f00b204e9800998ecf8427e",
                                       utc(2025, 3, 4, 10) + std::chrono::milliseconds(750)};
    done.objects["audio/local.m4a"] = {"wav:44:250", 9000, "etag-2", utc(2025, 3, 4, 10, 1)};
    done.removedLocally = {"local.wav"};
    MeetingSyncRecord failed;
    failed.lastError = "The server answered 500.";
    // The later key goes in first, yet the document lists a-meeting before b-meeting, so the
    // output order comes from the keys and not from insertion.
    ledger.meetings["b-meeting"] = done;
    ledger.meetings["a-meeting"] = failed;
    return ledger;
}

TEST(SyncLedgerTests, TheDocumentByteForByteAndBack) {
    const auto ledger = sampleLedger();
    // The failed record has a lastError key and the finished one has none: an unset error is left
    // out, while empty objects and removedLocally are still written. Nothing follows the closing
    // brace, not even a line feed.
    EXPECT_EQ(ledger.document(), R"({
  "meetings": {
    "a-meeting": {
      "lastError": "The server answered 500.",
      "objects": {},
      "removedLocally": []
    },
    "b-meeting": {
      "objects": {
        "audio/local.m4a": {
          "etag": "etag-2",
          "size": 9000,
          "source": "wav:44:250",
          "uploadedAt": "2025-03-04T10:01:00Z"
        },
        "transcript.json": {
          "etag": "d41d8cd98f00b204e9800998ecf8427e",
          "size": 120,
          "source": "ab12",
          "uploadedAt": "2025-03-04T10:00:00Z"
        }
      },
      "removedLocally": [
        "local.wav"
      ]
    }
  },
  "target": "http://127.0.0.1:9000|notes|team/"
})");
    platform::testing::ScratchFolder folder("ledger");
    // Neither Sync nor nested exists yet, so save has to create the missing parent folders itself.
    const auto url = folder / "Sync/nested/ledger.json";
    ledger.save(url);
    auto expected = ledger;
    expected.meetings["b-meeting"].objects["transcript.json"].uploadedAt = utc(2025, 3, 4, 10);
    EXPECT_EQ(SyncLedger::load(url, ledger.target), expected);
    // An empty error text is not the same as no error. It must come back as a present, empty
    // value; if it were dropped on writing, the loaded optional would be unset and the comparison
    // would fail.
    auto withEmptyError = ledger;
    withEmptyError.meetings["a-meeting"].lastError = "";
    withEmptyError.save(url);
    EXPECT_EQ(SyncLedger::load(url, ledger.target).meetings["a-meeting"].lastError, "");
}

// Texts the bucket and the user hand us, written exactly as the generic JSON library writes them and
// read back unchanged; text that is not UTF-8 is refused as the library refuses it.
TEST(SyncLedgerTests, AwkwardTextsAreWrittenAsTheGenericLibraryWritesThem) {
    // The text with the NUL needs its length spelled out, as a plain literal would end at the NUL:
    // 4 bytes for "nul ", 1 for the NUL, 5 for " and " and 2 control bytes make 12.
    const std::string texts[] = {
        "", "plain", "quote \" and backslash \\", "\b\f\n\r\t", std::string("nul \0 and \x01\x1f", 12), "del \x7f",
        "\u00e4\u00f6\u00fc \u20ac \U0001F600", "slash / stays", "it's",
    };
    for (const auto& text : texts) {
        SyncLedger ledger{text, {}};
        // The suffix puts the awkward text into the keys as well as the values, and keeps the key
        // from being empty when the text is.
        auto& record = ledger.meetings[text + "id"];
        record.objects[text + "name"] = {text, -1, text, utc(2025, 1, 2, 3, 4)};
        record.removedLocally = {text, text + "2"};
        record.lastError = text;
        nlohmann::json object{{"etag", text}, {"size", -1}, {"source", text}, {"uploadedAt", "2025-01-02T03:04:00Z"}};
        // The library turns a brace list into an object when each element is a pair that begins
        // with a string, and into an array otherwise. So objects becomes an object here, while the
        // two plain strings of removedLocally become an array.
        nlohmann::json generic{
            {"meetings",
             {{text + "id",
               {{"lastError", text}, {"objects", {{text + "name", object}}}, {"removedLocally", {text, text + "2"}}}}}},
            {"target", text}};
        EXPECT_EQ(ledger.document(), generic.dump(2)) << text;
        EXPECT_EQ(SyncLedger::parse(ledger.document()), ledger) << text;
    }
    // In order: a byte that UTF-8 never uses, a lead byte with nothing after it, an overlong form,
    // a surrogate, a code point above U+10FFFF, and a three-byte character that lacks its last
    // byte.
    for (const std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82"}) {
        SyncLedger ledger{"target", {}};
        ledger.meetings["m"].lastError = bad;
        EXPECT_THROW(nlohmann::json(bad).dump(), nlohmann::json::exception);
        // The ledger has to refuse the text too, but the type of its exception is left open,
        // unlike the library's in the check before.
        EXPECT_ANY_THROW(ledger.document());
    }
}

TEST(SyncLedgerTests, LoadFallsBackToAnEmptyLedgerSilently) {
    platform::testing::ScratchFolder folder("ledger");
    const auto url = folder / "ledger.json";
    const std::string target = sampleLedger().target;
    const SyncLedger empty{target, {}};
    EXPECT_EQ(SyncLedger::load(url, target), empty);  // missing

    sampleLedger().save(url);
    std::string upper = target;
    // One letter's case is enough to make it another target. The stored meetings are then ignored,
    // and the empty ledger carries the target that was asked for, not the one in the file.
    upper[0] = 'H';
    EXPECT_EQ(SyncLedger::load(url, upper), (SyncLedger{upper, {}}));

    std::string document = sampleLedger().document();
    // Works on a fresh copy, so damages do not add up. If the searched text is absent, find
    // returns npos and replace throws, so a pattern that no longer fits the document cannot slip
    // through as an undamaged case.
    const auto replaced = [&](const std::string& what, const std::string& with) {
        auto d = document;
        d.replace(d.find(what), what.size(), with);
        return d;
    };
    // Covers text that is not JSON, a wrong top-level type, trailing content, a cut-off document,
    // missing keys and values of the wrong type. A single bad field deep inside one record is
    // enough to lose the whole ledger; no part of it is kept.
    const std::string damaged[] = {
        "not json",
        "[]",
        "\"target\"",
        "",
        document + " {}",
        document.substr(0, document.size() / 2),
        replaced("\"target\": ", "\"other\": "),
        replaced("\"meetings\": ", "\"other\": "),
        replaced("\"meetings\": {", "\"meetings\": [{"),
        replaced("\"a-meeting\": {\n      \"lastError\": \"The server answered 500.\",\n      \"objects\": {},\n"
                 "      \"removedLocally\": []\n    }",
                 "\"a-meeting\": []"),
        replaced("\"The server answered 500.\"", "null"),
        replaced("\"objects\": {}", "\"objects\": []"),
        replaced("\"local.wav\"", "7"),
        replaced("\"etag\": \"etag-2\"", "\"tag\": \"etag-2\""),
        replaced("9000,", "9000.5,"),
        replaced("\"source\": \"ab12\"", "\"source\": [\"ab12\"]"),
        // one record without "removedLocally" discards the whole document
        [&] {
            auto d = document;
            // The count must match the searched text: 16 characters for the quoted key, 2 for the
            // colon and space, 2 for the brackets. With another count the text would stop being
            // valid JSON and the case would no longer be about a missing key.
            d.replace(d.find("\"removedLocally\": []"), 20, "\"other\": []");
            return d;
        }(),
        [&] {
            auto d = document;
            d.replace(d.find("\"2025-03-04T10:01:00Z\""), 22, "\"yesterday\"");
            return d;
        }(),
        [&] {
            auto d = document;
            // The first match is the size of the audio object. The target contains the same
            // digits, but it is written last in the document.
            d.replace(d.find("9000"), 4, "\"9000\"");
            return d;
        }(),
    };
    for (const auto& text : damaged) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before load opens the file.
        std::ofstream(url) << text;
        EXPECT_EQ(SyncLedger::load(url, target), empty) << text.substr(0, 40);
        EXPECT_EQ(platform::readFileContents(url), text);  // left as it is until the next save
    }

    // What a later version may add is passed over, however it nests.
    const auto later =
        replaced("\"etag\": \"etag-2\",", "\"etag\": \"etag-2\", \"parts\": [{\"etag\": 1}, [null, true]],")
            .replace(0, 1, "{\"version\": 2.5, \"extra\": {\"meetings\": 3},");
    // The added "extra" object has a "meetings" member of its own that holds a number. A reader
    // that matched keys without minding the nesting would take it for the real one.
    std::ofstream(url) << later;
    auto expected = sampleLedger();
    expected.meetings["b-meeting"].objects["transcript.json"].uploadedAt = utc(2025, 3, 4, 10);
    EXPECT_EQ(SyncLedger::load(url, target), expected);
}

TEST(SyncLedgerTests, SavingWhereNothingCanBeWrittenThrows) {
    platform::testing::ScratchFolder folder("ledger");
    std::ofstream(folder / "file") << "x";
    // The parent of the ledger is a regular file here, so the folder can be neither found nor
    // created.
    EXPECT_THROW(sampleLedger().save(folder / "file/ledger.json"), platform::PlatformError);
    std::filesystem::create_directory(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access((folder / "locked").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_THROW(sampleLedger().save(folder / "locked/ledger.json"), platform::PlatformError);
    }
    // The checks above are EXPECTs, which carry on after a failure, so the owner gets the write
    // permission back in that case too.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
}

TEST(MeetingSyncLayoutTests, NamesIdsAndFingerprints) {
    EXPECT_EQ(MeetingSyncLayout::folder("abc") + MeetingSyncLayout::audioName("local"), "meetings/abc/audio/local.m4a");
    MeetingTranscript transcript;
    transcript.id = "abc";
    EXPECT_EQ(MeetingSyncLayout::meetingID(transcript), "abc");
    // An empty id counts as no id: both fall back to a name made from the start time, with the
    // fraction dropped and hyphens for the colons, which gives 09-15-00 for 09:15:00.400.
    transcript.id = "";
    transcript.startedAt = utc(2025, 3, 4, 9, 15) + std::chrono::milliseconds(400);
    EXPECT_EQ(MeetingSyncLayout::meetingID(transcript), "legacy-2025-03-04T09-15-00Z");
    transcript.id.reset();
    EXPECT_EQ(MeetingSyncLayout::meetingID(transcript), "legacy-2025-03-04T09-15-00Z");

    // Only names that would leave or split the folder are refused: empty, one or two dots alone,
    // or a slash or NUL inside. Dots at the start of a longer name are fine.
    const std::pair<std::string, bool> ids[] = {
        {"abc", true}, {"Team call 2024-05-01", true}, {"..x", true}, {"", false}, {".", false},
        {"..", false}, {"../x", false}, {"team/2024", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [id, plain] : ids) EXPECT_EQ(MeetingSyncLayout::isPathComponent(id), plain) << id;

    platform::testing::ScratchFolder folder("fingerprint");
    const auto wav = folder / "local.wav";
    EXPECT_EQ(MeetingSyncLayout::recordingFingerprint(wav), std::nullopt);
    std::ofstream(wav, std::ios::binary) << std::string(44, '\0');
    // Has to run after each write, since writing sets the modification time anew. The ASSERT
    // inside leaves just this lambda, not the test around it.
    const auto setTime = [&](long long seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, wav.c_str(), times, 0), 0);
    };
    setTime(0, 250700000);
    EXPECT_EQ(MeetingSyncLayout::recordingFingerprint(wav), "wav:44:250");
    setTime(-1, 250700000);  // 0.7493 s before 1970
    // -1 s plus 250.7 ms is -749.3 ms, which becomes -749. The fraction is cut towards zero;
    // rounding down would give -750.
    EXPECT_EQ(MeetingSyncLayout::recordingFingerprint(wav), "wav:44:-749");
    setTime(1700000000, 5000000);
    EXPECT_EQ(MeetingSyncLayout::recordingFingerprint(wav), "wav:44:1700000000005");
    std::ofstream(wav, std::ios::binary | std::ios::app) << "x";
    // Puts the same time back after the extra byte, so the size alone makes the fingerprint
    // differ.
    setTime(1700000000, 5000000);
    EXPECT_EQ(MeetingSyncLayout::recordingFingerprint(wav), "wav:45:1700000000005");

    const SyncItem a{"transcript.md", wav, "s", SyncItem::File{"text/markdown; charset=utf-8"}};
    auto b = a;
    EXPECT_EQ(a, b);
    // Equality reaches into the kind: another content type is already a different item, and so is
    // a recording with the same name, path and source.
    b.kind = SyncItem::File{"application/json"};
    EXPECT_NE(a, b);
    b.kind = SyncItem::Recording{};
    EXPECT_NE(a, b);
    EXPECT_TRUE(b.isRecording());
}

}  // namespace
