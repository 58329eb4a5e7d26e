/*
 * Covers the folders that meetings are filed in and the order in which a meeting's folder is
 * decided: an explicit placement or a loose mark comes first, and only without either does the
 * customer's name pick a folder. Creating, renaming and looking up by customer all depend on how
 * names are cleaned and compared. The last test pins the sorted order and the JSON form.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Meetings/MeetingFolders.h"

using namespace LorvanCore;

namespace {

std::vector<std::string> names(const std::vector<MeetingFolders::Folder>& folders) {
    std::vector<std::string> result;
    for (const auto& f : folders) result.push_back(f.name);
    return result;
}

}  // namespace

TEST(MeetingFolders, CreateAndRenameKeepNamesApart) {
    MeetingFolders m;
    const auto acme = m.create("  Acme \n");
    ASSERT_TRUE(acme);
    EXPECT_EQ(acme->name, "Acme");
    // A name that differs only in case or accents returns the existing folder, so five successful
    // calls leave three folders.
    EXPECT_EQ(m.create("acme"), acme);
    const auto cafe = m.create("cafe");
    EXPECT_EQ(m.create("Caf\xc3\xa9"), cafe);
    EXPECT_EQ(m.create("A/B")->name, "A-B");
    EXPECT_FALSE(m.create("   "));
    EXPECT_EQ(m.folders.size(), 3u);

    // A folder may take its own name in another case, so the clash check must not count the folder
    // itself.
    EXPECT_TRUE(m.rename(acme->id, "ACME"));
    EXPECT_FALSE(m.rename(acme->id, "CAF\xc3\x89"));
    EXPECT_FALSE(m.rename(platform::UUID::random(), "Other"));
    EXPECT_FALSE(m.rename(acme->id, " "));
    EXPECT_EQ(names(m.folders), (std::vector<std::string>{"ACME", "cafe", "A-B"}));
}

TEST(MeetingFolders, PlacementsLooseMeetingsAndTheCustomerRule) {
    MeetingFolders m;
    const auto acme = *m.create("Acme");
    const auto beta = *m.create("Beta");
    const auto slash = *m.create("A/B");
    // The customer's name is cleaned like a folder name, which is how "A/B" finds the folder
    // stored as "A-B".
    EXPECT_EQ(m.folder("k", std::optional<std::string>("A/B")), slash);
    EXPECT_EQ(m.folder("k", std::optional<std::string>("ACME")), acme);
    EXPECT_FALSE(m.folder("k", std::optional<std::string>("  ")));
    EXPECT_FALSE(m.folder("k", std::optional<std::string>()));

    m.move("k", acme.id);
    EXPECT_EQ(m.folder("k", std::optional<std::string>("Beta")), acme);
    // Removing a folder also drops the placements that point to it; a leftover one would block the
    // customer rule.
    m.remove(acme.id);
    EXPECT_TRUE(m.placed.empty());
    EXPECT_EQ(m.folder("k", std::optional<std::string>("Beta")), beta);  // back to the customer rule
    EXPECT_FALSE(m.folder("k", std::optional<std::string>()));

    m.move("k", std::nullopt);
    EXPECT_FALSE(m.folder("k", std::optional<std::string>("Beta")));
    m.forget("k");
    EXPECT_EQ(m.folder("k", std::optional<std::string>("Beta")), beta);
    // An unknown folder ID makes the meeting loose, just as no ID does.
    m.move("k", platform::UUID::random());
    EXPECT_TRUE(m.loose.count("k"));
    EXPECT_FALSE(m.folder("k", std::optional<std::string>("Beta")));

    // A placement whose folder is gone yields none, whatever the customer.
    m.placed["gone"] = platform::UUID::random();
    EXPECT_FALSE(m.folder("gone", std::optional<std::string>("Beta")));

    // The two filings differ only in the last flag, and when it is set the name Beta is ignored. A
    // key without a filing has no folder either.
    std::map<std::string, ObsidianFiling> filings{{"f", {"Beta", {}, {}, false}}, {"s", {"Beta", {}, {}, true}}};
    EXPECT_EQ(m.folder("f", filings), beta);
    EXPECT_FALSE(m.folder("s", filings));
    EXPECT_FALSE(m.folder("none", filings));
}

TEST(MeetingFolders, OrderAndJSON) {
    MeetingFolders m;
    m.create("Client 10");
    m.create("beta");
    m.create("Client 2");
    m.create("Alpha");
    // Case is ignored and digits compare as numbers, so 2 comes before 10.
    EXPECT_EQ(names(m.ordered()), (std::vector<std::string>{"Alpha", "beta", "Client 2", "Client 10"}));

    m.move("key", m.folders[0].id);
    m.move("other", std::nullopt);
    const nlohmann::json j = m;
    const std::string id = j["folders"][0]["id"];
    EXPECT_EQ(id, m.folders[0].id.uuidString());
    EXPECT_EQ(id.size(), 36u);
    // The ID is written with capital hex digits, and the placement must hold the same text.
    EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'f'; }));
    EXPECT_EQ(j["placed"]["key"], id);
    EXPECT_EQ(j.get<MeetingFolders>(), m);
    for (const char* key : {"folders", "placed", "loose"}) {
        auto broken = j;
        broken.erase(key);
        // Each key is required: a missing one throws instead of being read as empty.
        EXPECT_ANY_THROW(broken.get<MeetingFolders>()) << key;
    }
}
