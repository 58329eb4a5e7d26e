// Tree listing, cache rules, include rules, progress arithmetic and the folder lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "DuzudAdeve/ModelHub/CacheFolderLock.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ModelHub/ProgressReporter.h"
#include "DuzudAdeve/testing/TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A scripted hub: each address answers with a fixed page; every fetched address is recorded.
struct FakeTree {
    // Keyed by the complete address, so a query string or a different host counts as another page.
    std::map<std::string, platform::HttpResponse> pages;
    std::vector<std::string> fetched;

    // Scripting the same address twice replaces the earlier page. An empty link leaves the header
    // out altogether, which marks the last page of a listing.
    void page(const std::string& url, int status, const std::string& body, const std::string& link = "") {
        platform::HttpResponse r;
        r.status = status;
        r.body = body;
        if (!link.empty()) r.headers.add("Link", link);
        pages[url] = r;
    }
    // The returned function holds a pointer to this object, so the FakeTree must outlive the
    // listing. The address is recorded before the lookup, and an unscripted one throws, so a
    // lister that asks for too much fails the test instead of seeing an empty folder.
    HFTreeLister::Fetch fetch() {
        return [this](const std::string& url) {
            fetched.push_back(url);
            auto it = pages.find(url);
            if (it == pages.end()) throw std::runtime_error("unexpected fetch " + url);
            return it->second;
        };
    }
};

const HFTreeLister::IncludeRule all = [](const std::string&, bool) { return true; };
// The address expected for repository O/r at revision main under the base URL set in SetUp;
// sub-folders are appended after a slash.
const std::string root = "http://hub.test/api/models/O/r/tree/main";

}  // namespace

class TreeListing : public ::testing::Test {
protected:
    // The base URL is static state of ModelRegistry, so it has to be set before a listing builds
    // its addresses, or they would not match the scripted pages.
    void SetUp() override { ModelRegistry::setBaseURL("http://hub.test"); }
    FakeTree hub;
};

TEST_F(TreeListing, DescendsDepthFirstAndReadsSizes) {
    // Sizes that are absent or not whole numbers (b.bin, c.bin) become -1 for unknown, while a
    // real 0 stays 0. Entries of another type or with no type are dropped.
    hub.page(root, 200,
             R"([{"type":"file","path":"a.json","size":0},
                 {"type":"directory","path":"E.mlmodelc"},
                 {"type":"file","path":"b.bin"},
                 {"type":"file","path":"c.bin","size":1.5},
                 {"type":"symlink","path":"s"},
                 {"path":"no-type"},
                 {"type":"file","path":"d.bin","size":7,"lfs":{}},
                 {"type":"file","path":"w.bin","size":9,
                  "lfs":{"oid":"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD","size":9}},
                 {"type":"file","path":"x.bin","size":9,"lfs":{"oid":"sha256:ba7816bf"}}])");
    hub.page(root + "/E.mlmodelc", 200, R"([{"type":"file","path":"E.mlmodelc/model.onnx","size":3}])");
    auto files = HFTreeLister::listTree("O/r", "main", "", all, hub.fetch());
    const std::string oid = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // The content of E.mlmodelc stands where the directory was listed, between a.json and b.bin. A
    // full 64-digit oid is kept in lower case; the missing oid of d.bin and the prefixed short one
    // of x.bin leave the hash unset without dropping the file.
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"a.json", 0},
                                              {"E.mlmodelc/model.onnx", 3},
                                              {"b.bin", -1},
                                              {"c.bin", -1},
                                              {"d.bin", 7},
                                              {"w.bin", 9, oid},
                                              {"x.bin", 9}}));
}

TEST_F(TreeListing, RefusedFoldersAreNeverFetched) {
    // Only the starting folder is scripted, so descending into sub/skip would throw from the fake
    // fetch.
    hub.page(root + "/sub", 200, R"([{"type":"directory","path":"sub/skip"},{"type":"file","path":"sub/k.json"}])");
    auto files = HFTreeLister::listTree(
        "O/r", "main", "sub", [](const std::string& p, bool dir) { return !(dir && p == "sub/skip"); }, hub.fetch());
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"sub/k.json", -1}}));
    EXPECT_EQ(hub.fetched, (std::vector<std::string>{root + "/sub"}));
}

TEST_F(TreeListing, FollowsPagesAndStopsOnRepeats) {
    LogCapture log;
    hub.page(root, 200, R"([{"type":"file","path":"1"}])", "<http://hub.test/p2>; rel=\"next\"");
    // The second page points back to the first, which would loop forever if visited addresses were
    // not remembered.
    hub.page("http://hub.test/p2", 200, R"([{"type":"file","path":"2"}])", "<" + root + ">; rel=\"next\"");
    auto files = HFTreeLister::listTree("O/r", "main", "", all, hub.fetch());
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"1", -1}, {"2", -1}}));
    EXPECT_TRUE(log.contains("Pagination cursor for repo root repeats " + root + "; stopping after 2 page(s)."));
}

TEST_F(TreeListing, FailuresOfTheHub) {
    struct Case {
        int status;
        std::string body;
        DownloadError::Kind kind;
    };
    // The status decides first for 429 and 503, even when the body is a valid empty array. For 404
    // the body decides: JSON gives invalidResponse, an HTML page gives htmlErrorResponse. A 200
    // whose array holds numbers instead of objects is rejected too.
    for (const Case& c :
         {Case{429, "[]", DownloadError::Kind::rateLimited}, Case{503, "", DownloadError::Kind::rateLimited},
          Case{404, R"({"error":"Repository not found"})", DownloadError::Kind::invalidResponse},
          Case{404, "<!doctype html><p>", DownloadError::Kind::htmlErrorResponse},
          Case{200, R"([1,2])", DownloadError::Kind::invalidResponse}}) {
        FakeTree one;
        one.page(root, c.status, c.body);
        try {
            HFTreeLister::listTree("O/r", "main", "", all, one.fetch());
            ADD_FAILURE() << c.status << " " << c.body;
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.body;
            if (c.status == 429) {
                EXPECT_EQ(e.text(), "Rate limited while listing files (HTTP 429)");
            }
        }
    }
    FakeTree broken;
    broken.page(root, 500, "[]");  // a server error with an empty array is an empty listing
    EXPECT_TRUE(HFTreeLister::listTree("O/r", "main", "", all, broken.fetch()).empty());
    // The same empty array that passes with status 500 must fail with 429, and a listing that
    // starts below the root names its folder in the text.
    broken.page(root + "/s", 429, "[]");
    try {
        HFTreeLister::listTree("O/r", "main", "s", all, broken.fetch());
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.text(), "Rate limited while listing files in s (HTTP 429)");
    }
    FakeTree nested;  // a failing sub-folder fails the whole listing
    nested.page(root, 200, R"([{"type":"file","path":"a"},{"type":"directory","path":"d"}])");
    nested.page(root + "/d", 200, "not json");
    // The file "a" was already collected when the sub-folder failed; the caller gets an exception,
    // not a partial list that could pass for a complete one.
    EXPECT_ANY_THROW(HFTreeLister::listTree("O/r", "main", "", all, nested.fetch()));
}

TEST_F(TreeListing, PathsThatLeaveTheFolderAreDropped) {
    LogCapture log;
    // Listed paths become local file paths, so parent steps, absolute paths, empty or "."
    // components and backslashes are all refused. Only ok/fine.bin survives.
    hub.page(root, 200,
             R"([{"type":"file","path":"../evil"},{"type":"file","path":"/etc/passwd"},
                 {"type":"directory","path":"a/../../x"},{"type":"file","path":"a//b"},
                 {"type":"file","path":"a\\b"},{"type":"file","path":"./x"},{"type":"file","path":"ok/fine.bin"}])");
    auto files = HFTreeLister::listTree("O/r", "main", "", all, hub.fetch());
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"ok/fine.bin", -1}}));
    // One fetch shows that the refused directory was not descended into either.
    EXPECT_EQ(hub.fetched.size(), 1u);
    EXPECT_TRUE(log.contains("Skipping listed path outside the repository folder: ../evil"));
}

TEST_F(TreeListing, OfflineFetchNamesTheTreePath) {
    // Offline mode is a static switch that outlives this test, so it is turned off again below;
    // left on, it would block later hub requests in the same process.
    ModelHub::setOfflineMode(true);
    try {
        HFTreeLister::listTree("O/r", "main", "", all, HFTreeLister::fetch(HFClient::session()));
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()), "DuzudAdeve offline mode: listTree(/api/models/O/r/tree/main) blocked");
    }
    ModelHub::setOfflineMode(false);
}

TEST(ModelCacheRules, CompletenessOfFilesAndBundles) {
    ScratchFolder dir;
    const fs::path f = dir.path();
    // With no names asked for, nothing can be missing, so even an absent folder counts as
    // complete.
    EXPECT_TRUE(ModelCache::isCacheComplete(f / "absent", {}));
    writeFile(f / "vocab.json", "{}");
    // Five states of a bundle follow, counting the one never written: a plain file under a bundle
    // name, a good bundle, one with a leftover .partial file deep inside, one without model.onnx,
    // and Gone.mlmodelc, which is absent.
    writeFile(f / "Plain.mlmodelc", "a file, not a bundle");
    writeFile(f / "Good.mlmodelc/model.onnx", "m");
    writeFile(f / "Good.mlmodelc/weights/w.bin", "w");
    writeFile(f / "Partial.mlmodelc/model.onnx", "m");
    writeFile(f / "Partial.mlmodelc/weights/w.bin.partial", "w");
    writeFile(f / "Empty.mlmodelc/weights/w.bin", "w");
    std::set<std::string> names = {"vocab.json",       "b.txt",          "Plain.mlmodelc", "Good.mlmodelc",
                                   "Partial.mlmodelc", "Empty.mlmodelc", "Gone.mlmodelc"};
    // Results come in byte order, where capitals sort before small letters, so b.txt is last. Only
    // vocab.json and Good.mlmodelc are usable and stay off the list.
    EXPECT_EQ(
        ModelCache::incompleteFiles(f, names),
        (std::vector<std::string>{"Empty.mlmodelc", "Gone.mlmodelc", "Partial.mlmodelc", "Plain.mlmodelc", "b.txt"}));
    // This check asks only whether the name exists, so the broken bundles pass here although
    // incompleteFiles rejects them.
    EXPECT_EQ(ModelCache::missingModels(f, names), (std::vector<std::string>{"Gone.mlmodelc", "b.txt"}));
    // Removing the leftover is enough to make the bundle complete; no other record of the
    // interrupted transfer counts.
    fs::remove(f / "Partial.mlmodelc/weights/w.bin.partial");
    EXPECT_TRUE(ModelCache::isCacheComplete(f, {"Partial.mlmodelc", "Good.mlmodelc", "vocab.json"}));
    try {
        // Only one name is reported, the first in sorted order, whatever order the names are given
        // in.
        ModelCache::verifyModelsPresent(f, {"z.json", "b.json", "a.json"});
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::modelNotFound);
        EXPECT_EQ(e.text(), "a.json");
    }
}

TEST(ModelCacheRules, CompiledLayoutErrors) {
    ScratchFolder dir;
    LogCapture log;
    writeFile(dir / "Plain.mlmodelc", "x");
    fs::create_directories(dir / "Hollow.mlmodelc");
    struct Case {
        std::string name;
        int code;
        std::string text;
        fs::path path;
    };
    // Code 4 goes with a path that does not exist, 259 with one that exists in the wrong shape.
    // For the hollow bundle the error path points at the absent model.onnx, not at the bundle.
    for (const Case& c :
         {Case{"Gone.mlmodelc", 4, "Model file not found: Gone.mlmodelc", dir / "Gone.mlmodelc"},
          Case{"Plain.mlmodelc", 259, "Model path is not a directory: Plain.mlmodelc", dir / "Plain.mlmodelc"},
          Case{"Hollow.mlmodelc", 259, "Missing model.onnx in model: Hollow.mlmodelc",
               dir / "Hollow.mlmodelc/model.onnx"}}) {
        try {
            ModelCache::validateCompiledModelLayout(dir / c.name, c.name);
            ADD_FAILURE() << c.name;
        } catch (const ModelCache::FileError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.what(), c.text);
            EXPECT_EQ(e.filePath(), c.path);
        }
    }
    EXPECT_TRUE(log.contains("[ERROR] [DuzudAdeve.DownloadUtils] Missing model.onnx in Hollow.mlmodelc"));
}

TEST(ModelCacheRules, RevisionMarker) {
    ScratchFolder dir;
    const fs::path f = dir / "repo";
    writeFile(f / "keep.bin", "k");
    ModelCache::prepareForDownload(f, "main");  // no marker, main: kept
    EXPECT_TRUE(fs::exists(f / "keep.bin"));
    // Having no marker is how a folder at main is recognised, so none may be written here.
    EXPECT_FALSE(fs::exists(f / ModelCache::kRevisionMarker));

    // An unmarked folder counts as main, so its files cannot stand in for those of a pinned
    // revision.
    ModelCache::prepareForDownload(f, "abc123");  // no marker, pinned: emptied and marked
    EXPECT_FALSE(fs::exists(f / "keep.bin"));
    EXPECT_EQ(readFile(f / ModelCache::kRevisionMarker), "abc123\n");
    EXPECT_FALSE(ModelCache::isStale(f, "abc123"));

    // new.bin is the probe: if the padded marker were read as a different revision, the folder
    // would be emptied and this file would vanish.
    writeFile(f / "new.bin", "n");
    writeFile(f / ModelCache::kRevisionMarker, "abc123 \n\n");  // blanks around the revision still match
    ModelCache::prepareForDownload(f, "abc123");
    EXPECT_TRUE(fs::exists(f / "new.bin"));

    ModelCache::prepareForDownload(f, "main");  // a marked folder downloaded at main: emptied, no marker
    EXPECT_FALSE(fs::exists(f / "new.bin"));
    EXPECT_FALSE(fs::exists(f / ModelCache::kRevisionMarker));
    // Only the contents go; the folder itself must remain for the download that follows.
    EXPECT_TRUE(fs::is_directory(f));

    writeFile(f / ModelCache::kRevisionMarker, "\xff\xfe");  // not UTF-8: stale for every revision
    EXPECT_TRUE(ModelCache::isStale(f, "main"));
}

TEST(ModelCacheRules, RobustFolderCreationAndPurge) {
    ScratchFolder dir;
    LogCapture log;
    writeFile(dir / "a/b", "blocking file");
    // The file a/b sits where a directory is needed. It is removed and logged, since otherwise no
    // download below it could ever succeed.
    ModelCache::createDirectoryRobustly(dir / "a/b/c");
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(log.contains("Removing file blocking directory creation: " + (dir / "a/b").string()));
    // A link inside the cache never leads a download elsewhere, and is refused rather than deleted.
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "a/link");
    // The second argument is the cache folder. A link below it is refused, and the checks after
    // this make sure that neither the link nor its target was touched.
    EXPECT_THROW(ModelCache::createDirectoryRobustly(dir / "a/link/d", dir / "a"), ModelCache::FileError);
    EXPECT_TRUE(fs::is_symlink(dir / "a/link"));
    EXPECT_FALSE(fs::exists(dir / "outside/d"));
    // Above the cache, a link to a folder is a folder: followed, never replaced.
    fs::create_directories(dir / "real/data");
    fs::create_directory_symlink(dir / "real/data", dir / "linked-data");
    // Here the link lies above the cache folder given as second argument, so it is followed and
    // the new folders appear under real/data. The next call shows the same without that argument.
    ModelCache::createDirectoryRobustly(dir / "linked-data/Models/repo/sub", dir / "linked-data/Models/repo");
    ModelCache::createDirectoryRobustly(dir / "linked-data/Models/other/sub");
    EXPECT_TRUE(fs::is_symlink(dir / "linked-data"));
    EXPECT_TRUE(fs::is_directory(dir / "real/data/Models/repo/sub"));
    EXPECT_TRUE(fs::is_directory(dir / "real/data/Models/other/sub"));
    // A dangling link is nobody's folder.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_THROW(ModelCache::createDirectoryRobustly(dir / "dangling/x"), ModelCache::FileError);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

    ModelCache::purgeCorruptedCache(dir / "a");
    EXPECT_FALSE(fs::exists(dir / "a"));
    ModelCache::purgeCorruptedCache(dir / "never-there");  // silent
}

TEST(ModelCacheRules, UndersizedFiles) {
    ScratchFolder dir;
    writeFile(dir / "Encoder.mlmodelc/weights/weight.bin", std::string(600, 'x'));
    writeFile(dir / "big.bin", std::string(20, 'x'));
    // The "160ms/" prefix is stripped before looking on disk. 600 of 1000 bytes is reported, an
    // absent file counts as 0 bytes, and 20 bytes against an expected 10 passes. Expected sizes of
    // 0 and -1 are never reported, even though those files are absent.
    std::vector<RemoteFile> remote = {{"160ms/Encoder.mlmodelc/weights/weight.bin", 1000},
                                      {"160ms/missing.bin", 1000},
                                      {"160ms/big.bin", 10},
                                      {"160ms/zero.bin", 0},
                                      {"160ms/unknown.bin", -1}};
    EXPECT_EQ(ModelCache::undersizedFiles(remote, dir.path(), "160ms"),
              (std::vector<std::string>{"Encoder.mlmodelc/weights/weight.bin (600/1000 bytes)",
                                        "missing.bin (0/1000 bytes)"}));
}

TEST(IncludeRule, WithoutSubPath) {
    // Patterns end in a slash so that a name matches whole: vocab.json.bak must not pass because
    // vocab.json is wanted.
    auto rule = ModelHub::repoIncludeRule(std::nullopt, {"vocab.json/", "Enc.mlmodelc/"});
    struct Case {
        std::string path;
        bool directory, included;
    };
    // Small text files such as notes.txt pass unlisted, whereas model.bin does not. A directory
    // has to match a pattern, so x is not even listed.
    for (const Case& c : {Case{"vocab.json", false, true}, Case{"vocab.json.bak", false, false},
                          Case{"notes.txt", false, true}, Case{"x", true, false}, Case{"Enc.mlmodelc", true, true},
                          Case{"Enc.mlmodelc/weights", true, true}, Case{"Enc.mlmodelc/weights/w.bin", false, true},
                          Case{"Dec.mlmodelc", true, false}, Case{"model.bin", false, false}})
        EXPECT_EQ(rule(c.path, c.directory), c.included) << c.path;
    auto everything = ModelHub::repoIncludeRule(std::nullopt, {});
    EXPECT_TRUE(everything("any/thing", true));
    EXPECT_TRUE(everything("any/file.bin", false));
}

TEST(IncludeRule, WithSubPath) {
    // With a sub-path, patterns and candidates both carry the "S/" prefix, and anything outside S
    // is refused.
    auto rule = ModelHub::repoIncludeRule(std::string("S"), {"S/A.mlmodelc/", "S/vocab.txt/"});
    struct Case {
        std::string path;
        bool directory, included;
    };
    // Unlike the rule without a sub-path, an ordinary directory such as S/other is entered, while
    // an unwanted bundle such as S/B.mlmodelc is still skipped. Loose .json and .model files pass
    // unlisted; .txt files do not, and naming S/vocab.txt in a pattern does not change that.
    for (const Case& c :
         {Case{"S", true, true}, Case{"S/A.mlmodelc", true, true}, Case{"S/A.mlmodelc/weights", true, true},
          Case{"S/B.mlmodelc", true, false}, Case{"S/other", true, true}, Case{"S/tokenizer.json", false, true},
          Case{"S/readme.md", false, false}, Case{"other/x.json", false, false},
          Case{"S/A.mlmodelc/model.onnx", false, true}, Case{"S/B.mlmodelc/model.onnx", false, false},
          Case{"S/vocab.txt", false, false}, Case{"S/lm.model", false, true}})
        EXPECT_EQ(rule(c.path, c.directory), c.included) << c.path;
}

TEST(IncludeRule, RepositoriesComeFromTheRepoTable) {
    // The local folder and the repository have different names, and the sub-path appears in the
    // folder name as well as in its own field.
    EXPECT_EQ(ModelHub::hubRepository(Repo::parakeetEou160),
              (HubRepository{"parakeet-eou-streaming/160ms", "VirelInference/parakeet-realtime-eou-120m-coreml",
                             std::string("160ms"), "main"}));
    // This entry is pinned to a fixed revision instead of main, the case for which the marker in
    // the RevisionMarker test exists.
    EXPECT_EQ(ModelHub::hubRepository(Repo::diarizer).revision, "df2625ac79a7ac6b65ad868fee6d80f320da4232");
    EXPECT_EQ(ModelHub::hubRepository(Repo::vad).subPath, std::nullopt);
}

TEST(Progress, ConcurrentFractionsNeverDecrease) {
    std::vector<DownloadProgress> reports;
    ConcurrentProgress progress(ProgressReporter{[&](const DownloadProgress& p) { reports.push_back(p); }, 1.0}, 100,
                                2);
    auto first = progress.liveBytesCallback(0);
    auto second = progress.liveBytesCallback(1);
    first(30, 50);
    // The live bytes of both files are added: (30 + 40) / 100 = 0.7.
    second(40, 50);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted, 0.7);
    // The sum falls back to 30 of 100, but the reported fraction holds at 0.7 so that a progress
    // bar does not jump backwards.
    second(0, 50);  // a transfer that starts over
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted, 0.7);
    // Returns how many files are finished so far. 50 of 100 bytes is still below the 0.7 already
    // shown, so the fraction may not drop here either.
    EXPECT_EQ(progress.fileCompleted(0, 50), 1);
    EXPECT_EQ(progress.fileCompleted(1, 50), 2);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted, 1.0);
    EXPECT_EQ(reports.back().phase, DownloadPhase::downloading(2, 2));
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fractionCompleted, reports[i - 1].fractionCompleted);
}

TEST(Progress, UnknownSizesCountFiles) {
    std::vector<double> fractions;
    ConcurrentProgress progress(
        ProgressReporter{[&](const DownloadProgress& p) { fractions.push_back(p.fractionCompleted); }, 1.0}, 0, 4);
    // A byte total of 0 means the sizes are unknown. Progress then moves only when a file
    // completes, by 1/4 for each of the four files.
    progress.liveBytesCallback(0)(100, -1);  // suppressed: no byte total
    for (int i = 0; i < 4; ++i) progress.fileCompleted(i, -1);
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    ConcurrentProgress silent(ProgressReporter{}, 10, 1);
    // Without a handler the callback itself is empty, so it can be tested before use and must not
    // be called.
    EXPECT_FALSE(silent.liveBytesCallback(0));
    auto live = ProgressReporter{[&](const DownloadProgress& p) { fractions.push_back(p.fractionCompleted); }, 0.5}
                    .liveBytesCallback(50, 200, 1, 3);
    // 50 bytes from earlier files plus 50 live ones make 100 of 200, and the reporter's share of
    // 0.5 turns that 0.5 into 0.25.
    live(50, 100);
    EXPECT_DOUBLE_EQ(fractions.back(), 0.25);
}

TEST(CacheFolderLockTest, ExcludesThreadsAndProcessesButNotTheHolder) {
    ScratchFolder dir;
    const fs::path folder = dir / "models/kokoro-82m-coreml/ANE";
    auto& timers = platform::TimerService::system();
    // The lock file lies beside the folder, so emptying or deleting the folder does not take the
    // lock file with it.
    EXPECT_EQ(CacheFolderLock::lockFile(folder), dir / "models/kokoro-82m-coreml/.ANE.lock");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    {
        // The threads join when this block ends, so overlaps is final before it is checked, and no
        // other worker of this test is running at the fork further down.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    CacheFolderLock lock(folder, timers);
                    CacheFolderLock again(folder, timers);  // a load that downloads into the folder it holds
                    // fetch_add returns the earlier count, so anything but 0 means another thread
                    // is inside as well. The yield invites such an overlap, and the count drops
                    // before both locks are released at the end of the loop body.
                    if (inside.fetch_add(1) != 0) overlaps++;
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                }
            });
        }
    }
    EXPECT_EQ(overlaps.load(), 0);

    // Another process waits for the advisory lock while this one holds it.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // Held through a pointer so that it can be released in the middle of the test, while the child
    // is waiting.
    auto lock = std::make_unique<CacheFolderLock>(folder, timers);
    pid_t child = fork();
    if (child == 0) {
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        // What another process's CacheFolderLock does (a forked copy of ours would inherit our mutex held).
        int fd = open(CacheFolderLock::lockFile(folder).c_str(), O_RDWR);
        // The descriptor was opened anew in the child, which matters because flock belongs to the
        // open file: a descriptor inherited from the parent would share its lock and not wait.
        flock(fd, LOCK_EX);
        c = 'd';
        (void)!write(done[1], &c, 1);
        // Leaves without running the test runner's exit handlers or flushing output buffers copied
        // from the parent.
        _exit(0);
    }
    char c;
    // Waits until the child is running, so that the 200 ms below are not used up by a slow start
    // of the process.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    pollfd p{done[0], POLLIN, 0};
    // A result of 0 means the time ran out with nothing to read, so the child has not got the
    // lock.
    EXPECT_EQ(poll(&p, 1, 200), 0);  // still waiting while we hold the folder
    // The fork copied the parent's descriptors, so closing one here would not drop a flock taken
    // through it; the release has to unlock explicitly for the read below to return.
    lock.reset();
    ASSERT_EQ(read(done[0], &c, 1), 1);
    EXPECT_EQ(c, 'd');
    int status = 0;
    // Collects the child so that it does not remain as a zombie, and shows that it ended by itself
    // and not through a signal.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
}
