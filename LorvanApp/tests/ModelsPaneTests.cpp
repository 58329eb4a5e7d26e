/*
 * Drives ModelsPaneModel, the model behind the pane for choosing speech, text and speaker models,
 * through the calls a view would make, and compares the rows, badges, settings and requests that
 * result. Each test calls pane(), which wires the model to lambdas over the fixture's fields; the
 * test then alters a field, calls refresh() or appear() so the pane reads it, and looks at the
 * choosers again. Requests to the fakes are appended to one ordered list, so an extra, missing or
 * misplaced request fails a comparison. No download finishes by itself: a test ends one by
 * changing the installed files or by running the completion callback a fake has kept. The later
 * tests work on the pane's transcription endpoints, which share the same settings and keyring.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using LorvanCore::ModelJob;
using LorvanCore::SpeechModel;

// Builds a catalogue entry. With link false, downloadURL stays unset, which is how a model that
// can only be put in place by hand is described. The link is never fetched here, as the fake
// download only records the request.
SpeechModel whisper(const char* file, const char* name, bool multilingual = true, bool link = true) {
    SpeechModel m;
    m.fileName = file;
    m.displayName = name;
    // Rows print this as "77.7 MB", so a changed size has to be changed in the expected facts too.
    m.approximateBytes = 77'700'000;
    m.isMultilingual = multilingual;
    if (link) m.downloadURL = std::string("http://127.0.0.1:9/") + file;
    return m;
}

// The pane over fakes of the models folder, the speech package and the dictation engine, which record
// what they are asked and answer from fields the tests set.
class ModelsPane : public ::testing::Test {
protected:
    // Both jobs start on the installed tiny model. The four entries cover different cases: tiny is
    // installed and chosen, base is English only with a measured speed and not installed, verbatim
    // is installed but unchosen, and local is neither installed nor downloadable. Many expected
    // counts rest on there being exactly four.
    ModelsPane() {
        settings = std::make_unique<LorvanCore::AppSettings>(defaults, false);
        settings->setDictationModelRaw("ggml-tiny.bin");
        settings->setMeetingModelRaw("ggml-tiny.bin");
        notifier = std::make_unique<SettingsViewModel>(*settings);
        auto base = whisper("ggml-base.en.bin", "Base English", false);
        base.secondsPerEightSeconds = 0.43;
        auto verbatim = whisper("ggml-verbatim.bin", "Verbatim");
        verbatim.verbatim = LorvanCore::VerbatimSupport::native;
        catalogue = {whisper("ggml-tiny.bin", "Tiny"), base, verbatim, whisper("ggml-local.bin", "Local", true, false)};
        installed = {"ggml-tiny.bin", "ggml-verbatim.bin"};
    }

    // Builds the pane over the fixture's current fields. A second call replaces the model, so a
    // reference returned earlier must not be used after it.
    ModelsPaneModel& pane(bool designPreview = false) {
        ModelsPaneModel::Sources s;
        // These sources capture the fixture and return the field's value at the time of the call,
        // so a test can change a field after the pane is built and have it seen at the next
        // reading.
        s.catalogue = [this] { return catalogue; };
        s.installed = [this] { return installed; };
        s.downloads = [this] { return downloads; };
        // The only fake that moves putByHand into installed. A file in putByHand therefore stays
        // unknown to the pane until it asks for the folder to be looked at again; merely rereading
        // the installed list does not reveal it.
        s.refreshModels = [this] {
            calls.push_back("refreshModels");
            installed.insert(putByHand.begin(), putByHand.end());
        };
        s.download = [this](const SpeechModel& m) {
            calls.push_back("download " + m.fileName);
            // The entry has no fraction yet, which a row reports as -1. It stays until it is
            // cancelled or a test removes it, so a download counts as running for as long as the
            // test needs.
            downloads[m.fileName] = {std::nullopt, 0};
        };
        s.downloadError = [this] { return downloadError; };
        // A file with no entry in sizes is answered with 0 bytes, and the lookup adds no entry.
        s.installedBytes = [this](const std::string& file) {
            const auto held = sizes.find(file);
            return held == sizes.end() ? std::int64_t{0} : held->second;
        };
        s.cancelDownload = [this](const SpeechModel& m) {
            calls.push_back("cancel " + m.fileName);
            downloads.erase(m.fileName);
        };
        s.deleteModel = [this](const SpeechModel& m) {
            calls.push_back("delete " + m.fileName);
            installed.erase(m.fileName);
        };
        // Records the link exactly as received, so stray spaces show in the call list. A refusal
        // leaves its reason in downloadError and returns nothing; an accepted link only extends
        // the catalogue, and the download has to be requested by the pane as a separate call.
        s.addCustomModel = [this](const std::string& link) -> std::optional<SpeechModel> {
            calls.push_back("add " + link);
            if (link.find(".bin") == std::string::npos) {
                downloadError = "That does not look like a link to a .bin model file.";
                return std::nullopt;
            }
            auto m = whisper("ggml-custom.bin", "custom");
            catalogue.push_back(m);
            return m;
        };
        s.parakeetPresent = [this] { return parakeetPresent; };
        s.parakeetFetchable = [this] { return parakeetFetchable; };
        s.parakeetFolder = [] { return std::string("/home/me/.local/share/DuzudAdeve/Models/parakeet-ultra"); };
        s.parakeetStage = [this] { return parakeetStage; };
        // Keeps the completion callback instead of running it. The load is thus in progress until
        // the test calls parakeetDone, after first setting whether the files arrived.
        s.downloadParakeet = [this](std::function<void()> done) {
            calls.push_back("downloadParakeet");
            parakeetDone = std::move(done);
        };
        // Notes the stored dictation model at the moment of the call, so "reload ggml-base.en.bin"
        // also proves that the setting was written before the reload was asked for. The other
        // order would record the old name.
        s.reloadModel = [this] { calls.push_back("reload " + settings->dictationModelRaw()); };
        s.speakerModelsPresent = [this] { return speakersPresent; };
        s.speakerModelsFetchable = [this] { return speakersFetchable; };
        s.speakerModelsFolder = [] {
            return std::string("/home/me/.local/share/DuzudAdeve/Models/speaker-diarization");
        };
        s.speakerFetchFailure = [this] { return speakerFailure; };
        s.prepareSpeakers = [this](std::function<void()> done) {
            calls.push_back("prepareSpeakers");
            speakersDone = std::move(done);
        };
        // Every read is recorded with its account. An entry in the keyring wins, and the single
        // token field answers for accounts without one, so a test that cares about hosts fills
        // keyring and leaves token unset.
        s.token = [this](const std::string& account) -> std::optional<std::string> {
            calls.push_back("token " + account);
            if (const auto held = keyring.find(account); held != keyring.end()) return held->second;
            return token;
        };
        // A refusal throws before anything is recorded or stored, so the keyring keeps its earlier
        // content. An empty text erases the account's entry instead of storing an empty token.
        s.saveToken = [this](const std::string& typed, const std::string& account) {
            if (keyringRefuses) throw platform::LocalizedError("The keyring is locked.");
            calls.push_back("save " + account);
            if (typed.empty()) keyring.erase(account);
            else keyring[account] = typed;
        };
        // The settings and the notifier are handed over by reference and must outlive the model;
        // the order in which the fixture declares the three sees to that.
        model = std::make_unique<ModelsPaneModel>(*settings, *notifier, std::move(s), designPreview);
        // Open, so the tests see every row; a closed group makes none.
        model->setBrowseOpen("dictation", true);
        model->setBrowseOpen("meeting", true);
        return *model;
    }

    // An id that is not listed gives an empty map, in which every key reads as false, 0 or an
    // empty string. A test that expects such a value should first establish that the row is there.
    static QVariantMap row(const QVariantList& rows, const QString& id) {
        for (const auto& r : rows)
            if (r.toMap()["id"] == id) return r.toMap();
        return {};
    }
    // Asks for the chooser anew at each call, so the result reflects the latest state. It looks
    // among the chosen rows first and then in the browse group, which must be open for its rows to
    // be found. It uses the fixture's model, so pane() has to be called before it.
    QVariantMap dictationRow(const QString& id) const {
        const auto chooser = model->dictationChooser();
        auto found = row(chooser["chosen"].toList(), id);
        return found.isEmpty() ? row(chooser["rest"].toList(), id) : found;
    }
    // Keeps the order of the rows, so comparing the result with a list also checks how the pane
    // sorts them.
    static QStringList ids(const QVariant& rows) {
        QStringList out;
        for (const auto& r : rows.toList()) out.append(r.toMap()["id"].toString());
        return out;
    }
    // Gives the badge texts in the order shown; a test comparing the whole list also catches a
    // badge that should not be there.
    static QStringList badges(const QVariantMap& r) {
        QStringList out;
        for (const auto& b : r["badges"].toList()) out.append(b.toMap()["text"].toString());
        return out;
    }

    // Declared ahead of defaults, whose initializer uses folder.path(). Members are built in
    // declaration order and destroyed in reverse, so the folder exists for as long as the defaults
    // do.
    platform::testing::ScratchFolder folder{"models-pane"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    // The settings, the notifier and the model are declared in the order they depend on one
    // another, so destruction takes the model first and the settings last.
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<SettingsViewModel> notifier;
    std::unique_ptr<ModelsPaneModel> model;
    std::vector<SpeechModel> catalogue;
    std::set<std::string> installed;
    // Keyed by file name. An entry means the download is running; removing it without adding the
    // file to installed plays a download that was cancelled or failed.
    std::map<std::string, ModelsPaneModel::Progress> downloads;
    bool parakeetPresent = false;
    // The stage and its fraction are set together. They describe a load as the engine reports it,
    // apart from one the pane itself has started and awaits through parakeetDone.
    std::pair<ModelsPaneModel::ParakeetStage, double> parakeetStage{ModelsPaneModel::ParakeetStage::idle, 0};
    std::function<void()> parakeetDone;
    bool speakersPresent = false;
    std::function<void()> speakersDone;
    // Copied into the folder by hand: seen at the next look at the folder.
    std::set<std::string> putByHand;
    bool parakeetFetchable = true;
    bool speakersFetchable = true;
    std::optional<std::string> speakerFailure;
    // Holds the last message until a test changes it. The fake download does not clear it, so a
    // row that shows no failure during a new try does so by the pane's own rule.
    std::optional<std::string> downloadError;
    std::map<std::string, std::int64_t> sizes;
    std::optional<std::string> token;
    // Keyed by account, which is "cloud-token-" followed by the endpoint's host without its port
    // or path.
    std::map<std::string, std::string> keyring;
    bool keyringRefuses = false;
    // Requests in the order they were made. Tests clear it before the step they want to judge,
    // since setting up a scene may itself record reads or downloads.
    std::vector<std::string> calls;
};

TEST_F(ModelsPane, LocationBadgesSayWhereEachJobsDataGoes) {
    using Kind = LorvanCore::PolishBackendKind;
    // One combination of text settings and, for polishing and summaries separately, whether text
    // is expected to go to another computer.
    struct Case {
        const char* what;
        std::string url;
        std::string model;
        std::string localModel;
        Kind polish;
        LorvanCore::SummaryBackend summary;
        bool polishLeaves;
        bool summaryLeaves;
    };
    const auto endpoint = Kind::endpoint;
    const auto summaries = LorvanCore::SummaryBackend::endpoint;
    const auto noSummaries = LorvanCore::SummaryBackend::none;
    const std::vector<Case> cases{
        {"remote host", "https://api.example.com/v1/chat/completions", "gpt", "", endpoint, summaries, true, true},
        {"loopback", "http://127.0.0.1:8080/v1/chat/completions", "m", "", endpoint, summaries, false, false},
        {"localhost", "http://localhost:11434/v1/chat/completions", "m", "", endpoint, summaries, false, false},
        {"local model", "https://api.example.com/v1/chat/completions", "gpt", "qwen", endpoint, summaries, false,
         false},
        // A summary still meant for the remote host counts before its model is named; polishing does not.
        {"model name missing", "https://api.example.com/v1/chat/completions", "", "", endpoint, summaries, false, true},
        {"passthrough, summaries off", "https://api.example.com/v1/chat/completions", "gpt", "", Kind::passthrough,
         noSummaries, false, false},
    };
    // One pane serves every case. Each case writes all five settings, so none depends on what the
    // case before it left behind.
    auto& pane = this->pane();
    // The view learns of each change: an endpoint typed in on the Text tab moves the badges too.
    QSignalSpy announced(&pane, &ModelsPaneModel::jobsChanged);
    for (const auto& c : cases) {
        // Counted afresh for each case, and only an increase is required, because the number of
        // notices depends on how many of the five settings really change. Neighbouring cases
        // differ in at least one value, so each has something to announce.
        const auto before = announced.count();
        settings->setCloudEndpoint(c.url);
        settings->setCloudModel(c.model);
        settings->setLocalModelID(c.localModel);
        settings->setPolishBackend(c.polish);
        settings->setSummaryBackend(c.summary);
        EXPECT_EQ(pane.leavesComputer(ModelJob::dictationCleanup), c.polishLeaves) << c.what;
        EXPECT_EQ(pane.leavesComputer(ModelJob::meetingSummary), c.summaryLeaves) << c.what;
        // No transcription endpoint is active in this test, so dictation stays local whatever the
        // text settings are.
        EXPECT_FALSE(pane.leavesComputer(ModelJob::dictation)) << c.what;
        const auto jobs = pane.jobs();
        EXPECT_EQ(jobs["meetingSummary"].toMap()["badge"].toString(),
                  c.summaryLeaves ? "Leaves this computer" : "On this computer")
            << c.what;
        EXPECT_GT(announced.count(), before) << c.what;
    }
    // The cases mostly change several settings at once; here the model name changes alone, and
    // must be announced by itself.
    const auto before = announced.count();
    settings->setCloudModel("another");
    EXPECT_GT(announced.count(), before) << "a model named or renamed";
}

// The badges a view reads at the pane's last notice are those of the settings once the change is made:
// the settings announce it while they still hold the old value.
TEST_F(ModelsPane, TheLocationBadgesAreReadAgainOnceATextTabChoiceIsMade) {
    auto& pane = this->pane();
    // Shares the settings and the notifier with the pane, so a choice made through it reaches the
    // pane as it would from the Text tab. The runner is left empty because these choices need
    // nothing to be run.
    TextModelsModel text(*settings, *notifier, TextModelsModel::Runner{});
    pane.setTextModels(&text);
    settings->setCloudEndpoint("https://api.example.com/v1/chat/completions");
    settings->setCloudModel("gpt");
    settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
    settings->setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
    // Overwritten at every notice, so a case is judged by what the last one showed, even if an
    // earlier notice during the same choice still read the old value.
    std::optional<QVariantMap> lastSeen;
    QObject::connect(&pane, &ModelsPaneModel::jobsChanged, [&] { lastSeen = pane.jobs(); });
    const auto leaves = [&](const char* job) { return (*lastSeen)[job].toMap()["leaves"].toBool(); };
    struct Case {
        const char* what;
        std::function<void()> choose;
        bool polishLeaves;
        bool summaryLeaves;
    };
    // The order matters: each choice starts from the state the previous one left. Polishing goes
    // endpoint, rules, endpoint, then summaries go none, endpoint, so each step changes one
    // setting and must bring a notice.
    const std::vector<Case> cases{
        {"polishing passed through", [&] { text.choosePolish("rules"); }, false, true},
        {"polishing through the endpoint", [&] { text.choosePolish("endpoint"); }, true, true},
        {"summaries off", [&] { text.chooseSummary("none"); }, true, false},
        {"summaries through the endpoint", [&] { text.chooseSummary("endpoint"); }, true, true},
    };
    for (const auto& c : cases) {
        lastSeen.reset();
        c.choose();
        // The helper leaves() dereferences lastSeen, which is empty when no notice came. The case
        // is reported as failed and skipped, and the remaining ones still run.
        if (!lastSeen) {
            ADD_FAILURE() << c.what << ": no notice";
            continue;
        }
        EXPECT_EQ(leaves("dictationCleanup"), c.polishLeaves) << c.what;
        EXPECT_EQ(leaves("meetingSummary"), c.summaryLeaves) << c.what;
    }
    // The text model is local to this test while the pane lives until the fixture is torn down, so
    // the pane must let go of the pointer before the test returns.
    pane.setTextModels(nullptr);
}

TEST_F(ModelsPane, TheChoosersSplitTheModelsIntoChosenAndTheBrowseGroup) {
    auto& pane = this->pane();
    auto chooser = pane.dictationChooser();
    EXPECT_EQ(ids(chooser["chosen"]), QStringList{"ggml-tiny.bin"});
    EXPECT_TRUE(chooser["chosen"].toList()[0].toMap()["selected"].toBool());
    EXPECT_EQ(ids(chooser["rest"]).first(), "parakeet-ultra");  // not chosen: Parakeet is browsed
    // Four Whisper models and Parakeet make five rows; one is chosen, which leaves 4 to browse.
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 4 available");
    pane.setBrowseOpen("dictation", false);
    EXPECT_TRUE(pane.dictationChooser()["rest"].toList().isEmpty());
    // The count stays the same although a closed group hands out no rows, so the label cannot be
    // derived from the length of "rest".
    EXPECT_EQ(pane.dictationChooser()["browseLabel"].toString(), "Browse models · 4 available");
    pane.setBrowseOpen("dictation", true);

    // An active endpoint: nothing local is chosen, and the count takes every model and Parakeet.
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    chooser = pane.dictationChooser();
    EXPECT_TRUE(chooser["chosen"].toList().isEmpty());
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 5 available");
    // Tiny is still the stored dictation model, but while an endpoint is active its row is not the
    // selected one.
    EXPECT_FALSE(dictationRow("ggml-tiny.bin")["selected"].toBool());
    // The meeting chooser has no endpoint to defer to.
    EXPECT_EQ(ids(pane.meetingChooser()["chosen"]), QStringList{"ggml-tiny.bin"});

    // Clearing the active endpoint makes the stored local model count again. The model is written
    // straight to the settings, past choose(), so Parakeet appears as chosen although its files
    // are not present: the chosen row follows the settings, not the disk.
    settings->setActiveSpeechEndpointID("");
    settings->setDictationModelRaw("parakeet-ultra");
    chooser = pane.dictationChooser();
    EXPECT_EQ(ids(chooser["chosen"]), QStringList{"parakeet-ultra"});
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 4 available");

    // Parakeet chosen and no Whisper models: no browse group at all.
    catalogue.clear();
    // The pane takes up the emptied catalogue at this call.
    pane.refresh();
    EXPECT_FALSE(pane.dictationChooser()["browseShown"].toBool());

    // A current id naming nothing listed chooses nothing.
    settings->setMeetingModelRaw("ggml-gone.bin");
    EXPECT_TRUE(pane.meetingChooser()["chosen"].toList().isEmpty());
    // With no catalogue entry to give a display name, the stored file name is shown in its place.
    EXPECT_EQ(pane.meetingModelName(), "ggml-gone.bin");
}

// Tiny is already the stored model, so a choice that only compared old and new would do nothing
// here. It must still deactivate the endpoint, close that endpoint's open form and load the local
// model again.
TEST_F(ModelsPane, ADictationChoiceLeavesTheEndpointAndReloadsEvenForTheSameModel) {
    auto& pane = this->pane();
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    pane.speechEndpoints()->configure(QString::fromStdString(settings->activeSpeechEndpointID()));
    // Opening the form may have read a token; clearing the list leaves only what the choice itself
    // asks for.
    calls.clear();
    pane.choose("dictation", "ggml-tiny.bin");
    EXPECT_EQ(settings->activeSpeechEndpointID(), "");
    EXPECT_FALSE(pane.speechEndpoints()->configuringID);
    EXPECT_EQ(calls, (std::vector<std::string>{"reload ggml-tiny.bin"}));

    calls.clear();
    pane.choose("meeting", "ggml-verbatim.bin");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-verbatim.bin");
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    // The reload belongs to the dictation model. A choice for meetings only writes its setting,
    // and leaves the dictation model alone.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(pane.meetingModelName(), "Verbatim");
    EXPECT_FALSE(pane.meetingSameAsDictation());
    // The verbatim hint belongs to the selected verbatim row of either chooser.
    EXPECT_TRUE(row(pane.meetingChooser()["chosen"].toList(), "ggml-verbatim.bin")["verbatimHint"].toBool());
    EXPECT_FALSE(dictationRow("ggml-verbatim.bin")["verbatimHint"].toBool());
}

TEST_F(ModelsPane, AModelPickedWhileItDownloadsIsTakenOnceItsFileArrives) {
    auto& pane = this->pane();
    pane.choose("dictation", "ggml-base.en.bin");
    pane.choose("dictation", "ggml-base.en.bin");  // the second click starts no second download
    // The first click looks in the folder before it downloads, in case the file is there already.
    // The second adds neither a look nor a download, since one is running.
    EXPECT_EQ(calls, (std::vector<std::string>{"refreshModels", "download ggml-base.en.bin"}));
    // The old model stays in use until the new file exists, so dictation is never pointed at a
    // file that is still on its way.
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    auto r = dictationRow("ggml-base.en.bin");
    EXPECT_EQ(badges(r), (QStringList{"EN only", "used once downloaded"}));
    EXPECT_EQ(r["trailing"].toString(), "progress");
    EXPECT_EQ(r["fraction"].toDouble(), -1);  // no length yet: the indeterminate indicator

    downloads["ggml-base.en.bin"] = {0.427, 1000};
    pane.refresh();
    // The percentage is cut, not rounded: 0.427 is 42.7 percent and is shown as 42.
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["percent"].toString(), "42%");

    // "Cancel" keeps the pick; the row offers "Get" again.
    pane.cancelDownload("ggml-base.en.bin");
    r = dictationRow("ggml-base.en.bin");
    EXPECT_EQ(badges(r).last(), "used once downloaded");
    EXPECT_EQ(r["trailing"].toString(), "get");

    // Another file arriving leaves the pick waiting; its own file applies it through the dictation road.
    calls.clear();
    installed.insert("ggml-other.bin");
    pane.refresh();
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    installed.insert("ggml-base.en.bin");
    // The pane has kept the pick through the cancelled download. At this refresh it finds the
    // file, stores the choice and then asks for the reload, just as a direct choice would.
    pane.refresh();
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-base.en.bin");
    EXPECT_EQ(calls, (std::vector<std::string>{"reload ggml-base.en.bin"}));
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["trailing"].toString(), "delete");

    // "Get" only downloads: the finished download changes no choice.
    installed.erase("ggml-base.en.bin");
    // The file is taken away again so that "Get" has something to fetch.
    pane.refresh();
    pane.get("ggml-base.en.bin");
    installed.insert("ggml-base.en.bin");
    pane.refresh();
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
}

TEST_F(ModelsPane, RowsShowTheirFactsAndAModelWithoutALinkIsChosenAsItIs) {
    auto& pane = this->pane();
    // Speeds are given to one decimal, so 0.43 seconds becomes 0.4.
    EXPECT_EQ(ModelsPaneModel::speedText(0.43), "0.4s / 8s speech");
    EXPECT_EQ(ModelsPaneModel::percentText(0.427), "42%");
    auto facts = dictationRow("ggml-base.en.bin")["facts"].toList();
    // Stops the test here if the list is shorter, as the next lines index into it.
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[0].toMap()["text"].toString(), "77.7 MB");
    EXPECT_EQ(facts[1].toMap()["text"].toString(), "0.4s / 8s speech");
    // An installed file is shown with its own size; one not downloaded with the catalogue's.
    sizes = {{"ggml-verbatim.bin", 1'509'580}, {"ggml-base.en.bin", 9}};
    pane.refresh();
    // Megabytes are decimal: 1,509,580 bytes are 1.5 MB, whereas dividing by 1024 twice would give
    // 1.4. The 9 bytes set for the base model are ignored, as that model is not installed.
    EXPECT_EQ(dictationRow("ggml-verbatim.bin")["facts"].toList()[0].toMap()["text"].toString(), "1.5 MB");
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["facts"].toList()[0].toMap()["text"].toString(), "77.7 MB");
    sizes.clear();
    catalogue[0].approximateBytes = 0;
    pane.refresh();
    // Tiny has no measured speed, so with a size of 0 neither fact is left; an unknown size is
    // dropped and not printed as zero.
    EXPECT_TRUE(dictationRow("ggml-tiny.bin")["facts"].toList().isEmpty());

    EXPECT_EQ(dictationRow("ggml-local.bin")["trailing"].toString(), "");
    // With neither a file nor a link there is nothing to wait for, so the choice is stored at
    // once. No look at the folder and no download may be recorded.
    pane.choose("meeting", "ggml-local.bin");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-local.bin");
    EXPECT_EQ(calls, std::vector<std::string>{});
}

TEST_F(ModelsPane, DeletingAsksFirstAndNeverTakesAFileInUse) {
    auto& pane = this->pane();
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    // The dictation file stays protected while dictation uses an endpoint.
    auto tiny = dictationRow("ggml-tiny.bin");
    // Protection follows the stored model names, not the selected row. Tiny is not selected for
    // dictation here, yet both jobs still name it, so deleting it would leave them without their
    // file.
    EXPECT_FALSE(tiny["deleteEnabled"].toBool());
    EXPECT_EQ(tiny["deleteHelp"].toString(), "In use by dictation or meetings. Select another model first.");
    auto verbatim = dictationRow("ggml-verbatim.bin");
    EXPECT_TRUE(verbatim["deleteEnabled"].toBool());
    EXPECT_EQ(verbatim["deleteHelp"].toString(), "Delete this download");

    // Asking only remembers which model is meant and gives the dialog its title. Nothing is
    // deleted until confirmDeletion(), and dismissDeletion() forgets the model again.
    pane.askToDelete("ggml-verbatim.bin");
    EXPECT_EQ(pane.deletionTitle(), "Delete Verbatim?");
    pane.dismissDeletion();
    EXPECT_EQ(pane.deletionTitle(), "");
    EXPECT_TRUE(calls.empty());

    pane.askToDelete("ggml-verbatim.bin");
    pane.confirmDeletion();
    EXPECT_EQ(calls, std::vector<std::string>{"delete ggml-verbatim.bin"});
    EXPECT_EQ(pane.deletionTitle(), "");
    // The row offers the download again without the test calling refresh(), so the confirmation
    // itself must bring the rows up to date.
    EXPECT_EQ(dictationRow("ggml-verbatim.bin")["trailing"].toString(), "get");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
}

TEST_F(ModelsPane, ParakeetIsTakenOnlyOnceItsFilesAreComplete) {
    auto& pane = this->pane();
    // The pane holds one waiting pick for Parakeet, not one for each job. The dictation click
    // replaces the meeting's, which is why meetings are still on tiny once the files have come.
    pane.choose("meeting", "parakeet-ultra");
    pane.choose("dictation", "parakeet-ultra");  // the chooser clicked last gets it
    pane.get("parakeet-ultra");                  // and no second download starts
    EXPECT_EQ(calls, std::vector<std::string>{"downloadParakeet"});
    // The engine's stage is still idle here, so the spinner shows the load this pane has started.
    // The progress bar further down comes from the reported stage alone.
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "spinner");
    EXPECT_EQ(badges(dictationRow("parakeet-ultra")), (QStringList{"Recommended by Miravo", "used once downloaded"}));

    // A load that ends without the files keeps the pick for the next attempt.
    calls.clear();
    // Takes the callback out of the field before running it, so the field is empty afterwards and
    // a later download can store its own. Calling an empty std::function would throw, so this also
    // shows that a load was pending.
    std::exchange(parakeetDone, nullptr)();
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "get");

    // A download started elsewhere shows the compact bar.
    parakeetStage = {ModelsPaneModel::ParakeetStage::downloading, 0.5};
    pane.refresh();
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "parakeetProgress");

    // A "Get" is not a choice, but the earlier dictation pick is still waiting, so completing this
    // download applies it.
    pane.get("parakeet-ultra");
    // Presence and stage are set before the callback runs, because the pane reads them in response
    // to it and would otherwise see a load that ended without files.
    parakeetPresent = true;
    parakeetStage = {ModelsPaneModel::ParakeetStage::idle, 0};
    std::exchange(parakeetDone, nullptr)();
    EXPECT_EQ(settings->dictationModelRaw(), "parakeet-ultra");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(calls, (std::vector<std::string>{"downloadParakeet", "reload parakeet-ultra"}));
    EXPECT_EQ(badges(dictationRow("parakeet-ultra")), QStringList{"Recommended by Miravo"});
    const auto facts = dictationRow("parakeet-ultra")["facts"].toList();
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[0].toMap()["text"].toString(), "630 MB");
    EXPECT_EQ(facts[1].toMap()["text"].toString(), "CPU");

    // A download that ends after the pane is gone touches nothing.
    model.reset();
    EXPECT_FALSE(parakeetDone);
}

// Without a mirror the hub's Parakeet and speaker-separation bundles cannot run here: both stay listed, say
// where their converted bundle goes and what meetings use meanwhile, and nothing presses into a fetch.
TEST_F(ModelsPane, WithoutAMirrorTheBundlesThatCannotRunHereAreNotFetchedAndSayWhereTheyGo) {
    // Set before the pane is built, so its very first reading finds both bundles unavailable.
    parakeetFetchable = false;
    speakersFetchable = false;
    auto& pane = this->pane();
    auto parakeet = dictationRow("parakeet-ultra");
    EXPECT_EQ(badges(parakeet), QStringList{"needs its converted bundle"});
    EXPECT_EQ(parakeet["trailing"].toString(), "");
    EXPECT_EQ(parakeet["bundleHint"].toString(),
              "The hub publishes Parakeet compiled for another platform, which Miravo cannot read here. It runs from "
              "its converted bundle, folders holding model.onnx, in /home/me/.local/share/DuzudAdeve/Models/"
              "parakeet-ultra (" +
                  QString::fromStdString(LorvanCore::AppBundle::modelsManual()) + ").");
    // Neither the choice nor the "Get" may leave a request behind, and the stored model stays as
    // it was; otherwise dictation would be set to a bundle that cannot arrive.
    pane.choose("dictation", "parakeet-ultra");
    pane.get("parakeet-ultra");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    EXPECT_TRUE(dictationRow("parakeet-ultra")["expanded"].toBool());  // the click opens what it says

    EXPECT_EQ(pane.speakerStatus(), "pyannote community-1 · needs its converted bundle");
    EXPECT_FALSE(pane.speakersFetchable());
    // The same note line carries plain guidance and failures. This flag tells them apart, so
    // guidance on where the bundle goes is not presented as an error.
    EXPECT_FALSE(pane.speakerNoteIsFailure());
    EXPECT_TRUE(pane.speakerNote().contains("/home/me/.local/share/DuzudAdeve/Models/speaker-diarization (" +
                                            QString::fromStdString(LorvanCore::AppBundle::modelsManual()) + ")"));
    EXPECT_TRUE(
        pane.speakerNote().endsWith("Meetings tell their speakers apart by comparing the voices' sound "
                                    "instead, which is less sure when two people talk at once."));
    // The request is ignored at the model itself, not only by a hidden button.
    pane.downloadSpeakers();
    EXPECT_TRUE(calls.empty());

    // A converted bundle put in place is used as it is.
    parakeetPresent = true;
    pane.appear();
    // The fetchable flag is still false, so the presence of the files alone decides the badge and
    // whether the model can be chosen.
    EXPECT_EQ(badges(dictationRow("parakeet-ultra")), QStringList{"Recommended by Miravo"});
    pane.choose("dictation", "parakeet-ultra");
    EXPECT_EQ(settings->dictationModelRaw(), "parakeet-ultra");
}

// A fetch of the speaker models that failed (from a mirror, or a meeting's own) is said once, in the pane,
// with what meetings use instead, until the models are there.
TEST_F(ModelsPane, AFailedSpeakerModelFetchIsToldWithWhatMeetingsUseInstead) {
    auto& pane = this->pane();
    EXPECT_EQ(pane.speakerNote(), "");
    speakerFailure = "the hub answered 404";
    pane.refresh();
    EXPECT_TRUE(pane.speakerNoteIsFailure());
    EXPECT_EQ(pane.speakerNote(),
              "The speaker-separation models could not be fetched: the hub answered 404. Meetings tell their speakers "
              "apart by comparing the voices' sound instead, which is less sure when two people talk at once.");
    // The failure text is left set on purpose: once the models are present it no longer matters,
    // so an old error does not linger in the note.
    speakersPresent = true;
    pane.appear();
    EXPECT_EQ(pane.speakerNote(), "");
    EXPECT_FALSE(pane.speakerNoteIsFailure());
}

// A model file copied into the folder while the pane is open is found at the click, not downloaded.
TEST_F(ModelsPane, AFilePutInTheFolderByHandIsTakenAtTheClickWithoutADownload) {
    auto& pane = this->pane();
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["trailing"].toString(), "get");
    putByHand = {"ggml-base.en.bin"};
    pane.choose("dictation", "ggml-base.en.bin");
    // The look at the folder comes first and finds the file, so the pick is applied and loaded in
    // the same click and no download follows.
    EXPECT_EQ(calls, (std::vector<std::string>{"refreshModels", "reload ggml-base.en.bin"}));
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-base.en.bin");
    calls.clear();
    putByHand = {"ggml-verbatim.bin", "ggml-local.bin"};
    installed.erase("ggml-verbatim.bin");
    // Makes the pane believe the file is missing. refresh() only rereads the sources and does not
    // look in the folder, as the single "refreshModels" expected below shows; the file comes to
    // light through get().
    pane.refresh();
    pane.get("ggml-verbatim.bin");
    EXPECT_EQ(calls, std::vector<std::string>{"refreshModels"});
}

// Offline, "Get" ends as it began, with "Get" again: the row it was pressed on says why, in the folder's
// words, and no other row does; a new try clears it while it runs.
TEST_F(ModelsPane, AFailedGetSaysWhyInItsRowAlone) {
    auto& pane = this->pane();
    pane.get("ggml-base.en.bin");
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["failure"].toString(), "");
    const std::string failure = "Download of Base English failed: A server with the specified hostname could not be found.";
    // The entry disappears without the file being installed, which is how the pane sees a download
    // that has failed.
    downloads.clear();
    downloadError = failure;
    pane.refresh();
    const auto failed = dictationRow("ggml-base.en.bin");
    EXPECT_EQ(failed["trailing"].toString(), "get");
    EXPECT_EQ(failed["failure"].toString().toStdString(), failure);
    for (const char* other : {"ggml-tiny.bin", "ggml-verbatim.bin", "ggml-local.bin", "parakeet-ultra"})
        EXPECT_EQ(dictationRow(other)["failure"].toString(), "") << other;
    // The failure belongs to the model and not to one list, so the meeting chooser's row for the
    // same model carries it too.
    EXPECT_EQ(row(pane.meetingChooser()["rest"].toList(), "ggml-base.en.bin")["failure"].toString().toStdString(),
              failure);

    // Tried again: downloading, nothing to say until it fails once more.
    pane.get("ggml-base.en.bin");
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["trailing"].toString(), "progress");
    // The old message is still in downloadError; the row is silent because a new download is
    // running.
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["failure"].toString(), "");
    // A failure the setup assistant met before the pane asked for anything is not this pane's to show.
    downloads.clear();
    // Makes the pane forget which download it had asked for. The message is still there, but no
    // longer belongs to any row. The browse group is opened again after it, because the base
    // model's row exists only in an open group.
    pane.restart();
    pane.setBrowseOpen("dictation", true);
    pane.refresh();
    // Proves that the row exists before its failure is read, since a missing row would give an
    // empty failure as well.
    ASSERT_EQ(dictationRow("ggml-base.en.bin")["trailing"].toString(), "get");
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["failure"].toString(), "");
}

TEST_F(ModelsPane, ACustomLinkIsAddedAndDownloadedOrLeftInTheField) {
    auto& pane = this->pane();
    // A field holding only blanks counts as empty.
    pane.setCustomURL("  \t ");
    EXPECT_FALSE(pane.canAddCustom());
    // This link has no ".bin" in it, which is what makes the fake refuse it.
    pane.setCustomURL("https://example.com/models/model.gguf");
    pane.addCustomModel();
    EXPECT_EQ(pane.customURL(), "https://example.com/models/model.gguf");
    // Refused: the field keeps the link and says why, until it is edited.
    EXPECT_EQ(pane.customLinkError(), "That does not look like a link to a .bin model file.");
    // Any edit clears the message. The blanks around this link are passed on as typed, which
    // explains the second space after "add" and the trailing line break in the expected calls.
    pane.setCustomURL(" https://example.com/ggml-custom.bin\n");
    EXPECT_EQ(pane.customLinkError(), "");
    pane.addCustomModel();
    EXPECT_EQ(pane.customURL(), "");
    // An accepted link leads straight to its download, without a further press; the refused one is
    // followed by none.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"add https://example.com/models/model.gguf",
                                        "add  https://example.com/ggml-custom.bin\n", "download ggml-custom.bin"}));
    EXPECT_EQ(dictationRow("ggml-custom.bin")["trailing"].toString(), "progress");
}

TEST_F(ModelsPane, OneInformationPanelIsOpenAcrossThePane) {
    auto& pane = this->pane();
    // The open panel is remembered as one model id for the whole pane. Tiny is listed in both
    // choosers, so both its rows open, and opening Parakeet's closes them.
    pane.setExpanded("ggml-tiny.bin", true);
    EXPECT_TRUE(dictationRow("ggml-tiny.bin")["expanded"].toBool());
    EXPECT_TRUE(row(pane.meetingChooser()["chosen"].toList(), "ggml-tiny.bin")["expanded"].toBool());
    pane.setExpanded("parakeet-ultra", true);
    EXPECT_FALSE(dictationRow("ggml-tiny.bin")["expanded"].toBool());
    EXPECT_TRUE(dictationRow("parakeet-ultra")["expanded"].toBool());
    pane.setExpanded("ggml-tiny.bin", false);  // closing another leaves the open one
    EXPECT_EQ(pane.expandedDetails(), "parakeet-ultra");
    pane.setExpanded("parakeet-ultra", false);
    EXPECT_EQ(pane.expandedDetails(), "");
}

TEST_F(ModelsPane, ComingOnScreenReadsTheFolderAndTokenExceptInPreviews) {
    token = "sk-test";
    settings->setCloudEndpoint("https://api.example.com/v1/chat/completions");
    auto& preview = pane(true);
    // In a preview, coming on screen touches neither the folder nor the keyring, although a token
    // and an endpoint are set up for it to find.
    preview.appear();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(preview.apiKeyDraft(), "");

    // Replaces the preview model, so the preview reference is no longer valid from here on.
    auto& shown = pane();
    shown.appear();
    // The account is made from the cloud endpoint's host, here api.example.com, and the path is
    // left out.
    EXPECT_EQ(calls, (std::vector<std::string>{"refreshModels", "token cloud-token-api.example.com"}));
    EXPECT_EQ(shown.apiKeyDraft(), "sk-test");
    token.reset();
    // The token is read again each time the pane appears, so a key removed in the meantime also
    // leaves the field.
    shown.appear();
    EXPECT_EQ(shown.apiKeyDraft(), "");
}

TEST_F(ModelsPane, TheSpeakerModelDownloadsOnceAndReportsItsState) {
    auto& pane = this->pane();
    EXPECT_EQ(pane.speakerStatus(), "pyannote community-1 · downloads with the first meeting");
    pane.downloadSpeakers();
    // Pressed while the first fetch is running; it must not ask for a second one.
    pane.downloadSpeakers();
    EXPECT_TRUE(pane.speakersLoading());
    EXPECT_EQ(calls, std::vector<std::string>{"prepareSpeakers"});
    std::exchange(speakersDone, nullptr)();  // a failed attempt: the button comes back
    EXPECT_FALSE(pane.speakersLoading());
    EXPECT_FALSE(pane.speakersInstalled());
    pane.downloadSpeakers();
    // Set before the callback runs, as that is when the pane checks whether the models arrived.
    // The failed attempt above ran its callback without this.
    speakersPresent = true;
    std::exchange(speakersDone, nullptr)();
    EXPECT_TRUE(pane.speakersInstalled());
    EXPECT_EQ(pane.speakerStatus(), "pyannote community-1, running on this computer");
}

TEST_F(ModelsPane, TabsAndCardsFollowTheJobGroups) {
    auto& pane = this->pane();
    QSignalSpy tabs(&pane, &ModelsPaneModel::tabChanged);
    EXPECT_EQ(pane.card()["title"].toString(), "Speech to text");
    EXPECT_EQ(pane.card()["detail"].toString(),
              "Whisper and Parakeet, downloaded and run on this computer. Larger is more accurate and slower.");
    pane.setTab("audioAnalysis");
    pane.setTab("nonsense");
    EXPECT_EQ(pane.tab(), "audioAnalysis");
    // Only the first of the two calls is announced: an unknown tab id is ignored, leaving the
    // current tab and its card alone.
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(pane.card()["detail"].toString(),
              QString::fromUtf8("Recognise different voices and keep each speaker\u2019s words together."));
    QStringList titles;
    for (const auto& t : ModelsPaneModel::tabs()) titles.append(t.toMap()["title"].toString());
    EXPECT_EQ(titles, (QStringList{"Speech", "Text", "Speakers"}));
}

// --- transcription endpoints

TEST_F(ModelsPane, TranscriptionEndpointRowsSayWhereTheRecordingGoes) {
    struct Case {
        const char* what;
        std::string url;
        std::string model;
        QStringList badges;
        QString description;
        // Also stands for the state of the row: 0 means not configured and no strengths listed, 1
        // a server on this computer, 2 a server elsewhere. The checks for strengths and the
        // configured flag are derived from it.
        int weaknesses;
    };
    const QString press = "Press Configure to fill in URL, model and token.";
    const QString local = "A server on this computer. Nothing leaves the machine.";
    const std::vector<Case> cases{
        {"a new endpoint without a URL", "", "whisper-1", {"uploads audio", "not configured"}, press, 0},
        {"no model name",
         "https://api.example.com/v1/audio/transcriptions",
         " ",
         {"uploads audio", "not configured"},
         press,
         0},
        {"not http", "ftp://localhost/v1", "whisper-1", {"on this computer", "not configured"}, press, 0},
        {"localhost with a port and path",
         "http://localhost:8081/v1/audio/transcriptions",
         "whisper-1",
         {"on this computer"},
         local,
         1},
        {"the loopback address", "http://127.0.0.1:9000/inference", "large-v3", {"on this computer"}, local, 1},
        {"a host that only begins with localhost",
         "http://localhost.example.com/v1/audio/transcriptions",
         "whisper-1",
         {"uploads audio"},
         "localhost.example.com — the recording is uploaded, not just the text.",
         2},
        {"an address on the local network",
         "http://192.168.1.20:8081/v1/audio/transcriptions",
         "whisper-1",
         {"uploads audio"},
         "192.168.1.20 — the recording is uploaded, not just the text.",
         2},
    };
    auto& pane = this->pane();
    auto& endpoints = *pane.speechEndpoints();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Adding an endpoint makes it the active one, so each case finds its own row selected. The
        // endpoints pile up over the loop, which is what the checks after it use.
        auto saved = settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechPreset("custom"));
        saved.url = c.url;
        saved.model = c.model;
        settings->updateSpeechEndpoint(saved);
        const auto r = row(endpoints.endpoints(), QString::fromStdString(saved.id.uuidString()));
        EXPECT_EQ(badges(r), c.badges);
        EXPECT_EQ(r["description"].toString(), c.description);
        EXPECT_EQ(r["weaknesses"].toStringList().size(), c.weaknesses);
        EXPECT_EQ(r["strengths"].toStringList().size(), c.weaknesses ? 2 : 0);
        EXPECT_EQ(r["configured"].toBool(), c.weaknesses > 0);
        EXPECT_TRUE(r["selected"].toBool());
    }
    // The rows keep the stored order, and only the active one is selected.
    const auto rows = endpoints.endpoints();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size()));
    // The last one added is active by now, so the first row serves to show that choose() moves the
    // selection.
    EXPECT_FALSE(rows.front().toMap()["selected"].toBool());
    endpoints.choose(rows.front().toMap()["id"].toString());
    EXPECT_EQ(QString::fromStdString(settings->activeSpeechEndpointID()), rows.front().toMap()["id"].toString());
}

TEST_F(ModelsPane, AddingATranscriptionEndpointMakesItDictationsAndOpensItsForm) {
    auto& pane = this->pane();
    auto& endpoints = *pane.speechEndpoints();
    // Stored before the endpoint is added, because adding opens the form and reads the host's
    // token at that moment.
    keyring["cloud-token-api.groq.com"] = "gsk-stored";
    QStringList menu;
    for (const auto& p : SpeechEndpointsModel::presets()) menu.append(p.toMap()["title"].toString());
    EXPECT_EQ(menu, (QStringList{"OpenAI", "Groq", "Whisper server you run", "Custom endpoint"}));

    endpoints.add("groq-audio");
    const auto& saved = settings->savedSpeechEndpoints().back();
    EXPECT_EQ(settings->activeSpeechEndpointID(), saved.id.uuidString());
    EXPECT_EQ(endpoints.configuringID, saved.id.uuidString());
    EXPECT_EQ(endpoints.apiKey(), "gsk-stored");
    const auto form = endpoints.endpointForm();
    EXPECT_EQ(form["kind"], "speech");
    EXPECT_EQ(form["url"], "https://api.groq.com/openai/v1/audio/transcriptions");
    EXPECT_EQ(form["model"], "whisper-large-v3-turbo");
    EXPECT_EQ(form["problem"], "");
    // Dictation now uploads: no local model is chosen, every one is in the browse group.
    EXPECT_TRUE(pane.dictationChooser()["chosen"].toList().isEmpty());
    EXPECT_TRUE(settings->transcribesRemotely());
}

TEST_F(ModelsPane, TheTranscriptionEndpointFormWritesThroughAndSavesTheTokenPerHost) {
    auto& pane = this->pane();
    auto& endpoints = *pane.speechEndpoints();
    endpoints.add("custom");
    // Remembered because a second endpoint is added below and back() will then mean that one.
    const auto id = QString::fromStdString(settings->savedSpeechEndpoints().back().id.uuidString());
    EXPECT_EQ(endpoints.endpointForm()["problem"], "Enter the endpoint URL.");

    // Every keystroke is stored as typed; the problem line follows the stored values.
    endpoints.setEndpointName("Office box");
    endpoints.setEndpointURL("http://whisper.office.lan:8081/v1/audio/transcriptions ");
    EXPECT_EQ(settings->savedSpeechEndpoints().back().url, "http://whisper.office.lan:8081/v1/audio/transcriptions ");
    // The problem line names one thing at a time: a missing URL first, then a missing model, then
    // a URL that is not http or https. The trailing space stored with the URL does not make it
    // invalid.
    EXPECT_EQ(endpoints.endpointForm()["problem"], "Enter the model name the endpoint expects.");
    endpoints.setEndpointModel("large-v3");
    EXPECT_EQ(endpoints.endpointForm()["problem"], "");
    EXPECT_EQ(row(endpoints.endpoints(), id)["title"], "Office box");
    endpoints.setEndpointURL("whisper.office.lan");
    EXPECT_EQ(endpoints.endpointForm()["problem"], "That is not a valid http or https URL.");
    endpoints.setEndpointURL("http://whisper.office.lan:8081/v1/audio/transcriptions");

    // The token is saved as typed under the host's account, shared with every endpoint of the host.
    endpoints.setApiKey(" tok en ");
    endpoints.saveToken();
    // The port 8081 is not part of the account, and the blanks in the token are kept.
    EXPECT_EQ(keyring["cloud-token-whisper.office.lan"], " tok en ");
    EXPECT_EQ(endpoints.endpointForm()["tokenStatus"], "");
    endpoints.add("custom");
    // Scheme, port and path differ from the first endpoint's but the host is the same, so opening
    // this form must find the token saved there.
    endpoints.setEndpointURL("https://whisper.office.lan/other");
    // configure() works as a switch: it closes the form that is open for this endpoint, and the
    // next call opens it again and reads the token for the URL now stored.
    endpoints.configure(endpoints.endpoints().back().toMap()["id"].toString());  // "Done"
    EXPECT_FALSE(endpoints.configuringID);
    endpoints.configure(endpoints.endpoints().back().toMap()["id"].toString());
    EXPECT_EQ(endpoints.apiKey(), " tok en ");

    // An unsaved draft is dropped when a form opens; an empty "Save" deletes the host's token.
    endpoints.setApiKey("never saved");
    // Another endpoint's form is open, so this call moves to the first endpoint instead of closing
    // anything.
    endpoints.configure(id);
    EXPECT_EQ(endpoints.apiKey(), " tok en ");
    endpoints.setApiKey("");
    endpoints.saveToken();
    EXPECT_FALSE(keyring.contains("cloud-token-whisper.office.lan"));

    // A keyring that refuses says so on the form and keeps the draft.
    keyringRefuses = true;
    endpoints.setApiKey("sk-new");
    endpoints.saveToken();
    EXPECT_EQ(endpoints.endpointForm()["tokenStatus"], "The keyring is locked.");
    EXPECT_EQ(endpoints.apiKey(), "sk-new");
    // The form must stay open after a refusal, as closing it would lose both the message and the
    // key just typed.
    EXPECT_EQ(endpoints.configuringID, id.toStdString());
}

TEST_F(ModelsPane, RemovingTranscriptionEndpoints) {
    auto& pane = this->pane();
    auto& endpoints = *pane.speechEndpoints();
    keyring["cloud-token-api.openai.com"] = "sk-kept";
    endpoints.add("openai-audio");
    const auto first = QString::fromStdString(settings->activeSpeechEndpointID());
    endpoints.add("whispercpp-server");
    const auto second = QString::fromStdString(settings->activeSpeechEndpointID());

    // Another endpoint goes and the active one stays; the active one goes and dictation is local again.
    endpoints.remove(first);
    // Adding the second endpoint made it active and opened its form; removing the first must
    // disturb neither.
    EXPECT_EQ(QString::fromStdString(settings->activeSpeechEndpointID()), second);
    EXPECT_EQ(endpoints.configuringID, second.toStdString());
    endpoints.remove(second);
    EXPECT_EQ(settings->activeSpeechEndpointID(), "");
    EXPECT_FALSE(endpoints.configuringID);
    EXPECT_TRUE(endpoints.endpoints().isEmpty());
    // A token belongs to the host and may serve other endpoints, so removing an endpoint leaves it
    // in the keyring.
    EXPECT_EQ(keyring["cloud-token-api.openai.com"], "sk-kept");
    // The stored local model was never changed while the endpoints were active, so it is selected
    // again as soon as the last one is gone.
    EXPECT_EQ(dictationRow("ggml-tiny.bin")["selected"], true);
}

}  // namespace
}  // namespace LorvanApp
