// A damaged meeting database: rows of any value written into a fresh meeting's tables (one INSERT or
// UPDATE per line; nothing else runs, so no input reaches past the database), then read back by the
// store and the timeline reader as a meeting's page and export read them.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Reading/MeetingInsight.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "fuzz/FuzzInput.h"

using namespace LorvanCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One database for the whole run, emptied before each input: making one costs milliseconds.
    static const auto database = std::make_shared<MeetingDatabase>(fuzzinput::folder() / "meeting", "m");
    static const auto tables = database->db().query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
        [](const SQLRow& row) { return row.text(0); });
    // Children before the meetings table their keys point to.
    for (auto table = tables.rbegin(); table != tables.rend(); ++table)
        database->db().execute("DELETE FROM " + *table, {});
    database->createMeeting("Review", MeetingTranscript::Date{}, "Ana");
    for (auto line : fuzzinput::parts(fuzzinput::text(data, size), '\n')) {
        if (line.ends_with(';')) line.remove_suffix(1);
        if (!(line.starts_with("INSERT ") || line.starts_with("UPDATE ")) || line.find(';') != std::string_view::npos)
            continue;
        try {
            database->db().execute(std::string(line), {});
        } catch (const std::exception&) {
        }
    }
    try {
        database->status();
        database->segments(std::nullopt);
        database->unfinishedJobs();
        database->words(0, 1'000'000);
        database->speakerSegments();
        database->state();
        database->turnsNeedingCleanup();
        const auto turns = database->turns();
        MeetingInsight::overlapping(turns);
        MeetingInsight::separationLooksStuck(turns, MeetingMode::inPerson, 600);
        const MeetingTimelineReader reader(database);
        for (const auto mode : {MeetingMode::online, MeetingMode::inPerson})
            reader.transcript("m", "Review", MeetingTranscript::Date{}, "Ana", TranscriptionLanguage::english, mode,
                              nullptr, {});
        reader.renameableSpeakers();
    } catch (const std::exception&) {
        // A read the store refuses is its right; only a crash, a leak or undefined behaviour is a finding.
    }
    return 0;
}
