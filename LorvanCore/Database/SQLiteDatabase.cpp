#include "LorvanCore/Database/SQLiteDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <system_error>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/SerialQueue.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

// Bind results are not checked: surplus values are dropped, missing ones leave NULL.
void bind(sqlite3_stmt* stmt, const std::vector<SQLValue>& values) {
    int index = 1;
    for (const auto& value : values) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(stmt, index, v);
                else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt, index, v);
                else if constexpr (std::is_same_v<T, std::string>)
                    sqlite3_bind_text(stmt, index, v.c_str(), -1, SQLITE_TRANSIENT);
                else sqlite3_bind_null(stmt, index);
            },
            value.storage());
        ++index;
    }
}

std::string describe(SQLiteDatabase::DBError::Kind kind, const std::string& message, const std::string& sql) {
    switch (kind) {
        case SQLiteDatabase::DBError::Kind::open:
            return "Could not open the meeting database: " + message;
        case SQLiteDatabase::DBError::Kind::prepare:
            return "Bad SQL: " + message + " — " + sql;
        case SQLiteDatabase::DBError::Kind::step:
            break;
    }
    return "Database write failed: " + message + " — " + sql;
}

}  // namespace

SQLiteDatabase::DBError::DBError(Kind kind, std::string message, std::string sql, int resultCode)
    : LocalizedError(describe(kind, message, sql)),
      kind_(kind),
      message_(std::move(message)),
      sql_(std::move(sql)),
      resultCode_(resultCode) {}

bool SQLiteDatabase::DBError::isDamage() const {
    // By code: a damaged schema's message names the table ("malformed database schema (t) - ...").
    const int primary = resultCode_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::int64_t SQLRow::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double SQLRow::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string SQLRow::text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
}

std::optional<std::string> SQLRow::optionalText(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

bool SQLRow::boolean(int column) const {
    return sqlite3_column_int64(stmt_, column) != 0;
}

SQLiteDatabase::SQLiteDatabase(const fs::path& url, const std::string& label)
    : url_(url), label_("com.lorvan.sqlite." + label) {
    std::error_code ec;
    const auto folder = url.parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) throw platform::PlatformError::fromErrno(ec.value(), "create folder " + folder.string(), true);

    // An absolute path never reads as a "file:" URI, which this SQLite would otherwise honour.
    const auto path = fs::absolute(url).string();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK || !handle) {
        std::string message = handle ? sqlite3_errmsg(handle) : "unknown";
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close_v2(handle);
        throw DBError(DBError::Kind::open, std::move(message), {}, code);
    }
    handle_ = handle;
    // Before the first pragma: another connection opening or closing the file holds it for a moment.
    sqlite3_busy_timeout(handle_, 5000);
    try {
        // Switching a new file to write-ahead mode needs it alone, and where waiting could deadlock
        // SQLite refuses at once instead of calling the busy handler: try again within the same time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            try {
                execute("PRAGMA journal_mode = WAL", {});
                break;
            } catch (const DBError& error) {
                if ((error.resultCode() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        for (const char* pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) execute(pragma, {});
    } catch (...) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw;
    }
}

void SQLiteDatabase::setBusyTimeout(std::chrono::milliseconds wait) {
    std::unique_lock hold(connection_);
    sqlite3_busy_timeout(handle_, static_cast<int>(wait.count()));
}

SQLiteDatabase::~SQLiteDatabase() {
    for (auto& [sql, kept] : kept_) sqlite3_finalize(kept.stmt);
    sqlite3_close_v2(handle_);
}

// A statement for one call. A kept one goes back reset, with its bindings cleared; one compiled for
// the call alone (the cache is full, or its text is in use further up this thread) is finalised.
class SQLiteDatabase::Lease {
public:
    Lease(sqlite3_stmt* stmt, bool* inUse) : stmt_(stmt), inUse_(inUse) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
        if (!inUse_) {
            sqlite3_finalize(stmt_);
            return;
        }
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *inUse_ = false;
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
    bool* inUse_;
};

std::string SQLiteDatabase::messageLocked() const {
    return handle_ ? sqlite3_errmsg(handle_) : "no connection";
}

SQLiteDatabase::Lease SQLiteDatabase::leaseLocked(const std::string& sql) {
    if (!handle_) throw DBError(DBError::Kind::prepare, messageLocked(), sql, SQLITE_MISUSE);
    const auto found = kept_.find(sql);
    if (found != kept_.end() && !found->second.inUse) {
        found->second.inUse = true;
        return Lease(found->second.stmt, &found->second.inUse);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::string message = messageLocked();
        const int code = sqlite3_extended_errcode(handle_);
        sqlite3_finalize(stmt);
        throw DBError(DBError::Kind::prepare, std::move(message), sql, code);
    }
    if (found != kept_.end() || !stmt || kept_.size() >= cachedStatements) return Lease(stmt, nullptr);
    Kept& kept = kept_.emplace(sql, Kept{stmt, true}).first->second;
    return Lease(stmt, &kept.inUse);
}

std::int64_t SQLiteDatabase::execute(const std::string& sql, const std::vector<SQLValue>& values) {
    std::lock_guard hold(connection_);
    const Lease statement = leaseLocked(sql);
    bind(statement.get(), values);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DBError(DBError::Kind::step, messageLocked(), sql, sqlite3_extended_errcode(handle_));
    return sqlite3_changes(handle_);
}

void SQLiteDatabase::stepRows(const std::string& sql, const std::vector<SQLValue>& values,
                              const std::function<void(const SQLRow&)>& onRow) {
    std::lock_guard hold(connection_);
    const Lease statement = leaseLocked(sql);
    bind(statement.get(), values);
    const SQLRow row(statement.get());
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) onRow(row);
    if (rc != SQLITE_DONE) throw DBError(DBError::Kind::step, messageLocked(), sql, sqlite3_extended_errcode(handle_));
}

bool SQLiteDatabase::inTransactionLocked() const {
    return handle_ && sqlite3_get_autocommit(handle_) == 0;
}

void SQLiteDatabase::rollbackToSavepointQuietly() noexcept {
    try {
        execute("ROLLBACK TO unit", {});
        execute("RELEASE unit", {});
    } catch (...) {
        // As with a whole transaction: the body's error is the one worth reporting.
    }
}

void SQLiteDatabase::rollbackQuietly() noexcept {
    try {
        execute("ROLLBACK", {});
    } catch (...) {
        // The first error is the one that matters; a transaction SQLite already ended cannot roll back.
    }
}

struct SQLiteDatabase::BackgroundCheckpoints::State {
    sqlite3* shared = nullptr;
    sqlite3* own = nullptr;
    int pages = defaultPages;
    std::atomic<bool> due{false};
    // The log's length when the last checkpoint began: a log that keeps growing while checkpoints
    // run is checkpointed again only once it has grown by `pages` since.
    std::atomic<int> checkpointedThrough{0};
    std::unique_ptr<platform::SerialQueue> queue;

    // Called by SQLite on the committing thread, inside the connection's mutex, after each commit with
    // the log's length in pages: it only asks for a checkpoint.
    static int committed(void* context, sqlite3*, const char*, int pages) {
        auto* state = static_cast<State*>(context);
        const int through = state->checkpointedThrough.load();
        // A shorter log than last time has started again from its beginning.
        const int grown = pages >= through ? pages - through : pages;
        if (grown >= state->pages && !state->due.exchange(true)) state->queue->async([state] { state->run(); });
        return SQLITE_OK;
    }

    // A passive checkpoint never waits for the writers, nor they for it; what it leaves behind (frames
    // committed while it ran) a later one takes.
    void run() {
        int log = 0;
        sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, nullptr);
        checkpointedThrough.store(std::max(log, 0));
        due.store(false);
    }
};

SQLiteDatabase::BackgroundCheckpoints::BackgroundCheckpoints(SQLiteDatabase& database, int pages)
    : state_(std::make_unique<State>()) {
    state_->pages = pages;
    std::lock_guard hold(database.connection_);
    if (!database.handle_) return;
    const auto path = fs::absolute(database.url_).string();
    // A connection learns that the file keeps a log only once it has read it; until then a
    // checkpoint does nothing.
    if (sqlite3_open_v2(path.c_str(), &state_->own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(state_->own, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(state_->own);
        state_->own = nullptr;
        return;
    }
    state_->queue = std::make_unique<platform::SerialQueue>(database.label_ + ".checkpoint");
    state_->shared = database.handle_;
    sqlite3_wal_hook(state_->shared, &State::committed, state_.get());
}

SQLiteDatabase::BackgroundCheckpoints::~BackgroundCheckpoints() {
    // Puts SQLite's own hook back; it waits for a commit that is inside the old one.
    if (state_->shared) sqlite3_wal_autocheckpoint(state_->shared, defaultPages);
    state_->queue.reset();
    sqlite3_close_v2(state_->own);
}

}  // namespace LorvanCore
