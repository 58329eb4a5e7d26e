// A hub that misbehaves on purpose, and a models root reached through a symlinked folder: every case
// ends with a clear error in bounded time and memory, touches nothing outside the cache and leaves
// nothing that counts as present.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "DuzudAdeve/ModelHub/CacheFolderLock.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "platform/foundation/PlatformError.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::VirtualDownloadTime;
using DuzudAdeve::testing::writeFile;
using Fault = LocalHub::Fault;
using TreeFault = LocalHub::TreeFault;
namespace fs = std::filesystem;

namespace {

const HubRepository kHostileRepo{"hostile-test", "VirelInference/hostile-test-coreml", std::nullopt, "main"};
// Two folders down, so the listing has to descend twice before it finds this file.
const std::string kWeights = "Encoder.mlmodelc/weights/weight.bin";

// Every path below `root` (links not followed) with its size, except those under `skip`.
std::map<std::string, std::uintmax_t> snapshot(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::uintmax_t> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            // Stops only the descent: the iterator still stands on the skipped folder and goes on
            // with its next sibling. The folder itself is left out of the map as well, so its
            // creation by a download is no difference.
            it.disable_recursion_pending();
            continue;
        }
        std::error_code ec;
        // Folders and links count as 0, so they show up only when they appear or vanish. A file
        // rewritten at the same length gives the same map; for keep.txt the read in TearDown
        // covers that case.
        items[it->path().string()] = it->is_regular_file(ec) && !it->is_symlink(ec) ? it->file_size(ec) : 0;
    }
    return items;
}

// What `call` threw, as its description; fails the test when nothing was thrown.
template <class F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // The test goes on after this, and the empty text it returns then fails the caller's checks of
    // the message too.
    ADD_FAILURE() << "no error";
    return {};
}

}  // namespace

// The user's data folder is a link to another disk; other applications keep their files beside ours.
class HostileHub : public ::testing::Test {
protected:
    void SetUp() override {
        // Set through a static call and not by object, so each test that starts a hub has to point
        // the registry at it before the first request.
        ModelRegistry::setBaseURL(hub.baseURL());
        const std::string r = kHostileRepo.remotePath;
        hub.addFile(r, "vocab.json", "{\"tokens\":[]}");
        hub.addFile(r, "Encoder.mlmodelc/model.onnx", std::string(40'000, 'e'));
        hub.addFile(r, kWeights, std::string(60'000, 'w'));
        fs::create_directories(dir / "disk/share/other-app");
        writeFile(dir / "disk/share/other-app/keep.txt", "someone else's");
        fs::create_directory_symlink(dir / "disk/share", dir / "share");
        fs::create_directories(dir / "outside");
        // Taken once the tree is built and before any download. The skipped path is the real one
        // under disk/share, because the iterator does not follow the link and so never meets the
        // models root as share/Models.
        before = snapshot(dir.path(), dir / "disk/share/Models");
    }
    // Runs after every test of the fixture, whatever the test itself checked, so a new case gets
    // the check on outside files without asking for it.
    void TearDown() override {
        EXPECT_TRUE(fs::is_symlink(dir / "share"));
        EXPECT_EQ(readFile(dir / "disk/share/other-app/keep.txt"), "someone else's");
        EXPECT_EQ(snapshot(dir.path(), dir / "disk/share/Models"), before) << "something outside the cache changed";
    }
    // Goes through the link on purpose; the same files have their real place under
    // disk/share/Models.
    fs::path models() const { return dir / "share/Models"; }
    fs::path folder() const { return models() / kHostileRepo.folderName; }
    // Uses the same required set as the download, so a folder that a test calls present is one the
    // cache itself would accept.
    bool present() const { return ModelCache::isCacheComplete(folder(), required); }
    void download() { download(time.config()); }
    void download(const DownloadConfig& config) { ModelHub::download(kHostileRepo, models(), required, config); }

    LocalHub hub;
    ScratchFolder dir;
    VirtualDownloadTime time{true};
    const std::set<std::string> required{"vocab.json", "Encoder.mlmodelc"};
    std::map<std::string, std::uintmax_t> before;
};

TEST_F(HostileHub, AModelsRootBehindALinkDownloadsWithoutTouchingTheLink) {
    download();
    EXPECT_TRUE(present());
    // Read by the real path and not through the link: had the download replaced the link with a
    // folder of its own, the bytes would not be here.
    EXPECT_EQ(readFile(dir / "disk/share/Models" / kHostileRepo.folderName / kWeights), std::string(60'000, 'w'));
}

TEST_F(HostileHub, ALinkInsideTheCacheIsRefusedNotFollowedNorDeleted) {
    fs::create_directories(folder());
    // The link stands where the download needs a folder and points to a real one, so following it
    // would put the repository's files into `outside`.
    fs::create_directory_symlink(dir / "outside", folder() / "Encoder.mlmodelc");
    before = snapshot(dir.path(), dir / "disk/share/Models");
    const std::string error = failure([&] { download(); });
    EXPECT_NE(error.find("Refusing to create a folder through the link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(folder() / "Encoder.mlmodelc"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(present());
}

TEST_F(HostileHub, ListingsThatNeverEndAreCutOffWithAClearError) {
    struct Case {
        TreeFault fault;
        std::string says;
    };
    const std::vector<Case> cases{
        {TreeFault::selfNamingFolder,
         "the listing of Encoder.mlmodelc names the folder Encoder.mlmodelc, which is not inside it"},
        {TreeFault::endlessNesting, "folders nest deeper than 32 levels"},
        {TreeFault::endlessNextLinks, "the listing runs past 1000 pages"},
    };
    for (const auto& c : cases) {
        hub.setTreeFault(c.fault);
        // The counter runs on across the cases, so each one is measured from its own start.
        const auto listed = hub.listingRequests();
        const std::string error = failure([&] { download(); });
        EXPECT_EQ(error, "Failed to download the file list of " + kHostileRepo.remotePath + ": " + c.says);
        // The longest case stops at 1000 pages; the bound leaves room for one request more.
        EXPECT_LE(hub.listingRequests() - listed, 1001u);
        EXPECT_FALSE(present());
    }
}

// Listed twice, files would race each other in the parallel download into one place.
TEST_F(HostileHub, RepeatedEntriesAreListedAndFetchedOnce) {
    hub.setTreeFault(TreeFault::repeatedEntries);
    auto files = HFTreeLister::listTree(
        kHostileRepo.remotePath, "main", "", [](const std::string&, bool) { return true; },
        HFTreeLister::fetch(HFClient::session(), {}, time.config()));
    // SetUp serves three files, so a fourth entry here would be a repeated one that got through.
    EXPECT_EQ(files.size(), 3u);
    auto config = time.config();
    config.maxConcurrentFiles = 4;
    // Asks for the subfolder alone, yet the files keep their whole repository path below the
    // destination: the weights land in folder() / kWeights.
    ModelHub::download(kHostileRepo, "Encoder.mlmodelc", folder(), config);
    // The listing above asks for no file, so a single request means the repeated entry was dropped
    // before the fetch and not overwritten after it.
    EXPECT_EQ(hub.fileRequests(kWeights).size(), 1u);
    EXPECT_EQ(readFile(folder() / kWeights), std::string(60'000, 'w'));
}

TEST_F(HostileHub, BodiesPastTheListedSizeStopThere) {
    for (Fault fault : {Fault::endlessBody, Fault::endlessBodyNoLength, Fault::gzipBomb}) {
        // A fault is used up by one request, so each of the four attempts needs its own. With
        // fewer, a later attempt would get the good body and the download would succeed.
        for (int attempt = 0; attempt < 4; ++attempt) hub.inject(kWeights, fault);
        // The bytes are counted over the hub's whole life, so the bound below applies to the
        // difference: 64 << 20 is 67,108,864 bytes for the four attempts together.
        const auto served = hub.bytesServed();
        const std::string error = failure([&] { download(); });
        EXPECT_NE(error.find("Downloaded artifact for " + kWeights + " is invalid ("), std::string::npos) << error;
        // Four attempts, each stopped near the listed 60000 bytes (plus what the sockets hold).
        EXPECT_LT(hub.bytesServed() - served, 64 << 20);
        EXPECT_FALSE(fs::exists(folder() / kWeights));
        // A partial file left behind would be the start of the next resume, with bytes that cannot
        // belong to the listed file.
        EXPECT_FALSE(fs::exists(folder() / (kWeights + ".partial")));
        EXPECT_FALSE(present());
        // The next fault has to start from an empty folder; files already fetched in this round
        // would otherwise carry over.
        fs::remove_all(folder());
    }
}

// A 206 from the wrong byte would fail every later attempt too, unless the partial file goes.
TEST_F(HostileHub, AResumeFromTheWrongByteStartsOverAndHeals) {
    fs::create_directories((folder() / kWeights).parent_path());
    writeFile(folder() / (kWeights + ".partial"), std::string(600, 'w'));
    // The tag is the one the hub serves now, which lets the client continue the 600 stored bytes
    // instead of dropping them at once.
    writeFile(folder() / (kWeights + ".partial.etag"), hub.etag(kHostileRepo.remotePath, kWeights));
    hub.inject(kWeights, Fault::wrongOffset);
    download();
    EXPECT_EQ(readFile(folder() / kWeights), std::string(60'000, 'w'));
    const auto requests = hub.fileRequests(kWeights);
    // An assert, since the next lines index both requests.
    ASSERT_EQ(requests.size(), 2u);
    // The stored bytes are 0 to 599, so the resume asks from byte 600. After the wrong answer the
    // partial file is gone, and the second request has to ask for the whole file, without a range.
    EXPECT_EQ(requests[0].headers.value("Range"), "bytes=600-");
    EXPECT_FALSE(requests[1].headers.value("Range"));
    EXPECT_TRUE(present());
}

// In memory, what counts is the decoded size: the bomb ends at the cap, not in std::bad_alloc.
TEST_F(HostileHub, CompressedBombsInMemoryEndAtTheCap) {
    hub.inject("vocab.json", Fault::gzipBomb);
    const std::string url = ModelRegistry::resolveModel(kHostileRepo.remotePath, "vocab.json", "main");
    try {
        ModelHub::fetchFile(url, "vocabulary", 1, 1.0, {}, time.config());
        ADD_FAILURE() << "no error";
    } catch (const platform::PlatformError& e) {
        // The single fetch lets the platform error through, so its code can be checked. The
        // listing further down puts the same limit into a message of its own, and there only the
        // text can be compared.
        EXPECT_TRUE(e.isURL(platform::URLErrorCode::dataLengthExceedsMaximum)) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(HTTPSession::maxInMemoryBody)), std::string::npos);
    }
    hub.setTreeFault(TreeFault::gzipBomb);
    const std::string error = failure([&] { download(); });
    EXPECT_NE(error.find("larger than " + std::to_string(HTTPSession::maxInMemoryBody) + " bytes"), std::string::npos)
        << error;
    EXPECT_FALSE(present());
}

// Bytes that trickle in keep no transfer alive: listings and in-memory fetches have the watchdog too.
TEST(HostileHubStalls, DrippingListingsAndFetchesStallAfterOneWindow) {
    LocalHub hub;
    ScratchFolder dir;
    ModelRegistry::setBaseURL(hub.baseURL());
    hub.addFile(kHostileRepo.remotePath, "vocab.json", "{}");
    hub.inject("vocab.json", Fault::drip);
    const std::string url = ModelRegistry::resolveModel(kHostileRepo.remotePath, "vocab.json", "main");
    // One call fetches a file into memory, the other gets stuck in the listing. The second sets
    // its fault only when it runs, after the first has finished with the hub.
    const std::vector<std::function<void(const DownloadConfig&)>> calls{
        [&](const DownloadConfig& config) { ModelHub::fetchFile(url, "vocabulary", 1, 1.0, {}, config); },
        [&](const DownloadConfig& config) {
            hub.setTreeFault(TreeFault::drip);
            ModelHub::download(kHostileRepo, dir / "Models", std::set<std::string>{"vocab.json"}, config);
        },
    };
    for (const auto& call : calls) {
        VirtualDownloadTime time;  // moved by hand, one window at a time
        std::atomic<bool> done{false};
        // Written by the worker and read only after the join, so it needs no lock. `done` is
        // atomic because the loop below polls it while the worker runs.
        std::exception_ptr error;
        std::jthread worker([&] {
            try {
                call(time.config(DownloadConfig::standard()));
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        });
        while (!done) {
            // Time moves only when the worker has a timer pending; an advance made earlier would
            // not count towards a timer set after it. The real wait of 20 ms lets the loop look at
            // `done` again when the call has ended and no timer will come.
            if (time.clock().waitForPendingTimers(1, std::chrono::milliseconds(20)))
                time.clock().advance(std::chrono::seconds(120));
        }
        worker.join();
        // std::rethrow_exception needs a pointer that is not null, so a call that ended without an
        // error has to stop the test here.
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), DownloadError::Kind::stalled) << e.what();
        }
    }
    hub.releaseStalls();
}

// A holder that never lets go keeps no cancelled waiter, in this process or across processes.
TEST(HostileHubStalls, TheFolderLockWaitEndsWithTheCallersStop) {
    ScratchFolder dir;
    VirtualDownloadTime time{true};
    const fs::path folder = dir / "Models/repo";
    // Starts a waiter on the held lock, asks it to stop and tells whether it ended with the
    // cancellation error. Used for both kinds of holder, so both have to give the same result.
    auto waitCancelled = [&] {
        std::stop_source stop;
        std::atomic<bool> cancelled{false};
        std::jthread waiter([&] {
            try {
                CacheFolderLock lock(folder, time.timers(), stop.get_token());
            } catch (const platform::CancellationError&) {
                cancelled = true;
            }
        });
        // May come before the waiter has reached the lock. The token stays set, so either order
        // has to end in the cancellation; if it did not, the join would hang while the lock is
        // held.
        stop.request_stop();
        waiter.join();
        return cancelled.load();
    };
    {
        // The two promises fix the order: the lock is taken before the waiter starts and is kept
        // until its result has been checked.
        std::promise<void> held, letGo;
        std::jthread holder([&] {
            CacheFolderLock lock(folder, time.timers());
            held.set_value();
            letGo.get_future().wait();
        });
        held.get_future().wait();
        EXPECT_TRUE(waitCancelled());
        // The holder's destructor joins its thread at the end of this block, which would wait for
        // ever without this.
        letGo.set_value();
    }
    // What another process holding the lock file looks like.
    int fd = ::open(CacheFolderLock::lockFile(folder).c_str(), O_RDWR | O_CREAT, 0644);
    // An flock belongs to the open file and not to the process, so this separate open shuts out
    // the lock class just as another process would.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(waitCancelled());
    ::close(fd);
    // Closing the only descriptor of that open file dropped its flock, so this constructor can
    // return.
    CacheFolderLock free(folder, time.timers());  // and once let go, the lock is there to take
}
