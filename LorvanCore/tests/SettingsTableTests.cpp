#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "LorvanCore/tests/SettingsFixture.h"

// Every row of the settings list, generated from the list itself: a row added there is checked here
// without another line. Each must keep its key, give its default from an empty store, be stored in its
// kind's form, read back after a restart, and fall back to the default once its key is removed.

using namespace LorvanCore;
using platform::DefaultsValue;

namespace {

// A value of the setting's type that differs from the default given.
bool sample(bool fallback) {
    return !fallback;
}
std::int64_t sample(std::int64_t fallback) {
    return fallback + 7;
}
std::string sample(const std::string& fallback) {
    return fallback + "-sample";
}
AppSettings::OptionalDate sample(const AppSettings::OptionalDate&) {
    return AppSettings::Date(std::chrono::seconds(1741562400));
}
AppSettings::ObsidianFilings sample(const AppSettings::ObsidianFilings&) {
    return {{"m-1", ObsidianFiling{"Acme", "Acme/a.md", std::nullopt, false}}};
}
MeetingFolders sample(const MeetingFolders&) {
    MeetingFolders folders{{{platform::UUID::random(), "Clients"}}, {}, {"m-2"}};
    folders.placed["m-1"] = folders.folders[0].id;
    return folders;
}
AppSettings::SavedEndpoints sample(const AppSettings::SavedEndpoints&) {
    return {SavedEndpoint(platform::UUID::random(), "Work", "https://a.example/v1/chat/completions", "m",
                          CloudAPIFormat::anthropic, "custom")};
}
Vocabulary sample(const Vocabulary&) {
    return Vocabulary{{{platform::UUID::random(), "mirravo", "Miravo"}}};
}
AppSettings::LocalLLMs sample(const AppSettings::LocalLLMs&) {
    return {LocalLLM{"custom-x.gguf",
                     "x",
                     "a.example",
                     "x.gguf",
                     0,
                     "n",
                     std::nullopt,
                     1.5,
                     {},
                     {"slow"},
                     "https://a.example/x.gguf"}};
}
AppSettings::EndpointModels sample(const AppSettings::EndpointModels&) {
    return {{"a.example", {"m", "n"}}};
}

// The form each kind is stored in.
const std::map<std::string, std::function<bool(const DefaultsValue&)>>& storedForms() {
    static const std::map<std::string, std::function<bool(const DefaultsValue&)>> forms{
        {"boolean", [](const DefaultsValue& v) { return v.is<bool>(); }},
        {"typedBool", [](const DefaultsValue& v) { return v.is<bool>(); }},
        {"typedInt", [](const DefaultsValue& v) { return v.is<std::int64_t>(); }},
        {"text", [](const DefaultsValue& v) { return v.is<std::string>(); }},
        {"converted", [](const DefaultsValue& v) { return v.is<std::string>(); }},
        {"json", [](const DefaultsValue& v) { return v.is<DefaultsValue::Bytes>(); }},
        {"jsonOrRemove", [](const DefaultsValue& v) { return v.is<DefaultsValue::Bytes>(); }},
        {"endpoints", [](const DefaultsValue& v) { return v.is<DefaultsValue::Bytes>(); }},
        {"date", [](const DefaultsValue& v) { return v.is<DefaultsValue::Date>(); }},
        {"textLists", [](const DefaultsValue& v) { return v.is<DefaultsValue::Dictionary>(); }},
    };
    return forms;
}

struct Row {
    std::string kind;
    std::string key;
    std::string keyMember;  // the value of the Keys member the row names
    // Runs the round trip over the fixture's store and reports each failure.
    std::function<void(platform::UserDefaults&, const std::string& where)> roundTrip;
};

#define LORVAN_TEST_ROW(kind, Type, name, Name, keyMember, key, fallback, effect) \
    LORVAN_TEST_ROW_##kind(kind, name, Name, keyMember, key)
#define LORVAN_TEST_ROW_STORED(kind, name, Name, keyMember, key)                                                 \
    rows.push_back(                                                                                              \
        {#kind, key, AppSettings::Keys::keyMember, [](platform::UserDefaults& store, const std::string& where) { \
             const auto fallback = AppSettings(store, false).name();                                             \
             EXPECT_FALSE(store.object(key).has_value()) << where << ": loading wrote the key";                  \
             const auto value = sampleFor(#kind, fallback);                                                      \
             AppSettings(store, false).set##Name(value);                                                         \
             auto stored = store.object(key);                                                                    \
             ASSERT_TRUE(stored.has_value()) << where << ": not stored under its key";                           \
             EXPECT_TRUE(storedForms().at(#kind)(*stored)) << where << ": stored in another form";               \
             EXPECT_TRUE(AppSettings(store, false).name() == value) << where << ": did not read back";           \
             store.removeObject(key);                                                                            \
             EXPECT_TRUE(AppSettings(store, false).name() == fallback) << where << ": default did not return";   \
         }});
#define LORVAN_TEST_ROW_boolean LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_typedBool LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_typedInt LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_text LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_converted LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_json LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_jsonOrRemove LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_endpoints LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_date LORVAN_TEST_ROW_STORED
#define LORVAN_TEST_ROW_textLists LORVAN_TEST_ROW_STORED
// The flag belongs to no setting: it only has its key.
#define LORVAN_TEST_ROW_flag(kind, name, Name, keyMember, key) \
    rows.push_back({#kind, key, AppSettings::Keys::keyMember, {}});

// A converted text reads back only as one of the values its conversion keeps.
template <class T>
T sampleFor(const std::string& kind, const T& fallback) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (kind == "converted") return fallback == "rules" ? "endpoint" : "rules";
    }
    return sample(fallback);
}

std::vector<Row> tableRows() {
    std::vector<Row> rows;
    LORVAN_APP_SETTINGS(LORVAN_TEST_ROW)
    return rows;
}

using SettingsTable = LorvanCore::testing::SettingsFixture;

TEST_F(SettingsTable, EveryRowKeepsItsKeyDefaultAndStoredForm) {
    const auto rows = tableRows();
    ASSERT_EQ(rows.size(), 53u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.keyMember, row.key);
        ASSERT_TRUE(storedForms().contains(row.kind) || row.kind == "flag") << row.key;
        if (!row.roundTrip) continue;
        // Each row over a store of its own, so no other setting's write hides a missing one.
        platform::UserDefaults store("table." + row.key, configFolder());
        row.roundTrip(store, row.key);
    }
}

TEST_F(SettingsTable, TheOwnedKeysAreTheRowsInOrderWithoutTheTextLists) {
    std::vector<std::string> expected;
    for (const auto& row : tableRows())
        if (row.kind != "textLists") expected.push_back(row.key);
    EXPECT_EQ(AppSettings::Keys::all(), expected);
}

}  // namespace
