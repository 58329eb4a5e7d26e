/*
 * Keeps each domain's settings in memory and in step with one JSON document. UserDefaults is a
 * thin typed front over a shared Core. A set or removal updates Core's `values` and `pending` and,
 * unless a write is already queued, hands a flush to the writer queue; the flush merges the
 * changed keys into the document under a file lock. The typed getters go through `object` to
 * `Core::find`, which first reloads the document if its identity has changed. Core has two
 * mutexes: where both are needed, `io` is taken before `mutex`, and reversing that order could
 * deadlock.
 */
#include "platform/defaults/UserDefaults.h"

#include <cmath>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/defaults/DefaultsDocument.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Text.h"
#include "platform/log/SystemLog.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using defaults::DocumentRead;
using defaults::FileIdentity;

// Never destroyed: the standard store writes its last changes while the process exits, after
// ordinary statics may be gone.
const SystemLog& log() {
    static const SystemLog* log = new SystemLog("app.miravo.mac", "defaults");
    return *log;
}

// One writer thread for every store of the process, so that opening or reading a document can
// first wait for the writes queued before it. Never destroyed, as the log.
SerialQueue& writer() {
    static SerialQueue* queue = new SerialQueue("app.miravo.defaults.write");
    return *queue;
}

// An empty task on the serial queue returns once the tasks queued before it have run. A change
// made after that moment may still be unwritten.
void waitForQueuedWrites() {
    writer().sync([] {});
}

using Stored = std::shared_ptr<const DefaultsValue>;
using StoredValues = std::map<std::string, Stored>;

// Seventeen significant digits are enough to read a finite double back exactly, at the price of
// longer text: 0.5 gives "0.5", but 0.1 gives "0.10000000000000001".
std::string numberText(double d) {
    std::ostringstream s;
    s.precision(17);
    s << d;
    return s.str();
}

}  // namespace

// One character decides, the first after white space, one sign and zeros; what follows it is
// ignored. " -007" stops at '7' and is true, "+00" runs out of text and is false, "No" stops at
// 'N' and is false.
bool textAsBoolean(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Held by shared_ptr, so a flush running on the writer thread keeps it alive if the store goes
// away meanwhile. `mutex` guards values, pending, writeQueued and knownIdentity; `io` guards the
// fields declared after it.
struct UserDefaults::Core {
    Core(std::string domainName, fs::path folderPath, bool readOnlyAccess)
        : domain(std::move(domainName)),
          folder(std::move(folderPath)),
          document(folder / (domain + ".json")),
          lockFile(folder / (domain + ".json.lock")),
          readOnly(readOnlyAccess) {}

    // Members are initialized in declaration order, and document and lockFile are built from
    // domain and folder, so these two must stay declared first.
    const std::string domain;
    const fs::path folder;
    const fs::path document;
    const fs::path lockFile;
    const bool readOnly;  // changes stay in `pending` for good; the disk is only read

    // Short state; never held during disk work.
    std::mutex mutex;
    // What readers see: the decoded document with `pending` laid on top. A removal erases the key
    // here instead of storing null; encodeValues and dictionaryRepresentation rely on that and
    // dereference without a check.
    StoredValues values;
    StoredValues pending;  // changes not yet written; a null value removes the key
    // Set by the change that asks for a flush and cleared when a flush takes the batch, so a burst
    // of changes shares one queued task.
    bool writeQueued = false;
    std::optional<FileIdentity> knownIdentity;  // the document version that `values` reflects

    // The disk side: one load, write or reload of this store at a time.
    std::mutex io;
    // Kept as JSON beside the decoded `values` because it also carries the entries that did not
    // decode, and a write has to put those back.
    nlohmann::json disk = nlohmann::json::object();  // the last good document, read or written
    bool diskIsCurrent = false;                      // with diskGeneration: no need to read again
    // Zero stands for an unknown generation; flush then reads the document before it writes.
    std::uint64_t diskGeneration = 0;
    bool unreadableReported = false;
    std::set<std::string> undecodableReported;

    void load();
    bool flush();
    void reloadIfChanged();
    Stored find(const std::string& key);
    // Returns whether a write must be queued.
    bool change(const std::string& key, Stored value);

private:
    void takeValuesFromDisk();
    void restore(StoredValues&& batch);
    void reportUnreadable(const std::string& problem);
    nlohmann::json encodeValues();
};

// Called with `io` held. The flag is cleared once the document can be read again, so a later
// failure is logged anew.
void UserDefaults::Core::reportUnreadable(const std::string& problem) {
    if (unreadableReported) return;
    unreadableReported = true;
    log().error("settings document " + document.string() + " cannot be read (" + problem +
                "); changes are kept in memory and not written");
}

// Rebuilds `values` from `disk`; the caller holds `io`. Decoding happens before `mutex` is taken,
// so readers wait only while the pending changes are laid on top and the maps are swapped.
void UserDefaults::Core::takeValuesFromDisk() {
    auto decoded = defaults::decodeValues(disk, [this](const std::string& key, const std::string& why) {
        // Reloads decode the same bad entry again; insert reports true the first time only, which
        // limits the log to one line per key and store.
        if (undecodableReported.insert(key).second) {
            log().error("settings: the stored value of \"" + key + "\" cannot be read (" + why +
                        "); it reads as absent and stays in the document until it is replaced");
        }
    });
    StoredValues next;
    for (auto& [key, value] : decoded) next.emplace(key, std::make_shared<const DefaultsValue>(std::move(value)));
    {
        std::lock_guard lock(mutex);
        // Unwritten changes win over the document: with {a: 1, b: 2} on disk and a=5 and a removal
        // of b pending, the result is {a: 5}.
        for (const auto& [key, value] : pending) {
            if (value) next.insert_or_assign(key, value);
            else next.erase(key);
        }
        values.swap(next);
    }
    // The replaced values are released here, outside the lock.
}

// Runs once, from the constructor, before another thread can reach the store, which is why it sets
// knownIdentity without taking `mutex`.
void UserDefaults::Core::load() {
    std::lock_guard ioLock(io);
    auto target = defaults::symlinkTarget(document);
    // Setting a damaged document aside must not race another process's write; reading alone needs
    // no lock, and a folder that cannot hold a lock file can hold no new document either.
    std::optional<defaults::DocumentLock> lock;
    // Without a document there is nothing to set aside, so the lock is skipped. If it cannot be
    // had, the read goes on without it.
    if (!readOnly && defaults::identityOf(target)) {
        ignoringFailure([&] { lock.emplace(lockFile); });
    }
    auto read = defaults::readDocument(target);
    // Another process may write between an unlocked read and the first flush, so such a read gets
    // generation 0 and is not relied on there, even where diskIsCurrent becomes true below.
    diskGeneration = lock ? lock->generation() : 0;
    switch (read.state) {
        case DocumentRead::State::absent:
            diskIsCurrent = true;
            break;
        case DocumentRead::State::unreadable:
            reportUnreadable(read.problem);
            // Remembering the identity stops later lookups from trying the same unreadable
            // document again; a changed identity brings a new attempt.
            knownIdentity = defaults::identityOf(target);
            break;
        case DocumentRead::State::damaged:
            if (!lock) {
                // Read-only, or nowhere to lock: leave the document where it is.
                log().error("settings document " + target.string() + " is damaged (" + read.problem +
                            "); starting from defaults");
                knownIdentity = defaults::identityOf(target);
                break;
            }
            try {
                auto aside = defaults::setAside(target, std::chrono::system_clock::now());
                log().error("settings document " + target.string() + " is damaged (" + read.problem +
                            "); set aside as " + aside.string() + ", starting from defaults");
                // No document is left at the path now, which agrees with the empty `disk` and the
                // unset knownIdentity.
                diskIsCurrent = true;
            } catch (const std::exception& e) {
                log().error("settings document " + target.string() + " is damaged (" + read.problem +
                            ") and could not be set aside: " + e.what());
                knownIdentity = defaults::identityOf(target);
            }
            break;
        case DocumentRead::State::readable:
            disk = std::move(read.object);
            diskIsCurrent = true;
            knownIdentity = read.identity;
            takeValuesFromDisk();
            break;
    }
}

// Runs before each lookup. The usual case costs one identity check and does not touch `io`, so a
// lookup waits for a running write only when the identity differs, as it briefly does between the
// write's rename and its update of knownIdentity.
void UserDefaults::Core::reloadIfChanged() {
    auto target = defaults::symlinkTarget(document);
    auto unchanged = [&] {
        auto current = defaults::identityOf(target);
        std::lock_guard lock(mutex);
        return current == knownIdentity;
    };
    if (unchanged()) return;
    std::lock_guard ioLock(io);
    if (unchanged()) return;  // it was this store's own write, finished meanwhile
    // Taken before the read: if the document is replaced in between, the older identity is
    // remembered and the next check reads again. A successful read brings its own identity
    // instead.
    auto current = defaults::identityOf(target);
    auto read = defaults::readDocument(target);
    // Without the lock the writers' generation is unknown: the next write reads the document again.
    diskIsCurrent = false;
    switch (read.state) {
        case DocumentRead::State::absent:
            // A document deleted by someone else empties the store as well, apart from its pending
            // changes.
            disk = nlohmann::json::object();
            break;
        case DocumentRead::State::readable:
            disk = std::move(read.object);
            current = read.identity;
            unreadableReported = false;
            break;
        case DocumentRead::State::unreadable:
            reportUnreadable(read.problem);
            [[fallthrough]];
        case DocumentRead::State::damaged:
            // Kept as held; the next write sets a damaged document aside.
            {
                std::lock_guard lock(mutex);
                knownIdentity = current;
            }
            return;
    }
    {
        std::lock_guard lock(mutex);
        knownIdentity = current;
    }
    takeValuesFromDisk();
}

// Copies only pointers under `mutex` and encodes afterwards; the values are const, so sharing them
// with readers needs no lock.
nlohmann::json UserDefaults::Core::encodeValues() {
    StoredValues snapshot;
    {
        std::lock_guard lock(mutex);
        snapshot = values;
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : snapshot) object[key] = value->toJSON();
    return object;
}

// Puts a batch back after a failed write. If the batch held a=1 and a=2 was set meanwhile,
// try_emplace leaves a=2. Nothing is queued here: writeQueued is already false, so the next change
// asks for a new flush.
void UserDefaults::Core::restore(StoredValues&& batch) {
    std::lock_guard lock(mutex);
    // Changes made since the batch was taken are newer and win.
    for (auto& [key, value] : batch) pending.try_emplace(key, std::move(value));
}

// Runs on the writer thread, in synchronize and in the destructor; `io` makes these take turns,
// and a latecomer finds an empty batch and returns true. False means the batch went back to
// `pending`.
bool UserDefaults::Core::flush() {
    if (readOnly) return true;
    std::lock_guard ioLock(io);
    StoredValues batch;
    {
        std::lock_guard lock(mutex);
        // Cleared in the same locked step that takes the batch. If it were cleared later, a change
        // arriving in between would see a write as queued and stay in `pending` with no flush to
        // come.
        writeQueued = false;
        batch.swap(pending);
    }
    if (batch.empty()) return true;
    bool reread = false;
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        defaults::DocumentLock lock(lockFile);
        auto target = defaults::symlinkTarget(document);
        auto generation = lock.generation();
        std::optional<FileIdentity> known;
        {
            std::lock_guard l(mutex);
            known = knownIdentity;
        }
        // `disk` may be reused only if nobody wrote since. The generation reveals writers that
        // take the lock and advance it; the identity reveals those that do not, such as a text
        // editor.
        bool current =
            diskIsCurrent && generation != 0 && generation == diskGeneration && defaults::identityOf(target) == known;
        // From here on `disk` may hold changes that never reach the file. If the write throws, the
        // flag stays false and the next flush reads the document again.
        diskIsCurrent = false;
        if (!current) {
            auto read = defaults::readDocument(target);
            switch (read.state) {
                case DocumentRead::State::unreadable:
                    reportUnreadable(read.problem);
                    restore(std::move(batch));
                    return false;
                case DocumentRead::State::damaged: {
                    auto aside = defaults::setAside(target, std::chrono::system_clock::now());
                    log().error("settings document " + target.string() + " was damaged (" + read.problem +
                                "); set aside as " + aside.string() + ", writing the settings held in memory");
                    // If a good document was read earlier, `disk` still has it, undecodable
                    // entries included. An empty one is filled from `values`, which already
                    // contain this batch.
                    if (disk.empty()) disk = encodeValues();
                    break;
                }
                case DocumentRead::State::absent:
                    disk = nlohmann::json::object();
                    reread = true;
                    break;
                case DocumentRead::State::readable:
                    disk = std::move(read.object);
                    reread = true;
                    break;
            }
            unreadableReported = false;
        }
        // Touches the changed keys and leaves the rest: if another process added c, a batch of a=5
        // turns {a: 1, c: 3} into {a: 5, c: 3}.
        for (const auto& [key, value] : batch) {
            if (value) disk[key] = value->toJSON();
            else disk.erase(key);
        }
        writeFileAtomically(target, defaults::encodeDocument(disk));
        diskGeneration = lock.advanceGeneration();
        diskIsCurrent = true;
        // Taken while the document lock is still held, so it identifies this write and not a later
        // one by another process that honours the lock.
        auto written = defaults::identityOf(target);
        std::lock_guard l(mutex);
        knownIdentity = written;
    } catch (const std::exception& e) {
        log().error("could not save the settings of " + domain + ": " + e.what());
        restore(std::move(batch));
        return false;
    }
    // Someone else wrote since this store last looked: take their keys in.
    if (reread) takeValuesFromDisk();
    return true;
}

// The returned pointer shares ownership, so the value outlives the lock even if another thread
// replaces it right away. Null means absent.
Stored UserDefaults::Core::find(const std::string& key) {
    reloadIfChanged();
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    return it == values.end() ? nullptr : it->second;
}

// A null value removes the key. The removal is noted in `pending` even when the key is not held,
// so it also takes out a key that another process has just written.
bool UserDefaults::Core::change(const std::string& key, Stored value) {
    // Declared outside the locked block, so a large old value is destroyed after `mutex` is
    // released.
    Stored replaced;
    bool queue = false;
    {
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        if (it != values.end()) replaced = std::move(it->second);
        if (value) values.insert_or_assign(key, value);
        else values.erase(key);
        pending.insert_or_assign(key, std::move(value));
        // `pending` is still filled for a read-only store, because a reload lays it over the new
        // content; there is just no write to queue.
        if (readOnly) return false;
        queue = !writeQueued;
        writeQueued = true;
    }
    return queue;
}

UserDefaults::UserDefaults(std::string domain, std::filesystem::path folder, Access access)
    : domain_(std::move(domain)),
      folder_(std::move(folder)),
      core_(std::make_shared<Core>(domain_, folder_, access == Access::readOnly)) {
    // Another store of this process may have changes queued for the same document; loading first
    // would miss them.
    waitForQueuedWrites();
    core_->load();
}

// The queued task holds a weak pointer and may find the Core gone, so the last changes have to be
// written here.
UserDefaults::~UserDefaults() {
    core_->flush();
}

// Must run before the store is constructed, as the result names its document. With both documents
// present the standard one wins and the earlier one stays untouched; with neither, the standard
// name is used. After a failed rename the earlier name is returned, so the settings stay visible.
std::string UserDefaults::standardDomainIn(const std::filesystem::path& folder, Access access) {
    const fs::path current = folder / (std::string(standardDomain) + ".json");
    const fs::path earlier = folder / (std::string(earlierStandardDomain) + ".json");
    std::error_code error;
    // A symlinked document counts as there (and moves as the link), whatever it points to.
    if (fs::symlink_status(current, error).type() != fs::file_type::not_found ||
        fs::symlink_status(earlier, error).type() == fs::file_type::not_found)
        return standardDomain;
    if (access == Access::readOnly) return earlierStandardDomain;
    fs::rename(earlier, current, error);
    if (error) {
        log().error("could not rename " + earlier.string() + " to " + current.filename().string() + ": " +
                            error.message() + "; reading it where it is");
        return earlierStandardDomain;
    }
    fs::remove(folder / (std::string(earlierStandardDomain) + ".json.lock"), error);
    log().info("renamed " + earlier.filename().string() + " to " + current.filename().string());
    return standardDomain;
}

// The inner static is the store, destroyed and thereby flushed at exit. The outer one runs the
// lambda once, so isStandard_ is set before a caller can get the reference.
UserDefaults& UserDefaults::standard() {
    static UserDefaults& store = []() -> UserDefaults& {
        static UserDefaults s(standardDomainIn(defaultFolder(), Access::readWrite), defaultFolder());
        s.isStandard_ = true;
        return s;
    }();
    return store;
}

std::filesystem::path UserDefaults::defaultFolder() {
    return folders::configHome() / "Miravo";
}

bool UserDefaults::isReadOnly() const {
    return core_->readOnly;
}

std::filesystem::path UserDefaults::documentPath() const {
    return core_->document;
}

// Returns a copy, so the caller may change it without affecting the store.
std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
    auto stored = core_->find(key);
    if (!stored) return std::nullopt;
    return *stored;
}

// Any nonzero number is true, so 0.5 is true here although `integer` gives 0 for it. Dates, bytes
// and containers are false.
bool UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->get<bool>()) return *b;
    if (auto i = v->get<std::int64_t>()) return *i != 0;
    if (auto d = v->get<double>()) return *d != 0.0;
    if (auto s = v->get<std::string>()) return textAsBoolean(*s);
    return false;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto s = v->get<std::string>()) return *s;
    if (auto b = v->get<bool>()) return *b ? "1" : "0";
    if (auto i = v->get<std::int64_t>()) return std::to_string(*i);
    if (auto d = v->get<double>()) return numberText(*d);
    return std::nullopt;
}

// Fractions are cut toward zero: -2.9 gives -2. Absent keys and kinds without a number give 0, so
// 0 alone does not show that a key exists.
std::int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->get<std::int64_t>()) return *i;
    if (auto b = v->get<bool>()) return *b ? 1 : 0;
    if (auto d = v->get<double>()) {
        // A hand edit or another version may hold any number: one no integer holds reads as missing.
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // Converting a double outside the integer range is undefined behavior. 2^63 itself is one
        // too large, while -2^63 just fits, hence >= on one side and < on the other; isfinite
        // catches NaN, which passes both comparisons.
        if (!std::isfinite(*d) || *d >= limit || *d < -limit) return 0;
        return static_cast<std::int64_t>(*d);
    }
    if (auto s = v->get<std::string>()) {
        try {
            // stoll reads a leading number and ignores the rest, so "12abc" gives 12. It throws
            // for text without a number and for one out of range; both give 0.
            return static_cast<std::int64_t>(std::stoll(*s));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto b = v->get<DefaultsValue::Bytes>()) return b->bytes;
    return std::nullopt;
}

std::optional<UserDefaults::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto d = v->get<Dictionary>()) return *d;
    return std::nullopt;
}

std::optional<DefaultsValue::Date> UserDefaults::date(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto d = v->get<DefaultsValue::Date>()) return *d;
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, DefaultsValue value) {
    if (value.depth() > DefaultsValue::kMaxDepth) {
        log().error("settings: the value for \"" + key + "\" nests deeper than " +
                    std::to_string(DefaultsValue::kMaxDepth) + " levels and is not stored");
        return;
    }
    value.repairText();
    std::string storedKey = text::isValidUTF8(key) ? key : text::withValidUTF8(key);
    if (core_->change(storedKey, std::make_shared<const DefaultsValue>(std::move(value)))) {
        // The weak pointer keeps a queued task from prolonging the life of a released store, whose
        // destructor flushes anyway.
        writer().async([weak = std::weak_ptr<Core>(core_)] {
            if (auto core = weak.lock()) core->flush();
        });
    }
}

void UserDefaults::removeObject(const std::string& key) {
    std::string storedKey = text::isValidUTF8(key) ? key : text::withValidUTF8(key);
    if (core_->change(storedKey, nullptr)) {
        writer().async([weak = std::weak_ptr<Core>(core_)] {
            if (auto core = weak.lock()) core->flush();
        });
    }
}

// Writes first, so that the reload compares against this store's own latest document. A read-only
// store has nothing to write and gets true.
bool UserDefaults::synchronize() {
    bool written = core_->flush();
    core_->reloadIfChanged();
    return written;
}

// The store's own domain is answered from memory, unwritten changes included. For another domain
// the queued writes are awaited first, as another store of this process may have changes for it.
std::optional<UserDefaults::Dictionary> UserDefaults::persistentDomain(const std::string& name) const {
    if (name == domain_) return dictionaryRepresentation();
    waitForQueuedWrites();
    auto file = defaults::symlinkTarget(folder_ / (name + ".json"));
    auto read = defaults::readDocument(file);
    if (read.state != DocumentRead::State::readable) {
        if (read.state != DocumentRead::State::absent) {
            log().error("settings document " + file.string() + " cannot be read: " + read.problem);
        }
        return std::nullopt;
    }
    return defaults::decodeValues(read.object, [&](const std::string& key, const std::string& why) {
        log().error("settings: the stored value of \"" + key + "\" in " + file.string() + " cannot be read (" + why +
                    ")");
    });
}

// Copies pointers under `mutex` and the values themselves after it, so a large dictionary does not
// hold up other threads.
UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const {
    core_->reloadIfChanged();
    StoredValues snapshot;
    {
        std::lock_guard lock(core_->mutex);
        snapshot = core_->values;
    }
    Dictionary values;
    for (const auto& [key, value] : snapshot) values.emplace(key, *value);
    return values;
}

}  // namespace platform
