// Single-file downloads against the local hub: resumption, retries and every misbehaviour it can play.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DuzudAdeve/ModelHub/ContentDigest.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/PlatformError.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::quietDownloads;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScopedEnv;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::VirtualDownloadTime;
using DuzudAdeve::testing::writeFile;
using Fault = LocalHub::Fault;
namespace fs = std::filesystem;

namespace {

const std::string kRepo = "VirelInference/test-coreml";

// Letters that change with the position, so a piece written at the wrong offset shows. Index 0
// gives 'a', 1 gives 'h', and 13 gives (91 + 1) % 26 = 14, 'o'. The i / 13 term stretches the
// repeat from 26 to 338 bytes; a shift by an exact multiple of 338 would go unnoticed, so resume
// offsets should avoid those.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

}  // namespace

// Gives each test its own hub, scratch folder and virtual clock, so request counts and elapsed
// time start from zero. The tests put files at the destination and its two companions, queue
// faults on the hub, call ensure and then look at the disk, the hub's request log and the clock.
// Members are built in the order declared, and destination uses dir, so it has to stay below it.
class FileDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The base address is shared by the whole process, so each test has to point it at its own
        // hub before asking for anything.
        ModelRegistry::setBaseURL(hub.baseURL());
        hub.addFile(kRepo, "weights/model.bin", content);
    }
    // Runs the full path with retries, always towards the same destination whatever file is named.
    // The configuration from time.config() has no stall watchdog, so back-off waits alone move the
    // clock.
    FileDownloader::Outcome ensure(const RemoteFile& file, std::stop_token stop = {},
                                   FileDownloader::ByteCallback onBytes = {}) {
        return FileDownloader::ensure(file, kRepo, destination, "main", false, time.config(), std::nullopt, onBytes,
                                      stop);
    }
    // The bytes received so far. This name and the next must match what the downloader uses, since
    // tests plant these files for it to find.
    std::string partialName() const { return destination.string() + ".partial"; }
    // The ETag the partial bytes came with. Without it they cannot be resumed, because nothing
    // would show whether the server still has the same copy.
    std::string validatorName() const { return destination.string() + ".partial.etag"; }

    const std::string content = pattern(200'000);
    // The listed size has to equal the length of content. It decides whether a partial file is
    // complete, too large or worth resuming.
    const RemoteFile listed{"weights/model.bin", 200'000};
    LocalHub hub;
    ScratchFolder dir;
    // true lets the clock run on by itself, so back-off takes no real time.
    VirtualDownloadTime time{true};
    fs::path destination = dir / "repo/weights/model.bin";
};

TEST_F(FileDownload, FetchesOnceAndSkipsWhatIsPresent) {
    std::vector<int64_t> progress;
    EXPECT_EQ(ensure(listed, {},
                     [&](int64_t done, int64_t total) {
                         progress.push_back(done);
                         EXPECT_EQ(total, 200'000);
                     }),
              FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    // Both companions must be gone after success, or a later download to this path would find
    // leftovers to resume.
    EXPECT_FALSE(fs::exists(partialName()));
    EXPECT_FALSE(fs::exists(validatorName()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 200'000);
    // The count must never step back during a transfer; repeated values are allowed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    writeFile(destination, "");  // presence alone counts
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::alreadyPresent);
    // The fixture's destination exists, and that path decides the outcome, not the name in the
    // listing.
    EXPECT_EQ(ensure(RemoteFile{"empty.txt", 0}), FileDownloader::Outcome::alreadyPresent);
    fs::path empty = dir / "repo/empty.txt";
    // A listed size of 0 already says everything about the content, so the file is created
    // locally. The hub does not even have an empty.txt.
    EXPECT_EQ(FileDownloader::ensure(RemoteFile{"empty.txt", 0}, kRepo, empty, "main", false, time.config(),
                                     std::nullopt, {}),
              FileDownloader::Outcome::createdEmpty);
    EXPECT_EQ(fs::file_size(empty), 0u);
    // Four calls in all, and only the first one reached the hub.
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 1u);
    EXPECT_EQ(hub.fileRequests("empty.txt").size(), 0u);
}

TEST_F(FileDownload, ResumesAPartialFileWithItsValidator) {
    writeFile(partialName(), content.substr(0, 600));
    // The stored tag ends in a line break, which has to be trimmed: the If-Range header below must
    // equal the bare tag.
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin") + "\n");
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    auto requests = hub.fileRequests("weights/model.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("Range"), "bytes=600-");
    EXPECT_EQ(requests[0].headers.value("If-Range"), hub.etag(kRepo, "weights/model.bin"));
    // Only the missing 199,400 bytes crossed the connection.
    EXPECT_EQ(hub.bytesServed(), 200'000 - 600);
}

TEST_F(FileDownload, AChangedServerCopyStartsOver) {
    writeFile(partialName(), "stale bytes of an older copy");
    // A validator is present and the partial file is shorter than listed, so a resume is attempted
    // and the hub decides. Appending its answer to the stale bytes would mix two copies.
    writeFile(validatorName(), "\"old-tag\"");
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);  // If-Range did not match: 200 and a fresh file
}

TEST_F(FileDownload, UnusablePartialFilesAreDropped) {
    struct Case {
        std::string partial;
        std::optional<std::string> validator;
        bool requestHasRange;
    };
    for (const Case& c : {Case{content.substr(0, 100), std::nullopt, false},         // no validator
                          Case{content.substr(0, 100), std::string("  \n"), false},  // empty validator
                          Case{content + "extra", std::string("\"t\""), false}}) {   // larger than listed
        // The destination goes first in each round, since a file left by the last one would end
        // the call as alreadyPresent without a request.
        fs::remove(destination);
        writeFile(partialName(), c.partial);
        fs::remove(validatorName());
        if (c.validator) writeFile(validatorName(), *c.validator);
        // The hub's log runs on through the loop, so requests are counted from here.
        auto before = hub.fileRequests("weights/model.bin").size();
        EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination), content);
        auto requests = hub.fileRequests("weights/model.bin");
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().headers.contains("Range"), c.requestHasRange);
    }
}

TEST_F(FileDownload, ACompletePartialFileIsTakenOverWithoutARequest) {
    writeFile(partialName(), content);
    // This tag names no content and the listing has no object id, so the size of 200,000 is all
    // that is checked. FileIntegrity covers the case where the stored tag can be compared.
    writeFile(validatorName(), "\"any\"");
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 0u);
}

TEST_F(FileDownload, ACutConnectionResumesOnTheNextAttempt) {
    // The hub sends 100,000 of the 200,000 bytes and drops the connection. What arrived has to
    // stay on disk with its validator for the second request to begin at byte 100000.
    hub.inject("weights/model.bin", Fault::cutHalfway);
    LogCapture log;
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    auto requests = hub.fileRequests("weights/model.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].headers.contains("Range"));
    EXPECT_EQ(requests[1].headers.value("Range"), "bytes=100000-");
    // One back-off at the base of 1 s: a cut connection brings no hint from the server.
    EXPECT_EQ(time.elapsedSeconds(), 1.0);
    EXPECT_TRUE(log.contains("Download attempt 1 for weights/model.bin failed: "));
}

TEST_F(FileDownload, ServerAnswersAreHandledAsTheyMean) {
    struct Case {
        std::vector<Fault> faults;
        std::optional<std::string> retryAfter;
        double waited;
        std::size_t requests;
    };
    // Each row gives the waits and requests it should cost. A Retry-After of 5 or 3 beats the
    // first back-off of 1 s. ignoreRange costs nothing, as a fresh download sends no Range. A
    // wrong size or an HTML page is an invalid artifact, thrown away and fetched again after 1 s.
    const Case cases[] = {
        {{Fault::tooManyRequests}, "5", 5, 2},
        {{Fault::unavailable}, "3", 3, 2},
        {{Fault::unavailable, Fault::serverError}, std::nullopt, 3, 3},  // back-off 1 s, then 2 s
        {{Fault::ignoreRange}, std::nullopt, 0, 1},
        {{Fault::wrongSize}, std::nullopt, 1, 2},
        {{Fault::htmlPage}, std::nullopt, 1, 2},
    };
    for (const auto& c : cases) {
        // The virtual clock is not reset between rows, so each one is measured from its own start.
        const double began = time.elapsedSeconds();
        // Removing the whole folder takes the partial file and validator along, so that no row
        // resumes from the one before.
        fs::remove_all(dir / "repo");
        auto before = hub.fileRequests("weights/model.bin").size();
        // Faults are queued and used up one per request. Once they run out the hub answers
        // normally, which lets the row end in a download.
        for (auto f : c.faults) hub.inject("weights/model.bin", f, c.retryAfter);
        EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
        EXPECT_EQ(readFile(destination), content);
        EXPECT_EQ(time.elapsedSeconds() - began, c.waited) << static_cast<int>(c.faults[0]);
        EXPECT_EQ(hub.fileRequests("weights/model.bin").size() - before, c.requests) << static_cast<int>(c.faults[0]);
    }
}

TEST_F(FileDownload, AnswerToARangeWithTheWholeFileRewritesIt) {
    writeFile(partialName(), content.substr(0, 5000));
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    // The tag matches, so a range is asked for, but the hub answers with the whole file. Its bytes
    // have to replace the 5,000 on disk; appended, they would make 205,000.
    hub.inject("weights/model.bin", Fault::ignoreRange);
    std::vector<int64_t> progress;
    EXPECT_EQ(ensure(listed, {}, [&](int64_t done, int64_t) { progress.push_back(done); }),
              FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 200000);  // counted from 0, not on top of the old partial length
}

TEST_F(FileDownload, RejectedRangeClearsThePartialFile) {
    writeFile(partialName(), content.substr(0, 5000));
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    // After a refused range the partial file has to go. If it stayed, the next attempt would ask
    // for the same range again and use up the attempts without progress.
    hub.inject("weights/model.bin", Fault::rangeNotSatisfiable);
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    auto requests = hub.fileRequests("weights/model.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].headers.contains("Range"));
    EXPECT_FALSE(requests[1].headers.contains("Range"));
    // The refusal counts as a failed attempt, so the usual 1 s passes before the fresh start.
    EXPECT_EQ(time.elapsedSeconds(), 1.0);
}

TEST_F(FileDownload, LastingFailuresEndTheDownload) {
    // A 404 is not retried, hence the single request below. It says nothing against the bytes
    // already held, so the 10-byte partial file survives.
    hub.inject("weights/model.bin", Fault::notFound);
    writeFile(partialName(), content.substr(0, 10));
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    try {
        ensure(listed);
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::downloadFailed);
        EXPECT_FALSE(RetryPolicy::isRetryable(e));
    }
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 1u);
    EXPECT_EQ(fs::file_size(partialName()), 10u);  // kept for a later resume

    // One page for each of the four attempts, so none can succeed and the last error comes out.
    for (int i = 0; i < 4; ++i) hub.inject("weights/model.bin", Fault::htmlPage);
    try {
        ensure(listed);
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::invalidArtifact);
        // The content type alone gives the page away, and the reason names it so the log shows
        // what the server sent.
        EXPECT_EQ(e.detail(), "server returned Content-Type: text/html; charset=utf-8");
    }
    // One request from the 404 above and four from the attempts that met a page.
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 5u);
    // Unlike the 404, an invalid artifact removes the partial file, so a later call does not
    // resume from it.
    EXPECT_FALSE(fs::exists(partialName()));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(FileDownload, OfflineMakesNoRequest) {
    ModelHub::setOfflineMode(true);
    try {
        ensure(listed);
        FAIL();
    } catch (const DownloadError& e) {
        // The error names the file, so a caller can tell which download was blocked.
        EXPECT_EQ(std::string(e.what()), "DuzudAdeve offline mode: download(weights/model.bin) blocked");
    }
    // Offline mode holds for the whole process; left on, it would block the tests that follow.
    ModelHub::setOfflineMode(false);
    // Counts requests of every kind, not only those for this file.
    EXPECT_EQ(hub.server().requestCount(), 0u);
}

TEST_F(FileDownload, CancellingKeepsThePartialFileForLater) {
    // The hub sends 100,000 bytes and then holds the connection open, so only the stop request can
    // end the attempt.
    hub.inject("weights/model.bin", Fault::stallHalfway);
    std::stop_source stop;
    std::exception_ptr error;
    // Written by the progress callback on the worker and read here, hence atomic.
    std::atomic<int64_t> seen{0};
    std::jthread worker([&] {
        try {
            ensure(listed, stop.get_token(), [&](int64_t done, int64_t) { seen = done; });
        } catch (...) {
            error = std::current_exception();
        }
    });
    while (seen.load() < 100'000) std::this_thread::yield();
    // Half the file has been reported by now and no more will come, which makes the size of the
    // partial file predictable.
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(error);
    EXPECT_TRUE(RetryPolicy::isCancellation(error));
    // Every byte reported as done must be on disk after the stop, or the resume below would start
    // at the wrong place.
    EXPECT_EQ(fs::file_size(partialName()), 100'000u);
    EXPECT_TRUE(fs::exists(validatorName()));
    // Lets the hub's held answer go before the next request for the same file.
    hub.releaseStalls();

    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    // The later call takes up the planted pieces, size and tag, and continues at byte 100000
    // instead of starting over.
    EXPECT_EQ(hub.fileRequests("weights/model.bin").back().headers.value("Range"), "bytes=100000-");
}

// A finished file counts only when its content is what the hub names: the listing's LFS object id
// (SHA-256), or else a strong ETag that is a git blob id.
class FileIntegrity : public FileDownload {
protected:
    // Moves the file to LFS on the hub and returns the matching listing. The object id is computed
    // from content, so it is right by construction.
    RemoteFile inLfs() {
        hub.storeInLfs(kRepo, "weights/model.bin");
        auto oid = sha256(content);
        return RemoteFile{"weights/model.bin", 200'000, oid};
    }
    static std::string sha256(const std::string& bytes) {
        ContentHasher hasher(ContentDigest::Algorithm::sha256, static_cast<int64_t>(bytes.size()));
        hasher.update(bytes.data(), bytes.size());
        // finish has a value here because the announced size and the bytes fed in are the same.
        return hasher.finish()->hex;
    }
    // What the hub's corrupt answer carries: the middle byte changed.
    std::string damaged() const {
        std::string bytes = content;
        // Flips one bit at index 100,000. The length stays the same, so only a digest can tell the
        // difference.
        bytes[bytes.size() / 2] ^= 0x01;
        return bytes;
    }
    // The destination must not exist when this is called, or ensure would return alreadyPresent
    // without checking anything. Every attempt has to fail for the error to come out.
    void expectRejected(const RemoteFile& file, const std::string& reasonStart) {
        try {
            ensure(file);
            // Records the failure without leaving, so the checks of the two files below still run.
            ADD_FAILURE() << "accepted";
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), DownloadError::Kind::invalidArtifact);
            // rfind from position 0 matches only at the start, so the reason may go on with the
            // digests.
            EXPECT_EQ(e.detail().rfind(reasonStart, 0), 0u) << e.detail();
        }
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_FALSE(fs::exists(partialName()));
    }
};

TEST_F(FileIntegrity, ContentThatDoesNotMatchIsRejectedAndFetchedAgain) {
    const RemoteFile lfs = inLfs();
    LogCapture log;
    hub.inject("weights/model.bin", Fault::corrupt);  // right size, one byte changed
    EXPECT_EQ(ensure(lfs), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    // The damaged copy and then a good one: a mismatch is an invalid artifact and therefore
    // retried, after the 1 s checked next.
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 2u);
    EXPECT_EQ(time.elapsedSeconds(), 1.0);
    // The log gives the expected and the computed digest, so a damaged transfer can be told from a
    // wrong listing.
    EXPECT_TRUE(log.contains("content does not match its sha256 " + *lfs.lfsOid + " (got " + sha256(damaged()) + ")"));

    fs::remove(destination);
    // Four damaged answers use up all four attempts.
    for (int i = 0; i < 4; ++i) hub.inject("weights/model.bin", Fault::corrupt);
    expectRejected(lfs, "content does not match its sha256 ");

    // A listing whose object id names other content never lets the file in.
    fs::remove(destination);
    // No fault is queued any more and the hub sends good bytes, yet each attempt is refused
    // because the listing's id decides.
    expectRejected(RemoteFile{"weights/model.bin", 200'000, sha256("other")}, "content does not match its sha256 ");
}

TEST_F(FileIntegrity, AGitBlobETagIsCheckedWhenTheListingHasNoObjectId) {
    LogCapture log;
    hub.inject("weights/model.bin", Fault::corrupt);
    // The listing carries no object id, so the check falls to the hub's ETag, here a strong git
    // blob id. It needs the full length as well as the bytes.
    EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 2u);
    EXPECT_TRUE(log.contains("content does not match its git blob id "));
}

TEST_F(FileIntegrity, WeakAndOpaqueTagsAreNotChecked) {
    // Neither tag names the content, so damaged bytes of the right size get through: the size is all
    // there is to check.
    for (const std::string tag : {"W/\"0123456789012345678901234567890123456789\"", "\"v7-200000\""}) {
        fs::remove(destination);
        // The first tag has 40 hex digits but is weak; the second is strong but no digest. Neither
        // yields anything to compare.
        hub.setETag(kRepo, "weights/model.bin", tag);
        // One fault is enough: the first answer is accepted, so no second request follows.
        hub.inject("weights/model.bin", Fault::corrupt);
        EXPECT_EQ(ensure(listed), FileDownloader::Outcome::downloaded) << tag;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200,000 bytes.
        EXPECT_TRUE(readFile(destination) == damaged()) << tag;
    }
}

TEST_F(FileIntegrity, AResumedDownloadHashesThePartAlreadyOnDisk) {
    const RemoteFile lfs = inLfs();
    // A good prefix resumes and passes.
    writeFile(partialName(), content.substr(0, 600));
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    EXPECT_EQ(ensure(lfs), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_EQ(hub.bytesServed(), 200'000 - 600);

    // A damaged prefix is caught once the rest has arrived; the next attempt starts from byte 0.
    fs::remove(destination);
    std::string badPrefix = content.substr(0, 600);
    // The damage lies inside the 600 bytes on disk. Hashing only what arrives over the network
    // would miss it.
    badPrefix[10] ^= 0x01;
    writeFile(partialName(), badPrefix);
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    EXPECT_EQ(ensure(lfs), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    auto requests = hub.fileRequests("weights/model.bin");
    // One request for the good prefix, one that resumes the bad prefix, and one from byte 0 after
    // the mismatch has discarded everything.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].headers.value("Range"), "bytes=600-");
    EXPECT_FALSE(requests[2].headers.contains("Range"));

    // The same for a complete partial file taken over without a request, against the stored tag.
    fs::remove(destination);
    // Right size, one bit wrong: size alone would accept this file, and it would do so without
    // asking the hub.
    writeFile(partialName(), damaged());
    writeFile(validatorName(), hub.etag(kRepo, "weights/model.bin"));
    EXPECT_EQ(ensure(lfs), FileDownloader::Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    // The takeover itself makes no request. The fourth comes from fetching the file again after
    // the mismatch.
    EXPECT_EQ(hub.fileRequests("weights/model.bin").size(), 4u);
}

TEST(StreamedTransfer, AStalledServerIsCancelledAfterOneWindow) {
    LocalHub hub;
    ScratchFolder dir;
    // Without true the clock stands still, so the stall window cannot pass before the bytes have
    // arrived.
    VirtualDownloadTime time;  // moved by hand
    LogCapture log;
    ModelRegistry::setBaseURL(hub.baseURL());
    hub.addFile(kRepo, "a.bin", pattern(5000));
    hub.inject("a.bin", Fault::stallHalfway);
    platform::HttpRequest request;
    request.url = ModelRegistry::resolveModel(kRepo, "a.bin", "main");
    std::exception_ptr error;
    std::atomic<int64_t> seen{0};
    std::jthread worker([&] {
        try {
            // Calls a single transfer directly, without the retry loop, so the stall error itself
            // comes out. The standard configuration switches on the watchdog with its window of
            // 120 s.
            FileDownloader::streamDownload(request, dir / "a.partial", 0, "a.bin",
                                           time.config(DownloadConfig::standard()), std::nullopt,
                                           [&](int64_t done, int64_t) { seen = done; }, {});
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The watchdog has to be armed before the clock moves, or the advance would pass without any
    // timer to fire.
    ASSERT_TRUE(time.clock().waitForPendingTimers(1));
    while (seen.load() < 2500) std::this_thread::yield();
    // One full window. The 2,500 bytes received are progress, but fewer than the 1,048,576 that
    // count as meaningful, so the transfer is cancelled.
    time.clock().advance(std::chrono::seconds(120));
    worker.join();
    hub.releaseStalls();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::stalled);
        EXPECT_EQ(e.window(), 120);
        EXPECT_TRUE(RetryPolicy::isRetryable(e));
    }
    // The half that arrived stays on disk, and as a stall is retryable, a further attempt can
    // resume from it.
    EXPECT_EQ(fs::file_size(dir / "a.partial"), 2500u);
    EXPECT_TRUE(log.contains("Download of a.bin stalled (<1048576 bytes in 120s); cancelling for retry."));
}

TEST(StreamedTransfer, NoWatchdogWhenSwitchedOffAndErrorStatusesLeaveTheFile) {
    LocalHub hub;
    ScratchFolder dir;
    VirtualDownloadTime time;
    ModelRegistry::setBaseURL(hub.baseURL());
    writeFile(dir / "x.partial", "keep");
    platform::HttpRequest request;
    // This name was never added to the hub, so it answers 404.
    request.url = ModelRegistry::resolveModel(kRepo, "missing.bin", "main");
    int seenStatus = 0;
    // An error status is returned, not thrown, and the response callback sees it too. Turning it
    // into an error is left to the caller.
    auto response = FileDownloader::streamDownload(request, dir / "x.partial", 0, "missing.bin", time.config(),
                                                   std::nullopt, {}, [&](const platform::HttpResponse& r) { seenStatus = r.status; });
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(seenStatus, 404);
    // The body of an error answer must not reach the file, which may hold bytes worth resuming.
    EXPECT_EQ(readFile(dir / "x.partial"), "keep");
    // The default configuration from VirtualDownloadTime arms no watchdog; the tests that measure
    // waits rely on that.
    EXPECT_EQ(time.clock().pendingTimers(), 0u);
}

TEST(HubRequests, TokenGoesOnlyToTheHubAndNeverAcrossARedirect) {
    // Two servers at different addresses: one is the configured hub, the other stands for the
    // storage host it redirects to.
    LocalHub hub, cdn;
    ScratchFolder dir;
    ScopedEnv token("HF_TOKEN", "secret-token");
    ModelRegistry::setBaseURL(hub.baseURL());
    const std::string bytes = pattern(3000);
    hub.addFile(kRepo, "direct.bin", bytes);
    cdn.addFile("lfs/objects", "blob", bytes);
    // The third argument depends on the fault: a target address for a redirect, a Retry-After
    // value elsewhere.
    hub.inject("moved.bin", Fault::redirect, cdn.baseURL() + "/lfs/objects/resolve/main/blob");
    auto config = quietDownloads();
    FileDownloader::ensure(RemoteFile{"direct.bin", 3000}, kRepo, dir / "direct.bin", "main", false, config,
                           std::nullopt, {});
    FileDownloader::ensure(RemoteFile{"moved.bin", 3000}, kRepo, dir / "moved.bin", "main", false, config, std::nullopt,
                           {});
    EXPECT_EQ(readFile(dir / "moved.bin"), bytes);
    EXPECT_EQ(hub.fileRequests("direct.bin").at(0).headers.value("Authorization"), "Bearer secret-token");
    // The hub gets the token on the request it answers with the redirect. The followed request
    // must go out without it, as checked on the other server.
    EXPECT_EQ(hub.fileRequests("moved.bin").at(0).headers.value("Authorization"), "Bearer secret-token");
    auto atCdn = cdn.fileRequests("blob");
    ASSERT_EQ(atCdn.size(), 1u);
    EXPECT_FALSE(atCdn[0].headers.contains("Authorization"));

    // An address outside the hub never carries the token.
    auto response = ModelHub::fetchWithAuth(cdn.baseURL() + "/lfs/objects/resolve/main/blob");
    EXPECT_EQ(response.status, 200);
    // The name fetchWithAuth promises no header: the token goes along only when the address
    // belongs to the hub.
    EXPECT_FALSE(cdn.fileRequests("blob").back().headers.contains("Authorization"));
}

TEST(HubRequests, ProxyVariablesTheSessionDoesNotNameAreIgnored) {
    // Proxies that do not exist: a transfer that used one would fail.
    ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9"), upper("HTTP_PROXY", "http://127.0.0.1:9"),
        lower("all_proxy", "http://127.0.0.1:9");
    LocalHub hub;
    ScratchFolder dir;
    ModelRegistry::setBaseURL(hub.baseURL());
    hub.addFile(kRepo, "p.bin", "payload");
    // Getting the payload back shows that the request went straight to the hub.
    EXPECT_EQ(ModelHub::fetchFile(ModelRegistry::resolveModel(kRepo, "p.bin", "main"), "p.bin"), "payload");
}

TEST(HubRequests, SingleFetches) {
    LocalHub hub;
    VirtualDownloadTime time(true);
    ModelRegistry::setBaseURL(hub.baseURL());
    hub.addFile(kRepo, "vocab.json", "{\"a\":1}");
    const std::string url = ModelRegistry::resolveModel(kRepo, "vocab.json", "main");
    // The hint of 2 s beats the first back-off of 1 s, which gives the 2.0 expected below.
    hub.inject("vocab.json", Fault::unavailable, "2");
    // No watchdog: its timer would let the auto-advancing clock run ahead.
    EXPECT_EQ(ModelHub::fetchFile(url, "vocabulary", 4, 1.0, {}, time.config()), "{\"a\":1}");
    EXPECT_EQ(time.elapsedSeconds(), 2.0);
    hub.inject("vocab.json", Fault::htmlPage);
    // With a single attempt the HTML page is not retried and comes out as an error.
    EXPECT_THROW(ModelHub::fetchFile(url, "vocabulary", 1, 1.0, {}, time.config()), DownloadError);
    // A missing file is an answer here, not an exception, so callers of fetchWithAuth have to look
    // at the status.
    auto missing =
        ModelHub::fetchWithAuth(ModelRegistry::resolveModel(kRepo, "none.json", "main"), {}, time.config());
    EXPECT_EQ(missing.status, 404);
    ModelHub::setOfflineMode(true);
    try {
        ModelHub::fetchFile(url, "vocabulary");
        FAIL();
    } catch (const DownloadError& e) {
        // The blocked call is named by the description passed in, not by the address.
        EXPECT_EQ(std::string(e.what()), "DuzudAdeve offline mode: fetchFile(vocabulary) blocked");
    }
    // Offline mode throws even here, where an error status would only have been returned.
    EXPECT_THROW(ModelHub::fetchWithAuth(url), DownloadError);
    ModelHub::setOfflineMode(false);
}
