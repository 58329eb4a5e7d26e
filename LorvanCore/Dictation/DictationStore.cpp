#include "LorvanCore/Dictation/DictationStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/AtomicReplace.h"
#include "platform/foundation/SerialQueue.h"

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

}  // namespace

// The only thread that touches the files besides the store's own, and it only syncs and lets go of
// replaced content: the store's thread writes and renames, so a sync that starts after a rename
// covers it. The syncs of one change start after all its renames, which would wait for them.
struct DictationStore::DiskSync {
    explicit DiskSync(SyncToDisk sync) : sync(std::move(sync)) {}

    void mark(const fs::path& file, platform::HeldContent replaced) {
        std::lock_guard lock(mutex);
        if (std::find(waiting.begin(), waiting.end(), file) == waiting.end()) waiting.push_back(file);
        if (replaced.holds()) this->replaced.push_back(std::move(replaced));
    }

    void start() {
        {
            std::lock_guard lock(mutex);
            if (waiting.empty() || queued) return;
            queued = true;
        }
        queue.async([this] { syncWaiting(); });
    }

    void syncWaiting() {
        std::vector<fs::path> files;
        std::vector<platform::HeldContent> old;
        {
            std::lock_guard lock(mutex);
            files.swap(waiting);
            old.swap(replaced);
            queued = false;
        }
        for (const auto& file : files) {
            try {
                sync(file);
            } catch (const std::exception& e) {
                Log::app().error("could not put " + file.filename().string() + " on the disk: " + e.what());
            } catch (...) {
                Log::app().error("could not put " + file.filename().string() + " on the disk");
            }
        }
    }

    SyncToDisk sync;
    std::mutex mutex;
    std::vector<fs::path> waiting;
    std::vector<platform::HeldContent> replaced;
    bool queued = false;
    platform::SerialQueue queue{"dictation.sync"};  // last: finishes its jobs before the rest goes
};

// Each record's lines in the history file as last written: a dictation changes one record of up to
// 500, and encoding them all again cost more than writing the file. A record is encoded afresh when
// it is new or differs from the one its lines were made from.
struct DictationStore::EncodedHistory {
    struct Lines {
        DictationRecord record;
        std::string text;
    };
    std::map<platform::UUID, Lines> byID;

    // The bytes nlohmann's dump with an indent of 2 gives for the array: an element's lines are
    // indented one level deeper, and no text in them holds a raw line break.
    std::string file(const std::vector<DictationRecord>& records) {
        if (records.empty()) return "[]";
        std::map<platform::UUID, Lines> next;
        std::string bytes = "[";
        for (const auto& record : records) {
            auto cached = byID.find(record.id);
            Lines lines;
            if (cached != byID.end() && cached->second.record == record) {
                lines = std::move(cached->second);
                byID.erase(cached);
            } else {
                lines = Lines{record, indented(nlohmann::ordered_json(record).dump(2))};
            }
            bytes += bytes.size() == 1 ? "\n" : ",\n";
            bytes += lines.text;
            next.try_emplace(record.id, std::move(lines));
        }
        bytes += "\n]";
        byID = std::move(next);
        return bytes;
    }

    static std::string indented(const std::string& text) {
        std::string out = "  ";
        out.reserve(text.size() + 64);
        for (char c : text) {
            out += c;
            if (c == '\n') out += "  ";
        }
        return out;
    }
};

DictationStore::DictationStore(fs::path directory, std::int64_t limit, std::int64_t retentionHours,
                               const platform::AbsoluteClock& clock, platform::Calendar calendar,
                               SyncToDisk syncToDisk)
    : retentionHours(retentionHours),
      limit_(limit),
      fileURL_(directory / historyFileName),
      statsURL_(directory / statsFileName),
      clock_(clock),
      calendar_(std::move(calendar)),
      encoded_(std::make_unique<EncodedHistory>()),
      disk_(std::make_unique<DiskSync>(syncToDisk ? std::move(syncToDisk) : SyncToDisk(platform::syncToDisk))) {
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
    disk_->start();
}

DictationStore::~DictationStore() = default;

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

// In place: a dictation's add is on its way to the paste, and copying the history would grow with it.
void DictationStore::add(const DictationRecord& record) {
    recordsWillChange.emit();
    records_.insert(records_.begin(), record);
    if (static_cast<std::int64_t>(records_.size()) > limit_)
        records_.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit_, 0)));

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
    const auto expired = [&](const DictationRecord& r) { return r.date < cutoff; };
    if (std::none_of(records_.begin(), records_.end(), expired)) return 0;
    recordsWillChange.emit();
    const auto removed = static_cast<std::int64_t>(std::erase_if(records_, expired));
    if (save) this->save();
    return removed;
}

// The history is the last file a change writes: its syncs start here, after every rename of the change.
void DictationStore::save() {
    if (historyWritable_) {
        try {
            write(fileURL_, encoded_->file(records_));
        } catch (const std::exception& e) {
            Log::app().error("could not encode the dictation history: " + std::string(e.what()));
        }
    }
    disk_->start();
}

void DictationStore::saveStats() {
    if (!statsWritable_) return;
    std::string bytes;
    try {
        bytes = nlohmann::ordered_json(stats_).dump(2);
    } catch (const std::exception& e) {
        Log::app().error("could not encode the dictation statistics: " + std::string(e.what()));
        return;
    }
    write(statsURL_, bytes);
}

void DictationStore::write(const fs::path& file, const std::string& bytes) {
    try {
        disk_->mark(file, platform::replaceFileAtomically(file, bytes));
    } catch (const std::exception& e) {
        Log::app().error("could not write " + file.filename().string() + ": " + e.what());
    }
}

void DictationStore::waitForDisk() {
    disk_->queue.sync([] {});
}

}  // namespace LorvanCore
