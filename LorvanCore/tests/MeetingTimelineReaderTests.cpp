#include <gtest/gtest.h>

#include "LorvanCore/Reading/MeetingInsight.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"

namespace LorvanCore::readingtests {
namespace {

using Reader = MeetingTimelineReader;
constexpr auto english = TranscriptionLanguage::english;
constexpr auto german = TranscriptionLanguage::german;
constexpr auto online = MeetingMode::online;
constexpr auto inPerson = MeetingMode::inPerson;

TEST(MeetingTimelineReader, DisplayNames) {
    const Reader::Labels labels{{"SPEAKER_01", "Greta"}, {"SPEAKER_02", ""}, {"LOCAL_USER", "Me myself"}};
    struct Case {
        std::string id;
        std::string user;
        TranscriptionLanguage language;
        MeetingMode mode;
        std::string name;
    };
    const std::vector<Case> cases{
        {"SPEAKER_01", "Ana", english, online, "Greta"},
        {"SPEAKER_02", "Ana", english, online, "Speaker 2"},
        {"LOCAL_USER", "Ana", english, online, "Me myself"},
        {"PENDING", "Ana", english, inPerson, "Not yet identified"},
        {"PENDING", "Ana", german, inPerson, "Noch nicht zugeordnet"},
        {"PENDING", "Ana", TranscriptionLanguage::automatic, online, "Other participant"},
        {"PENDING", "Ana", german, online, "Weitere Teilnehmer"},
        {"SPEAKER_03", "Ana", english, online, "Speaker 3"},
        {"SPEAKER_03", "Ana", german, inPerson, "Sprecher 3"},
        {"SPEAKER_00", "Ana", german, online, "Sprecher 0"},
        {"SPEAKER_120", "Ana", english, online, "Speaker 120"},
        {"Greta", "Ana", english, online, "Greta"},
        {"SPEAKER_x", "Ana", english, online, "SPEAKER_x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reader::displayName(c.id, labels, c.user, c.language, c.mode), c.name) << c.id;
    // The local user's own name stands as given, even empty.
    EXPECT_EQ(Reader::displayName("LOCAL_USER", {}, "", english, online), "");
    EXPECT_EQ(Reader::displayName("LOCAL_USER", {}, " Ana ", english, inPerson), " Ana ");
}

}  // namespace
}  // namespace LorvanCore::readingtests
