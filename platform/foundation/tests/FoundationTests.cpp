/*
 * Covers the basic services other code builds on: error mapping, job queues and groups, optional
 * JSON fields, signals and atomic file replacement. Error tests go through tables of input and
 * expected text. Concurrency tests hold jobs at a gate or let a destructor drain them before
 * reading results, and file tests work in scratch folders and count the entries left behind.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/AtomicReplace.h"
#include "platform/foundation/ErrorDescription.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Signal.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace platform;

namespace {

TEST(PlatformError, CurlResultsMapOntoURLCodes) {
    // Several curl results may share one URL code: a receive error and a partial file both count
    // as a lost connection.
    const std::pair<CURLcode, URLErrorCode> table[] = {
        {CURLE_OPERATION_TIMEDOUT, URLErrorCode::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, URLErrorCode::cannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, URLErrorCode::dnsLookupFailed},
        {CURLE_COULDNT_CONNECT, URLErrorCode::cannotConnectToHost},
        {CURLE_RECV_ERROR, URLErrorCode::networkConnectionLost},
        {CURLE_PARTIAL_FILE, URLErrorCode::networkConnectionLost},
        {CURLE_ABORTED_BY_CALLBACK, URLErrorCode::cancelled},
        {CURLE_SSL_CONNECT_ERROR, URLErrorCode::secureConnectionFailed},
        {CURLE_URL_MALFORMAT, URLErrorCode::badURL},
    };
    for (auto [curl, url] : table) {
        auto e = PlatformError::fromCurl(curl);
        EXPECT_EQ(e.domain(), PlatformError::Domain::url) << curl;
        EXPECT_TRUE(e.isURL(url)) << curl << " gave " << e.code();
        // No detail was passed here, so the underlying text has to come from the curl code itself.
        EXPECT_FALSE(e.underlying().empty());
    }
}

// libcurl's detail as its error buffer gives it: the code's sentence is said once.
TEST(PlatformError, CurlsDetailKeepsWhatItAddsToTheCodesSentence) {
    // In the first row the detail ends with the code's own sentence, so that tail is cut and the
    // rest goes in parentheses. In the second the wording differs ("Could not" against
    // "Couldn't"), so the whole detail is kept. A detail equal to the sentence, or an empty one,
    // adds nothing. The expected sentences are libcurl's, so a libcurl that words them differently
    // changes these rows.
    const struct {
        CURLcode code;
        std::string detail, said;
    } table[] = {
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
         "Couldn't connect to server (Failed to connect to 127.0.0.1 port 9 after 0 ms)"},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: hub.invalid",
         "Couldn't resolve host name (Could not resolve host: hub.invalid)"},
        {CURLE_COULDNT_CONNECT, "Couldn't connect to server", "Couldn't connect to server"},
        {CURLE_OPERATION_TIMEDOUT, "", "Timeout was reached"},
    };
    for (const auto& row : table)
        EXPECT_EQ(PlatformError::fromCurl(row.code, row.detail).underlying(), row.said) << row.detail;
}

TEST(PlatformError, ErrnoMapsOntoFileCodesOrPosix) {
    auto missing = PlatformError::fromErrno(ENOENT, "open /x");
    EXPECT_EQ(missing.domain(), PlatformError::Domain::file);
    EXPECT_EQ(missing.code(), static_cast<int>(FileErrorCode::fileReadNoSuchFile));
    // The third argument marks a write, which selects the write codes; the ENOENT case above
    // leaves it out and gets a read code.
    auto full = PlatformError::fromErrno(ENOSPC, "write /x", true);
    EXPECT_EQ(full.code(), static_cast<int>(FileErrorCode::fileWriteOutOfSpace));
    auto denied = PlatformError::fromErrno(EACCES, "write /x", true);
    EXPECT_EQ(denied.code(), static_cast<int>(FileErrorCode::fileWriteNoPermission));
    // EPIPE has no file code, so the error stays in the posix domain and carries the errno value
    // unchanged.
    auto other = PlatformError::fromErrno(EPIPE, "write pipe");
    EXPECT_EQ(other.domain(), PlatformError::Domain::posix);
    EXPECT_EQ(other.code(), EPIPE);
    EXPECT_NE(std::string(other.what()).find("write pipe"), std::string::npos);
}

TEST(PlatformError, UsersReadThePlainReasonAndTheLogKeepsDomainAndCode) {
    // what() may name the path or the operation, while reason() drops that context: "open /a.wav:
    // No such file or directory" becomes "No such file or directory". For a URL error with its own
    // message, what() gives that message and reason() the sentence for the code. With an empty
    // message both fall back to a general sentence.
    const struct {
        PlatformError error;
        std::string what, reason;
    } cases[] = {
        {PlatformError::fromErrno(ENOENT, "open /a.wav"), "open /a.wav: No such file or directory",
         "No such file or directory"},
        {PlatformError::fromErrno(EPIPE, "write pipe"), "write pipe: Broken pipe", "Broken pipe"},
        {PlatformError::url(URLErrorCode::timedOut), "The request timed out.", "The request timed out."},
        {PlatformError::url(URLErrorCode::cannotConnectToHost, "Failed to connect to 127.0.0.1 port 1"),
         "Failed to connect to 127.0.0.1 port 1", "Could not connect to the server."},
        {PlatformError(PlatformError::Domain::file, static_cast<int>(FileErrorCode::fileReadCorruptFile), ""),
         "The file operation failed.", "The file operation failed."},
    };
    for (const auto& c : cases) {
        const std::string what = c.error.what();
        EXPECT_EQ(what, c.what);
        EXPECT_EQ(c.error.reason(), c.reason);
        EXPECT_EQ(what.find("Domain"), std::string::npos) << what;
        // Neither the domain nor the numeric code may leak into what(); the next check requires
        // both in logDescription().
        EXPECT_EQ(what.find("error " + std::to_string(c.error.code())), std::string::npos) << what;
        EXPECT_NE(
            c.error.logDescription().find(domainName(c.error.domain()) + " error " + std::to_string(c.error.code())),
            std::string::npos);
    }
}

TEST(ErrorDescription, ReadsWhatAndFallsBackToTheCallersWording) {
    EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("disk full")), "unknown error"), "disk full");
    // Comparing with the class's own what() leaves its wording free to change, while the fallback
    // "x" would still be noticed.
    EXPECT_EQ(describe(std::make_exception_ptr(CancellationError()), "x"), CancellationError().what());
    // Not a std::exception, and no error at all (rethrowing a null pointer would be undefined).
    EXPECT_EQ(describe(std::make_exception_ptr(42), "Unknown error."), "Unknown error.");
    EXPECT_EQ(describe(nullptr, "Unknown error"), "Unknown error");
}

TEST(SerialQueue, RunsJobsInOrderOnOneThread) {
    // These outlive the queue, which is destroyed at the end of the inner block, so the jobs'
    // references stay valid. The vector and the thread id need no lock because one thread runs the
    // jobs in turn and the test reads the vector after the queue is gone.
    std::vector<int> order;
    std::thread::id first;
    std::atomic<bool> sameThread{true};
    {
        SerialQueue queue("com.lorvan.test");
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                if (i == 0) first = std::this_thread::get_id();
                else if (std::this_thread::get_id() != first) sameThread = false;
                order.push_back(i);
            });
        }
        // sync hands the job's return value back to the caller; it is queued behind the 100 jobs
        // above.
        EXPECT_EQ(queue.sync([] { return 42; }), 42);
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(sameThread);
}

TEST(SerialQueue, DestructorFinishesSubmittedJobs) {
    std::atomic<int> done{0};
    {
        SerialQueue queue("drain");
        // Nothing waits for these jobs explicitly, so the count of 10 depends on the destructor
        // running what is still queued.
        for (int i = 0; i < 10; ++i) queue.async([&] { done++; });
    }
    EXPECT_EQ(done, 10);
}

TEST(ThreadPool, SubmitReturnsResultsAndErrors) {
    ThreadPool pool(3);
    std::vector<std::future<int>> futures;
    for (int i = 0; i < 20; ++i) futures.push_back(pool.submit([i] { return i * i; }));
    // Results are matched by future and not by completion order, since three workers may finish
    // the jobs in any order.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(futures[i].get(), i * i);
    // The exception is stored in the future and rethrown by get(), so it does not escape on the
    // worker thread.
    auto failing = pool.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

// What an owner relies on before it ends the process: a wait covers jobs that jobs start, gives up at
// its bound while one is held, and returns only once what the jobs captured has been let go.
TEST(TaskGroup, AWaitCoversNestedJobsAndTheirCaptures) {
    TaskGroup group;
    // Both jobs block on this gate, which keeps the group busy until the test opens it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto captured = std::make_shared<int>(7);
    // The weak pointer observes the captured value without keeping it alive, so it expires only
    // when the job's closure is destroyed.
    std::weak_ptr<int> watch = captured;
    std::atomic<int> ran{0};
    // The job holds a copy of the group and spawns through it; the copy refers to the same group,
    // so the outer wait counts the nested job too. Moving the shared pointer in leaves the job as
    // its sole owner.
    group.spawn([group, released, captured = std::move(captured), &ran] {
        group.spawn([released, &ran] {
            released.wait();
            ++ran;
        });
        released.wait();
        ++ran;
    });
    // The gate is still closed, so the 50 ms bound runs out and the result is false. Giving up
    // does not end the jobs, and the group can be waited on again.
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(50)));
    release.set_value();
    EXPECT_TRUE(group.wait(std::chrono::seconds(30)));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(watch.expired());
    // A group without jobs is already finished, so even a zero bound succeeds.
    EXPECT_TRUE(TaskGroup().wait(std::chrono::milliseconds(0)));
}

TEST(Json, AbsentOptionalsOmitTheirKey) {
    nlohmann::json j = nlohmann::json::object();
    std::optional<int> none, some = 3;
    setOptional(j, "a", none);
    setOptional(j, "b", some);
    EXPECT_EQ(j.dump(), R"({"b":3})");
    // The variable a starts with a value to show that an absent key clears it instead of leaving
    // the old 9 in place.
    std::optional<int> a = 9, b;
    getOptional(j, "a", a);
    getOptional(j, "b", b);
    EXPECT_FALSE(a);
    EXPECT_EQ(b, 3);
    // An explicit null reads the same as an absent key: b held 3 from the line before and is
    // emptied.
    getOptional(nlohmann::json::parse(R"({"b":null})"), "b", b);
    EXPECT_FALSE(b);
}

TEST(Signal, ConnectionsEndWhenDropped) {
    Signal<int> signal;
    int sum = 0;
    // The returned connection has to be kept, because dropping it disconnects the handler.
    auto c1 = signal.connect([&](int v) { sum += v; });
    {
        auto c2 = signal.connect([&](int v) { sum += 10 * v; });
        signal.emit(1);
    }
    signal.emit(1);
    // The first emit reaches both handlers and adds 1 + 10; the second comes after c2 has left its
    // scope and adds 1, giving 12.
    EXPECT_EQ(sum, 12);
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles) {
    const platform::testing::ScratchFolder scratch("atomic");
    const auto& dir = scratch.path();
    auto target = dir / "settings.json";
    writeFileAtomically(target, "first");
    writeFileAtomically(target, "second");
    std::ifstream in(target);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "second");
    // A temporary file left beside the target would raise this count above one.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
    // A missing parent folder is reported as an error and is not created.
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "x", "y"), PlatformError);
}

// Names near the file system's limit of 255 bytes (125 Cyrillic letters or 83 CJK characters and an
// extension) are written whole, and a new file gets the permissions its caller asked for.
TEST(AtomicFile, NamesAtTheLimitAndNewFilePermissions) {
    const platform::testing::ScratchFolder scratch("atomic-names");
    std::string cyrillic;
    for (int i = 0; i < 125; ++i) cyrillic += "\u0416";  // 250 bytes
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += "\u4F1A";  // 249 bytes
    for (const std::string& stem : {cyrillic, cjk}) {
        const auto target = scratch.path() / (stem + ".md");
        // With the extension the names take 253 and 252 bytes, so a temporary name made by
        // appending more than a few bytes to the target's name would not fit.
        ASSERT_LE(target.filename().string().size(), 255u);
        writeFileAtomically(target, "first");
        writeFileAtomically(target, "second");
        EXPECT_EQ(readFileContents(target), "second");
        // The returned handle lives until the end of the loop body, so the old content has been
        // let go before the entries are counted below.
        auto held = replaceFileAtomically(target, "third");
        EXPECT_EQ(readFileContents(target), "third");
    }
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(scratch.path())) ++entries;
    EXPECT_EQ(entries, 2);

    // The mask belongs to the whole process, so it is saved here and put back at the end. A mask
    // of 027 turns the usual 0666 into 0640, which tells shared access apart from the private
    // default of 0600.
    const mode_t saved = ::umask(027);
    const auto modeOf = [](const std::filesystem::path& file) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        // Only the permission bits are kept, since st_mode also holds the file type.
        return st.st_mode & 07777;
    };
    writeFileAtomically(scratch.path() / "private.json", "{}");
    writeFileAtomically(scratch.path() / "note.md", "text", NewFileAccess::shared);
    EXPECT_EQ(modeOf(scratch.path() / "private.json"), 0600u);
    EXPECT_EQ(modeOf(scratch.path() / "note.md"), 0640u);
    // A file that exists keeps its permissions whichever access is asked for.
    ::chmod((scratch.path() / "note.md").c_str(), 0604);
    // This call uses the default access, which would give a new file 0600, yet the existing 0604
    // must survive the replacement.
    writeFileAtomically(scratch.path() / "note.md", "again");
    EXPECT_EQ(modeOf(scratch.path() / "note.md"), 0604u);
    ::umask(saved);
}

TEST(AtomicFile, ReadingAFolderOrAMissingFileGivesNothing) {
    const platform::testing::ScratchFolder scratch("read-contents");
    const auto linked = scratch.path() / "linked";
    // The link leads to a folder, so the check has to follow it; looking at the entry alone would
    // see a link and not a folder.
    std::filesystem::create_directory_symlink(scratch.path(), linked);
    EXPECT_EQ(platform::readFileContents(scratch.path()), std::nullopt);
    EXPECT_EQ(platform::readFileContents(linked), std::nullopt);
    EXPECT_EQ(platform::readFileContents(scratch.path() / "missing"), std::nullopt);
}

TEST(AtomicFile, ReplacesWithoutWaitingAndSyncsLater) {
    const platform::testing::ScratchFolder scratch("replace");
    const auto target = scratch.path() / "history.json";
    auto none = replaceFileAtomically(target, "first");
    EXPECT_FALSE(none.holds());  // nothing was replaced
    auto old = replaceFileAtomically(target, "second");
    EXPECT_TRUE(old.holds());
    EXPECT_EQ(readFileContents(target), "second");  // in place before the old content is let go
    // Releasing lets go of the replaced content early, at a moment the caller chooses, and leaves
    // the handle empty.
    old.release();
    EXPECT_FALSE(old.holds());
    // Syncing is a separate step after the replacement and leaves the content as it was.
    EXPECT_NO_THROW(syncToDisk(target));
    EXPECT_EQ(readFileContents(target), "second");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(scratch.path())) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(syncToDisk(scratch.path() / "missing"), PlatformError);
    // The cast marks the returned handle as deliberately unused, since the call is expected to
    // throw before giving one.
    EXPECT_THROW((void)replaceFileAtomically(scratch.path() / "missing" / "x", "y"), PlatformError);
}

}  // namespace
