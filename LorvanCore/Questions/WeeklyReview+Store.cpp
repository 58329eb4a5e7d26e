/*
 * Keeps weekly reviews as JSON files, reading one back by its week and writing one under the key
 * it carries. The two sides meet only in the file name: load derives the key from the week and
 * calendar, while save takes review.week as it stands. A review is therefore found again only if
 * its week field equals key() for that week in the calendar used to load it.
 */
#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

namespace {

std::filesystem::path fileFor(const std::filesystem::path& directory, const std::string& key) {
    return directory / (key + ".json");
}

}  // namespace

std::optional<WeeklyReview::Saved> WeeklyReview::Store::load(const Week& week,
                                                             const platform::Calendar& calendar) const {
    const auto bytes = platform::readFileContents(fileFor(directory, key(week, calendar)));
    if (!bytes) return std::nullopt;
    try {
        const auto j = nlohmann::json::parse(*bytes);
        Saved saved;
        saved.week = platform::json::string(j, "week");
        const std::string written = platform::json::string(j, "written");
        if (written.find('.') != std::string::npos) return std::nullopt;  // the store writes whole seconds only
        saved.written = parseInternetDate(written);
        saved.fingerprint = platform::json::string(j, "fingerprint");
        const auto& ids = platform::json::member(j, "meetingIDs");
        if (!ids.is_array()) return std::nullopt;
        for (const auto& id : ids) {
            // One id that is not a string discards the whole review, not just that id.
            if (!id.is_string()) return std::nullopt;
            saved.meetingIDs.push_back(id.get<std::string>());
        }
        saved.markdown = platform::json::string(j, "markdown");
        return saved;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void WeeklyReview::Store::save(const Saved& review) const {
    std::filesystem::create_directories(directory);
    // nlohmann's object is a sorted map, so the keys come out in sorted order.
    const nlohmann::json j{{"week", review.week},
                           {"written", formatInternetDate(review.written)},
                           {"fingerprint", review.fingerprint},
                           {"meetingIDs", review.meetingIDs},
                           {"markdown", review.markdown}};
    // The text is complete before the write begins, so a dump that throws, as it does on invalid
    // UTF-8, leaves the earlier file as it was.
    platform::writeFileAtomically(fileFor(directory, review.week), j.dump(2));
}

}  // namespace LorvanCore
