#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/foundation/LocalizedError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace LorvanCore {

// A value to bind to a statement's parameter. Text is copied by SQLite at binding.
class SQLValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

    static SQLValue integer(std::int64_t value) { return SQLValue(Storage(value)); }
    static SQLValue real(double value) { return SQLValue(Storage(value)); }
    static SQLValue text(std::string value) { return SQLValue(Storage(std::move(value))); }
    static SQLValue null() { return SQLValue(Storage()); }
    // 1 for true, 0 for false.
    static SQLValue boolean(bool value) { return integer(value ? 1 : 0); }
    // NULL when absent; an empty text stays an empty text.
    static SQLValue optional(const std::optional<std::string>& value) { return value ? text(*value) : null(); }

    const Storage& storage() const { return storage_; }
    bool operator==(const SQLValue&) const = default;

private:
    explicit SQLValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

// The current row of a statement being stepped; valid only inside a query's row function. Columns
// are numbered from 0.
class SQLRow {
public:
    explicit SQLRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
    std::int64_t integer(int column) const;
    double real(int column) const;
    // A NULL reads as the empty text.
    std::string text(int column) const;
    // A NULL reads as absent.
    std::optional<std::string> optionalText(int column) const;
    // Any non-zero integer is true.
    bool boolean(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// One SQLite connection, opened read-write (created when missing) in serialized mode with
// write-ahead logging, NORMAL sync, foreign keys on and a 5000 ms busy timeout. Each statement text
// is compiled once and kept (up to `cachedStatements` texts; beyond them a statement is compiled for
// its call): a live meeting runs the same few statements thousands of times, and compiling them
// cost more than running them. A kept statement is reset and its bindings cleared when its call
// returns, on every path, so no call sees another's values and no read stays open.
//
// Several threads share one connection (a live meeting's session, transcriber and diarizer). Every
// statement holds the connection while it runs, and a transaction holds it from BEGIN to COMMIT or
// ROLLBACK, so no other caller's statement lands inside another's transaction. The lock is
// recursive: the body of a transaction runs its statements on the caller's thread, and a nested
// transaction on that thread fails at its BEGIN with SQLite's own error.
class SQLiteDatabase {
public:
    class DBError : public platform::LocalizedError {
    public:
        enum class Kind { open, prepare, step };
        // `resultCode` is SQLite's (extended) result code of the failure, 0 where there was none.
        DBError(Kind kind, std::string message, std::string sql = {}, int resultCode = 0);
        Kind kind() const { return kind_; }
        int resultCode() const { return resultCode_; }
        const std::string& message() const { return message_; }
        const std::string& sql() const { return sql_; }
        // The file is no database, or a damaged one (cut short, overwritten): waiting will not help.
        bool isDamage() const;

    private:
        Kind kind_;
        std::string message_;
        std::string sql_;
        int resultCode_;
    };

    // Creates the file's folder (with its parents) and opens the file. Throws the platform's error
    // when the folder cannot be made, DBError::open when SQLite cannot open it, and the failing
    // pragma's error.
    SQLiteDatabase(const std::filesystem::path& url, const std::string& label);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Prepares, binds `values` to parameters 1, 2, … and steps once; a row or done is success.
    // Returns SQLite's change count of the connection. Only the first statement of the text runs.
    std::int64_t execute(const std::string& sql, const std::vector<SQLValue>& values);

    // Steps to the end, turning each row into one element; a failure after some rows returns none.
    // `reader` must not use this connection.
    template <class Reader>
    auto query(const std::string& sql, const std::vector<SQLValue>& values, Reader&& reader)
        -> std::vector<std::invoke_result_t<Reader&, const SQLRow&>> {
        std::vector<std::invoke_result_t<Reader&, const SQLRow&>> rows;
        stepRows(sql, values, [&](const SQLRow& row) { rows.push_back(reader(row)); });
        return rows;
    }

    static constexpr std::size_t cachedStatements = 64;

    // Runs `body` between "BEGIN IMMEDIATE" and "COMMIT" and returns its result. When the body or
    // the COMMIT throws, "ROLLBACK" runs (its own error is dropped) and that first error is thrown;
    // when BEGIN fails its error is thrown and the body does not run.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&> {
        std::unique_lock hold(connection_);
        execute("BEGIN IMMEDIATE", {});
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                execute("COMMIT", {});
            } else {
                auto result = body();
                execute("COMMIT", {});
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Runs `body` as one unit that a failure undoes whole: as its own transaction when none is open,
    // otherwise under a savepoint of the open one, which goes on after the failure and commits the
    // rest of its work. Throws the body's error, or the transaction's.
    template <class Body>
    auto savepoint(Body&& body) -> std::invoke_result_t<Body&> {
        std::unique_lock hold(connection_);
        if (!inTransactionLocked()) return transaction(body);
        execute("SAVEPOINT unit", {});
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                execute("RELEASE unit", {});
            } else {
                auto result = body();
                execute("RELEASE unit", {});
                return result;
            }
        } catch (...) {
            rollbackToSavepointQuietly();
            throw;
        }
    }

    const std::filesystem::path& url() const { return url_; }
    // How long a statement waits for another connection's lock before it fails as busy (5 s at first).
    void setBusyTimeout(std::chrono::milliseconds wait);
    // "com.lorvan.sqlite." and the label given at opening.
    const std::string& label() const { return label_; }

    // While it lives, the write-ahead log is checkpointed on a thread and a connection of its own
    // once it holds `pages` pages, instead of inside the commit that made it that long: callers that
    // commit never wait for a checkpoint's syncs. What a commit guarantees is unchanged; only who
    // pays for the checkpoint moves. Should the second connection not open, the connection keeps
    // checkpointing at its commits.
    class BackgroundCheckpoints {
    public:
        static constexpr int defaultPages = 1000;  // SQLite's own automatic checkpoint size
        explicit BackgroundCheckpoints(SQLiteDatabase& database, int pages = defaultPages);
        // Hands checkpoints back to the connection's commits, then waits for the one running.
        ~BackgroundCheckpoints();
        BackgroundCheckpoints(const BackgroundCheckpoints&) = delete;
        BackgroundCheckpoints& operator=(const BackgroundCheckpoints&) = delete;

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

private:
    class Lease;
    struct Kept {
        sqlite3_stmt* stmt;
        bool inUse;
    };

    Lease leaseLocked(const std::string& sql);
    bool inTransactionLocked() const;
    void rollbackToSavepointQuietly() noexcept;
    void stepRows(const std::string& sql, const std::vector<SQLValue>& values,
                  const std::function<void(const SQLRow&)>& onRow);
    void rollbackQuietly() noexcept;
    std::string messageLocked() const;

    sqlite3* handle_ = nullptr;
    std::filesystem::path url_;
    std::string label_;
    std::recursive_mutex connection_;
    std::unordered_map<std::string, Kept> kept_;  // under `connection_`
};

}  // namespace LorvanCore
