#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/tests/DefaultsFixture.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Defaults = platform::testing::DefaultsFolder;

TEST_F(Defaults, EveryKindSurvivesTheDocument) {
    auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1741562400));
    UserDefaults::Dictionary nested{{"hosts", DefaultsValue::Array{"a", "b"}}};
    {
        UserDefaults store("test.domain", dir);
        store.set("b", true);
        store.set("i", std::int64_t{-42});
        store.set("r", 2.5);
        store.set("s", "text with \"quotes\" and ü");
        store.setData("d", std::string("\0\xff{not json", 12));
        store.set("t", date);
        store.set("a", DefaultsValue::Array{1, "x", false});
        store.set("m", nested);
        store.set("gone", 1);
        store.removeObject("gone");
    }
    UserDefaults reopened("test.domain", dir);
    EXPECT_EQ(reopened.object("b"), DefaultsValue(true));
    EXPECT_EQ(reopened.object("i"), DefaultsValue(std::int64_t{-42}));
    EXPECT_EQ(reopened.object("r"), DefaultsValue(2.5));
    EXPECT_EQ(reopened.string("s"), "text with \"quotes\" and ü");
    EXPECT_EQ(reopened.data("d"), std::string("\0\xff{not json", 12));
    EXPECT_EQ(reopened.date("t"), date);
    EXPECT_EQ(reopened.object("a"), DefaultsValue(DefaultsValue::Array{1, "x", false}));
    EXPECT_EQ(reopened.dictionary("m"), nested);
    EXPECT_FALSE(reopened.object("gone").has_value());
}

TEST_F(Defaults, TypedReadsBehaveAsThePlatformStore) {
    UserDefaults store("test.domain", dir);
    store.set("bool", true);
    store.set("int", 7);
    store.set("text", "hello");
    store.set("yes", "YES");
    store.set("zero", "0");
    store.setData("bytes", "{}");
    // Text is never bytes, bytes are never text.
    EXPECT_FALSE(store.data("text").has_value());
    EXPECT_FALSE(store.string("bytes").has_value());
    EXPECT_EQ(store.data("bytes"), "{}");
    // Boolean reads convert numbers and the texts the platform accepts.
    const std::pair<const char*, bool> booleans[] = {{"bool", true}, {"int", true},   {"text", false},
                                                     {"yes", true},  {"zero", false}, {"missing", false}};
    for (auto [key, expected] : booleans) EXPECT_EQ(store.boolean(key), expected) << key;
    EXPECT_EQ(store.string("int"), "7");
    EXPECT_EQ(store.integer("bool"), 1);
    // The tags stay apart: a Boolean is not an integer.
    EXPECT_TRUE(store.object("bool")->is<bool>());
    EXPECT_FALSE(store.object("bool")->is<std::int64_t>());
    EXPECT_FALSE(store.dictionary("int").has_value());
}

// A hand edit, another version or a damaged file may hold any real number where an integer is read:
// one that no 64-bit integer holds reads as missing, the rest are cut to their whole part.
TEST_F(Defaults, ARealNoIntegerHoldsReadsAsMissing) {
    writeText(dir / "test.domain.json",
              R"({"huge": {"real": 1e308}, "tiny": {"real": -1e308},)"
              R"( "edge": {"real": 9223372036854775808.0}, "below": {"real": -9223372036854775808.0},)"
              R"( "fraction": {"real": -7.9}, "whole": {"real": 5.0}})");
    UserDefaults store("test.domain", dir);
    store.set("nan", std::numeric_limits<double>::quiet_NaN());
    store.set("infinite", std::numeric_limits<double>::infinity());
    store.set("negative", -std::numeric_limits<double>::infinity());
    const std::pair<const char*, std::int64_t> cases[] = {
        {"huge", 0},     {"tiny", 0},     {"edge", 0},
        {"nan", 0},      {"infinite", 0}, {"negative", 0},  {"below", std::numeric_limits<std::int64_t>::min()},
        {"fraction", -7}, {"whole", 5},   {"missing", 0}};
    for (auto [key, expected] : cases) EXPECT_EQ(store.integer(key), expected) << key;
}

TEST(TextAsBoolean, ReadsLikeThePlatform) {
    const std::pair<const char*, bool> cases[] = {{"YES", true}, {"yes", true}, {"true", true}, {"T", true},
                                                  {" 1", true},  {"007", true}, {"no", false},  {"false", false},
                                                  {"0", false},  {"", false},   {"-0", false},  {"x", false}};
    for (auto [text, expected] : cases) EXPECT_EQ(textAsBoolean(text), expected) << text;
}

TEST_F(Defaults, AnUnwritableFolderKeepsValuesInMemory) {
    // A file where the folder should be: no one, root included, can write the document there.
    auto blocked = dir / "blocked";
    std::ofstream(blocked) << "x";
    UserDefaults store("test.domain", blocked);
    store.set("k", "v");
    EXPECT_EQ(store.string("k"), "v");
    EXPECT_FALSE(store.synchronize());
    fs::remove(blocked);
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults("test.domain", blocked).string("k"), "v");
}

TEST_F(Defaults, AnotherDomainIsReadWholeAndNeverWritten) {
    {
        UserDefaults older("com.older.app", dir);
        older.set("hotkeyTrigger", "fn");
    }
    auto before = fs::last_write_time(dir / "com.older.app.json");
    UserDefaults store("test.domain", dir);
    auto domain = store.persistentDomain("com.older.app");
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(domain->at("hotkeyTrigger"), DefaultsValue("fn"));
    EXPECT_FALSE(store.persistentDomain("com.missing.app").has_value());
    EXPECT_EQ(fs::last_write_time(dir / "com.older.app.json"), before);
}

TEST_F(Defaults, AReadOnlyStoreReadsTheDocumentAndWritesNothing) {
    {
        UserDefaults writer("test.domain", dir);
        writer.set("name", "Ana");
    }
    const auto contentsBefore = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }();
    {
        UserDefaults store("test.domain", dir, UserDefaults::Access::readOnly);
        EXPECT_TRUE(store.isReadOnly());
        EXPECT_EQ(store.string("name"), "Ana");
        store.set("name", "Zoë");
        store.set("added", true);
        store.removeObject("missing");
        EXPECT_EQ(store.string("name"), "Zoë");
        EXPECT_TRUE(store.boolean("added"));
        EXPECT_TRUE(store.synchronize());
        // Another process's change is taken in under the changes held in memory.
        UserDefaults("test.domain", dir).set("other", "x");
        EXPECT_EQ(store.string("other"), "x");
        EXPECT_EQ(store.string("name"), "Zoë");
    }
    EXPECT_EQ(UserDefaults("test.domain", dir).string("name"), "Ana");

    // A damaged document stays where it is; a missing folder is not made.
    writeText(dir / "damaged.json", "{not json");
    {
        UserDefaults damaged("damaged", dir, UserDefaults::Access::readOnly);
        EXPECT_FALSE(damaged.object("anything"));
        damaged.set("k", "v");
    }
    EXPECT_EQ(readText(dir / "damaged.json"), "{not json");
    {
        UserDefaults elsewhere("test.domain", dir / "missing", UserDefaults::Access::readOnly);
        elsewhere.set("name", "x");
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(dir)) after.insert(entry.path().filename().string());
    std::set<std::string> expected = contentsBefore;
    expected.insert("damaged.json");
    EXPECT_EQ(after, expected) << "no lock file, no set-aside copy";
}

}  // namespace

namespace {

TEST(StandardDefaults, OnlyTheStandardStoreSaysSo) {
    const platform::testing::ScratchFolder scratch("defaults");
    ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    EXPECT_TRUE(UserDefaults::standard().isStandard());
    EXPECT_FALSE(UserDefaults(platform::UserDefaults::standardDomain, scratch.path()).isStandard());
}

}  // namespace

namespace {

// The application's document was named after the other platform's bundle by earlier builds: a store that
// writes takes it over under the standard name, once and with its settings; one that only reads leaves it.
TEST(StandardDefaults, AnEarlierBuildsDocumentIsTakenOverByAStoreThatWrites) {
    const platform::testing::ScratchFolder scratch("defaults-earlier");
    const auto folder = scratch.path();
    const auto earlier = folder / "app.miravo.mac.json";
    const auto current = folder / "settings.json";
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        return found;
    };
    using Access = UserDefaults::Access;

    // Nothing there yet: the standard name, and nothing made by asking.
    EXPECT_EQ(UserDefaults::standardDomainIn(folder, Access::readWrite), "settings");
    EXPECT_TRUE(names().empty());

    {
        UserDefaults old(UserDefaults::earlierStandardDomain, folder);
        old.set("hotkeyTrigger", "rightControl");
    }
    ASSERT_TRUE(fs::exists(earlier));
    // A job that writes nothing reads the earlier document where it is.
    EXPECT_EQ(UserDefaults::standardDomainIn(folder, Access::readOnly), "app.miravo.mac");
    EXPECT_EQ(UserDefaults(UserDefaults::standardDomainIn(folder, Access::readOnly), folder, Access::readOnly)
                  .string("hotkeyTrigger"),
              "rightControl");
    EXPECT_TRUE(fs::exists(earlier));

    EXPECT_EQ(UserDefaults::standardDomainIn(folder, Access::readWrite), "settings");
    EXPECT_EQ(names(), std::set<std::string>{"settings.json"}) << "renamed, its lock file gone";
    EXPECT_EQ(UserDefaults("settings", folder).string("hotkeyTrigger"), "rightControl");

    // An earlier document that turns up beside the current one (an older build run since) is left alone.
    {
        UserDefaults old(UserDefaults::earlierStandardDomain, folder);
        old.set("hotkeyTrigger", "fn");
    }
    EXPECT_EQ(UserDefaults::standardDomainIn(folder, Access::readWrite), "settings");
    EXPECT_EQ(UserDefaults::standardDomainIn(folder, Access::readOnly), "settings");
    EXPECT_EQ(UserDefaults("settings", folder).string("hotkeyTrigger"), "rightControl");
    EXPECT_TRUE(fs::exists(earlier));
}

}  // namespace
