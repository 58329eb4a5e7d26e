#include "LorvanCore/Dictation/DictationStore.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/AtomicFile.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

enum class FileRead { missing, unreadable, read };

FileRead readWhole(const fs::path& path, std::string& bytes) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return FileRead::missing;
        Log::app().error("could not read " + path.string() + ": " + std::strerror(errno));
        return FileRead::unreadable;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        Log::app().error("could not read " + path.string());
        return FileRead::unreadable;
    }
    bytes = std::move(text).str();
    return FileRead::read;
}

// Moves a file we could not use out of the way, keeping every earlier copy. False when it still
// stands where it was: then it must not be written over.
bool setAside(const fs::path& path) {
    std::error_code ec;
    for (int n = 0; n < 100; ++n) {
        fs::path aside = path;
        aside += n == 0 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
        if (fs::exists(aside, ec)) continue;
        fs::rename(path, aside, ec);
        if (!ec) {
            Log::app().error("set " + path.string() + " aside as " + aside.filename().string());
            return true;
        }
        break;
    }
    Log::app().error("could not set " + path.string() + " aside" + (ec ? ": " + ec.message() : std::string()) +
                     "; it will not be written over");
    return false;
}

void writeJSON(const fs::path& path, const nlohmann::ordered_json& value) {
    try {
        platform::writeFileAtomically(path, value.dump(2));
    } catch (const std::exception& e) {
        Log::app().error("could not write " + path.filename().string() + ": " + e.what());
    }
}

}  // namespace

DictationStore::DictationStore(fs::path directory, std::int64_t limit, std::int64_t retentionHours,
                               const platform::AbsoluteClock& clock, platform::Calendar calendar)
    : retentionHours(retentionHours),
      limit_(limit),
      fileURL_(directory / historyFileName),
      statsURL_(directory / statsFileName),
      clock_(clock),
      calendar_(std::move(calendar)) {
    std::vector<DictationRecord> history;
    if (readHistory(history) == Read::read) records_ = std::move(history);

    std::string bytes;
    switch (readWhole(statsURL_, bytes)) {
        case FileRead::missing:
            break;
        case FileRead::unreadable:
            statsWritable_ = setAside(statsURL_);
            break;
        case FileRead::read:
            try {
                stats_ = nlohmann::json::parse(bytes).get<DictationStats>();
            } catch (const std::exception& e) {
                Log::app().error("dictation statistics are damaged (" + std::string(e.what()) + "); starting empty");
                statsWritable_ = setAside(statsURL_);
            }
            break;
    }
    seedStatsFromHistory();
    expire(clock_.now(), true);
}

DictationStore::Read DictationStore::readHistory(std::vector<DictationRecord>& into) {
    std::string bytes;
    switch (readWhole(fileURL_, bytes)) {
        case FileRead::missing:
            return Read::missing;
        case FileRead::unreadable:
            historyWritable_ = setAside(fileURL_);
            return Read::unreadable;
        case FileRead::read:
            break;
    }
    try {
        into = nlohmann::json::parse(bytes).get<std::vector<DictationRecord>>();
        historyWritable_ = true;
        return Read::read;
    } catch (const std::exception& e) {
        Log::app().error("dictation history is damaged (" + std::string(e.what()) + "); starting empty");
        historyWritable_ = setAside(fileURL_);
        into.clear();
        return Read::read;  // an undecodable history reads as an empty one
    }
}

void DictationStore::seedStatsFromHistory() {
    const auto before = stats_.entries();
    DictationStats seeded = stats_;
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) seeded.add(*it, calendar_);
    seeded.trim(statsDays, calendar_, clock_.now());
    if (seeded == stats_) return;
    statsWillChange.emit();
    stats_ = std::move(seeded);
    if (stats_.entries() != before) saveStats();
}

void DictationStore::setRecords(std::vector<DictationRecord> records) {
    recordsWillChange.emit();
    records_ = std::move(records);
}

void DictationStore::add(const DictationRecord& record) {
    std::vector<DictationRecord> next;
    next.reserve(records_.size() + 1);
    next.push_back(record);
    next.insert(next.end(), records_.begin(), records_.end());
    if (static_cast<std::int64_t>(next.size()) > limit_)
        next.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit_, 0)));
    setRecords(std::move(next));

    statsWillChange.emit();
    stats_.add(record, calendar_);
    saveStats();

    expire(clock_.now(), false);
    save();
}

void DictationStore::update(const DictationRecord& record) {
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const DictationRecord& r) { return r.id == record.id; });
    if (it == records_.end()) return;
    recordsWillChange.emit();
    *it = record;
    save();
}

void DictationStore::remove(const DictationRecord& record) {
    auto next = records_;
    std::erase_if(next, [&](const DictationRecord& r) { return r.id == record.id; });
    setRecords(std::move(next));
    save();
}

void DictationStore::clear() {
    setRecords({});
    save();
}

void DictationStore::load() {
    std::vector<DictationRecord> history;
    if (readHistory(history) == Read::read) setRecords(std::move(history));
}

std::int64_t DictationStore::expire(Date now, bool save) {
    if (retentionHours < 1) return 0;
    const Date cutoff = now + std::chrono::duration_cast<Date::duration>(
                                  std::chrono::duration<double>(static_cast<double>(retentionHours) * -3600.0));
    auto next = records_;
    std::erase_if(next, [&](const DictationRecord& r) { return r.date < cutoff; });
    const auto removed = static_cast<std::int64_t>(records_.size() - next.size());
    if (removed == 0) return 0;
    setRecords(std::move(next));
    if (save) this->save();
    return removed;
}

void DictationStore::save() {
    if (!historyWritable_) return;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : records_) array.push_back(r);
    writeJSON(fileURL_, array);
}

void DictationStore::saveStats() {
    if (!statsWritable_) return;
    writeJSON(statsURL_, stats_);
}

}  // namespace LorvanCore
