/*
 * Runs a real ModelManager on a scratch folder, a private defaults store and a loopback HTTP
 * server, and checks what it lists, stores, downloads and leaves behind. The fixture creates
 * folder and store before a test and hands them to makeManager(), so a second manager in the same
 * test finds the files and stored links of the first. Downloads run in the background: a test
 * starts one, waits with a Watcher for the state it needs, then compares the folder, the installed
 * set and the last error. Tests with a server declare it before the manager, so the manager is
 * destroyed first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Models/ModelCatalog.h"
#include "ModelFileServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlatformError.h"
#include "platform/http/HttpClient.h"
#include "stt/ModelFileDownload.h"
#include "stt/ModelManager.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanCore;
using namespace LorvanSTT;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits on the manager's change signal until a condition on its state holds.
class Watcher {
public:
    // The handler only counts and wakes the waiter. It does not query the manager, so it takes no
    // lock but m_ while the signal is being emitted.
    explicit Watcher(ModelManager& manager)
        : connection_(manager.changed.connect([this] {
              std::lock_guard lock(m_);
              ++changes_;
              cv_.notify_all();
          })) {}
    int changes() {
        std::lock_guard lock(m_);
        return changes_;
    }
    // Returns true as soon as the condition holds, at once if it already does, and false if it
    // still fails after 60 seconds. Callers wrap it in ASSERT_TRUE so that a stuck transfer ends
    // the test.
    bool until(const std::function<bool()>& condition) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 60s, [&] {
            // The condition calls into the manager while a handler on another thread may be
            // waiting for m_. Holding m_ across that call could deadlock if the manager emitted
            // under a lock of its own.
            lock.unlock();
            bool done = condition();
            // wait_for expects the mutex to be held again when its predicate returns.
            lock.lock();
            return done;
        });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int changes_ = 0;
    // Declared last on purpose: it is initialised after the mutex, condition variable and counter
    // that the handler uses, and destroyed before them.
    platform::Signal<>::Connection connection_;
};

// Each test works in a folder named after itself under the build directory, so tests do not see
// each other's files.
class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = fs::path(MIRAVO_BINARY_DIR) / "test-scratch" /
                   ("manager-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown may have left.
        fs::remove_all(scratch_);
        models_ = scratch_ / "Models";
        fs::create_directories(models_);
        // The store sits beside Models, not in it, so folderNames() sees nothing but what tests
        // and managers put there.
        defaults_ = std::make_unique<platform::UserDefaults>("test.models", scratch_ / "config");
    }
    void TearDown() override {
        defaults_.reset();  // its last queued write lands before the folder goes
        fs::remove_all(scratch_);
    }

    // Each call gives a new manager on the same folder and store, much like a restart of the app.
    // The shared client belongs to the process, hence the deleter that does nothing: a normal
    // shared_ptr would delete an object the test does not own.
    std::unique_ptr<ModelManager> makeManager() {
        return std::make_unique<ModelManager>(
            models_, *defaults_, std::shared_ptr<platform::HttpClient>(&platform::HttpClient::shared(), [](auto*) {}));
    }
    // Replaces an existing file. The temporary stream closes at the end of the statement, so the
    // content can be read once this returns.
    void touch(const std::string& name, const std::string& content = "ggml") {
        std::ofstream(models_ / name, std::ios::binary) << content;
    }
    // Builds a model whose link need not end in .bin. custom() refuses such links, so it gets the
    // url with "/x.bin" appended, and the real url and name are then written over its result. The
    // optional is dereferenced unchecked, so url must be one that custom() accepts in that form.
    SpeechModel linked(const std::string& url, const std::string& fileName) {
        SpeechModel m = *ModelCatalog::custom(url + "/x.bin");
        m.fileName = fileName;
        m.displayName = "Test " + fileName;
        m.downloadURL = url;
        return m;
    }
    // Everything in the folder, hidden files included.
    std::vector<std::string> folderNames() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(models_)) names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare with a fixed list, in which
        // names with a leading dot come before letters.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A missing file reads as an empty string, so equality with a non-empty body also proves that
    // the file exists.
    std::string read(const std::string& name) {
        std::ifstream in(models_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path scratch_, models_;
    std::unique_ptr<platform::UserDefaults> defaults_;
};

TEST_F(ModelManagerTest, ListsBuiltInsAndFilesOnDiskAsInstalled) {
    auto fresh = makeManager();
    EXPECT_EQ(fresh->models(), ModelCatalog::builtIn());
    EXPECT_TRUE(fresh->installed().empty());
    EXPECT_TRUE(fresh->inProgress().empty());
    EXPECT_FALSE(fresh->lastError());

    touch("ggml-small.bin");
    // No refresh() here: a manager scans the folder when it is made.
    auto manager = makeManager();
    EXPECT_EQ(manager->installed(), (std::set<std::string>{"ggml-small.bin"}));
    touch("mine.bin", "12345");
    touch(".hidden.bin.x.download");
    // These two files appeared behind the manager's back, so the folder has to be scanned again.
    manager->refresh();
    EXPECT_EQ(manager->installed(), (std::set<std::string>{"ggml-small.bin", "mine.bin"}));
    // Six built-ins plus mine.bin. ggml-small.bin is itself a built-in and adds no entry, and the
    // hidden partial file is not listed at all.
    ASSERT_EQ(manager->models().size(), 7u);
    EXPECT_EQ(manager->models().back().note, "Found on disk.");
    EXPECT_EQ(manager->installedSize("mine.bin"), 5);
    EXPECT_EQ(manager->installedSize("absent.bin"), 0);
    EXPECT_EQ(manager->url("mine.bin"), models_ / "mine.bin");

    // Entry 2 is ggml-small.bin. Deleting removes its file, but a built-in stays in the list to be
    // downloaded again, so the count remains 7.
    manager->deleteModel(ModelCatalog::builtIn()[2]);
    EXPECT_EQ(manager->installed(), (std::set<std::string>{"mine.bin"}));
    EXPECT_EQ(manager->models().size(), 7u);
}

// Partial files of a crashed download would otherwise take up to gigabytes for good; a transfer in
// progress writes constantly and keeps its file.
TEST_F(ModelManagerTest, StartingSweepsOnlyAbandonedPartialDownloads) {
    // Old enough for the sweep at start-up, unlike a file that was just written.
    const auto twoHoursAgo = fs::file_time_type::clock::now() - 2h;
    // Only the first two have both the leading dot and the .download ending. Each of the others
    // lacks at least one of them and must survive in spite of its age.
    for (const char* name : {".ggml-small.bin.1f2e.download", ".ggml-base.bin.77aa.download", ".notes.download.txt",
                             "plain.download", "ggml-tiny.bin"}) {
        touch(name);
        // Has to follow the write, which would set the time back to now.
        fs::last_write_time(models_ / name, twoHoursAgo);
    }
    touch(".ggml-medium.bin.9c0d.download");  // being written right now
    // A directory stays even if its name and age match: the sweep takes files only.
    fs::create_directory(models_ / ".folder.download");
    fs::last_write_time(models_ / ".folder.download", twoHoursAgo);

    auto manager = makeManager();
    EXPECT_EQ(folderNames(), (std::vector<std::string>{".folder.download", ".ggml-medium.bin.9c0d.download",
                                                       ".notes.download.txt", "ggml-tiny.bin", "plain.download"}));
    EXPECT_EQ(manager->installed(), (std::set<std::string>{"ggml-tiny.bin"}));
    // With an age limit of zero the fresh ggml-medium partial counts as abandoned too. It is the
    // one file removed; the matching directory is still left alone and not counted.
    EXPECT_EQ(ModelFileDownload::removeAbandoned(models_, 0s), 1);
    // A folder that does not exist gives 0, not an exception.
    EXPECT_EQ(ModelFileDownload::removeAbandoned(scratch_ / "absent"), 0);
}

TEST_F(ModelManagerTest, CustomLinksAreCheckedStoredAndListedOnce) {
    auto manager = makeManager();
    // Duplicates are found by file name: this host is not the built-in's, but the last part of the
    // link equals a built-in's name.
    EXPECT_FALSE(manager->addCustomModel("https://example.org/models/ggml-small.bin"));
    EXPECT_EQ(manager->lastError(), "ggml-small.bin is already in the list.");
    EXPECT_FALSE(manager->addCustomModel("https://example.org/model.gguf"));
    EXPECT_EQ(manager->lastError(), "That does not look like a link to a .bin model file.");
    // A name that would leave the models folder is refused like any unusable link.
    EXPECT_FALSE(manager->addCustomModel("https://example.org/a/%00evil.bin"));
    EXPECT_EQ(manager->lastError(), "That does not look like a link to a .bin model file.");
    // Refused links write nothing; the key does not even exist yet.
    EXPECT_FALSE(defaults_->data("customModels"));

    // White space around a pasted link is dropped before the check.
    auto added = manager->addCustomModel("  https://example.org/m/ggml-extra.en.bin\n");
    ASSERT_TRUE(added);
    EXPECT_FALSE(manager->lastError());
    EXPECT_EQ(manager->models().back(), *added);
    // Adding stores the link only. The model counts as installed once its file is in the folder.
    EXPECT_FALSE(manager->installed().contains("ggml-extra.en.bin"));
    auto stored = nlohmann::json::parse(*defaults_->data("customModels"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].get<SpeechModel>(), *added);

    // Once its file is there, the link is listed as the file found on disk.
    touch("ggml-extra.en.bin", "abc");
    manager->refresh();
    auto models = manager->models();
    EXPECT_EQ(std::count_if(models.begin(), models.end(), [](auto& m) { return m.fileName == "ggml-extra.en.bin"; }),
              1);
    EXPECT_EQ(models.back().note, "Found on disk.");
    // The size now comes from the file itself, the three bytes of "abc".
    EXPECT_EQ(models.back().approximateBytes, 3);

    // A stored entry whose name could escape the folder is never used.
    auto unsafe = *added;
    unsafe.fileName = "../outside.bin";
    // Written straight to the store, past the checks of addCustomModel(), so the name has to be
    // checked again when the list is read.
    defaults_->setData("customModels", nlohmann::json(std::vector<SpeechModel>{unsafe, *added}).dump());
    manager->refresh();
    for (const auto& m : manager->models()) EXPECT_NE(m.fileName, "../outside.bin");

    manager->removeCustomEntry(*added);
    // Two entries were stored and one was removed by name, yet none remain: the refused entry is
    // not written back when the list is saved.
    EXPECT_EQ(nlohmann::json::parse(*defaults_->data("customModels")).size(), 0u);
    defaults_->setData("customModels", "not json");
    manager->refresh();
    // A store that cannot be parsed counts as an empty list. The seventh model is
    // ggml-extra.en.bin, whose file is still on disk.
    EXPECT_EQ(manager->models().size(), 7u);
}

// Names are bytes on Linux, JSON text is UTF-8: a link or a stored entry with bytes that are not
// UTF-8 must neither cost the other entries nor vanish unnoticed.
TEST_F(ModelManagerTest, CustomLinksWithInvalidUTF8KeepTheList) {
    auto manager = makeManager();
    auto kept = manager->addCustomModel("https://example.org/m/ggml-kept.bin");
    ASSERT_TRUE(kept);

    // A file name of Latin-1 bytes behind a percent-encoded link: stored with replacement characters,
    // downloaded from the link as typed.
    auto latin = manager->addCustomModel("https://example.org/m/caf%E9.bin");
    ASSERT_TRUE(latin);
    // The byte E9 alone is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. nlohmann's
    // dump() throws on invalid UTF-8 by default, so the name must be repaired before it is stored.
    EXPECT_EQ(latin->fileName, "caf\xef\xbf\xbd.bin");
    EXPECT_EQ(latin->downloadURL, "https://example.org/m/caf%E9.bin");
    auto stored = nlohmann::json::parse(*defaults_->data("customModels"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].get<SpeechModel>(), *latin);

    // Raw bytes in the link itself are no link.
    EXPECT_FALSE(manager->addCustomModel("https://example.org/m/raw\xff.bin"));
    EXPECT_EQ(manager->lastError(), "That does not look like a link to a .bin model file.");
    EXPECT_EQ(nlohmann::json::parse(*defaults_->data("customModels")).size(), 2u);

    // A stored list that another program wrote with a stray byte keeps every entry.
    std::string document =
        nlohmann::json(std::vector<SpeechModel>{*kept, linked("https://example.org/s", "stray.bin")}).dump();
    // Done on the dumped text because dump() itself would refuse the byte. C3 opens a two-byte
    // sequence that "(" cannot complete, so a strict parse of the document would fail as a whole.
    // The match is in the display name; the file name stays intact.
    document.replace(document.find("Test stray"), 10, "Test \xc3(tray");
    defaults_->setData("customModels", document);
    manager->refresh();
    const auto listed = [&](const std::string& name) {
        const auto models = manager->models();
        return std::any_of(models.begin(), models.end(), [&](const SpeechModel& m) { return m.fileName == name; });
    };
    EXPECT_TRUE(listed("ggml-kept.bin"));
    EXPECT_TRUE(listed("stray.bin"));
    // Adding a link saves the whole list, which shows that the repaired entry is written back with
    // the others and not lost.
    auto more = manager->addCustomModel("https://example.org/m/ggml-more.bin");
    ASSERT_TRUE(more);
    stored = nlohmann::json::parse(*defaults_->data("customModels"));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1]["fileName"], "stray.bin");
    // Only the stray byte is replaced; the "(" after it is kept.
    EXPECT_EQ(stored[1]["displayName"], "Test \xef\xbf\xbd(tray.bin");

    // One entry that does not decode costs only itself.
    stored[1].erase("fileName");
    defaults_->setData("customModels", stored.dump());
    manager->refresh();
    EXPECT_TRUE(listed("ggml-kept.bin"));
    EXPECT_TRUE(listed("ggml-more.bin"));
    EXPECT_FALSE(listed("stray.bin"));
}

TEST_F(ModelManagerTest, DownloadsIntoPlaceWithProgressAndReplacesOldFile) {
    stt_testing::ModelFileServer server(stt_testing::ggmlBody(200000, 'w'));
    touch("dl.bin", "old");
    auto manager = makeManager();
    Watcher watch(*manager);
    std::vector<ModelManager::Progress> seen;
    // Takes a snapshot at each signal. The handler calls back into the manager, so the signal must
    // not be emitted under a non-recursive lock that inProgress() needs. Once the download has
    // left inProgress() nothing is added, so seen.back() is its last progress.
    auto record = manager->changed.connect([&] {
        for (auto& [name, p] : manager->inProgress()) seen.push_back(p);
    });
    const auto model = linked(server.url("/files/dl.bin"), "dl.bin");
    manager->download(model);
    manager->download(model);  // already running: one task only
    // This wait relies on download() entering the model in inProgress() before it returns;
    // otherwise it could end before the transfer began.
    ASSERT_TRUE(watch.until([&] { return manager->inProgress().empty(); }));
    EXPECT_EQ(read("dl.bin"), server.body());
    EXPECT_TRUE(manager->installed().contains("dl.bin"));
    EXPECT_FALSE(manager->lastError());
    // The staged file is gone and the old dl.bin was replaced, not kept beside the new one.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"dl.bin"});
    EXPECT_EQ(server.server().requestCount(), 1u);
    ASSERT_FALSE(seen.empty());
    // The first snapshot precedes the answer, so the total is still unknown.
    EXPECT_EQ(seen.front(), (ModelManager::Progress{"dl.bin", 0.0, 0, std::nullopt}));
    EXPECT_EQ(seen.back().totalBytes, 200000);
    EXPECT_EQ(seen.back().fraction, 1.0);
}

TEST_F(ModelManagerTest, UnknownLengthGivesProgressWithoutTotal) {
    stt_testing::ModelFileServer server(stt_testing::ggmlBody(5000, 'n'));
    auto manager = makeManager();
    Watcher watch(*manager);
    std::vector<ModelManager::Progress> seen;
    auto record = manager->changed.connect([&] {
        for (auto& [name, p] : manager->inProgress()) seen.push_back(p);
    });
    manager->download(linked(server.url("/nolength/n.bin"), "n.bin"));
    ASSERT_TRUE(watch.until([&] { return manager->inProgress().empty(); }));
    EXPECT_EQ(read("n.bin"), server.body());
    // At least the snapshot at the start and one with data. The server writes 7 bytes at a time,
    // but the test does not expect a signal for each piece.
    ASSERT_GE(seen.size(), 2u);
    // Without a length there is nothing to divide by, so only the byte count moves.
    EXPECT_FALSE(seen.back().fraction);
    EXPECT_FALSE(seen.back().totalBytes);
    EXPECT_EQ(seen.back().receivedBytes, 5000);
}

TEST_F(ModelManagerTest, FailuresLeaveNothingInTheFolder) {
    stt_testing::ModelFileServer server(stt_testing::ggmlBody(4000, 's'));
    const std::string badResponse = platform::PlatformError::url(platform::URLErrorCode::badServerResponse).what();
    struct Case {
        std::string path;
        std::string expectedStart;
    };
    // The 404 has a message known in full. For the transfer that breaks off halfway only the start
    // is compared, as the rest depends on the transport error.
    const std::vector<Case> cases{
        {"/missing/a.bin", "Download of Test a.bin failed: " + badResponse},
        {"/short/a.bin", "Download of Test a.bin failed: "},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so an error left by the previous one cannot satisfy the
        // checks.
        auto manager = makeManager();
        Watcher watch(*manager);
        manager->download(linked(server.url(c.path), "a.bin"));
        ASSERT_TRUE(watch.until([&] { return manager->inProgress().empty(); })) << c.path;
        ASSERT_TRUE(manager->lastError()) << c.path;
        EXPECT_TRUE(manager->lastError()->starts_with(c.expectedStart)) << *manager->lastError();
        EXPECT_TRUE(folderNames().empty()) << c.path;
        EXPECT_FALSE(manager->installed().contains("a.bin"));
    }

    auto manager = makeManager();
    auto noLink = ModelCatalog::builtIn()[0];
    noLink.downloadURL.reset();
    manager->download(noLink);
    // Checked without waiting: a model with no link is refused inside download() and never enters
    // inProgress().
    EXPECT_EQ(manager->lastError(), "Whisper tiny has no download link.");
    EXPECT_TRUE(manager->inProgress().empty());
}

// Answers that HTTP calls complete but that hold no model never get the model's name.
TEST_F(ModelManagerTest, BodiesThatAreNoModelAreRefused) {
    stt_testing::ModelFileServer server(stt_testing::ggmlBody(4000, 's'));
    stt_testing::ModelFileServer plain(std::string(4000, 's'));
    // GGUF has a magic of its own and is refused just like a body with no magic.
    stt_testing::ModelFileServer gguf(stt_testing::ggufBody(4000, 's'));
    struct Case {
        std::string url;
        std::int64_t catalogueBytes;
        std::string reason;
    };
    const std::vector<Case> cases{
        {server.url("/html/a.bin"), 0, "an HTML page"},
        {server.url("/empty/a.bin"), 0, "an empty body"},
        {server.url("/gzip/a.bin"), 0, "a gzip-compressed body"},
        {plain.url("/files/a.bin"), 0, "no ggml header"},
        {gguf.url("/files/a.bin"), 0, "no ggml header"},
        // Cut short where no length was announced: only the catalogue's size can tell.
        {server.url("/nolength/a.bin"), 8000, "4000 of about 8000 bytes"},
    };
    for (const auto& c : cases) {
        auto manager = makeManager();
        Watcher watch(*manager);
        auto model = linked(c.url, "a.bin");
        // Only the last case has a size to compare with. There the body passes as a ggml file and
        // is refused for its length alone.
        model.approximateBytes = c.catalogueBytes;
        manager->download(model);
        ASSERT_TRUE(watch.until([&] { return manager->inProgress().empty(); })) << c.url;
        EXPECT_EQ(manager->lastError(),
                  "Download of Test a.bin failed: " + std::string(InvalidModelFile(c.reason).what()))
            << c.url;
        EXPECT_TRUE(folderNames().empty()) << c.url;
        EXPECT_FALSE(manager->installed().contains("a.bin")) << c.url;
    }

    // Rounded catalogue sizes are no reason to refuse a whole file.
    auto manager = makeManager();
    Watcher watch(*manager);
    auto model = linked(server.url("/nolength/a.bin"), "a.bin");
    // 4000 of 4200 bytes is about 95 percent and accepted, while 4000 of 8000 above was not.
    model.approximateBytes = 4200;
    manager->download(model);
    ASSERT_TRUE(watch.until([&] { return manager->installed().contains("a.bin"); }));
    EXPECT_FALSE(manager->lastError());
}

TEST_F(ModelManagerTest, CancelRemovesProgressAtOnceAndRestartBeginsAgain) {
    stt_testing::ModelFileServer server(stt_testing::ggmlBody(300000, 'g'));
    auto manager = makeManager();
    Watcher watch(*manager);
    const auto model = linked(server.url("/gate/g.bin"), "g.bin");
    manager->download(model);
    // The /gate/ path sends 150000 bytes and then blocks. Waiting for received bytes, not just for
    // the entry, makes sure the cancel hits a transfer that is under way.
    ASSERT_TRUE(watch.until([&] {
        auto p = manager->inProgress();
        return p.contains("g.bin") && p["g.bin"].receivedBytes > 0;
    }));
    manager->cancelDownload(model);
    // No wait here: the entry must be gone when cancelDownload() returns, even if the transfer
    // itself has not ended.
    EXPECT_TRUE(manager->inProgress().empty());

    // Started again before the old transfer has noticed: the old one's end must not touch the new one.
    const auto whole = linked(server.url("/files/g.bin"), "g.bin");
    manager->download(whole);
    ASSERT_TRUE(watch.until([&] { return manager->installed().contains("g.bin"); }));
    EXPECT_FALSE(manager->lastError());
    EXPECT_EQ(read("g.bin"), server.body());
    // The restart asks for the whole file; a Range header would mean it tried to resume the
    // cancelled one.
    for (const auto& r : server.server().requests()) EXPECT_FALSE(r.headers.value("Range")) << r.path;

    // A cancel with no restart leaves the folder as it was and sets no message.
    fs::remove(models_ / "g.bin");
    auto second = makeManager();
    Watcher watchSecond(*second);
    second->download(model);
    ASSERT_TRUE(watchSecond.until([&] {
        auto p = second->inProgress();
        return p.contains("g.bin") && p["g.bin"].receivedBytes > 0;
    }));
    second->cancelDownload(model);
    // Must come after the cancel. release() cannot be undone, and once it is called /gate/ no
    // longer stops halfway, so there might be nothing left to cancel.
    server.release();
    // The transfer's end removes its staged file. It may notice the cancel before or after the rest of
    // the body arrives, and a transfer ended by the cancel publishes nothing new, so the folder is
    // what shows it has ended.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!folderNames().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(folderNames().empty());
    EXPECT_FALSE(second->lastError());
    EXPECT_TRUE(second->inProgress().empty());
}

}  // namespace
