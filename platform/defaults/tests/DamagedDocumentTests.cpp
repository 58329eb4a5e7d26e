/*
 * Runs the store against real documents that are malformed, too deep, unreadable or reached
 * through symlinks, and checks what is lost, what is kept and what ends up on disk. A table of
 * cases drives the main test; the others cover repeated damage, damage while a store is open, the
 * depth limit and invalid UTF-8. The tests change a store, synchronize or release it, and open a
 * second store on the same folder, so results are judged by what the document holds and not by
 * memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/tests/DefaultsFixture.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using DamagedDocument = platform::testing::DefaultsFolder;

// Builds the text directly, so 200,000 levels need no recursion. One level gives {"kept": {"int":
// 1}, "deep": {"array": [{"int": 0}]}}. The table passes 64 and 65, either side of the limit, and
// compares the first with nestedArrays(kMaxDepth), so these numbers must follow that constant.
std::string deeplyNested(int levels) {
    std::string text = R"({"kept": {"int": 1}, "deep": )";
    for (int i = 0; i < levels; ++i) text += R"({"array": [)";
    text += R"({"int": 0})";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text + "}";
}

// The value that deeplyNested(levels) describes under "deep": 0 levels is the integer 0, 2 levels
// is [[0]].
DefaultsValue nestedArrays(int levels) {
    DefaultsValue value(0);
    for (int i = 0; i < levels; ++i) {
        DefaultsValue::Array wrapper;
        // Moved in, because an initializer list would copy the whole nest built so far at each
        // level.
        wrapper.push_back(std::move(value));
        value = DefaultsValue(std::move(wrapper));
    }
    return value;
}

// Looks at the folder itself, not below it, and in no particular order, so callers that compare
// several copies sort them first.
std::vector<fs::path> setAsideCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".json.corrupt-") != std::string::npos)
            copies.push_back(entry.path());
    }
    return copies;
}

// One row of the table. The flags describe the outcome after opening and after one further change;
// a null stillOnDisk skips the check of the raw text.
struct HostileDocument {
    const char* name;
    // Puts the hostile document at `document` (the store's path in `folder`).
    std::function<void(const fs::path& folder, const fs::path& document)> make;
    // Compared with the whole dictionary, so an unexpected extra key fails as much as a missing
    // one.
    std::map<std::string, DefaultsValue> kept;  // what the store reads afterwards
    bool setAside;                              // the original was moved to a ".corrupt-" copy
    bool writable;                              // a new change reaches the disk
    // Text the document on disk still holds after a new change was written.
    const char* stillOnDisk = nullptr;
};

TEST_F(DamagedDocument, EachHostileDocumentCostsOnlyWhatIsDamaged) {
    const std::string replacement = "\xEF\xBF\xBD";
    const HostileDocument cases[] = {
        {"a value of a kind this build does not know",
         [](const fs::path&, const fs::path& doc) {
             // "b" is missing from the expected values, yet its text must outlast the next write.
             writeText(doc, R"({"a": {"int": 1}, "b": {"url": "https://x"}, "c": {"string": "k"}})");
         },
         {{"a", DefaultsValue(1)}, {"c", DefaultsValue("k")}},
         false,
         true,
         R"("url")"},
        {"a value whose container holds a bad item",
         [](const fs::path&, const fs::path& doc) {
             // The bad item costs the whole array, its good first item included, because the unit
             // of loss is the top-level value.
             writeText(doc, R"({"a": {"array": [{"int": 1}, {"data": "not base64!"}]}, "c": {"bool": true}})");
         },
         {{"c", DefaultsValue(true)}},
         false,
         true,
         "not base64!"},
        {"a date beyond the years a clock holds",
         [](const fs::path&, const fs::path& doc) {
             // The number counts seconds, as 0.5 reads back as 500 ms. 1e10 seconds is about 317
             // years, more than the roughly 292 that a signed 64-bit count of nanoseconds can
             // hold.
             writeText(doc, R"({"a": {"date": 1e10}, "b": {"date": -1e300}, "c": {"date": 0.5}})");
         },
         {{"c", DefaultsValue(DefaultsValue::Date(std::chrono::milliseconds(500)))}},
         false,
         true},
        {"garbage after the document",
         [](const fs::path&, const fs::path& doc) { writeText(doc, R"({"a": {"int": 1}, trailing garbage)"); },
         {},
         true,
         true},
        {"not a dictionary", [](const fs::path&, const fs::path& doc) { writeText(doc, "[1, 2, 3]"); }, {}, true, true},
        {"an empty file", [](const fs::path&, const fs::path& doc) { writeText(doc, ""); }, {}, true, true},
        {"200,000 levels deep",
         [](const fs::path&, const fs::path& doc) { writeText(doc, deeplyNested(200000)); },
         {},
         true,
         true},
        {"one level deeper than allowed",
         [](const fs::path&, const fs::path& doc) { writeText(doc, deeplyNested(65)); },
         {},
         true,
         true},
        {"as deep as allowed",
         [](const fs::path&, const fs::path& doc) { writeText(doc, deeplyNested(64)); },
         {{"kept", DefaultsValue(1)}, {"deep", nestedArrays(DefaultsValue::kMaxDepth)}},
         false,
         true},
        {"invalid UTF-8 in a folder name",
         [](const fs::path&, const fs::path& doc) {
             // An ordinary literal and not a raw one, since the invalid bytes need escapes. Two
             // bad bytes give two replacement characters.
             writeText(doc, "{\"obsidianFolder\": {\"string\": \"/home/u/Notes\xff\xfe\"}, \"a\": {\"int\": 2}}");
         },
         {{"obsidianFolder", DefaultsValue("/home/u/Notes" + replacement + replacement)}, {"a", DefaultsValue(2)}},
         false,
         true},
        {"a document that cannot be read",
         [](const fs::path&, const fs::path& doc) {
             // A folder in its place: reading it fails for every user, root included.
             fs::create_directories(doc / "inside");
         },
         {},
         false,
         false},
        {"a symlink into a dotfiles folder",
         [](const fs::path& folder, const fs::path& doc) {
             fs::create_directories(folder / "dotfiles");
             writeText(folder / "dotfiles" / "settings.json", R"({"a": {"int": 3}})");
             // A relative link resolves from the folder that holds the link; the damaged case
             // below uses an absolute one, so both forms are covered.
             fs::create_symlink("dotfiles/settings.json", doc);
         },
         {{"a", DefaultsValue(3)}},
         false,
         true},
        {"a damaged symlinked document",
         [](const fs::path& folder, const fs::path& doc) {
             fs::create_directories(folder / "dotfiles");
             writeText(folder / "dotfiles" / "settings.json", "{garbage");
             fs::create_symlink(folder / "dotfiles" / "settings.json", doc);
         },
         {},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `c` refers to an element of the array, so the pointer difference is its index, and each
        // case gets a folder of its own.
        const fs::path folder = dir / std::to_string(&c - cases);
        fs::create_directories(folder);
        const fs::path doc = folder / "test.domain.json";
        c.make(folder, doc);
        // Noted before a store opens: setting the target aside leaves the link dangling, and
        // canonical would then throw.
        const bool wasSymlink = fs::is_symlink(doc);
        const fs::path target = wasSymlink ? fs::canonical(doc) : doc;
        {
            UserDefaults store("test.domain", folder);
            EXPECT_EQ(store.dictionaryRepresentation(), UserDefaults::Dictionary(c.kept.begin(), c.kept.end()));
            // A copy is expected beside the real document, so for a symlink the target's folder is
            // searched and not the link's.
            auto copies = setAsideCopies(target.parent_path());
            EXPECT_EQ(copies.size(), c.setAside ? 1u : 0u);
            store.set("added", "new");
            EXPECT_EQ(store.string("added"), "new");
            // For the unreadable case this is false, and the next line shows that the change is
            // still held in memory.
            EXPECT_EQ(store.synchronize(), c.writable);
            EXPECT_EQ(store.string("added"), "new");
        }
        // The write must replace the link's target and leave the link itself in place.
        EXPECT_EQ(fs::is_symlink(doc), wasSymlink);
        UserDefaults reopened("test.domain", folder);
        if (c.writable) {
            EXPECT_EQ(reopened.string("added"), "new");
            for (const auto& [key, value] : c.kept) EXPECT_EQ(reopened.object(key), value) << key;
            if (c.stillOnDisk) {
                // An entry that does not decode cannot be seen through the store, so the raw text
                // is searched for it.
                EXPECT_NE(readText(target).find(c.stillOnDisk), std::string::npos);
            }
        } else {
            // The first store's destructor has tried once more by now; the change must still be
            // missing and the folder in the document's place untouched.
            EXPECT_FALSE(reopened.object("added").has_value());
            EXPECT_TRUE(fs::is_directory(doc));
        }
    }
}

// Opening is enough to move the document away. The rounds follow each other closely, so the time
// in the name may be the same for several copies and must not make one overwrite another.
TEST_F(DamagedDocument, ASetAsideCopyIsNeverReplaced) {
    const fs::path doc = dir / "test.domain.json";
    for (const char* damage : {"first damage", "second damage", "third damage"}) {
        writeText(doc, damage);
        UserDefaults store("test.domain", dir);
        // The store has no changes, so releasing it does not create the document again before the
        // next round.
        EXPECT_FALSE(fs::exists(doc));
    }
    auto copies = setAsideCopies(dir);
    ASSERT_EQ(copies.size(), 3u);
    std::vector<std::string> texts;
    for (const auto& copy : copies) texts.push_back(readText(copy));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first damage", "second damage", "third damage"}));
}

// Covers the path where the store holds a good document and finds a damaged one in its place: the
// lookup keeps what is held, and the flush sets the file aside and writes the last good content
// plus the change.
TEST_F(DamagedDocument, DamageAppearingWhileOpenIsSetAsideAtTheNextWrite) {
    const fs::path doc = dir / "test.domain.json";
    UserDefaults store("test.domain", dir);
    store.set("a", 1);
    ASSERT_TRUE(store.synchronize());
    writeText(doc, "{half a docu");
    EXPECT_EQ(store.integer("a"), 1);  // a damaged document does not replace what is held
    store.set("b", 2);
    // The background flush may have come first; synchronize then finds nothing pending and still
    // returns true.
    ASSERT_TRUE(store.synchronize());
    ASSERT_EQ(setAsideCopies(dir).size(), 1u);
    EXPECT_EQ(readText(setAsideCopies(dir)[0]), "{half a docu");
    UserDefaults reopened("test.domain", dir);
    // "a" was not part of the last change, so it can come only from what the store still held.
    EXPECT_EQ(reopened.integer("a"), 1);
    EXPECT_EQ(reopened.integer("b"), 2);
}

TEST_F(DamagedDocument, ValuesTooDeepAreRefusedAndReleasedWithoutRecursion) {
    UserDefaults store("test.domain", dir);
    // Pins down how depth is counted: the innermost integer adds nothing, so n arrays have depth n
    // and the limit itself is allowed.
    EXPECT_EQ(nestedArrays(DefaultsValue::kMaxDepth).depth(), DefaultsValue::kMaxDepth);
    store.set("deepest", nestedArrays(DefaultsValue::kMaxDepth));
    store.set("tooDeep", nestedArrays(DefaultsValue::kMaxDepth + 1));
    store.set("farTooDeep", nestedArrays(200000));  // released by the store without overflowing the stack
    EXPECT_TRUE(store.object("deepest").has_value());
    EXPECT_FALSE(store.object("tooDeep").has_value());
    EXPECT_FALSE(store.object("farTooDeep").has_value());
    ASSERT_TRUE(store.synchronize());
    UserDefaults reopened("test.domain", dir);
    // A value accepted at the limit must also pass the depth check on reading, or it would be lost
    // at the next start.
    EXPECT_EQ(reopened.object("deepest"), nestedArrays(DefaultsValue::kMaxDepth));
}

// The byte \xff never occurs in UTF-8, and \xc3 opens a two-byte sequence that is cut off here.
// Texts, dictionary keys, texts inside containers and the setting's own key are covered.
TEST_F(DamagedDocument, TextThatIsNotUTF8IsStoredWithReplacementCharacters) {
    const std::string replaced = "Notes\xEF\xBF\xBD";
    {
        UserDefaults store("test.domain", dir);
        store.set("folder", "Notes\xff");
        store.set("folders", UserDefaults::Dictionary{{"Notes\xff", DefaultsValue::Array{"x\xc3"}}});
        store.set("key\xfe", true);
        // What is held is what the document holds.
        EXPECT_EQ(store.string("folder"), replaced);
        // Looked up by the repaired key, since that is the name the value was stored under.
        EXPECT_TRUE(store.boolean("key\xEF\xBF\xBD"));
        // Bytes are bytes: nothing is replaced in them.
        store.setData("raw", "\xff\xfe");
    }
    // The first store was released at the end of the block, so this one reads what its destructor
    // wrote.
    UserDefaults reopened("test.domain", dir);
    EXPECT_EQ(reopened.string("folder"), replaced);
    EXPECT_EQ(reopened.dictionary("folders"),
              (UserDefaults::Dictionary{{replaced, DefaultsValue::Array{"x\xEF\xBF\xBD"}}}));
    EXPECT_TRUE(reopened.boolean("key\xEF\xBF\xBD"));
    EXPECT_EQ(reopened.data("raw"), "\xff\xfe");
}

}  // namespace
