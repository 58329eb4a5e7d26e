// Single auxiliary files by address: both transfer modes, skipping, replacing and the errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/PlatformError.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using Fault = LocalHub::Fault;
namespace fs = std::filesystem;

namespace {

const std::string kKokoroRepo = "VirelInference/kokoro";

// Files in a folder, hidden temporaries included.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Gives each test its own local hub and scratch folder, with one lexicon file on the hub and a
// destination whose parent folders do not exist yet. Tests build a descriptor with asset(), run it
// through ensure(), then look at the folder and at the hub's request record.
class AssetDownload : public ::testing::Test {
protected:
    void SetUp() override { hub.addFile(kKokoroRepo, "lexicon/us_gold.json", lexicon); }

    AssetDownloader::Descriptor asset(AssetDownloader::TransferMode mode, bool skipIfExists = false,
                                      const std::string& file = "lexicon/us_gold.json") {
        return AssetDownloader::Descriptor{"US lexicon", url(file), destination, skipIfExists, std::move(mode)};
    }
    std::string url(const std::string& file) const {
        return hub.baseURL() + "/" + kKokoroRepo + "/resolve/main/" + file;
    }
    fs::path ensure(const AssetDownloader::Descriptor& d) {
        return AssetDownloader::ensure(d, HFClient::session(), log);
    }
    // Counts requests for the lexicon only; tests that must rule out any traffic ask the server
    // for its total.
    std::size_t requests() const { return hub.fileRequests("lexicon/us_gold.json").size(); }

    // The modes differ in the final step they carry: this one takes a writer and the other a
    // mover. Tests can pass their own in place of the defaults.
    static AssetDownloader::TransferMode data() {
        return AssetDownloader::TransferMode::data(AssetDownloader::defaultDataWriter);
    }
    static AssetDownloader::TransferMode file() {
        return AssetDownloader::TransferMode::file(AssetDownloader::defaultFileMover);
    }

    const std::string lexicon = "{\"hello\":\"h@loU\"}";
    LocalHub hub;
    ScratchFolder dir;
    AppLogger log{"Kokoro"};
    // Built from `dir`, so it has to be declared after it.
    fs::path destination = dir / "kokoro/lexicon/us_gold.json";
};

TEST_F(AssetDownload, BothModesFetchAndReplaceWhatIsThere) {
    for (auto mode : {data(), file()}) {
        // Without this the second mode would find the folders that the first one created.
        fs::remove_all(dir / "kokoro");
        EXPECT_EQ(ensure(asset(mode)), destination);  // creates the folders on the way
        EXPECT_EQ(readFile(destination), lexicon);

        writeFile(destination, "an older lexicon");
        ensure(asset(mode));
        EXPECT_EQ(readFile(destination), lexicon);
        EXPECT_EQ(entries(destination.parent_path()), std::vector<std::string>{"us_gold.json"});  // no temporaries
    }
    // Two modes with two fetches each: without the skip flag, a file already in place is requested
    // again.
    EXPECT_EQ(requests(), 4u);
    EXPECT_EQ(hub.fileRequests("lexicon/us_gold.json").back().headers.contains("Authorization"), false);
}

TEST_F(AssetDownload, APresentFileIsKeptWithoutARequestWhenAsked) {
    writeFile(destination, "kept as it is");
    EXPECT_EQ(ensure(asset(data(), true)), destination);
    EXPECT_EQ(readFile(destination), "kept as it is");
    // The total is zero, so not even a check for a newer file goes out.
    EXPECT_EQ(hub.server().requestCount(), 0u);
    fs::remove(destination);
    ensure(asset(file(), true));  // absent: fetched
    EXPECT_EQ(readFile(destination), lexicon);
}

TEST_F(AssetDownload, UnexpectedAnswersLeaveTheDestinationAlone) {
    struct Case {
        std::string url;
        int status;
    };
    // An HTTP answer reports its status, and anything that is not HTTP reports -1.
    const Case cases[] = {
        {url("lexicon/missing.json"), 404},
        {"file://" + (dir / "elsewhere.json").string(), -1},  // not an HTTP answer: never opened
    };
    // The local file really exists, so the error cannot come from failing to find it.
    writeFile(dir / "elsewhere.json", "local");
    for (const auto& c : cases) {
        for (auto mode : {data(), file()}) {
            // Written anew for each mode, so that a replaced or deleted destination would be
            // noticed.
            writeFile(destination, "previous");
            auto d = asset(mode);
            d.remoteURL = c.url;
            try {
                ensure(d);
                ADD_FAILURE() << c.url;
            } catch (const AssetDownloader::Error& e) {
                EXPECT_EQ(e.statusCode(), c.status);
                EXPECT_EQ(std::string(e.what()),
                          "Unexpected response (status " + std::to_string(c.status) + ") while downloading US lexicon");
            }
            EXPECT_EQ(readFile(destination), "previous");
            EXPECT_EQ(entries(destination.parent_path()), std::vector<std::string>{"us_gold.json"});
        }
        // The call that returns the bytes directly has no destination, but it must report the same
        // statuses.
        try {
            AssetDownloader::fetchData(c.url, "US lexicon", HFClient::session(), log);
            ADD_FAILURE() << c.url;
        } catch (const AssetDownloader::Error& e) {
            EXPECT_EQ(e.statusCode(), c.status);
        }
    }
    EXPECT_EQ(AssetDownloader::fetchData(url("lexicon/us_gold.json"), "US lexicon", HFClient::session(), log), lexicon);
}

TEST_F(AssetDownload, FailuresOfTheTransferTheFolderAndTheWriterArePassedOn) {
    // A broken transfer is the session's error, tried once.
    for (auto mode : {data(), file()}) {
        // One injected fault serves one request, so it is set again for each mode; the downloads
        // further down succeed without clearing anything.
        hub.inject("lexicon/us_gold.json", Fault::cutHalfway);
        auto before = requests();
        EXPECT_THROW(ensure(asset(mode)), platform::PlatformError);
        // Exactly one more request means that the broken transfer was not retried.
        EXPECT_EQ(requests(), before + 1);
        EXPECT_FALSE(fs::exists(destination));
        // Listing a missing folder would throw, so this also shows that the parent folder was
        // created although the download failed.
        EXPECT_TRUE(entries(destination.parent_path()).empty());
    }

    // A writer or mover that fails: its error, and no temporary left behind.
    struct Refused : std::runtime_error {
        Refused() : std::runtime_error("disk full") {}
    };
    // Accepts arguments of any type and number, so the same lambda can stand in for the writer and
    // for the mover.
    auto refuse = [](auto&&...) { throw Refused(); };
    for (auto mode : {AssetDownloader::TransferMode::data(refuse), AssetDownloader::TransferMode::file(refuse)}) {
        // The caller's own exception type must come through unwrapped.
        EXPECT_THROW(ensure(asset(mode)), Refused);
        EXPECT_TRUE(entries(destination.parent_path()).empty());
    }

    // A file where the folder must be: no request at all.
    fs::remove_all(dir / "kokoro");
    writeFile(dir / "kokoro", "a file, not a folder");
    auto before = hub.server().requestCount();
    EXPECT_THROW(ensure(asset(data())), std::exception);
    // An unchanged count means the folder is prepared before anything is requested, so a bad
    // destination costs no download.
    EXPECT_EQ(hub.server().requestCount(), before);
}
