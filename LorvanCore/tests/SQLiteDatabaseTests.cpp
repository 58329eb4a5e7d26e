/*
 * Exercises the SQLite wrapper against real database files in a scratch folder. Statements go
 * through execute() or query(), which bind a list of values and, for query(), collect what a
 * callback returns for each row. Around them sit transactions and savepoints that take a body,
 * commit when it returns and undo its writes when it throws. The later tests cover what outlives
 * one call: kept statements, the write-ahead log with its checkpoints, and a connection shared by
 * threads.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

#include "LorvanCore/Database/SQLiteDatabase.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

using V = SQLValue;
using DBError = SQLiteDatabase::DBError;

// Calling open() twice without a name gives two connections to the same file, which one test uses
// to see writes from outside.
struct SQLiteDatabaseTest : ::testing::Test {
    platform::testing::ScratchFolder scratch{"sqlite"};
    std::unique_ptr<SQLiteDatabase> open(const std::string& name = "db/test.db") {
        return std::make_unique<SQLiteDatabase>(scratch / name, "test");
    }
    // The table name is joined into the SQL because a placeholder can stand for a value but not
    // for a name. COUNT always yields one row, so at(0) is present whenever the query succeeds.
    static std::int64_t count(SQLiteDatabase& db, const std::string& table) {
        return db.query("SELECT COUNT(*) FROM " + table, {}, [](const SQLRow& r) { return r.integer(0); }).at(0);
    }
};

// Throws `what` from inside a transaction body.
struct BodyFailed : std::runtime_error {
    // A type of its own lets a test tell an exception thrown by the body from a DBError raised by
    // the wrapper.
    BodyFailed() : std::runtime_error("body failed") {}
};

TEST_F(SQLiteDatabaseTest, OpensInAFolderItCreatesInWriteAheadMode) {
    auto db = open("a/b/c/test.db");
    EXPECT_TRUE(std::filesystem::exists(scratch / "a/b/c/test.db"));
    EXPECT_EQ(db->url(), scratch / "a/b/c/test.db");
    EXPECT_EQ(db->label(), "com.lorvan.sqlite.test");
    auto pragma = [&](const char* sql) { return db->query(sql, {}, [](const SQLRow& r) { return r.text(0); }).at(0); };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
    // 1 is SQLite's NORMAL level.
    EXPECT_EQ(pragma("PRAGMA synchronous"), "1");
    // A pragma that answers with a row still executes.
    EXPECT_NO_THROW(db->execute("PRAGMA journal_mode = WAL", {}));
}

TEST_F(SQLiteDatabaseTest, OpeningFailuresSayWhy) {
    std::ofstream(scratch / "file") << "x";
    // The parent path runs through a regular file, so creating the folders fails before SQLite is
    // involved; hence the different exception type.
    EXPECT_THROW(open("file/inside/test.db"), platform::PlatformError);
    std::filesystem::create_directories(scratch / "folder.db");
    try {
        // Here the parent folder exists and SQLite itself refuses the path, which must surface as
        // the open kind with SQLite's own message.
        open("folder.db");
        FAIL() << "a folder opened as a database";
    } catch (const DBError& e) {
        EXPECT_EQ(e.kind(), DBError::Kind::open);
        EXPECT_EQ(std::string(e.what()), "Could not open the meeting database: " + e.message());
        EXPECT_FALSE(e.message().empty());
    }
    // A file that is not a database fails at its first pragma.
    std::ofstream(scratch / "junk.db") << std::string(4096, 'j');
    // SQLite does not read the file header until a statement needs it, so the wrong content shows
    // up only after the open call.
    EXPECT_THROW(open("junk.db"), DBError);
}

TEST_F(SQLiteDatabaseTest, BindsAndReadsValuesAsStored) {
    auto db = open();
    // Columns a, b and c have no declared type, so SQLite stores what was bound without converting
    // it. A TEXT column would turn the bound integers into text.
    db->execute("CREATE TABLE t (n INTEGER, a, b, c)", {});
    struct Case {
        std::string name;
        std::vector<SQLValue> values;
        std::function<void(const SQLRow&)> check;
    };
    // Each case inserts one row, and its first value is a number no other case uses. The checks
    // address columns by index: 0 is n, and 1 to 3 are a, b and c.
    const std::vector<Case> cases{
        {"null text reads empty, optional absent",
         {V::integer(1), V::null()},
         [](const SQLRow& r) {
             EXPECT_EQ(r.text(1), "");
             EXPECT_EQ(r.optionalText(1), std::nullopt);
         }},
        {"empty text stays text",
         {V::integer(2), V::optional(std::string())},
         [](const SQLRow& r) { EXPECT_EQ(r.optionalText(1), std::string()); }},
        {"absent optional binds NULL",
         {V::integer(3), V::optional(std::nullopt)},
         [](const SQLRow& r) { EXPECT_EQ(r.optionalText(1), std::nullopt); }},
        {"Booleans",
         {V::integer(4), V::boolean(false), V::boolean(true), V::integer(-7)},
         [](const SQLRow& r) {
             EXPECT_EQ(r.integer(1), 0);
             EXPECT_FALSE(r.boolean(1));
             EXPECT_EQ(r.integer(2), 1);
             // The value is -7: anything other than zero reads as true.
             EXPECT_TRUE(r.boolean(3));
         }},
        {"64-bit integers and reals",
         {V::integer(5), V::integer(INT64_MIN), V::real(0.1), V::text("Grüße — ✓")},
         [](const SQLRow& r) {
             EXPECT_EQ(r.integer(1), INT64_MIN);
             EXPECT_EQ(r.real(2), 0.1);
             EXPECT_EQ(r.text(3), "Grüße — ✓");
         }},
        {"text up to an inner NUL",
         {V::integer(6), V::text(std::string("ab\0cd", 5))},
         [](const SQLRow& r) { EXPECT_EQ(r.text(1), "ab"); }},
        {"fewer values leave NULL",
         {V::integer(7)},
         [](const SQLRow& r) { EXPECT_EQ(r.optionalText(3), std::nullopt); }},
        {"surplus values are dropped",
         {V::integer(8), V::text("a"), V::text("b"), V::text("c"), V::text("surplus")},
         [](const SQLRow& r) { EXPECT_EQ(r.text(3), "c"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the number of rows changed. The statement has four placeholders while a
        // case may pass fewer or more values.
        EXPECT_EQ(db->execute("INSERT INTO t VALUES (?, ?, ?, ?)", c.values), 1);
        const auto n = c.values[0];
        int rows = 0;
        // query() collects the callback's results, so the lambda has to return something; the 0 is
        // not used.
        db->query("SELECT n, a, b, c FROM t WHERE n = ?", {n}, [&](const SQLRow& r) {
            ++rows;
            c.check(r);
            return 0;
        });
        // Proves that the check ran at all; with no matching row it would be skipped without a
        // failure.
        EXPECT_EQ(rows, 1);
    }
    int calls = 0;
    // An empty result gives an empty vector and the callback is not called.
    EXPECT_TRUE(db->query("SELECT n FROM t WHERE n < 0", {}, [&](const SQLRow&) { return ++calls; }).empty());
    EXPECT_EQ(calls, 0);
    // The cases numbered 5 to 8 match, which makes 4 changed rows.
    EXPECT_EQ(db->execute("UPDATE t SET a = 'x' WHERE n > 4", {}), 4);
}

TEST_F(SQLiteDatabaseTest, OnlyTheFirstStatementOfATextRuns) {
    auto db = open();
    // SQLite compiles one statement at a time and leaves the rest of the text alone. The second
    // CREATE is neither run nor reported, so table u does not exist when it is counted below.
    db->execute("CREATE TABLE t (n INTEGER); CREATE TABLE u (n INTEGER)", {});
    EXPECT_EQ(count(*db, "t"), 0);
    EXPECT_THROW(count(*db, "u"), DBError);
}

TEST_F(SQLiteDatabaseTest, ErrorsCarryMessageAndStatement) {
    auto db = open();
    db->execute("CREATE TABLE t (n INTEGER PRIMARY KEY)", {});
    const std::string bad = "SELEC n FROM t";
    try {
        db->execute(bad, {});
        FAIL();
    } catch (const DBError& e) {
        // The misspelt keyword is found while compiling, so the error is of the prepare kind and
        // nothing has run.
        EXPECT_EQ(e.kind(), DBError::Kind::prepare);
        EXPECT_EQ(e.sql(), bad);
        EXPECT_EQ(std::string(e.what()), "Bad SQL: " + e.message() + " — " + bad);
        EXPECT_NE(e.message().find("syntax error"), std::string::npos);
    }
    db->execute("INSERT INTO t VALUES (1)", {});
    const std::string insert = "INSERT INTO t VALUES (?)";
    try {
        // This text compiles and only breaks the primary key when it runs, which gives the step
        // kind and the other message prefix.
        db->execute(insert, {V::integer(1)});
        FAIL();
    } catch (const DBError& e) {
        EXPECT_EQ(e.kind(), DBError::Kind::step);
        EXPECT_EQ(std::string(e.what()), "Database write failed: " + e.message() + " — " + insert);
        EXPECT_NE(e.message().find("UNIQUE"), std::string::npos);
    }
    // A query that fails after some rows hands out none of them; the connection stays usable.
    db->execute("INSERT INTO t VALUES (2)", {});
    db->execute("INSERT INTO t VALUES (3)", {});
    int rows = 0;
    // For n = 3 the expression is abs(-9223372036854775807 - 1), and the smallest 64-bit integer
    // has no positive counterpart, so SQLite reports an overflow. n is the row id, so the ORDER BY
    // needs no sort and rows 1 and 2 reach the callback first. The caller still gets only the
    // exception, not the two results.
    EXPECT_THROW(
        db->query("SELECT CASE WHEN n < 3 THEN n ELSE abs(-9223372036854775807 - (n - 2)) END FROM t ORDER BY n", {},
                  [&](const SQLRow& r) {
                      ++rows;
                      return r.integer(0);
                  }),
        DBError);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(count(*db, "t"), 3);
}

TEST_F(SQLiteDatabaseTest, TransactionsCommitOrRollBackWhole) {
    auto db = open();
    db->execute("CREATE TABLE t (n INTEGER PRIMARY KEY)", {});
    // The body's return value is passed through after the commit.
    EXPECT_EQ(db->transaction([&] {
        db->execute("INSERT INTO t VALUES (1)", {});
        return 42;
    }),
              42);
    EXPECT_THROW(db->transaction([&] {
        db->execute("INSERT INTO t VALUES (2)", {});
        throw BodyFailed();
    }),
                 BodyFailed);
    // A failing statement inside the body: its own error, the earlier writes undone.
    try {
        db->transaction([&] {
            db->execute("INSERT INTO t VALUES (3)", {});
            // The key 1 was committed above, so this insert fails after 3 has been written in the
            // same transaction.
            db->execute("INSERT INTO t VALUES (1)", {});
        });
        FAIL();
    } catch (const DBError& e) {
        EXPECT_EQ(e.sql(), "INSERT INTO t VALUES (1)");
    }
    // Of the three transactions only the first left a row: 2 and 3 were rolled back.
    EXPECT_EQ(db->query("SELECT n FROM t", {}, [](const SQLRow& r) { return r.integer(0); }),
              std::vector<std::int64_t>{1});
}

TEST_F(SQLiteDatabaseTest, ANestedTransactionFailsAtItsBegin) {
    auto db = open();
    db->execute("CREATE TABLE t (n INTEGER)", {});
    bool innerRan = false;
    db->transaction([&] {
        db->execute("INSERT INTO t VALUES (1)", {});
        try {
            // SQLite does not nest BEGIN, so the inner call fails before its body runs. It must
            // not answer with a ROLLBACK, because that would end the outer transaction: row 1
            // would be lost, row 2 would commit by itself, and the outer COMMIT would find nothing
            // open.
            db->transaction([&] { innerRan = true; });
            ADD_FAILURE() << "nested BEGIN succeeded";
        } catch (const DBError& e) {
            EXPECT_EQ(e.kind(), DBError::Kind::step);
            EXPECT_EQ(e.sql(), "BEGIN IMMEDIATE");
            EXPECT_NE(e.message().find("within a transaction"), std::string::npos);
        }
        db->execute("INSERT INTO t VALUES (2)", {});
    });
    EXPECT_FALSE(innerRan);
    // The inner failure did not roll back the outer transaction.
    EXPECT_EQ(count(*db, "t"), 2);
}

// Statements are kept between calls: each call must still start from a clean statement.
TEST_F(SQLiteDatabaseTest, AKeptStatementForgetsItsLastCall) {
    auto db = open();
    db->execute("CREATE TABLE t (n INTEGER, a TEXT)", {});
    const std::string insert = "INSERT INTO t VALUES (?, ?)";
    db->execute(insert, {V::integer(1), V::text("one")});
    db->execute(insert, {V::integer(2)});  // the text of the call before is not left bound
    // "a IS NULL" yields 0 or 1, which tells a missing value from an empty text; text() reads both
    // as empty.
    EXPECT_EQ(db->query("SELECT n, a IS NULL FROM t ORDER BY n", {},
                        [](const SQLRow& r) {
                            return std::pair{r.integer(0), r.boolean(1)};
                        }),
              (std::vector<std::pair<std::int64_t, bool>>{{1, false}, {2, true}}));

    // A query executed for its first row only, and one that failed, hold no read open: a write of
    // another connection is seen next.
    const std::string first = "SELECT n FROM t ORDER BY n";
    // execute() ignores the rows of a query, so the statement stops while it could still deliver
    // more and has to be reset.
    db->execute(first, {});
    // The smallest integer again makes abs() fail, this time in the middle of reading the table.
    EXPECT_THROW(db->execute("SELECT abs(?) FROM t", {V::integer(std::numeric_limits<std::int64_t>::min())}), DBError);
    // In write-ahead mode an open read keeps seeing the state it began with. Had either statement
    // above stayed unfinished, the first connection could still count 2 rows here.
    auto other = open();
    other->execute("INSERT INTO t VALUES (3, 'three')", {});
    EXPECT_EQ(count(*db, "t"), 3);
    // The same text as the earlier execute(): the kept statement must begin at the first row
    // again, not carry on behind it.
    EXPECT_EQ(db->query(first, {}, [](const SQLRow& r) { return r.integer(0); }), (std::vector<std::int64_t>{1, 2, 3}));

    // Texts beyond the kept ones still run.
    db->transaction([&] {
        // The number is part of the text, so each insert is a different statement and the loop
        // goes 8 past the number kept.
        for (int i = 0; i < static_cast<int>(SQLiteDatabase::cachedStatements) + 8; ++i)
            db->execute("INSERT INTO t VALUES (" + std::to_string(10 + i) + ", NULL)", {});
    });
    EXPECT_EQ(count(*db, "t"), 3 + static_cast<std::int64_t>(SQLiteDatabase::cachedStatements) + 8);
    // A schema change recompiles a kept statement rather than failing it.
    db->execute("ALTER TABLE t ADD COLUMN b INTEGER DEFAULT 7", {});
    // This row was written before column b was added, so it reads the column's default, 7, at
    // index 2.
    EXPECT_EQ(db->query("SELECT * FROM t WHERE n = 1", {}, [](const SQLRow& r) { return r.integer(2); }),
              std::vector<std::int64_t>{7});
    EXPECT_EQ(db->query("SELECT * FROM t WHERE n = 1", {}, [](const SQLRow& r) { return r.integer(2); }),
              std::vector<std::int64_t>{7});
}

TEST_F(SQLiteDatabaseTest, ASavepointUndoesItsOwnWorkAlone) {
    auto db = open();
    db->execute("CREATE TABLE t (n INTEGER PRIMARY KEY)", {});
    db->transaction([&] {
        db->execute("INSERT INTO t VALUES (1)", {});
        // A savepoint that returns normally keeps its row as part of the transaction around it,
        // and is not touched when the next one fails.
        db->savepoint([&] { db->execute("INSERT INTO t VALUES (2)", {}); });
        try {
            // The duplicate 1 fails after 3 was written. Only this savepoint is undone; rows 1 and
            // 2 stay and the outer transaction goes on to insert 4.
            db->savepoint([&] {
                db->execute("INSERT INTO t VALUES (3)", {});
                db->execute("INSERT INTO t VALUES (1)", {});
            });
            ADD_FAILURE() << "the duplicate went in";
        } catch (const DBError& e) {
            EXPECT_EQ(e.sql(), "INSERT INTO t VALUES (1)");
        }
        db->execute("INSERT INTO t VALUES (4)", {});
    });
    EXPECT_EQ(db->query("SELECT n FROM t ORDER BY n", {}, [](const SQLRow& r) { return r.integer(0); }),
              (std::vector<std::int64_t>{1, 2, 4}));
    // Outside a transaction it is one: a failure leaves none of its writes.
    EXPECT_THROW(db->savepoint([&] {
        db->execute("INSERT INTO t VALUES (5)", {});
        throw BodyFailed();
    }),
                 BodyFailed);
    // As with a transaction the body's result comes back, here the one changed row. The number 6
    // is then there to read, while 5 is gone.
    EXPECT_EQ(db->savepoint([&] { return db->execute("INSERT INTO t VALUES (6)", {}); }), 1);
    EXPECT_EQ(db->query("SELECT n FROM t ORDER BY n", {}, [](const SQLRow& r) { return r.integer(0); }),
              (std::vector<std::int64_t>{1, 2, 4, 6}));
}

// Three threads share one connection: transactions that commit, transactions that roll back and
// single statements. A statement of one thread landing inside another's transaction would be rolled
// back with it (a lost row) or make its BEGIN fail (a nested transaction).
// The rows that reached the database file itself, the log left out: what checkpoints moved there.
std::int64_t checkpointedRows(const std::filesystem::path& file, const std::filesystem::path& copy) {
    // Copies the main file alone, so commits that are still only in the log are absent from the
    // copy.
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    // A log left beside the copy by an earlier call would be read as belonging to it and spoil the
    // count.
    std::filesystem::remove(copy.string() + "-wal");
    SQLiteDatabase db(copy, "copy");
    return db.query("SELECT COUNT(*) FROM t", {}, [](const SQLRow& r) { return r.integer(0); }).at(0);
}

// Compares two ways a commit can reach the main file: checkpoints done by the committing call, and
// those a BackgroundCheckpoints object does in its place for as long as it lives.
TEST_F(SQLiteDatabaseTest, BackgroundCheckpointsTakeOverFromTheCommitsWhileTheyLive) {
    auto db = open();
    db->execute("CREATE TABLE t (v TEXT)", {});
    // Moves the new table into the main file. Otherwise the first copy would have no table t to
    // count.
    db->execute("PRAGMA wal_checkpoint", {});
    const auto file = scratch / "db/test.db";
    const auto copy = scratch / "copy.db";
    // About 1200 pages in one commit: past the size at which a commit checkpoints by itself.
    const auto large = [&] { db->execute("INSERT INTO t VALUES (randomblob(5000000))", {}); };
    {
        // The limit is too high to be reached, so neither the commit nor the background moves
        // anything, and the large row stays in the log.
        SQLiteDatabase::BackgroundCheckpoints never(*db, std::numeric_limits<int>::max());
        large();
        // Counted inside the block, since the commits' own checkpoints are held off only while the
        // object exists.
        EXPECT_EQ(checkpointedRows(file, copy), 0);
    }
    {
        // With a limit of 1 even a small commit asks for a checkpoint. It moves the whole log, the
        // large row from before included, hence 2 rows after the block.
        SQLiteDatabase::BackgroundCheckpoints early(*db, 1);
        db->execute("INSERT INTO t VALUES ('small')", {});
    }  // waits for the checkpoint the small commit asked for
    EXPECT_EQ(checkpointedRows(file, copy), 2);
    // Both objects are gone, so a large commit checkpoints by itself again and the third row
    // arrives without further help.
    large();
    EXPECT_EQ(checkpointedRows(file, copy), 3);
}

// Each thread takes turns between a single insert, a transaction that commits and one that throws.
// If work from different threads mixed on the connection, rows would go missing, stray rows would
// remain, or a BEGIN would fail.
TEST_F(SQLiteDatabaseTest, SharedConnectionKeepsEveryCallersWork) {
    auto db = open();
    db->execute("CREATE TABLE t (owner INTEGER, n INTEGER)", {});
    // Must be a multiple of 3, because the expected count below gives each of the three branches
    // exactly a third of the rounds.
    constexpr int rounds = 300;
    // Atomic because all three workers may add to it at the same time.
    std::atomic<int> nested{0};
    auto worker = [&](int owner) {
        for (int i = 0; i < rounds; ++i) {
            try {
                if (i % 3 == 0) {
                    db->execute("INSERT INTO t VALUES (?, ?)", {V::integer(owner), V::integer(i)});
                } else if (i % 3 == 1) {
                    db->transaction([&] {
                        db->execute("INSERT INTO t VALUES (?, ?)", {V::integer(owner), V::integer(i)});
                        // Yielding between the two inserts invites another thread to step in while
                        // the transaction is open.
                        std::this_thread::yield();
                        db->execute("INSERT INTO t VALUES (?, ?)", {V::integer(owner), V::integer(-i)});
                    });
                } else {
                    db->transaction([&] {
                        // Owner -1 marks rows that must vanish, so one that survives a rollback
                        // can be told from the workers' own rows.
                        db->execute("INSERT INTO t VALUES (?, ?)", {V::integer(-1), V::integer(i)});
                        std::this_thread::yield();
                        throw BodyFailed();
                    });
                }
            } catch (const BodyFailed&) {
            } catch (const DBError& e) {
                if (e.message().find("within a transaction") != std::string::npos) ++nested;
                // A DBError of any sort fails the test; the counter only singles out the nested
                // BEGIN.
                ADD_FAILURE() << e.what();
            }
        }
    };
    { std::jthread a(worker, 0), b(worker, 1), c(worker, 2); }
    EXPECT_EQ(nested.load(), 0);
    // With 300 rounds each owner has 100 single inserts and 100 transactions of two rows, 300 in
    // all.
    for (int owner = 0; owner < 3; ++owner)
        EXPECT_EQ(db->query("SELECT COUNT(*) FROM t WHERE owner = ?", {V::integer(owner)},
                            [](const SQLRow& r) { return r.integer(0); })
                      .at(0),
                  rounds / 3 + 2 * (rounds / 3))
            << owner;
    EXPECT_EQ(
        db->query("SELECT COUNT(*) FROM t WHERE owner = -1", {}, [](const SQLRow& r) { return r.integer(0); }).at(0),
        0);
}

}  // namespace
}  // namespace LorvanCore
