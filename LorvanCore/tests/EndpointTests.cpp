/*
 * Pins how endpoint settings are validated, named, stored and switched. The plain tests cover the
 * value types and preset tables; the fixture tests drive AppSettings over one store and read that
 * store back to see what was really written. The central rule is that the active saved entry and
 * the flat cloud keys mirror each other: selecting copies the entry out, and editing a flat key
 * writes back into it. Building a second AppSettings on the same store stands for the next start,
 * when flat keys without an entry are migrated.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/tests/SettingsFixture.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;

namespace {

// The account is "cloud-token-" plus the host as written, or "endpoint" when no host can be read.
// A URL without a readable host counts as leaving the machine. The URL is checked before the
// model, so a row with both blank reports the URL, and an ftp address still gets a host account
// despite its problem.
TEST(CloudEndpoint, ProblemAccountAndWhereDataGoes) {
    const struct {
        std::string url;
        std::string model;
        std::optional<std::string> problem;
        std::string account;
        bool offMachine;
    } rows[] = {
        {"http://localhost:11434/v1/chat/completions", "llama3.1", std::nullopt, "cloud-token-localhost", false},
        {"   ", "", "Enter the endpoint URL.", "cloud-token-endpoint", true},
        {"HTTP://127.0.0.1:8080/v1/chat/completions", "m", std::nullopt, "cloud-token-127.0.0.1", false},
        {"ftp://files.example/x", "m", "That is not a valid http or https URL.", "cloud-token-files.example", true},
        {"localhost:8080", "m", "That is not a valid http or https URL.", "cloud-token-endpoint", true},
        {"https://api.example/v1", " ", "Enter the model name the endpoint expects.", "cloud-token-api.example", true},
        {"", "m", "Enter the endpoint URL.", "cloud-token-endpoint", true},
        {"http://LOCALHOST/v1", "m", std::nullopt, "cloud-token-LOCALHOST", true},
        {"http://[::1]:8080/v1", "m", std::nullopt, "cloud-token-[::1]", false},
        {"\thttps://api.example/v1 ", "m", std::nullopt, "cloud-token-endpoint", true},
    };
    for (const auto& row : rows) {
        CloudEndpoint e{CloudAPIFormat::openAICompatible, row.url, row.model};
        EXPECT_EQ(e.problem(), row.problem) << row.url;
        EXPECT_EQ(e.credentialAccount(), row.account) << row.url;
        EXPECT_EQ(e.sendsDataOffMachine(), row.offMachine) << row.url;
    }
}

TEST(EndpointPreset, TablesAndLookups) {
    ASSERT_EQ(EndpointPreset::all().size(), 7u);
    ASSERT_EQ(EndpointPreset::speechAll().size(), 4u);
    EXPECT_EQ(EndpointPreset::all()[2].notesModel, "openai/gpt-oss-120b");
    // An unknown id yields the custom preset instead of an error, so callers always get a usable
    // entry.
    EXPECT_EQ(EndpointPreset::preset("nope").id, "custom");
    EXPECT_EQ(EndpointPreset::preset("nope"), EndpointPreset::custom());
    EXPECT_NE(EndpointPreset::speechPreset("nope").note.find("multipart POST"), std::string::npos);
    // The local presets share one account, so one token.
    EXPECT_EQ(CloudEndpoint({CloudAPIFormat::openAICompatible, EndpointPreset::preset("ollama").url, "m"})
                  .credentialAccount(),
              CloudEndpoint({CloudAPIFormat::openAICompatible, EndpointPreset::preset("llamacpp").url, "m"})
                  .credentialAccount());
    for (const auto& p : EndpointPreset::all()) EXPECT_EQ(p.note.find("Mac"), std::string::npos) << p.id;

    auto vantora = hostOfURL(EndpointPreset::preset("vantora").url).value();
    // The lookup goes by host alone: a different scheme, port and path still find the preset's
    // model.
    EXPECT_EQ(EndpointPreset::notesModelForURL("http://" + vantora + ":9000/other/path"), "openai/gpt-oss-120b");
    EXPECT_EQ(EndpointPreset::notesModelForURL(EndpointPreset::preset("llamacpp").url), std::nullopt);
}

// The display name falls back from the trimmed name to the model, then the URL's host, then a
// fixed text. Only the name is trimmed for display: \" Work \" becomes \"Work\", but \" m \" keeps
// its spaces.
TEST(SavedEndpoint, DisplayNameFormatAndPresets) {
    auto id = platform::UUID::random();
    const struct {
        std::string name, url, model, expected;
    } rows[] = {
        {" Work ", "", "", "Work"},
        {"", "http://localhost:1234/v1", " m ", " m "},
        {"", "http://localhost:1234/v1", "", "localhost"},
        {"", "", "", "New endpoint"},
    };
    for (const auto& row : rows) {
        SavedEndpoint e(id, row.name, row.url, row.model, CloudAPIFormat::openAICompatible, "custom");
        EXPECT_EQ(e.displayName(), row.expected);
    }
    SavedEndpoint e(id, "", "", "", CloudAPIFormat::openAICompatible, "custom");
    // The raw format is matched with its case, so "Anthropic" is as unknown as an empty string and
    // both fall back to the compatible format.
    for (auto raw : {"Anthropic", ""}) {
        e.formatRaw = raw;
        EXPECT_EQ(e.format(), CloudAPIFormat::openAICompatible) << raw;
    }
    auto a = SavedEndpoint::fromPreset(EndpointPreset::custom());
    auto b = SavedEndpoint::fromPreset(EndpointPreset::custom());
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.presetID, "custom");
    // Each call makes a fresh id, so two entries from the same preset can be selected and removed
    // separately.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(SavedEndpoint::fromPreset(EndpointPreset::preset("anthropic")).formatRaw, "anthropic");

    nlohmann::json j = a;
    EXPECT_EQ(j.at("id"), a.id.uuidString());
    EXPECT_EQ(j.get<SavedEndpoint>(), a);
    // Decoding is strict: a missing key throws instead of taking a default, which matters when a
    // field is added or renamed.
    j.erase("presetID");
    EXPECT_ANY_THROW(j.get<SavedEndpoint>());
}

class Endpoints : public SettingsFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, so that what it prepares is there when the settings
        // are built.
        SettingsFixture::SetUp();
        s = makeSettings();
    }
    // Reads the list from the store, not from the settings object, so a change held only in memory
    // does not pass. A missing key gives an empty list, and malformed bytes throw and fail the
    // test.
    std::vector<SavedEndpoint> storedList() {
        auto bytes = store->data("savedEndpoints");
        if (!bytes) return {};
        return nlohmann::json::parse(*bytes).get<std::vector<SavedEndpoint>>();
    }
    std::unique_ptr<AppSettings> s;
};

TEST_F(Endpoints, SelectingCopiesIntoTheFlatKeysAndLeavesTheOthersAlone) {
    auto a = s->addEndpoint(EndpointPreset::preset("openai"));
    // Adding an entry also makes it active, so this edit lands in the first entry and must survive
    // the switch to the second.
    s->setCloudModel("gpt-edited");
    auto b = s->addEndpoint(EndpointPreset::preset("anthropic"));
    EXPECT_EQ(s->activeEndpointID(), b.id.uuidString());
    EXPECT_EQ(s->cloudEndpoint(), b.url);
    EXPECT_EQ(s->cloudFormatRaw(), "anthropic");
    EXPECT_EQ(s->endpointName(), "Anthropic");
    EXPECT_EQ(storedList()[0].model, "gpt-edited");
    EXPECT_EQ(storedList()[1], b);

    s->selectEndpoint(a.id);
    EXPECT_EQ(s->cloudModel(), "gpt-edited");
    EXPECT_EQ(s->cloudPresetID(), "openai");
    EXPECT_EQ(storedList()[1], b);

    // An id that is not in the list is ignored, leaving the earlier selection in place.
    s->selectEndpoint(platform::UUID::random());
    EXPECT_EQ(s->activeEndpointID(), a.id.uuidString());
}

TEST_F(Endpoints, FlatKeyEditsFollowTheActiveEntryOnly) {
    // With no entry to follow, the edit changes the flat key and creates no list.
    s->setCloudModel("alone");
    EXPECT_TRUE(s->savedEndpoints().empty());
    EXPECT_EQ(store->string("cloudModel"), "alone");

    auto a = s->addEndpoint(EndpointPreset::custom());
    EXPECT_EQ(s->cloudPresetID(), "custom");
    EXPECT_EQ(s->endpointName(), "");
    s->setCloudModel("m2");
    EXPECT_EQ(storedList()[0].model, "m2");

    // Deleting the stored list turns it into a probe: any write would bring the key back. The
    // settings object still holds its entry in memory, which the later edit relies on.
    store->removeObject("savedEndpoints");
    s->setCloudModel("m2");  // already held: the list is not rewritten
    EXPECT_FALSE(store->object("savedEndpoints").has_value());

    // A lower-case id still names the entry for the synchronisation.
    s->setActiveEndpointID(a.id.lowercaseString());
    s->setCloudModel("m3");
    EXPECT_EQ(s->savedEndpoints()[0].model, "m3");
}

TEST_F(Endpoints, RemovingMovesToTheFirstRemainingOrClearsTheFlatKeys) {
    auto a = s->addEndpoint(EndpointPreset::preset("openai"));
    auto b = s->addEndpoint(EndpointPreset::preset("openrouter"));
    auto c = s->addEndpoint(EndpointPreset::preset("ollama"));
    // Removing an inactive entry must not disturb the selection or the flat keys.
    s->removeEndpoint(b.id);  // not active
    EXPECT_EQ(s->activeEndpointID(), c.id.uuidString());
    EXPECT_EQ(s->cloudEndpoint(), c.url);

    s->removeEndpoint(c.id);
    // The next active entry is the first in the list, not the neighbour of the removed one.
    EXPECT_EQ(s->activeEndpointID(), a.id.uuidString());
    EXPECT_EQ(s->cloudEndpoint(), a.url);

    // Set just before the last removal to show that the format outlives it, while URL and model
    // are emptied and the preset returns to "custom".
    s->setCloudFormatRaw("anthropic");
    s->removeEndpoint(a.id);
    EXPECT_EQ(s->activeEndpointID(), "");
    EXPECT_EQ(s->endpointName(), "");
    EXPECT_EQ(s->cloudEndpoint(), "");
    EXPECT_EQ(s->cloudModel(), "");
    EXPECT_EQ(s->cloudPresetID(), "custom");
    EXPECT_EQ(s->cloudFormatRaw(), "anthropic");
    EXPECT_TRUE(s->savedEndpoints().empty());
    // Nothing to migrate at the next start: the URL is empty.
    EXPECT_TRUE(makeSettings()->savedEndpoints().empty());
}

// Migration needs a URL that is not blank. The entry takes its name from a known preset; an
// unknown preset id gives an empty name but is stored unchanged.
TEST_F(Endpoints, MigrationTurnsFlatKeysIntoAFirstEntry) {
    const struct {
        std::string preset, url, name;
        bool migrates;
    } rows[] = {
        {"openai", "https://api.openai.com/v1/chat/completions", "OpenAI", true},
        {"custom", "http://h.example/v1", "", true},
        {"unknown", "http://h.example/v1", "", true},
        {"openai", "   ", "", false},
    };
    for (const auto& row : rows) {
        // Without this the entry migrated in the previous round would still be there, and the next
        // one would have nothing to migrate.
        store->removeObject("savedEndpoints");
        store->set("cloudPreset", row.preset);
        store->set("cloudEndpoint", row.url);
        store->set("cloudModel", "gpt-5");
        auto m = makeSettings();
        if (!row.migrates) {
            EXPECT_TRUE(m->savedEndpoints().empty()) << row.url;
            continue;
        }
        ASSERT_EQ(m->savedEndpoints().size(), 1u);
        const auto& e = m->savedEndpoints()[0];
        EXPECT_EQ(e.name, row.name);
        EXPECT_EQ(e.url, row.url);
        EXPECT_EQ(e.presetID, row.preset);
        EXPECT_EQ(m->activeEndpointID(), e.id.uuidString());
        EXPECT_EQ(m->endpointName(), row.name);
        // The migrated list is also saved at once, so its new id stays valid for the active id
        // stored with it.
        EXPECT_EQ(storedList(), m->savedEndpoints());
    }
}

// Applying a preset fills only the flat keys when no entry is active. The running settings keep an
// empty list; the next instance on the same store builds the named entry.
TEST_F(Endpoints, ApplyingAPresetWithoutAnEntryLeavesItToTheNextStart) {
    s->applyPreset(EndpointPreset::preset("openrouter"));
    EXPECT_TRUE(s->savedEndpoints().empty());
    EXPECT_EQ(s->cloudModel(), "anthropic/claude-sonnet-4.5");
    auto next = makeSettings();
    ASSERT_EQ(next->savedEndpoints().size(), 1u);
    EXPECT_EQ(next->savedEndpoints()[0].name, "OpenRouter");
}

TEST_F(Endpoints, SpeechEndpointsAreLookedUpByExactId) {
    auto e = s->addSpeechEndpoint(EndpointPreset::speechPreset("groq-audio"));
    EXPECT_EQ(s->speechEndpoint(), e);
    EXPECT_TRUE(s->transcribesRemotely());

    auto edited = e;
    // Remote transcription needs a model as well as an active endpoint, so clearing it switches
    // transcription back without removing the entry.
    edited.model = "";
    s->updateSpeechEndpoint(edited);
    EXPECT_FALSE(s->transcribesRemotely());

    store->removeObject("savedSpeechEndpoints");
    s->updateSpeechEndpoint(edited);  // equal: nothing written
    EXPECT_FALSE(store->object("savedSpeechEndpoints").has_value());
    auto stranger = edited;
    stranger.id = platform::UUID::random();
    // Updating an id that is not listed adds nothing; only addSpeechEndpoint creates entries.
    s->updateSpeechEndpoint(stranger);
    EXPECT_EQ(s->savedSpeechEndpoints().size(), 1u);

    // Unlike the cloud entries, a lower-case id finds nothing here. The exact id is restored below
    // so that the removal hits the active entry and has an id to clear.
    s->setActiveSpeechEndpointID(e.id.lowercaseString());
    EXPECT_FALSE(s->speechEndpoint().has_value());
    s->setActiveSpeechEndpointID(e.id.uuidString());
    s->removeSpeechEndpoint(e.id);
    EXPECT_EQ(s->activeSpeechEndpointID(), "");
    EXPECT_TRUE(s->savedSpeechEndpoints().empty());
}

// Lists are keyed by host, so scheme, port and path do not matter: one adopted for port 8443 is
// found through plain http. An empty list never replaces a stored one.
TEST_F(Endpoints, AdoptedModelListsAreKeptPerHost) {
    s->adoptModels({}, "https://h.example/v1");
    EXPECT_FALSE(s->models("https://h.example/v1").has_value());
    s->adoptModels({"a", "b"}, "https://h.example:8443/v1/chat/completions");
    EXPECT_EQ(s->models("http://h.example/other"), (std::vector<std::string>{"a", "b"}));
    s->adoptModels({}, "https://h.example/v1");
    EXPECT_EQ(s->models("https://h.example/v1")->size(), 2u);
    // Bypasses adoptModels to plant an empty list, which is reported as no list at all.
    s->setEndpointModels({{"e.example", {}}});
    EXPECT_FALSE(s->models("https://e.example/").has_value());
    EXPECT_FALSE(s->models("not a url").has_value());
}

// The current model gives way only if it is blank, or is the preset's default and absent from the
// list. The replacement is not simply the first name: {"o3", "gpt-4.1-mini"} yields the second.
TEST_F(Endpoints, AdoptingForTheActiveEndpointReplacesOnlyAnUnofferedDefault) {
    const struct {
        std::string current;
        std::vector<std::string> listed;
        std::string expected;
    } rows[] = {
        {"gpt-5", {"gpt-5-mini", "o3"}, "gpt-5-mini"},   // preset default not offered: the dictation choice
        {"my-model", {"gpt-5-mini", "o3"}, "my-model"},  // the user's own model stays
        {"  ", {"o3", "gpt-4.1-mini"}, "gpt-4.1-mini"},  // empty: replaced
        {"o3", {"o3", "gpt-5-mini"}, "o3"},              // listed: kept
        {"gpt-5", {"gpt-5", "gpt-5-mini"}, "gpt-5"},
    };
    auto url = EndpointPreset::preset("openai").url;
    for (const auto& row : rows) {
        // The same settings object serves every row, so URL and model are set anew before each
        // adoption.
        s->setCloudEndpoint(url);
        s->setCloudModel(row.current);
        s->adoptModels(row.listed, url);
        EXPECT_EQ(s->cloudModel(), row.expected) << row.current;
    }
    s->setCloudModel("");
    // The same host with a different URL is not the active endpoint, so even an empty model stays
    // untouched.
    s->adoptModels({"x"}, url + "?other");
    EXPECT_EQ(s->cloudModel(), "");
}

}  // namespace
