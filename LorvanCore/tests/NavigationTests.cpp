/*
 * Checks which sections the main window offers with and without a running recording, which one it
 * opens on, and how the settings categories are searched and grouped. The expected lists are
 * written out in full, so adding or reordering a section or category means changing them here too.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Navigation/AppSection.h"
#include "LorvanCore/Navigation/SettingsCategory.h"

using namespace LorvanCore;

namespace {

TEST(AppSection, VisibleSectionsAndWhereTheWindowOpens) {
    using S = AppSection;
    EXPECT_EQ(AppSections::visible(false), (std::vector<S>{S::notes, S::dictation, S::dictionary, S::stats}));
    // A recording adds the live section in front of the usual four, hence five.
    EXPECT_EQ(AppSections::visible(true).front(), S::live);
    EXPECT_EQ(AppSections::visible(true).size(), 5u);
    const struct {
        bool recording;
        S current, expected;
    } rows[] = {{false, S::live, S::notes},
                {false, S::notes, S::notes},
                {false, S::stats, S::stats},
                {true, S::stats, S::live},
                {true, S::notes, S::live}};
    // While recording, the live section wins over whatever was open. Without one, the current
    // section stays, except live, which is no longer visible then and gives way to notes.
    for (const auto& r : rows) EXPECT_EQ(AppSections::opening(r.recording, r.current), r.expected);
    EXPECT_FALSE(AppSections::fromRawValue("Live").has_value());
    EXPECT_EQ(AppSections::title(S::notes), "Meetings");
}

TEST(SettingsCategory, SearchMatchesTitlesAndKeywords) {
    using C = SettingsCategory;
    auto matching = [](std::string_view query) {
        std::vector<C> out;
        for (auto c : SettingsCategories::allCases) {
            if (SettingsCategories::matches(c, query)) out.push_back(c);
        }
        return out;
    };
    EXPECT_EQ(matching("").size(), 7u);
    // Blanks, tabs and the ideographic space are trimmed off, leaving a query that matches
    // everything. A line feed is not trimmed, so it is searched for literally and finds nothing.
    EXPECT_EQ(matching(" \t\u3000").size(), 7u);
    EXPECT_TRUE(matching("\n").empty());
    EXPECT_EQ(matching("ZUGRIFF"), std::vector<C>{C::permissions});
    EXPECT_EQ(matching("Per"), (std::vector<C>{C::models, C::permissions}));  // "whisper" holds it too
    EXPECT_EQ(matching("s3"), std::vector<C>{C::storage});
    EXPECT_EQ(matching("privacy"), (std::vector<C>{C::permissions, C::help}));
    EXPECT_EQ(matching("gen"), std::vector<C>{C::general});
    EXPECT_EQ(matching("mic"), (std::vector<C>{C::dictation, C::permissions}));
    EXPECT_TRUE(matching("microphones").empty());
    EXPECT_FALSE(SettingsCategories::fromRawValue("General").has_value());
}

// Comparing the joined groups with allCases catches a category that is missing, listed twice or
// out of order.
TEST(SettingsCategory, GroupsListEveryCategoryOnceInOrder) {
    std::vector<SettingsCategory> seen;
    std::vector<std::string> names;
    for (const auto& [name, items] : SettingsCategories::groups()) {
        names.push_back(name);
        seen.insert(seen.end(), items.begin(), items.end());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Settings", "Engine", "Miravo"}));
    EXPECT_EQ(seen,
              std::vector<SettingsCategory>(SettingsCategories::allCases.begin(), SettingsCategories::allCases.end()));
}

}  // namespace
