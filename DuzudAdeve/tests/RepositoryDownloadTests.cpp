// Whole repositories and sub-folders from the local hub, and loading with recovery.
#include <gtest/gtest.h>

#include <atomic>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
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
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::VirtualDownloadTime;
using DuzudAdeve::testing::writeFile;
using Fault = LocalHub::Fault;
namespace fs = std::filesystem;

namespace {

// In order: the local folder name, which also appears in messages, the remote path, the sub path
// and the revision.
const HubRepository kRepository{"parakeet-test", "VirelInference/parakeet-test-coreml", std::nullopt, "main"};
// Its files lie under 160ms in the remote repository, while the local folder already carries that
// part in its own name.
const HubRepository kStreaming{"parakeet-eou/160ms", "VirelInference/parakeet-eou-coreml", std::string("160ms"),
                               "main"};

// Collects progress reports. The handler keeps a pointer to this object, so the Recorder must
// outlive the download it is passed to.
struct Recorder {
    std::mutex mutex;
    std::vector<DownloadProgress> reports;
    DownloadProgressHandler handler() {
        return [this](const DownloadProgress& p) {
            // Transfers can run side by side, so reports may arrive from different threads and the
            // vector needs the lock.
            std::lock_guard lock(mutex);
            reports.push_back(p);
        };
    }
    // Compares neighbours and accepts equal values; no report or a single one counts as monotonic.
    // It takes no lock, so call it after the download has returned.
    bool monotonic() {
        for (size_t i = 1; i < reports.size(); ++i)
            if (reports[i].fractionCompleted < reports[i - 1].fractionCompleted) return false;
        return true;
    }
};

}  // namespace

// googletest builds a new fixture for each test, so the hub, its request counts, its injected
// faults and the scratch folder start afresh every time.
class RepositoryDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the process-wide registry at this test's hub, which has to happen before the
        // first download.
        ModelRegistry::setBaseURL(hub.baseURL());
        const std::string r = kRepository.remotePath;
        // Six files, of which four are wanted: vocab.json and the two encoder files because they
        // are required, and notes.txt because it is text at the root. The other bundle and the
        // loose .bin must stay behind.
        hub.addFile(r, "vocab.json", "{\"tokens\":[]}");
        hub.addFile(r, "Encoder.mlmodelc/model.onnx", std::string(40'000, 'e'));
        hub.addFile(r, "Encoder.mlmodelc/weights/weight.bin", std::string(60'000, 'w'));
        hub.addFile(r, "Other.mlmodelc/model.onnx", "never fetched");
        hub.addFile(r, "notes.txt", "included: text at the root");
        hub.addFile(r, "unrelated.bin", "never fetched");
    }
    fs::path folder() const { return models / kRepository.folderName; }

    LocalHub hub;
    ScratchFolder dir;
    // Members are initialised in declaration order, so dir has to be declared before this path
    // derived from it.
    fs::path models = dir / "Models";
    VirtualDownloadTime time{true};
    // Names at the root of the repository. A bundle name stands for everything below that
    // directory.
    const std::set<std::string> required{"vocab.json", "Encoder.mlmodelc"};
};

TEST_F(RepositoryDownload, FetchesTheRequiredSetWithMonotonicProgress) {
    Recorder progress;
    ModelHub::download(kRepository, models, required, time.config(), progress.handler());
    EXPECT_TRUE(ModelCache::isCacheComplete(folder(), required));
    EXPECT_EQ(readFile(folder() / "notes.txt"), "included: text at the root");
    EXPECT_FALSE(fs::exists(folder() / "Other.mlmodelc"));
    EXPECT_FALSE(fs::exists(folder() / "unrelated.bin"));
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.front(), (DownloadProgress{0, DownloadPhase::listing()}));
    // A full download ends at 0.5, not 1.0: transferring fills the first half of the scale and
    // leaves the rest to what follows. Four of four counts files, not required names.
    EXPECT_EQ(progress.reports.back(), (DownloadProgress{0.5, DownloadPhase::downloading(4, 4)}));
    EXPECT_TRUE(progress.monotonic());

    // A second call finds everything in place: the listing, no transfer, no report but the first.
    auto transfers = [&] { return hub.server().requestCount() - hub.listingRequests(); };
    const auto before = transfers();
    EXPECT_EQ(before, 4u);
    Recorder again;
    // Presence on disk decides what is fetched, so the second call needs no file request and sends
    // just the opening listing report.
    ModelHub::download(kRepository, models, required, time.config(), again.handler());
    EXPECT_EQ(transfers(), before);
    EXPECT_EQ(again.reports.size(), 1u);
}

TEST_F(RepositoryDownload, ProgressStaysMonotonicWhenATransferStartsOver) {
    // Two faults for one file: the body breaks off halfway, then the attempt to continue is told
    // that its range cannot be served, which forces a restart from byte zero. The bytes on hand
    // drop from about 30000 to none, but the reported fraction may not drop with them.
    hub.inject("Encoder.mlmodelc/weights/weight.bin", Fault::cutHalfway);
    hub.inject("Encoder.mlmodelc/weights/weight.bin", Fault::rangeNotSatisfiable);
    Recorder progress;
    ModelHub::download(kRepository, models, required, time.config(), progress.handler());
    // Comparing the whole content also shows that the restart did not append to the half already
    // received.
    EXPECT_EQ(readFile(folder() / "Encoder.mlmodelc/weights/weight.bin"), std::string(60'000, 'w'));
    EXPECT_TRUE(progress.monotonic());
    EXPECT_DOUBLE_EQ(progress.reports.back().fractionCompleted, 0.5);
}

TEST_F(RepositoryDownload, FollowsPagedListings) {
    // With two entries a page, the five names at the root do not fit on one page. A reader that
    // stopped after the first page would miss some of them.
    hub.setPageSize(2);
    ModelHub::download(kRepository, models, required, time.config());
    EXPECT_TRUE(ModelCache::isCacheComplete(folder(), required));
    EXPECT_GT(hub.listingRequests(), 3u);
}

TEST_F(RepositoryDownload, SubPathFilesAndTheFallbackListing) {
    const std::string r = kStreaming.remotePath;
    hub.addFile(r, "160ms/Encoder.mlmodelc/model.onnx", "enc");
    hub.addFile(r, "160ms/Encoder.mlmodelc/weights/weight.bin", "weights");
    hub.addFile(r, "160ms/tokenizer.json", "{}");
    hub.addFile(r, "320ms/Encoder.mlmodelc/model.onnx", "other size");
    hub.addFile(r, "config.txt", "shared at the root");
    // config.txt is required but does not lie under 160ms, so the listing of the sub path cannot
    // supply it and the root has to be listed as well.
    ModelHub::download(kStreaming, models, {"Encoder.mlmodelc", "config.txt"}, time.config());
    // The 160ms prefix of the remote names is removed. Kept, it would give a second 160ms level
    // below this folder.
    const fs::path f = models / "parakeet-eou/160ms";
    EXPECT_EQ(readFile(f / "Encoder.mlmodelc/weights/weight.bin"), "weights");
    // Not in the required set, yet fetched along with it from the sub path.
    EXPECT_EQ(readFile(f / "tokenizer.json"), "{}");
    EXPECT_EQ(readFile(f / "config.txt"), "shared at the root");
    EXPECT_FALSE(fs::exists(models / "parakeet-eou/320ms"));
}

TEST_F(RepositoryDownload, PinnedRevisionReplacesAFolderOfAnotherRevision) {
    // vocab.json is already present, so a check for existence alone would keep it. The differing
    // revision in the marker makes the whole folder stale.
    writeFile(folder() / "vocab.json", "old");
    writeFile(folder() / ModelCache::kRevisionMarker, "0ld\n");
    HubRepository pinned = kRepository;
    pinned.revision = "df2625ac";
    ModelHub::download(pinned, models, required, time.config());
    EXPECT_EQ(readFile(folder() / "vocab.json"), "{\"tokens\":[]}");
    // The new marker is the revision followed by a newline; the next call compares against it.
    EXPECT_EQ(readFile(folder() / ModelCache::kRevisionMarker), "df2625ac\n");
    // The files themselves must be requested at the pinned revision, or the marker would vouch for
    // content from main.
    EXPECT_NE(hub.fileRequests("vocab.json").at(0).path.find("/resolve/df2625ac/"), std::string::npos);
}

TEST_F(RepositoryDownload, FailuresLeaveFinishedFilesForTheNextCall) {
    // The offline switch is global to the process, so the tests turn it off again before they go
    // on.
    ModelHub::setOfflineMode(true);
    try {
        ModelHub::download(kRepository, models, required, time.config());
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "DuzudAdeve offline mode: download(parakeet-test) blocked");
    }
    ModelHub::setOfflineMode(false);
    // Offline mode is checked before anything else happens: no request goes out and no folder is
    // created.
    EXPECT_EQ(hub.server().requestCount(), 0u);
    EXPECT_FALSE(fs::exists(folder()));

    hub.inject("notes.txt", Fault::notFound);
    EXPECT_THROW(ModelHub::download(kRepository, models, required, time.config()), DownloadError);
    // The call failed as a whole, but files that finished before the error stay in place.
    EXPECT_TRUE(fs::exists(folder() / "Encoder.mlmodelc/model.onnx"));
    ModelHub::download(kRepository, models, required, time.config());
    // One request over both calls: the second one fetched what was missing and did not start
    // again.
    EXPECT_EQ(hub.fileRequests("Encoder.mlmodelc/model.onnx").size(), 1u);

    try {
        // A required name that the hub does not list is an error that carries the name. Otherwise
        // the call would end with an incomplete set.
        ModelHub::download(kRepository, models, {"vocab.json", "absent.json"}, time.config());
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::modelNotFound);
        EXPECT_EQ(e.text(), "absent.json");
    }
}

TEST_F(RepositoryDownload, SubFolderDownloadRunsBoundedTransfers) {
    const std::string r = kRepository.remotePath;
    // Each file has its own size, from 30000 to 30011 bytes, so content written under the wrong
    // name shows up in the size check.
    for (int i = 0; i < 12; ++i) hub.addFile(r, "voices/v" + std::to_string(i) + ".bin", std::string(30'000 + i, 'v'));
    hub.addFile(r, "voices/skip/me.bin", "skipped");
    Recorder progress;
    // The filter is given the directory path without a trailing slash; returning true leaves out
    // everything beneath it. Local files keep the voices/ part of their remote path.
    ModelHub::download(kRepository, "voices", folder(), time.config(), progress.handler(),
                       [](const std::string& path) { return path == "voices/skip"; });
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(fs::file_size(folder() / ("voices/v" + std::to_string(i) + ".bin")), 30'000u + i);
    EXPECT_FALSE(fs::exists(folder() / "voices/skip"));
    // Bounds how many bodies the hub was sending at once, with twelve files waiting.
    EXPECT_LE(hub.maxConcurrentBodies(), 4);
    EXPECT_TRUE(progress.monotonic());
    EXPECT_EQ(progress.reports.front(), (DownloadProgress{0, DownloadPhase::listing()}));
    // A sub-folder download uses the whole scale up to 1.0, unlike the repository download, which
    // stops at 0.5. The skipped file is not part of the twelve.
    EXPECT_EQ(progress.reports.back(), (DownloadProgress{1.0, DownloadPhase::downloading(12, 12)}));
}

TEST_F(RepositoryDownload, SubFolderEdgeCases) {
    const std::string r = kRepository.remotePath;
    for (int i = 0; i < 3; ++i) hub.addFile(r, "one/f" + std::to_string(i), "x");
    auto serial = time.config();
    // A limit of zero is taken as one transfer at a time; taken literally, nothing would ever
    // start.
    serial.maxConcurrentFiles = 0;
    ModelHub::download(kRepository, "one", folder(), serial, {}, {});
    // Read right after the serial download, because the hub keeps its highest count and the
    // parallel downloads below could raise it.
    EXPECT_EQ(hub.maxConcurrentBodies(), 1);

    Recorder empty;
    ModelHub::download(kRepository, "nothing-here", folder(), time.config(), empty.handler(), {});
    // An empty folder counts as finished: it reports 1.0 with zero of zero files, where a plain
    // division would have no result.
    EXPECT_EQ(empty.reports.back(), (DownloadProgress{1.0, DownloadPhase::downloading(0, 0)}));

    for (int i = 0; i < 6; ++i) hub.addFile(r, "two/f" + std::to_string(i), "y");
    // A failure in the middle of several parallel transfers must still reach the caller as an
    // exception.
    hub.inject("two/f2", Fault::notFound);
    EXPECT_THROW(ModelHub::download(kRepository, "two", folder(), time.config(), {}, {}), DownloadError);

    ModelHub::setOfflineMode(true);
    try {
        ModelHub::download(kRepository, "two", folder(), time.config(), {}, {});
        FAIL();
    } catch (const DownloadError& e) {
        // The message joins the folder name and the sub-folder, so it tells which of the two kinds
        // of download was blocked.
        EXPECT_EQ(std::string(e.what()), "DuzudAdeve offline mode: download(parakeet-test/two) blocked");
    }
    ModelHub::setOfflineMode(false);
}

TEST_F(RepositoryDownload, ARepositoryFolderAndASubFolderNameMeanASubFolderDownload) {
    VirtualDownloadTime still;  // the default watchdog stays armed and never fires
    const Repo repo = Repo::pocketTts;
    hub.addFile(remotePath(repo), "languages/de/voice.bin", "stimme");
    const fs::path local = dir / "pocket";
    // Text such as "languages" also converts to a path, so this call could be taken for the one
    // with a models root. It must choose the sub-folder meaning, with local as the target.
    ModelHub::download(repo, "languages", local, still.config(DownloadConfig::standard()));
    EXPECT_EQ(readFile(local / "languages/de/voice.bin"), "stimme");
    EXPECT_FALSE(fs::exists("languages"));  // never taken for a models root
}

TEST_F(RepositoryDownload, ClearingCaches) {
    ModelHub::download(kRepository, models, required, time.config());
    // Removes the repository's whole folder, whatever it contains.
    ModelHub::clearCache(kRepository, models);
    EXPECT_FALSE(fs::exists(folder()));
    ModelHub::clearCache(kRepository, dir / "nowhere");  // nothing there: no error
}

// Adds loading to the download fixture and inherits its hub, files and folders.
class LoadWithRecovery : public RepositoryDownload {
protected:
    // Passes the same set for both file arguments and no progress handler, so the tests vary just
    // the body and the required files.
    void load(const std::function<void()>& body, const std::set<std::string>& files) {
        ModelHub::loadWithRecovery(kRepository, models, files, files, time.config(), {}, body);
    }
};

TEST_F(LoadWithRecovery, KeepsTheCacheForOfflineCancelledAndTransientFailures) {
    // Fills the cache first, so that any request counted later can only come from the recovery.
    ModelHub::download(kRepository, models, required, time.config());
    struct Case {
        // Held as an exception pointer so that the body can throw the very same error, whatever
        // its type.
        std::exception_ptr error;
        bool offline;
        std::string line;
    };
    const Case cases[] = {
        {std::make_exception_ptr(platform::CancellationError()), false, ""},
        {std::make_exception_ptr(platform::PlatformError::url(platform::URLErrorCode::timedOut)), false,
         "Load failed with transient network error; preserving model cache for resume. "},
        {std::make_exception_ptr(std::runtime_error("bad model")), true,
         "Offline mode: load failed and re-download blocked. bad model"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ModelHub::setOfflineMode(c.offline);
        // Taken after the initial download, for each case separately.
        auto requests = hub.server().requestCount();
        int loads = 0;
        try {
            load(
                [&] {
                    ++loads;
                    std::rethrow_exception(c.error);
                },
                required);
            // Records the failure without leaving the test, so the offline switch below is still
            // reset.
            ADD_FAILURE();
        } catch (...) {
            // The caller must see the original error, not one that wraps it.
            EXPECT_EQ(describe(std::current_exception()), describe(c.error));
        }
        ModelHub::setOfflineMode(false);
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(hub.server().requestCount(), requests);  // no listing, no download, no diagnosis
        EXPECT_TRUE(ModelCache::isCacheComplete(folder(), required));
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        }
        EXPECT_FALSE(log.contains("First load failed"));
    }
}

TEST_F(LoadWithRecovery, OtherFailuresPurgeDownloadAndLoadAgain) {
    ModelHub::download(kRepository, models, required, time.config());
    // A file the hub does not know. Fetching files again would leave it alone, so its absence
    // later shows that the whole folder was removed.
    writeFile(folder() / "stray.bin", "left by a broken copy");
    LogCapture log;
    int loads = 0;
    int result =
        ModelHub::loadWithRecovery<int>(kRepository, models, required, required, time.config(), {}, [&]() -> int {
            // The first load fails and the second succeeds, and the value of the second one is
            // what the caller receives.
            if (++loads == 1) throw std::runtime_error("model format error");
            return 42;
        });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(log.contains("First load failed: model format error"));
    EXPECT_FALSE(fs::exists(folder() / "stray.bin"));
    // One request from the initial download and one after the purge.
    EXPECT_EQ(hub.fileRequests("vocab.json").size(), 2u);
}

TEST_F(LoadWithRecovery, ASecondFailureIsDiagnosedAgainstTheHub) {
    LogCapture log;
    int loads = 0;
    // Nothing was downloaded beforehand, so the first attempt fetches the files itself. The body
    // fails, the folder is purged and fetched again, the body fails a second time, and that error
    // goes to the caller after the diagnosis.
    EXPECT_THROW(load(
                     [&] {
                         ++loads;
                         throw std::runtime_error("unsupported operator");
                     },
                     required),
                 std::runtime_error);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(
        log.contains("Load still failing but all 3 required parakeet-test files match their published "
                     "HuggingFace sizes"));

    // A truncated copy names the short files.
    std::ofstream(folder() / "Encoder.mlmodelc/weights/weight.bin", std::ios::trunc) << "short";
    ModelHub::logLoadFailureSizeDiagnosis(kRepository, models, required, time.config());
    EXPECT_TRUE(
        log.contains("Load still failing and 1 parakeet-test file(s) are smaller than their published "
                     "HuggingFace size"));
    EXPECT_TRUE(log.contains("Encoder.mlmodelc/weights/weight.bin (5/60000 bytes)"));
    // With nothing required nothing is compared, and the weight file that is still too short goes
    // unmentioned.
    ModelHub::logLoadFailureSizeDiagnosis(kRepository, models, {}, time.config());
    EXPECT_TRUE(log.contains("Load still failing but all 0 required"));
}

TEST_F(LoadWithRecovery, OfflineWithMissingFilesNamesThemAndTouchesNothing) {
    ModelHub::download(kRepository, models, required, time.config());
    fs::remove(folder() / "vocab.json");
    // The weight file itself is complete, but a .partial beside it marks the bundle as unfinished,
    // so the bundle is listed as missing together with vocab.json.
    writeFile(folder() / "Encoder.mlmodelc/weights/weight.bin.partial", "p");
    ModelHub::setOfflineMode(true);
    LogCapture log;
    try {
        load([] {}, required);
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::modelMissing);
        // Sorted by byte value, where the capital E comes before the small v.
        EXPECT_EQ(e.missing(), (std::vector<std::string>{"Encoder.mlmodelc", "vocab.json"}));
    }
    ModelHub::setOfflineMode(false);
    EXPECT_TRUE(log.contains("Offline mode: required models missing or incomplete at " + folder().string() +
                             ": [\"Encoder.mlmodelc\", \"vocab.json\"]"));
    // Without a network nothing could be fetched again, so the incomplete cache is left as it is
    // and not purged.
    EXPECT_TRUE(fs::exists(folder() / "Encoder.mlmodelc/model.onnx"));

    // A complete cache loads offline with no request at all.
    ModelHub::download(kRepository, models, required, time.config());
    // The leftover has to go as well, or the bundle would still count as incomplete and the
    // offline load would be refused.
    fs::remove(folder() / "Encoder.mlmodelc/weights/weight.bin.partial");
    auto requests = hub.server().requestCount();
    ModelHub::setOfflineMode(true);
    bool loaded = false;
    load([&] { loaded = true; }, required);
    ModelHub::setOfflineMode(false);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(hub.server().requestCount(), requests);
}

TEST_F(LoadWithRecovery, AFailedFirstDownloadIsThrownWithoutRepair) {
    // The download inside the load fails, so the body never runs. Recovery is meant for a load
    // that failed on files already present; here there is nothing to repair.
    hub.inject("vocab.json", Fault::notFound);
    LogCapture log;
    int loads = 0;
    EXPECT_THROW(load([&] { ++loads; }, required), DownloadError);
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(log.contains("First load failed"));
}

TEST_F(LoadWithRecovery, ConcurrentLoadsOfOneRepositoryTakeTurns) {
    // Declared outside the block that holds the threads, since all three use them.
    std::atomic<int> inside{0}, overlaps{0};
    {
        // The jthreads join at the end of this block, so the counters below are read after all
        // loads have finished.
        std::vector<std::jthread> loaders;
        for (int i = 0; i < 3; ++i) {
            loaders.emplace_back([&] {
                load(
                    [&] {
                        // fetch_add returns the value from before, so anything but zero means that
                        // another body was running at that moment.
                        if (inside.fetch_add(1) != 0) overlaps++;
                        // Keeps the body open for a while; without it, loads that are not
                        // serialised could still miss each other by chance.
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        inside.fetch_sub(1);
                    },
                    required);
            });
        }
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(hub.fileRequests("vocab.json").size(), 1u);  // the later loads found the cache complete
}

TEST_F(LoadWithRecovery, DamagedContentIsRefusedAndRepaired) {
    const std::string path = "Encoder.mlmodelc/weights/weight.bin";
    const std::string weights = std::string(60'000, 'w');
    // Files in large file storage are published with a hash of their content, which gives the
    // download something to check beyond the size. This has to be set before the first listing.
    hub.storeInLfs(kRepository.remotePath, path);
    int loads = 0;
    auto loadChecked = [&] {
        // Stands in for a model loader that rejects damaged weights, by comparing the whole
        // content.
        ++loads;
        if (readFile(folder() / path) != weights) throw std::runtime_error("model format error");
    };

    // Damaged on the wire, with the right size: refused before it reaches the cache, fetched again.
    hub.inject(path, Fault::corrupt);
    load(loadChecked, required);
    // The damaged transfer was repeated within the download, so the body ran once and found good
    // data.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(hub.fileRequests(path).size(), 2u);

    // Damaged on disk afterwards: the load fails, the folder is purged and fetched again.
    std::string damaged = weights;
    // Changes one byte and keeps the length, so the cache still looks complete and the load starts
    // without any download.
    damaged[7] = 'x';
    writeFile(folder() / path, damaged);
    LogCapture log;
    load(loadChecked, required);
    // One load from before, one that fails on the changed byte, and one after the purge. The fetch
    // in between is the third request for this file.
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(log.contains("First load failed: model format error"));
    EXPECT_EQ(hub.fileRequests(path).size(), 3u);
    // Written as a plain truth check so that a failure does not print 60000 characters.
    EXPECT_TRUE(readFile(folder() / path) == weights);
}
