#include <gtest/gtest.h>

#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using RunnerKind = TextModelsModel::Runner::Kind;
using LorvanCore::LocalLLM;

// The Text tab over a scripted runner that records what it is asked and answers from fields the
// tests set; the settings are real.
class TextModels : public ::testing::Test {
protected:
    TextModels() {
        settings = std::make_unique<LorvanCore::AppSettings>(defaults, false);
        notifier = std::make_unique<SettingsViewModel>(*settings);
        TextModelsModel::Runner r;
        r.state = [this] { return state; };
        r.runtimeInstalled = [this] { return runtime; };
        r.isDownloaded = [this](const LocalLLM& m) { return downloaded.count(m.id) > 0; };
        r.download = [this](const LocalLLM& m) { calls.push_back("download " + m.id); };
        r.cancelDownload = [this] { calls.push_back("cancel"); };
        r.start = [this](const LocalLLM& m) { calls.push_back("start " + m.id); };
        r.stop = [this] { calls.push_back("stop"); };
        r.remove = [this](const LocalLLM& m) { calls.push_back("remove " + m.id); };
        r.refresh = [this](const std::optional<LocalLLM>& m) { calls.push_back("refresh " + (m ? m->id : "")); };
        r.token = [this](const std::string& account) -> std::optional<std::string> {
            calls.push_back("token " + account);
            return token;
        };
        r.port = 8080;
        model = std::make_unique<TextModelsModel>(*settings, *notifier, std::move(r));
    }

    static QStringList ids(const QVariantList& rows) {
        QStringList out;
        for (const auto& r : rows) out.append(r.toMap()["id"].toString());
        return out;
    }
    static QStringList badges(const QVariantMap& row) {
        QStringList out;
        for (const auto& b : row["badges"].toList()) out.append(b.toMap()["text"].toString());
        return out;
    }
    static QVariantMap find(const QVariantList& rows, const QString& id) {
        for (const auto& r : rows)
            if (r.toMap()["id"] == id) return r.toMap();
        return {};
    }
    std::string catalogueID(std::size_t i) const { return settings->textModelCatalog().at(i).id; }
    void useEndpoint(const char* presetID) {
        model->addEndpoint(QString::fromLatin1(presetID));
        calls.clear();
    }

    platform::testing::ScratchFolder folder{"text-models"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<SettingsViewModel> notifier;
    std::unique_ptr<TextModelsModel> model;
    TextModelsModel::Runner::State state;
    bool runtime = true;
    std::set<std::string> downloaded;
    std::optional<std::string> token;
    std::vector<std::string> calls;
};

TEST_F(TextModels, ModelsWithoutAFileWaitBehindBrowseWhichAChosenMissingModelKeepsOpen) {
    const auto count = settings->textModelCatalog().size();
    ASSERT_GE(count, 2u);
    EXPECT_TRUE(model->shownModels().isEmpty());
    EXPECT_EQ(model->browseLabel(), QStringLiteral("Browse models · %1 available").arg(count));
    EXPECT_FALSE(model->browseOpen());

    model->chooseLocal(QString::fromStdString(catalogueID(1)));
    EXPECT_EQ(settings->localModelID(), catalogueID(1));
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "refresh " + catalogueID(1)}));
    model->setBrowseOpen(false);
    EXPECT_TRUE(model->browseOpen());  // until its file is here
    EXPECT_TRUE(badges(find(model->hiddenModels(), QString::fromStdString(catalogueID(1)))).contains("not downloaded"));

    downloaded = {catalogueID(1)};
    EXPECT_FALSE(model->browseOpen());
    EXPECT_EQ(ids(model->shownModels()), QStringList{QString::fromStdString(catalogueID(1))});
    EXPECT_EQ(model->browseLabel(), QStringLiteral("Browse models · %1 available").arg(count - 1));

    // The same model again does not stop its server; the running badge is the chosen row's alone.
    calls.clear();
    model->chooseLocal(QString::fromStdString(catalogueID(1)));
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh " + catalogueID(1)}));
    state.kind = RunnerKind::running;
    downloaded.insert(catalogueID(0));
    EXPECT_TRUE(badges(find(model->shownModels(), QString::fromStdString(catalogueID(1)))).contains("running"));
    EXPECT_FALSE(badges(find(model->shownModels(), QString::fromStdString(catalogueID(0)))).contains("running"));
    EXPECT_EQ(model->textModelName(), QString::fromStdString(settings->textModelCatalog()[1].name));
}

TEST_F(TextModels, ALinkToAGGUFFileBecomesTheChosenModelOnceAndAnythingElseIsRefused) {
    for (const char* refused : {"ftp://example.com/model.gguf", "example.com/model.gguf",
                                "https://example.com/models/page"}) {
        model->setCustomLink(refused);
        model->addLink();
        EXPECT_EQ(model->customLinkError(), "That is not a link to a .gguf file.") << refused;
        EXPECT_EQ(model->customLink(), refused);
    }
    EXPECT_TRUE(settings->customTextModels().empty());

    model->setCustomLink("  https://example.com/a/Model-Q4.GGUF?download=1 ");
    model->addLink();
    EXPECT_EQ(model->customLinkError(), "");
    EXPECT_EQ(model->customLink(), "");
    ASSERT_EQ(settings->customTextModels().size(), 1u);
    const auto added = settings->customTextModels()[0];
    EXPECT_EQ(settings->localModelID(), added.id);
    EXPECT_TRUE(model->browseOpen());

    // The same file from another place selects the first entry again, link and all.
    model->setCustomLink("https://other.example.org/b/Model-Q4.GGUF");
    model->addLink();
    ASSERT_EQ(settings->customTextModels().size(), 1u);
    EXPECT_EQ(settings->customTextModels()[0].explicitURL, added.explicitURL);

    EXPECT_FALSE([&] {
        model->setCustomLink(" \t ");
        return model->canAddLink();
    }());
}

TEST_F(TextModels, AnEndpointAddedFromAPresetReplacesTheLocalModelAndOpensItsForm) {
    const auto presets = TextModelsModel::presets();
    ASSERT_FALSE(presets.isEmpty());
    EXPECT_TRUE(presets[0].toMap()["title"].toString().endsWith(" · Recommended by Miravo"));
    int recommended = 0;
    for (const auto& p : presets) recommended += p.toMap()["title"].toString().contains("Recommended");
    EXPECT_EQ(recommended, 1);

    settings->setLocalModelID(catalogueID(0));
    token = "sk-stored";
    model->addEndpoint("openai");
    EXPECT_EQ(settings->localModelID(), "");
    ASSERT_EQ(settings->savedEndpoints().size(), 1u);
    const auto saved = settings->savedEndpoints()[0];
    EXPECT_EQ(settings->activeEndpointID(), saved.id.uuidString());
    EXPECT_EQ(model->configuringEndpointID, saved.id.uuidString());
    EXPECT_EQ(model->apiKeyDraft, "sk-stored");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stop"), calls.end());
    const auto row = find(model->endpoints(), QString::fromStdString(saved.id.uuidString()));
    EXPECT_TRUE(row["selected"].toBool());
    EXPECT_TRUE(badges(row).contains("hosted"));
    EXPECT_EQ(model->textModelName(), QString::fromStdString(saved.displayName()));

    // A local model chosen again leaves no endpoint row marked; choosing the row takes it back.
    model->chooseLocal(QString::fromStdString(catalogueID(0)));
    EXPECT_FALSE(find(model->endpoints(), QString::fromStdString(saved.id.uuidString()))["selected"].toBool());
    settings->setLocalModelEnabled(true);
    model->chooseEndpoint(QString::fromStdString(saved.id.uuidString()));
    EXPECT_EQ(settings->localModelID(), "");
    EXPECT_FALSE(settings->localModelEnabled());
    model->removeEndpoint(QString::fromStdString(saved.id.uuidString()));
    EXPECT_TRUE(settings->savedEndpoints().empty());
    EXPECT_FALSE(model->configuringEndpointID);
}

TEST_F(TextModels, TheLocalControlsFollowTheRunnersStateAndOnlyStopClearsTheLaunchSwitch) {
    EXPECT_FALSE(model->local()["shown"].toBool());
    settings->setLocalModelID(catalogueID(0));
    const auto size = QString::fromStdString(settings->textModelCatalog()[0].sizeDescription());
    struct Case {
        RunnerKind kind;
        const char* form;
    } cases[] = {{RunnerKind::notDownloaded, "notDownloaded"}, {RunnerKind::downloading, "downloading"}, {RunnerKind::ready, "ready"},
                 {RunnerKind::starting, "starting"},           {RunnerKind::running, "running"},         {RunnerKind::failed, "failed"}};
    for (const auto& c : cases) {
        state.kind = c.kind;
        EXPECT_EQ(model->local()["form"], c.form);
    }
    EXPECT_EQ(model->local()["download"], "Download " + size);
    EXPECT_EQ(model->local()["running"], "Running on localhost:8080");

    settings->setLocalModelEnabled(true);
    model->start();
    EXPECT_TRUE(settings->localModelEnabled());
    model->stop();
    EXPECT_FALSE(settings->localModelEnabled());
    model->download();
    model->deleteModel();
    EXPECT_EQ(calls, (std::vector<std::string>{"start " + catalogueID(0), "stop", "download " + catalogueID(0),
                                               "remove " + catalogueID(0)}));

    EXPECT_EQ(TextModelsModel::downloadLabel(1'200'000'000, std::nullopt), "1.2 GB downloaded");
    EXPECT_EQ(TextModelsModel::downloadLabel(1'200'000'000, 4'700'000'000), "1.2 GB of 4.7 GB");
}

TEST_F(TextModels, PolishingSaysWhereTheTextGoesAndOpensThePromptOnlyWhenItCanBeUsed) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* symbol;
        bool orange;
        bool notConfigured;
        bool editor;
    };
    const Case cases[] = {
        {"endpoint without a URL", [this] { settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint); },
         "bolt.fill", true, true, false},
        {"a hosted endpoint",
         [this] {
             useEndpoint("openai");
             settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
         },
         "network", false, false, true},
        {"the local model",
         [this] {
             settings->setLocalModelID(catalogueID(0));
             settings->setPolishBackend(LorvanCore::PolishBackendKind::endpoint);
         },
         "lock.fill", false, false, true},
        {"no rewriting",
         [this] {
             useEndpoint("openai");
             settings->setPolishBackend(LorvanCore::PolishBackendKind::passthrough);
         },
         "bolt.fill", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setLocalModelID("");
        c.setUp();
        const auto explanation = model->polishExplanation();
        EXPECT_EQ(explanation["symbol"], c.symbol);
        EXPECT_EQ(explanation["orange"].toBool(), c.orange);
        EXPECT_FALSE(explanation["text"].toString().isEmpty());
        const auto options = model->polishOptions();
        EXPECT_EQ(options[0].toMap()["notConfigured"].toBool(), c.notConfigured);
        EXPECT_EQ(options[1].toMap()["title"], "No rewriting");
        EXPECT_EQ(model->promptEditorEnabled(), c.editor);
    }
}

TEST_F(TextModels, ThePromptPreviewFollowsTheLanguageTabTheOwnInstructionsAndTheEmailSwitches) {
    settings->setLanguage(LorvanCore::TranscriptionLanguage::automatic);
    model->restart();
    EXPECT_EQ(model->previewLanguage(), "german");
    const auto german = model->promptPreview();
    model->setPreviewLanguage("english");
    EXPECT_NE(model->promptPreview(), german);
    EXPECT_EQ(settings->language(), LorvanCore::TranscriptionLanguage::automatic);  // nothing stored

    model->setOwnInstructions(" \n ");
    EXPECT_FALSE(model->canRemoveInstructions());
    const auto plain = model->promptPreview();
    model->setOwnInstructions("Always write lists with hyphens");
    EXPECT_TRUE(model->canRemoveInstructions());
    EXPECT_TRUE(model->promptPreview().contains("Always write lists with hyphens"));
    model->removeInstructions();
    EXPECT_EQ(settings->polishPromptRaw(), "");
    EXPECT_EQ(model->promptPreview(), plain);

    model->setEmailBullets(!settings->emailBullets());
    EXPECT_NE(model->promptPreview(), plain);
}

TEST_F(TextModels, TheNotesModelIsAutomaticListedOrTypedAndAnUnlistedNameIsWarnedOf) {
    useEndpoint("openai");
    const std::string url = settings->cloudEndpoint();
    const auto automatic = QString::fromStdString(settings->automaticNotesModel());
    EXPECT_EQ(model->notesButtonTitle(), "Automatic · " + automatic);
    ASSERT_EQ(model->notesMenu().size(), 1);  // no list known
    EXPECT_EQ(model->notesMenu()[0].toMap()["symbol"], "checkmark");

    settings->adoptModels({"gpt-5", "gpt-5-mini", "o9"}, url);
    model->chooseNotesModel("o9");
    const auto menu = model->notesMenu();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0].toMap()["symbol"], "sparkles");
    EXPECT_EQ(menu[3].toMap()["symbol"], "checkmark");
    EXPECT_EQ(model->notesWarning(), "");
    EXPECT_TRUE(model->summaryOptions()[0].toMap()["title"].toString().endsWith(" · o9"));

    model->setTypedNotesModel("my-model ");
    EXPECT_EQ(settings->notesModel(), "my-model ");  // stored as typed
    EXPECT_EQ(model->notesButtonTitle(), "my-model");
    EXPECT_EQ(model->notesWarning(), QStringLiteral("This endpoint does not list my-model, so notes are written with ") +
                                         QString::fromStdString(settings->notesEndpoint().model) + ".");

    settings->setLocalModelID(catalogueID(0));
    EXPECT_TRUE(model->notesLocal());
    EXPECT_TRUE(model->summaryOptions()[0].toMap()["notConfigured"].toBool());  // its server is not running
    state.kind = RunnerKind::running;
    EXPECT_FALSE(model->summaryOptions()[0].toMap()["notConfigured"].toBool());
}

TEST_F(TextModels, TheInstructionsDraftIsStoredOnlyBySaveAndABuiltInTextStoresNothing) {
    settings->setLanguage(LorvanCore::TranscriptionLanguage::german);
    const auto builtIn = QString::fromStdString(LorvanCore::SummaryPrompt::builtIn(LorvanCore::TranscriptionLanguage::german));
    model->setShowingPrompt(true);
    EXPECT_EQ(model->draftPrompt(), builtIn);
    EXPECT_FALSE(model->canSavePrompt());
    EXPECT_FALSE(model->customised());

    model->setDraftPrompt("## Decisions\nOnly the decisions.");
    EXPECT_EQ(settings->summaryPromptRaw(), "");  // a draft until saved
    EXPECT_TRUE(model->canSavePrompt());
    model->savePrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "## Decisions\nOnly the decisions.");
    EXPECT_TRUE(model->customised());

    model->setDraftPrompt(builtIn + "  ");
    model->savePrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "");
    EXPECT_FALSE(model->customised());

    model->setDraftPrompt("");
    model->savePrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "");
    EXPECT_TRUE(model->canSavePrompt());  // empty is not the instructions in force

    settings->setSummaryPromptRaw("Mine");
    model->resetPrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "");
    EXPECT_EQ(model->draftPrompt(), builtIn);
    EXPECT_FALSE(model->canSavePrompt());

    // Closing and opening again keeps the draft.
    model->setDraftPrompt("kept");
    model->setShowingPrompt(false);
    model->setShowingPrompt(true);
    EXPECT_EQ(model->draftPrompt(), "kept");
}

}  // namespace
}  // namespace LorvanApp
