/*
 * Drives the Text tab's model with gtest, over real settings kept in a scratch folder and a runner
 * made of lambdas. The runner's actions write a line to a shared log, and listings and connection
 * tests also hand over a callback that the fixture keeps, so a test decides when and how they end.
 * A test sets fixture fields or settings, calls the model, then checks the settings, the log, the
 * in-memory keyring and the variant maps meant for the view. The scripted listing brings no models
 * of its own: tests that need a list put it into the settings with adoptModels.
 */
#include <gtest/gtest.h>

#include <map>

#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using RunnerKind = TextModelsModel::Runner::Kind;
using LorvanCore::LocalLLM;

// The Text tab over a scripted runner that records what it is asked and answers from fields the
// tests set; the settings are real.
class TextModels : public ::testing::Test {
protected:
    // The order of construction matters: the model is built on references to the settings and the
    // notifier, and the notifier on the settings. The lambdas capture the fixture, so a field
    // changed later in a test is seen at the runner's next call, with no need to build the model
    // again.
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
        // Without a model the entry is "refresh " with its trailing blank, which an exact
        // comparison of the log has to include.
        r.refresh = [this](const std::optional<LocalLLM>& m) { calls.push_back("refresh " + (m ? m->id : "")); };
        // The keyring entry for the account wins. Otherwise the one token field answers for
        // whatever account is asked, so a test that sets it need not know the account's name; with
        // neither set the answer is nullopt.
        r.token = [this](const std::string& account) -> std::optional<std::string> {
            calls.push_back("token " + account);
            if (const auto saved = keyring.find(account); saved != keyring.end()) return saved->second;
            return token;
        };
        r.saveToken = [this](const std::string& value, const std::string& account) {
            // Logged before the refusal is thrown, so a failed save still appears in the log.
            calls.push_back("save " + account);
            if (keyringRefuses) throw platform::LocalizedError(*keyringRefuses);
            // An empty value deletes the entry instead of storing an empty string, so
            // keyring.count tells a deleted token from a saved one.
            if (value.empty())
                keyring.erase(account);
            else
                keyring[account] = value;
        };
        // Records the URL the settings hold at the moment of the call. The listing counts as
        // running until the test calls the kept callback, with nullopt for success or with the
        // message of a failure.
        r.listModels = [this](TextModelsModel::Runner::Done done) {
            calls.push_back("list " + settings->cloudEndpoint());
            listings.push_back(std::move(done));
        };
        // The endpoint and the key come as arguments, not from the settings, so the log shows
        // exactly what the model passed on when the test began.
        r.testConnection = [this](const LorvanCore::CloudEndpoint& endpoint, const std::string& key,
                                  TextModelsModel::Runner::Done done) {
            calls.push_back("test " + endpoint.url + " " + endpoint.model + " with " + key);
            tests.push_back(std::move(done));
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
    // Without a match the map is empty and its lookups read as false, as an empty string or as an
    // empty list. A check that a flag is false therefore says something only about a row known to
    // exist.
    static QVariantMap find(const QVariantList& rows, const QString& id) {
        for (const auto& r : rows)
            if (r.toMap()["id"] == id) return r.toMap();
        return {};
    }
    // Takes the id from the catalogue in the settings, so the tests don't depend on which models
    // it lists; at() throws if the index is past the end.
    std::string catalogueID(std::size_t i) const { return settings->textModelCatalog().at(i).id; }
    // Adds an endpoint as setup and forgets what that logged, so a later comparison of the whole
    // log covers only the steps under test. Callbacks already kept in listings and tests are not
    // dropped.
    void useEndpoint(const char* presetID) {
        model->addEndpoint(QString::fromLatin1(presetID));
        calls.clear();
    }

    // Members are built in the order they are declared and destroyed in reverse: the defaults need
    // the folder's path, the settings need the defaults, and the model has to go before the
    // notifier and the settings it refers to.
    platform::testing::ScratchFolder folder{"text-models"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    std::unique_ptr<LorvanCore::AppSettings> settings;
    std::unique_ptr<SettingsViewModel> notifier;
    std::unique_ptr<TextModelsModel> model;
    // One state for the whole runner, not one for each model; the model has to match it with the
    // chosen id itself.
    TextModelsModel::Runner::State state;
    bool runtime = true;
    std::set<std::string> downloaded;
    std::optional<std::string> token;
    std::map<std::string, std::string> keyring;
    std::optional<std::string> keyringRefuses;
    // Unfinished callbacks in the order they were asked for: listings[0] ends the first listing,
    // tests[1] the second connection test.
    std::vector<TextModelsModel::Runner::Done> listings, tests;
    std::vector<std::string> calls;
};

TEST_F(TextModels, ModelsWithoutAFileWaitBehindBrowseWhichAChosenMissingModelKeepsOpen) {
    const auto count = settings->textModelCatalog().size();
    // The test needs two entries: the second is chosen, and the first later serves as a downloaded
    // model that is not chosen.
    ASSERT_GE(count, 2u);
    EXPECT_TRUE(model->shownModels().isEmpty());
    EXPECT_EQ(model->browseLabel(), QStringLiteral("Browse models · %1 available").arg(count));
    EXPECT_FALSE(model->browseOpen());

    model->chooseLocal(QString::fromStdString(catalogueID(1)));
    EXPECT_EQ(settings->localModelID(), catalogueID(1));
    // Choosing another model stops the server before the state is refreshed for the new one; the
    // comparison fixes that order.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "refresh " + catalogueID(1)}));
    model->setBrowseOpen(false);
    EXPECT_TRUE(model->browseOpen());  // until its file is here
    EXPECT_TRUE(badges(find(model->hiddenModels(), QString::fromStdString(catalogueID(1)))).contains("not downloaded"));

    // Only the runner's answer changes here, with no call to the model: the lists, the label and
    // browseOpen are worked out when read. The missing file no longer holds the section open, so
    // it reads as closed.
    downloaded = {catalogueID(1)};
    EXPECT_FALSE(model->browseOpen());
    EXPECT_EQ(ids(model->shownModels()), QStringList{QString::fromStdString(catalogueID(1))});
    EXPECT_EQ(model->browseLabel(), QStringLiteral("Browse models · %1 available").arg(count - 1));

    // The same model again does not stop its server; the running badge is the chosen row's alone.
    calls.clear();
    model->chooseLocal(QString::fromStdString(catalogueID(1)));
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh " + catalogueID(1)}));
    state.kind = RunnerKind::running;
    // With both files present both rows are shown, so the missing badge on the first one is due to
    // the choice and not to a missing row.
    downloaded.insert(catalogueID(0));
    EXPECT_TRUE(badges(find(model->shownModels(), QString::fromStdString(catalogueID(1)))).contains("running"));
    EXPECT_FALSE(badges(find(model->shownModels(), QString::fromStdString(catalogueID(0)))).contains("running"));
    EXPECT_EQ(model->textModelName(), QString::fromStdString(settings->textModelCatalog()[1].name));
}

TEST_F(TextModels, ALinkToAGGUFFileBecomesTheChosenModelOnceAndAnythingElseIsRefused) {
    // One link for each reason to refuse: a scheme that is not accepted, no scheme at all, and a
    // path that does not end in .gguf.
    for (const char* refused : {"ftp://example.com/model.gguf", "example.com/model.gguf",
                                "https://example.com/models/page"}) {
        model->setCustomLink(refused);
        model->addLink();
        EXPECT_EQ(model->customLinkError(), "That is not a link to a .gguf file.") << refused;
        // The refused text stays in the field so that it can be corrected; only an accepted link
        // empties it.
        EXPECT_EQ(model->customLink(), refused);
    }
    EXPECT_TRUE(settings->customTextModels().empty());

    // Blanks around the link are dropped, the extension matches in upper case too, and the query
    // after it does not count as part of the file's name.
    model->setCustomLink("  https://example.com/a/Model-Q4.GGUF?download=1 ");
    model->addLink();
    EXPECT_EQ(model->customLinkError(), "");
    EXPECT_EQ(model->customLink(), "");
    ASSERT_EQ(settings->customTextModels().size(), 1u);
    // A copy, so that it still holds the first link when the settings are compared with it after
    // the second attempt.
    const auto added = settings->customTextModels()[0];
    EXPECT_EQ(settings->localModelID(), added.id);
    EXPECT_TRUE(model->browseOpen());
    // A link says nothing of the file's size: neither the row nor the download button makes one up.
    QVariantMap row;
    // Searches both lists, so the check of the row's facts does not depend on whether a model
    // without a file is shown or hidden.
    for (const auto& entry : model->shownModels() + model->hiddenModels())
        if (entry.toMap()["id"].toString() == QString::fromStdString(added.id)) row = entry.toMap();
    ASSERT_FALSE(row.isEmpty());
    for (const auto& fact : row["facts"].toList()) EXPECT_NE(fact.toMap()["symbol"], "internaldrive");
    // A catalogue model's button has its size after the word, as the test of the local controls
    // checks; here the word stands alone.
    EXPECT_EQ(model->local()["download"], "Download");

    // The same file from another place selects the first entry again, link and all.
    model->setCustomLink("https://other.example.org/b/Model-Q4.GGUF");
    // The two links share only the file name Model-Q4.GGUF; host and folder differ. That is enough
    // to count as the same model, so the list stays at one entry and keeps its first URL.
    model->addLink();
    ASSERT_EQ(settings->customTextModels().size(), 1u);
    EXPECT_EQ(settings->customTextModels()[0].explicitURL, added.explicitURL);

    // A field with only blanks counts as empty, so the button to add it stays off.
    EXPECT_FALSE([&] {
        model->setCustomLink(" \t ");
        return model->canAddLink();
    }());
}

TEST_F(TextModels, AnEndpointAddedFromAPresetReplacesTheLocalModelAndOpensItsForm) {
    const auto presets = TextModelsModel::presets();
    ASSERT_FALSE(presets.isEmpty());
    EXPECT_TRUE(presets[0].toMap()["title"].toString().endsWith(" · Recommended by Miravo"));
    // Counts over all presets, so that a second recommended one fails the test even though the
    // first title is right.
    int recommended = 0;
    for (const auto& p : presets) recommended += p.toMap()["title"].toString().contains("Recommended");
    EXPECT_EQ(recommended, 1);

    // Starts from a chosen local model, so that the empty id and the "stop" below can be seen as
    // the work of adding the endpoint.
    settings->setLocalModelID(catalogueID(0));
    token = "sk-stored";
    model->addEndpoint("openai");
    EXPECT_EQ(settings->localModelID(), "");
    ASSERT_EQ(settings->savedEndpoints().size(), 1u);
    const auto saved = settings->savedEndpoints()[0];
    EXPECT_EQ(settings->activeEndpointID(), saved.id.uuidString());
    EXPECT_EQ(model->configuringEndpointID, saved.id.uuidString());
    EXPECT_EQ(model->apiKeyDraft, "sk-stored");
    // Searched for instead of compared with the whole log, since adding an endpoint also asks for
    // its token and the order is not the point here.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stop"), calls.end());
    const auto row = find(model->endpoints(), QString::fromStdString(saved.id.uuidString()));
    EXPECT_TRUE(row["selected"].toBool());
    EXPECT_TRUE(badges(row).contains("hosted"));
    EXPECT_EQ(model->textModelName(), QString::fromStdString(saved.displayName()));

    // A local model chosen again leaves no endpoint row marked; choosing the row takes it back.
    model->chooseLocal(QString::fromStdString(catalogueID(0)));
    // An endpoint row is marked only while no local model is chosen: the local id takes precedence
    // over the saved endpoint.
    EXPECT_FALSE(find(model->endpoints(), QString::fromStdString(saved.id.uuidString()))["selected"].toBool());
    // Switched on first, so that the check below shows chooseEndpoint switching it off together
    // with clearing the local id.
    settings->setLocalModelEnabled(true);
    model->chooseEndpoint(QString::fromStdString(saved.id.uuidString()));
    EXPECT_EQ(settings->localModelID(), "");
    EXPECT_FALSE(settings->localModelEnabled());
    model->removeEndpoint(QString::fromStdString(saved.id.uuidString()));
    EXPECT_TRUE(settings->savedEndpoints().empty());
    EXPECT_FALSE(model->configuringEndpointID);
}

// The endpoint form: "Configure" selects the row's endpoint without touching the local choice, and the
// form writes the current endpoint settings, which the settings copy into that saved endpoint.
TEST_F(TextModels, ConfigureOpensTheFormOnItsEndpointWhoseFieldsAreWrittenAtEachChange) {
    useEndpoint("custom");
    useEndpoint("ollama");
    // A copy taken before the form writes anything. Its ids stay valid, but its names and URLs
    // don't follow later changes, which is why the saved endpoint is read again further down.
    const auto endpoints = settings->savedEndpoints();
    ASSERT_EQ(endpoints.size(), 2u);
    const auto first = QString::fromStdString(endpoints[0].id.uuidString());
    const auto second = QString::fromStdString(endpoints[1].id.uuidString());
    EXPECT_EQ(model->configuringEndpointID, second.toStdString());
    EXPECT_TRUE(find(model->endpoints(), second)["configuring"].toBool());

    settings->setLocalModelID(catalogueID(0));
    // The account is "cloud-token-" and the URL's host, as in "cloud-token-api.openai.com". The
    // custom endpoint has no URL yet, and its account ends in "endpoint" instead.
    keyring["cloud-token-endpoint"] = "typed before";
    model->configure(first);
    EXPECT_EQ(settings->activeEndpointID(), first.toStdString());
    EXPECT_EQ(settings->localModelID(), catalogueID(0));  // the local choice stays
    // "selected" and "configuring" are separate: the local model still does the work while the
    // form is open on this endpoint.
    EXPECT_FALSE(find(model->endpoints(), first)["selected"].toBool());
    EXPECT_TRUE(find(model->endpoints(), first)["configuring"].toBool());
    EXPECT_FALSE(find(model->endpoints(), second)["configuring"].toBool());
    EXPECT_EQ(model->apiKeyDraft, "typed before");
    // A saved token and no list: the opened form asks for the models (a blank URL answers at once).
    ASSERT_EQ(listings.size(), 1u);
    // Ends the listing, so that canRefresh is not false below merely because one is still running.
    listings[0](std::nullopt);

    // An empty custom endpoint: every problem in turn, and no test until there is none.
    auto form = model->endpointForm();
    EXPECT_EQ(form["problem"], "Enter the endpoint URL.");
    EXPECT_FALSE(form["canTest"].toBool());
    EXPECT_FALSE(form["canRefresh"].toBool());
    EXPECT_FALSE(find(model->endpoints(), first)["configured"].toBool());
    model->setEndpointURL("http://127.0.0.1:9/v1/chat/completions");
    // The problems come one at a time, in the order of the fields: with the URL filled in, the
    // missing model name is next.
    EXPECT_EQ(model->endpointForm()["problem"], "Enter the model name the endpoint expects.");
    model->setEndpointModel("tiny");
    model->setEndpointName("Workbench");
    model->setRequestFormat("anthropic");
    form = model->endpointForm();
    EXPECT_EQ(form["problem"], "");
    EXPECT_TRUE(form["canTest"].toBool());
    EXPECT_EQ(form["formatTitle"], "Anthropic Messages");
    EXPECT_EQ(form["formatNote"], "Anthropic's own format: the token goes in an x-api-key header with an API version.");
    const auto saved = settings->savedEndpoints()[0];
    EXPECT_EQ(saved.name, "Workbench");
    EXPECT_EQ(saved.url, "http://127.0.0.1:9/v1/chat/completions");
    EXPECT_EQ(saved.model, "tiny");
    EXPECT_EQ(saved.formatRaw, "anthropic");
    EXPECT_TRUE(find(model->endpoints(), first)["configured"].toBool());
    EXPECT_FALSE(badges(find(model->endpoints(), first)).contains("hosted"));  // a loopback server

    // A model the endpoint does not list stays as typed and is warned of.
    settings->adoptModels({"alpha", "beta"}, settings->cloudEndpoint());
    // Set again after the list is adopted, so the warning is checked for a known name whatever
    // adopting a list does to the model.
    settings->setCloudModel("tiny");
    form = model->endpointForm();
    EXPECT_EQ(form["modelChoices"].toStringList(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(form["warning"], "This endpoint does not list tiny.");
    EXPECT_EQ(form["listStatus"], "2 models offered by this endpoint");
    model->setEndpointModel("beta");
    EXPECT_EQ(model->endpointForm()["warning"], "");

    // "Done" closes the form and changes nothing else; removing the open endpoint closes it too.
    model->configure(first);
    // configure works as a toggle: called for the endpoint whose form is already open, it closes
    // the form and leaves that endpoint active.
    EXPECT_FALSE(model->configuringEndpointID);
    EXPECT_EQ(settings->activeEndpointID(), first.toStdString());
    model->configure(second);
    model->removeEndpoint(second);
    EXPECT_FALSE(model->configuringEndpointID);
    EXPECT_EQ(keyring.size(), 1u);  // the token is left alone
}

TEST_F(TextModels, AServiceChoiceFillsTheEndpointNamesABlankOneAndReadsTheNewHostsToken) {
    useEndpoint("custom");
    keyring["cloud-token-api.openai.com"] = "sk-openai";
    struct Case {
        const char* name;
        const char* preset;
        const char* expectedName;
    } cases[] = {
        {"", "custom", ""},               // the custom service names nothing
        {" \t", "openai", "OpenAI"},     // blank is empty
        {"Mine", "anthropic", "Mine"},    // a name is kept
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the preset chosen in the case before may have filled in a
        // name of its own.
        model->setEndpointName(c.name);
        model->choosePreset(c.preset);
        EXPECT_EQ(settings->endpointName(), c.expectedName) << c.preset;
        EXPECT_EQ(settings->cloudPresetID(), c.preset);
        EXPECT_EQ(model->endpointForm()["presetTitle"].toString().toStdString(),
                  LorvanCore::EndpointPreset::preset(c.preset).name);
    }
    // The loop ended on another service, so this is a real change of host: the draft has to be
    // read again for the account of api.openai.com.
    model->choosePreset("openai");
    EXPECT_EQ(settings->cloudEndpoint(), "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(model->apiKeyDraft, "sk-openai");
    EXPECT_EQ(model->endpointForm()["tokenURL"].toString().isEmpty(),
              !LorvanCore::EndpointPreset::preset("openai").tokenURL.has_value());
    model->choosePreset("anthropic");
    // No token is saved for this host, so the draft becomes empty. Keeping the old one would show
    // one service's token under another.
    EXPECT_EQ(model->apiKeyDraft, "");
}

TEST_F(TextModels, SaveStoresTheTokenAsTypedForTheHostAndListsWhileAFailureKeepsTheField) {
    useEndpoint("openai");
    const auto account = settings->cloud().credentialAccount();
    model->setApiKey(" sk-live ");
    model->saveToken();
    EXPECT_EQ(keyring[account], " sk-live ");  // never trimmed
    EXPECT_EQ(model->endpointForm()["tokenStatus"], "Token saved.");
    // The token is saved before the listing starts, and a successful save starts it without a
    // further call.
    EXPECT_EQ(calls, (std::vector<std::string>{"save " + account, "list " + settings->cloudEndpoint()}));
    EXPECT_EQ(model->endpointForm()["listStatus"], "Asking the endpoint for its models…");
    EXPECT_FALSE(model->endpointForm()["canRefresh"].toBool());

    // A second endpoint of the host shares the token.
    useEndpoint("openai");
    // Both endpoints have the same host and so the same keyring account; the new one finds the
    // token already there.
    EXPECT_EQ(model->apiKeyDraft, " sk-live ");

    // Empty deletes and still reports success; the keyring's refusal is shown and lists nothing.
    model->setApiKey("");
    model->saveToken();
    EXPECT_EQ(keyring.count(account), 0u);
    EXPECT_EQ(model->endpointForm()["tokenStatus"], "Token saved.");
    calls.clear();
    keyringRefuses = "Could not save the token in the keyring: locked";
    model->setApiKey("sk-new");
    model->saveToken();
    EXPECT_EQ(model->endpointForm()["tokenStatus"], "Could not save the token in the keyring: locked");
    EXPECT_EQ(model->apiKeyDraft, "sk-new");
    // The refused save is in the log, but no "list" follows it.
    EXPECT_EQ(calls, (std::vector<std::string>{"save " + account}));

    // Only choosing a row clears the line.
    model->chooseEndpoint(QString::fromStdString(settings->savedEndpoints()[0].id.uuidString()));
    EXPECT_EQ(model->endpointForm()["tokenStatus"], "");
}

TEST_F(TextModels, OneListingRunsAtATimeAndItsFailureStaysUntilTheNextStarts) {
    useEndpoint("openai");
    // With neither a token nor a known list the status says what to do first; adding the endpoint
    // started no listing.
    EXPECT_EQ(model->endpointForm()["listStatus"], "Save a token to see the models this endpoint offers.");
    model->listModels();
    model->listModels();  // dropped, not queued
    ASSERT_EQ(listings.size(), 1u);
    // A message passed to the callback means failure. It becomes the status line word for word, is
    // marked orange, and the refresh button works again.
    listings[0]("The endpoint did not list its models (401).");
    auto form = model->endpointForm();
    EXPECT_EQ(form["listStatus"], "The endpoint did not list its models (401).");
    EXPECT_TRUE(form["listOrange"].toBool());
    EXPECT_TRUE(form["canRefresh"].toBool());

    model->listModels();
    ASSERT_EQ(listings.size(), 2u);
    // Starting the next listing clears the old failure at once, before the new answer is here.
    EXPECT_FALSE(model->endpointForm()["listOrange"].toBool());
    // The models are put into the settings before success is reported, because the status counts
    // the list kept there for this URL: three names give "3 models".
    settings->adoptModels({"gpt-a", "gpt-b", "gpt-c"}, settings->cloudEndpoint());
    listings[1](std::nullopt);
    EXPECT_EQ(model->endpointForm()["listStatus"], "3 models offered by this endpoint");
    EXPECT_FALSE(model->listingModels);
}

TEST_F(TextModels, TheFormAsksAHostWithASavedTokenAndNoListForItsModelsAsTheURLIsTyped) {
    useEndpoint("custom");
    keyring["cloud-token-models.example.net"] = "sk-1";
    settings->adoptModels({"known"}, "https://listed.example.org/v1");
    // Stands for typing in the field: each value names another host and so another account. The
    // first two hosts have no saved token; only the third, models.example.net, has one and no
    // list, so one listing starts in all.
    for (const char* typed : {"https://listed.example.org/v1/chat", "https://models.example", "https://models.example.net/v1"})
        model->setEndpointURL(typed);
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(calls.back(), "list https://models.example.net/v1");
    // Ends the listing, so that the next URL is not passed over just because one is still running.
    listings[0](std::nullopt);
    // A form that is closed asks nothing.
    model->configure(QString::fromStdString(*model->configuringEndpointID));
    // The same host with its saved token and a new URL would otherwise qualify; only the closed
    // form holds the request back.
    model->setEndpointURL("https://models.example.net/v2");
    EXPECT_EQ(listings.size(), 1u);
}

TEST_F(TextModels, TheConnectionTestUsesTheSavedTokenAndTheEndpointAsItWasAndListsOnSuccess) {
    useEndpoint("openai");
    keyring[settings->cloud().credentialAccount()] = "sk-saved";
    // The draft differs from the keyring on purpose: the logged key shows which of the two was
    // used.
    model->setApiKey("sk-unsaved");
    model->testConnection();
    EXPECT_TRUE(model->endpointForm()["testing"].toBool());
    EXPECT_FALSE(model->endpointForm()["canTest"].toBool());
    // Changed while the test runs. The call logged below still has gpt-5, the model the endpoint
    // had when the test began.
    model->setEndpointModel("changed-meanwhile");
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(calls.back(), "test https://api.openai.com/v1/chat/completions gpt-5 with sk-saved");
    tests[0](std::nullopt);
    auto form = model->endpointForm();
    EXPECT_EQ(form["testMessage"], "Reachable");
    EXPECT_TRUE(form["testOK"].toBool());
    EXPECT_FALSE(form["testing"].toBool());
    // Success starts a listing, which is left running for the next part.
    EXPECT_EQ(listings.size(), 1u);

    // A failure while a listing runs: shown, and no second listing.
    model->testConnection();
    // A new test clears the last result at once, so "Reachable" does not stand there while the
    // answer is open.
    EXPECT_EQ(model->endpointForm()["testMessage"], "");
    tests[1]("The endpoint returned 500: boom");
    form = model->endpointForm();
    EXPECT_EQ(form["testMessage"], "The endpoint returned 500: boom");
    EXPECT_FALSE(form["testOK"].toBool());
    EXPECT_EQ(listings.size(), 1u);
    // The result stays when the form closes; choosing a row clears it.
    model->configure(QString::fromStdString(*model->configuringEndpointID));
    // Closing the form goes through configure, which leaves the message alone; chooseEndpoint is
    // what clears it.
    EXPECT_EQ(model->endpointForm()["testMessage"], "The endpoint returned 500: boom");
    model->chooseEndpoint(QString::fromStdString(settings->savedEndpoints()[0].id.uuidString()));
    EXPECT_EQ(model->endpointForm()["testMessage"], "");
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
        // The form is read from the runner's state at each call, so changing the field is enough
        // to move the controls on.
        state.kind = c.kind;
        EXPECT_EQ(model->local()["form"], c.form);
    }
    // The loop leaves the state at failed, yet both labels are filled in: local() gives the texts
    // in whatever state, and "form" says which controls apply.
    EXPECT_EQ(model->local()["download"], "Download " + size);
    EXPECT_EQ(model->local()["running"], "Running on localhost:8080");

    settings->setLocalModelEnabled(true);
    model->start();
    EXPECT_TRUE(settings->localModelEnabled());
    model->stop();
    EXPECT_FALSE(settings->localModelEnabled());
    model->download();
    model->deleteModel();
    // The whole log in order. Deleting sends only "remove", with no "stop" of its own from the
    // model.
    EXPECT_EQ(calls, (std::vector<std::string>{"start " + catalogueID(0), "stop", "download " + catalogueID(0),
                                               "remove " + catalogueID(0)}));

    // Sizes use decimal units: 1'200'000'000 bytes divided by 10^9 is 1.2 GB. Without a known
    // total the label gives only what has arrived.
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
    // The cases share one fixture and run in this order. The endpoint without a URL has to come
    // first, because the later ones add endpoints that stay. The bolt stands for two situations,
    // told apart by orange: a missing endpoint and no rewriting.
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
             // The endpoint added in the case before is still there; the chosen local model takes
             // precedence over it, which turns the symbol into a lock.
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
        // Undoes the local model chosen by an earlier case, which would otherwise decide the
        // result of the next one.
        settings->setLocalModelID("");
        c.setUp();
        const auto explanation = model->polishExplanation();
        EXPECT_EQ(explanation["symbol"], c.symbol);
        EXPECT_EQ(explanation["orange"].toBool(), c.orange);
        EXPECT_FALSE(explanation["text"].toString().isEmpty());
        const auto options = model->polishOptions();
        // The options have a fixed order: the endpoint first, then "No rewriting".
        EXPECT_EQ(options[0].toMap()["notConfigured"].toBool(), c.notConfigured);
        EXPECT_EQ(options[1].toMap()["title"], "No rewriting");
        EXPECT_EQ(model->promptEditorEnabled(), c.editor);
    }
}

TEST_F(TextModels, ThePromptPreviewFollowsTheLanguageTabTheOwnInstructionsAndTheEmailSwitches) {
    // With automatic detection the settings name no single language, so the preview needs a tab of
    // its own, which starts on German here.
    settings->setLanguage(LorvanCore::TranscriptionLanguage::automatic);
    model->restart();
    EXPECT_EQ(model->previewLanguage(), "german");
    const auto german = model->promptPreview();
    model->setPreviewLanguage("english");
    EXPECT_NE(model->promptPreview(), german);
    EXPECT_EQ(settings->language(), LorvanCore::TranscriptionLanguage::automatic);  // nothing stored

    model->setOwnInstructions(" \n ");
    EXPECT_FALSE(model->canRemoveInstructions());
    // Taken while the own instructions hold only blanks. The preview after removing real
    // instructions has to equal it, so blanks add nothing to the prompt.
    const auto plain = model->promptPreview();
    model->setOwnInstructions("Always write lists with hyphens");
    EXPECT_TRUE(model->canRemoveInstructions());
    EXPECT_TRUE(model->promptPreview().contains("Always write lists with hyphens"));
    model->removeInstructions();
    EXPECT_EQ(settings->polishPromptRaw(), "");
    EXPECT_EQ(model->promptPreview(), plain);

    // Flips whatever the setting is by default, so the test does not depend on that default.
    model->setEmailBullets(!settings->emailBullets());
    EXPECT_NE(model->promptPreview(), plain);
}

TEST_F(TextModels, TheNotesModelIsAutomaticListedOrTypedAndAnUnlistedNameIsWarnedOf) {
    useEndpoint("openai");
    const std::string url = settings->cloudEndpoint();
    const auto automatic = QString::fromStdString(settings->automaticNotesModel());
    EXPECT_EQ(model->notesButtonTitle(), "Automatic · " + automatic);
    // Without a list the menu holds only the automatic entry, which is ticked because no model is
    // chosen.
    ASSERT_EQ(model->notesMenu().size(), 1);  // no list known
    EXPECT_EQ(model->notesMenu()[0].toMap()["symbol"], "checkmark");

    settings->adoptModels({"gpt-5", "gpt-5-mini", "o9"}, url);
    model->chooseNotesModel("o9");
    const auto menu = model->notesMenu();
    // The automatic entry and the three listed models make four, so "o9" as the third model is at
    // index 3.
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0].toMap()["symbol"], "sparkles");
    EXPECT_EQ(menu[3].toMap()["symbol"], "checkmark");
    EXPECT_EQ(model->notesWarning(), "");
    EXPECT_TRUE(model->summaryOptions()[0].toMap()["title"].toString().endsWith(" · o9"));

    model->setTypedNotesModel("my-model ");
    EXPECT_EQ(settings->notesModel(), "my-model ");  // stored as typed
    // Only the stored value keeps the trailing blank; the title and the warning show the name
    // without it.
    EXPECT_EQ(model->notesButtonTitle(), "my-model");
    // The warning names the model that notesEndpoint() really gives, since a name missing from the
    // list is not used for the notes.
    EXPECT_EQ(model->notesWarning(), QStringLiteral("This endpoint does not list my-model, so notes are written with ") +
                                         QString::fromStdString(settings->notesEndpoint().model) + ".");

    settings->setLocalModelID(catalogueID(0));
    EXPECT_TRUE(model->notesLocal());
    // Unlike polishing, whose option counts as configured once a local model is chosen, the notes
    // option also needs the server to be running.
    EXPECT_TRUE(model->summaryOptions()[0].toMap()["notConfigured"].toBool());  // its server is not running
    state.kind = RunnerKind::running;
    EXPECT_FALSE(model->summaryOptions()[0].toMap()["notConfigured"].toBool());
}

TEST_F(TextModels, TheInstructionsDraftIsStoredOnlyBySaveAndABuiltInTextStoresNothing) {
    // A fixed language, so that the built-in text compared throughout is the German one.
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

    // Trailing blanks don't make the text an own one. It is stored as empty, which means that the
    // built-in text applies.
    model->setDraftPrompt(builtIn + "  ");
    model->savePrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "");
    EXPECT_FALSE(model->customised());

    model->setDraftPrompt("");
    model->savePrompt();
    EXPECT_EQ(settings->summaryPromptRaw(), "");
    // The draft is "" while the built-in text is in force after the save. The two differ, so
    // saving stays possible.
    EXPECT_TRUE(model->canSavePrompt());  // empty is not the instructions in force

    // Written straight to the settings, past the draft, so that the reset has a stored text to
    // clear and a draft to replace.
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
