#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Dictation/DictationStats.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Signal.h"

namespace LorvanCore {

// The history of finished dictations (newest first, capped and thinned by age) and the statistics
// that outlive it, kept in "dictations.json" and "dictation-stats.json" in one folder. Used from one
// thread. A file that exists but cannot be read or decoded is set aside as "<name>.corrupt" and
// never overwritten: the user's data survives a fault of ours.
//
// Every change is in the files, whole, when the call returns: a crash of the process right after it
// loses nothing. Putting them on the disk (against a power loss) is left to a thread of the store's
// own, so that a dictation does not wait for the disk between its text and its paste; the store
// waits for it when destroyed.
class DictationStore {
public:
    using Date = DictationRecord::Date;
    // Puts a replaced file and its name on the disk; may throw. Called off the store's thread.
    using SyncToDisk = std::function<void(const std::filesystem::path&)>;

    static constexpr const char* historyFileName = "dictations.json";
    static constexpr const char* statsFileName = "dictation-stats.json";
    static constexpr std::int64_t statsDays = 400;

    // Reads both files, counts the history into the statistics and drops expired records. The
    // folder is not created here. `clock` and `calendar` are the user's time and zone.
    DictationStore(std::filesystem::path directory, std::int64_t limit, std::int64_t retentionHours,
                   const platform::AbsoluteClock& clock = platform::AbsoluteClock::system(),
                   platform::Calendar calendar = platform::Calendar::current(), SyncToDisk syncToDisk = {});
    ~DictationStore();
    DictationStore(const DictationStore&) = delete;
    DictationStore& operator=(const DictationStore&) = delete;

    const std::vector<DictationRecord>& records() const { return records_; }
    const DictationStats& stats() const { return stats_; }
    std::int64_t limit() const { return limit_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& statsURL() const { return statsURL_; }
    const platform::Calendar& calendar() const { return calendar_; }

    // A new value takes effect at the next expire().
    std::int64_t retentionHours = 0;

    // Announced just before the change takes effect.
    platform::Signal<> recordsWillChange;
    platform::Signal<> statsWillChange;

    void add(const DictationRecord& record);
    // Replaces the record with the same id where it stands; without one, nothing is written.
    void update(const DictationRecord& record);
    void remove(const DictationRecord& record);
    void clear();
    void load();
    std::int64_t expire(Date now, bool save);
    // Returns once every file written so far is on the disk (or its sync failed and was logged).
    void waitForDisk();

    std::int64_t totalWords() const { return stats_.totalWords(); }
    std::int64_t totalDictations() const { return stats_.totalDictations(); }
    std::vector<AppUsage> usageByApp(std::optional<Date> since) const { return stats_.usageByApp(since); }
    std::vector<DictationStats::DayWords> wordsPerDay(std::int64_t days, const platform::Calendar& calendar,
                                                      Date now) const {
        return stats_.wordsPerDay(days, calendar, now);
    }

private:
    enum class Read { missing, unreadable, read };
    Read readHistory(std::vector<DictationRecord>& into);
    void seedStatsFromHistory();
    void setRecords(std::vector<DictationRecord> records);
    void save();
    void saveStats();
    void write(const std::filesystem::path& file, const std::string& bytes);

    std::vector<DictationRecord> records_;
    std::int64_t limit_;
    std::filesystem::path fileURL_;
    std::filesystem::path statsURL_;
    DictationStats stats_;
    const platform::AbsoluteClock& clock_;
    platform::Calendar calendar_;
    // False while a file we could not read still stands where we would write.
    bool historyWritable_ = true;
    bool statsWritable_ = true;
    struct EncodedHistory;
    std::unique_ptr<EncodedHistory> encoded_;
    struct DiskSync;
    std::unique_ptr<DiskSync> disk_;
};

}  // namespace LorvanCore
