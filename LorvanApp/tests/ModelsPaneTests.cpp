#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using LorvanCore::ModelJob;
using LorvanCore::SpeechModel;

SpeechModel whisper(const char* file, const char* name, bool multilingual = true, bool link = true) {
    SpeechModel m;
    m.fileName = file;
    m.displayName = name;
    m.approximateBytes = 77'700'000;
    m.isMultilingual = multilingual;
    if (link) m.downloadURL = std::string("http://127.0.0.1:9/") + file;
    return m;
}

// The pane over fakes of the models folder, the speech package and the dictation engine, which record
// what they are asked and answer from fields the tests set.
class ModelsPane : public ::testing::Test {
protected:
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

    ModelsPaneModel& pane(bool designPreview = false) {
        ModelsPaneModel::Sources s;
        s.catalogue = [this] { return catalogue; };
        s.installed = [this] { return installed; };
        s.downloads = [this] { return downloads; };
        s.refreshModels = [this] { calls.push_back("refreshModels"); };
        s.download = [this](const SpeechModel& m) {
            calls.push_back("download " + m.fileName);
            downloads[m.fileName] = {std::nullopt, 0};
        };
        s.cancelDownload = [this](const SpeechModel& m) {
            calls.push_back("cancel " + m.fileName);
            downloads.erase(m.fileName);
        };
        s.deleteModel = [this](const SpeechModel& m) {
            calls.push_back("delete " + m.fileName);
            installed.erase(m.fileName);
        };
        s.addCustomModel = [this](const std::string& link) -> std::optional<SpeechModel> {
            calls.push_back("add " + link);
            if (link.find(".bin") == std::string::npos) return std::nullopt;
            auto m = whisper("ggml-custom.bin", "custom");
            catalogue.push_back(m);
            return m;
        };
        s.parakeetPresent = [this] { return parakeetPresent; };
        s.parakeetStage = [this] { return parakeetStage; };
        s.downloadParakeet = [this](std::function<void()> done) {
            calls.push_back("downloadParakeet");
            parakeetDone = std::move(done);
        };
        s.reloadModel = [this] { calls.push_back("reload " + settings->dictationModelRaw()); };
        s.speakerModelsPresent = [this] { return speakersPresent; };
        s.prepareSpeakers = [this](std::function<void()> done) {
            calls.push_back("prepareSpeakers");
            speakersDone = std::move(done);
        };
        s.token = [this](const std::string& account) -> std::optional<std::string> {
            calls.push_back("token " + account);
            return token;
        };
        model = std::make_unique<ModelsPaneModel>(*settings, *notifier, std::move(s), designPreview);
        // Open, so the tests see every row; a closed group makes none.
        model->setBrowseOpen("dictation", true);
        model->setBrowseOpen("meeting", true);
        return *model;
    }

    static QVariantMap row(const QVariantList& rows, const QString& id) {
        for (const auto& r : rows)
            if (r.toMap()["id"] == id) return r.toMap();
        return {};
    }
    QVariantMap dictationRow(const QString& id) const {
        const auto chooser = model->dictationChooser();
        auto found = row(chooser["chosen"].toList(), id);
        return found.isEmpty() ? row(chooser["rest"].toList(), id) : found;
    }
    static QStringList ids(const QVariant& rows) {
        QStringList out;
        for (const auto& r : rows.toList()) out.append(r.toMap()["id"].toString());
        return out;
    }
    static QStringList badges(const QVariantMap& r) {
        QStringList out;
        for (const auto& b : r["badges"].toList()) out.append(b.toMap()["text"].toString());
        return out;
    }

    platform::testing::ScratchFolder folder{"models-pane"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<SettingsViewModel> notifier;
    std::unique_ptr<ModelsPaneModel> model;
    std::vector<SpeechModel> catalogue;
    std::set<std::string> installed;
    std::map<std::string, ModelsPaneModel::Progress> downloads;
    bool parakeetPresent = false;
    std::pair<ModelsPaneModel::ParakeetStage, double> parakeetStage{ModelsPaneModel::ParakeetStage::idle, 0};
    std::function<void()> parakeetDone;
    bool speakersPresent = false;
    std::function<void()> speakersDone;
    std::optional<std::string> token;
    std::vector<std::string> calls;
};

TEST_F(ModelsPane, LocationBadgesSayWhereEachJobsDataGoes) {
    using Kind = LorvanCore::PolishBackendKind;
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
        {"model name missing", "https://api.example.com/v1/chat/completions", "", "", endpoint, summaries, false,
         true},
        {"passthrough, summaries off", "https://api.example.com/v1/chat/completions", "gpt", "", Kind::passthrough,
         noSummaries, false, false},
    };
    auto& pane = this->pane();
    for (const auto& c : cases) {
        settings->setCloudEndpoint(c.url);
        settings->setCloudModel(c.model);
        settings->setLocalModelID(c.localModel);
        settings->setPolishBackend(c.polish);
        settings->setSummaryBackend(c.summary);
        EXPECT_EQ(pane.leavesComputer(ModelJob::dictationCleanup), c.polishLeaves) << c.what;
        EXPECT_EQ(pane.leavesComputer(ModelJob::meetingSummary), c.summaryLeaves) << c.what;
        EXPECT_FALSE(pane.leavesComputer(ModelJob::dictation)) << c.what;
        const auto jobs = pane.jobs();
        EXPECT_EQ(jobs["meetingSummary"].toMap()["badge"].toString(),
                  c.summaryLeaves ? "Leaves this computer" : "On this computer")
            << c.what;
    }
}

TEST_F(ModelsPane, TheChoosersSplitTheModelsIntoChosenAndTheBrowseGroup) {
    auto& pane = this->pane();
    auto chooser = pane.dictationChooser();
    EXPECT_EQ(ids(chooser["chosen"]), QStringList{"ggml-tiny.bin"});
    EXPECT_TRUE(chooser["chosen"].toList()[0].toMap()["selected"].toBool());
    EXPECT_EQ(ids(chooser["rest"]).first(), "parakeet-ultra");  // not chosen: Parakeet is browsed
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 4 available");
    pane.setBrowseOpen("dictation", false);
    EXPECT_TRUE(pane.dictationChooser()["rest"].toList().isEmpty());
    EXPECT_EQ(pane.dictationChooser()["browseLabel"].toString(), "Browse models · 4 available");
    pane.setBrowseOpen("dictation", true);

    // An active endpoint: nothing local is chosen, and the count takes every model and Parakeet.
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    chooser = pane.dictationChooser();
    EXPECT_TRUE(chooser["chosen"].toList().isEmpty());
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 5 available");
    EXPECT_FALSE(dictationRow("ggml-tiny.bin")["selected"].toBool());
    // The meeting chooser has no endpoint to defer to.
    EXPECT_EQ(ids(pane.meetingChooser()["chosen"]), QStringList{"ggml-tiny.bin"});

    settings->setActiveSpeechEndpointID("");
    settings->setDictationModelRaw("parakeet-ultra");
    chooser = pane.dictationChooser();
    EXPECT_EQ(ids(chooser["chosen"]), QStringList{"parakeet-ultra"});
    EXPECT_EQ(chooser["browseLabel"].toString(), "Browse models · 4 available");

    // Parakeet chosen and no Whisper models: no browse group at all.
    catalogue.clear();
    pane.refresh();
    EXPECT_FALSE(pane.dictationChooser()["browseShown"].toBool());

    // A current id naming nothing listed chooses nothing.
    settings->setMeetingModelRaw("ggml-gone.bin");
    EXPECT_TRUE(pane.meetingChooser()["chosen"].toList().isEmpty());
    EXPECT_EQ(pane.meetingModelName(), "ggml-gone.bin");
}

TEST_F(ModelsPane, ADictationChoiceLeavesTheEndpointAndReloadsEvenForTheSameModel) {
    auto& pane = this->pane();
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    pane.configuringSpeechEndpointID = settings->activeSpeechEndpointID();
    pane.choose("dictation", "ggml-tiny.bin");
    EXPECT_EQ(settings->activeSpeechEndpointID(), "");
    EXPECT_FALSE(pane.configuringSpeechEndpointID);
    EXPECT_EQ(calls, (std::vector<std::string>{"reload ggml-tiny.bin"}));

    calls.clear();
    pane.choose("meeting", "ggml-verbatim.bin");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-verbatim.bin");
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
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
    EXPECT_EQ(calls, (std::vector<std::string>{"download ggml-base.en.bin"}));
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    auto r = dictationRow("ggml-base.en.bin");
    EXPECT_EQ(badges(r), (QStringList{"EN only", "used once downloaded"}));
    EXPECT_EQ(r["trailing"].toString(), "progress");
    EXPECT_EQ(r["fraction"].toDouble(), -1);  // no length yet: the indeterminate indicator

    downloads["ggml-base.en.bin"] = {0.427, 1000};
    pane.refresh();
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
    pane.refresh();
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-base.en.bin");
    EXPECT_EQ(calls, (std::vector<std::string>{"reload ggml-base.en.bin"}));
    EXPECT_EQ(dictationRow("ggml-base.en.bin")["trailing"].toString(), "delete");

    // "Get" only downloads: the finished download changes no choice.
    installed.erase("ggml-base.en.bin");
    pane.refresh();
    pane.get("ggml-base.en.bin");
    installed.insert("ggml-base.en.bin");
    pane.refresh();
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
}

TEST_F(ModelsPane, RowsShowTheirFactsAndAModelWithoutALinkIsChosenAsItIs) {
    auto& pane = this->pane();
    EXPECT_EQ(ModelsPaneModel::speedText(0.43), "0.4s / 8s speech");
    EXPECT_EQ(ModelsPaneModel::percentText(0.427), "42%");
    auto facts = dictationRow("ggml-base.en.bin")["facts"].toList();
    ASSERT_EQ(facts.size(), 2);
    EXPECT_EQ(facts[0].toMap()["text"].toString(), "77.7 MB");
    EXPECT_EQ(facts[1].toMap()["text"].toString(), "0.4s / 8s speech");
    catalogue[0].approximateBytes = 0;
    pane.refresh();
    EXPECT_TRUE(dictationRow("ggml-tiny.bin")["facts"].toList().isEmpty());

    EXPECT_EQ(dictationRow("ggml-local.bin")["trailing"].toString(), "");
    pane.choose("meeting", "ggml-local.bin");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-local.bin");
    EXPECT_EQ(calls, std::vector<std::string>{});
}

TEST_F(ModelsPane, DeletingAsksFirstAndNeverTakesAFileInUse) {
    auto& pane = this->pane();
    settings->addSpeechEndpoint(LorvanCore::EndpointPreset::speechAll().front());
    // The dictation file stays protected while dictation uses an endpoint.
    auto tiny = dictationRow("ggml-tiny.bin");
    EXPECT_FALSE(tiny["deleteEnabled"].toBool());
    EXPECT_EQ(tiny["deleteHelp"].toString(), "In use by dictation or meetings. Select another model first.");
    auto verbatim = dictationRow("ggml-verbatim.bin");
    EXPECT_TRUE(verbatim["deleteEnabled"].toBool());
    EXPECT_EQ(verbatim["deleteHelp"].toString(), "Delete this download");

    pane.askToDelete("ggml-verbatim.bin");
    EXPECT_EQ(pane.deletionTitle(), "Delete Verbatim?");
    pane.dismissDeletion();
    EXPECT_EQ(pane.deletionTitle(), "");
    EXPECT_TRUE(calls.empty());

    pane.askToDelete("ggml-verbatim.bin");
    pane.confirmDeletion();
    EXPECT_EQ(calls, std::vector<std::string>{"delete ggml-verbatim.bin"});
    EXPECT_EQ(pane.deletionTitle(), "");
    EXPECT_EQ(dictationRow("ggml-verbatim.bin")["trailing"].toString(), "get");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
}

TEST_F(ModelsPane, ParakeetIsTakenOnlyOnceItsFilesAreComplete) {
    auto& pane = this->pane();
    pane.choose("meeting", "parakeet-ultra");
    pane.choose("dictation", "parakeet-ultra");  // the chooser clicked last gets it
    pane.get("parakeet-ultra");                  // and no second download starts
    EXPECT_EQ(calls, std::vector<std::string>{"downloadParakeet"});
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "spinner");
    EXPECT_EQ(badges(dictationRow("parakeet-ultra")),
              (QStringList{"Recommended by Miravo", "used once downloaded"}));

    // A load that ends without the files keeps the pick for the next attempt.
    calls.clear();
    std::exchange(parakeetDone, nullptr)();
    EXPECT_EQ(settings->dictationModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "get");

    // A download started elsewhere shows the compact bar.
    parakeetStage = {ModelsPaneModel::ParakeetStage::downloading, 0.5};
    pane.refresh();
    EXPECT_EQ(dictationRow("parakeet-ultra")["trailing"].toString(), "parakeetProgress");

    pane.get("parakeet-ultra");
    parakeetPresent = true;
    parakeetStage = {ModelsPaneModel::ParakeetStage::idle, 0};
    std::exchange(parakeetDone, nullptr)();
    EXPECT_EQ(settings->dictationModelRaw(), "parakeet-ultra");
    EXPECT_EQ(settings->meetingModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(calls, (std::vector<std::string>{"downloadParakeet", "reload parakeet-ultra"}));
    EXPECT_EQ(badges(dictationRow("parakeet-ultra")), QStringList{"Recommended by Miravo"});
    const auto facts = dictationRow("parakeet-ultra")["facts"].toList();
    EXPECT_EQ(facts[0].toMap()["text"].toString(), "630 MB");
    EXPECT_EQ(facts[2].toMap()["text"].toString(), "CPU");

    // A download that ends after the pane is gone touches nothing.
    model.reset();
    EXPECT_FALSE(parakeetDone);
}

TEST_F(ModelsPane, ACustomLinkIsAddedAndDownloadedOrLeftInTheField) {
    auto& pane = this->pane();
    pane.setCustomURL("  \t ");
    EXPECT_FALSE(pane.canAddCustom());
    pane.setCustomURL("https://example.com/models/model.gguf");
    pane.addCustomModel();
    EXPECT_EQ(pane.customURL(), "https://example.com/models/model.gguf");
    pane.setCustomURL(" https://example.com/ggml-custom.bin\n");
    pane.addCustomModel();
    EXPECT_EQ(pane.customURL(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"add https://example.com/models/model.gguf",
                                               "add  https://example.com/ggml-custom.bin\n",
                                               "download ggml-custom.bin"}));
    EXPECT_EQ(dictationRow("ggml-custom.bin")["trailing"].toString(), "progress");
}

TEST_F(ModelsPane, OneInformationPanelIsOpenAcrossThePane) {
    auto& pane = this->pane();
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
    preview.appear();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(preview.apiKeyDraft(), "");

    auto& shown = pane();
    shown.appear();
    EXPECT_EQ(calls, (std::vector<std::string>{"refreshModels", "token cloud-token-api.example.com"}));
    EXPECT_EQ(shown.apiKeyDraft(), "sk-test");
    token.reset();
    shown.appear();
    EXPECT_EQ(shown.apiKeyDraft(), "");
}

TEST_F(ModelsPane, TheSpeakerModelDownloadsOnceAndReportsItsState) {
    auto& pane = this->pane();
    EXPECT_EQ(pane.speakerStatus(), "pyannote community-1 · downloads with the first meeting");
    pane.downloadSpeakers();
    pane.downloadSpeakers();
    EXPECT_TRUE(pane.speakersLoading());
    EXPECT_EQ(calls, std::vector<std::string>{"prepareSpeakers"});
    std::exchange(speakersDone, nullptr)();  // a failed attempt: the button comes back
    EXPECT_FALSE(pane.speakersLoading());
    EXPECT_FALSE(pane.speakersInstalled());
    pane.downloadSpeakers();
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
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(pane.card()["detail"].toString(),
              QString::fromUtf8("Recognise different voices and keep each speaker\u2019s words together."));
    QStringList titles;
    for (const auto& t : ModelsPaneModel::tabs()) titles.append(t.toMap()["title"].toString());
    EXPECT_EQ(titles, (QStringList{"Speech", "Text", "Speakers"}));
}

}  // namespace
}  // namespace LorvanApp
