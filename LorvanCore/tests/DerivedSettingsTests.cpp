/*
 * Checks the values AppSettings works out from several stored settings: which endpoint and model
 * serve text and notes, whether the summary prompt is custom, which speech model file is used and
 * which folder a meeting belongs to. The tests set raw values and read the result back from the
 * same object. The tables run their rows on one object, so a row has to set or clear whatever an
 * earlier one left behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/tests/SettingsFixture.h"
#include "platform/foundation/Text.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;

namespace {

class Derived : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        s = makeSettings();
    }
    // Model files are judged by their presence, so one byte is enough. An ofstream creates no
    // folders, so after a remove_all the file can appear only if modelsDirectory() brings the
    // folder back.
    void touchModel(const std::string& name) { std::ofstream(AppSettings::modelsDirectory() / name) << "x"; }
    std::unique_ptr<AppSettings> s;
};

TEST_F(Derived, ALocalModelServesTextAndNotes) {
    s->setCloudEndpoint("https://api.example/v1/chat/completions");
    s->setCloudModel("m");
    s->setNotesModel("notes-model");
    // An id found in no catalog is enough: both endpoints turn local and ignore the cloud URL, the
    // cloud and notes models and the enabled flag, while localModel() has no entry to return.
    s->setLocalModelID("anything");
    s->setLocalModelEnabled(false);
    CloudEndpoint local{CloudAPIFormat::openAICompatible, "http://localhost:8080/v1/chat/completions", "local"};
    EXPECT_EQ(s->textEndpoint(), local);
    EXPECT_EQ(s->notesEndpoint(), local);
    EXPECT_FALSE(s->localModel().has_value());
    s->setLocalModelID("qwen2.5-3b-instruct-q4");
    EXPECT_EQ(s->localModel()->name, "Qwen2.5 3B Instruct (Q4_K_M)");
}

TEST_F(Derived, NotesModelRules) {
    auto vantora = EndpointPreset::preset("vantora").url;
    // Without a list for the host a chosen name is used after trimming; with a list it has to be
    // on it. In the fourth row the second id wins, being shorter (16 characters against 19) and in
    // lower case, so list order alone does not decide. claude-sonnet-4 also wins from second
    // place. Where nothing familiar is listed, the endpoint's own model is used.
    const struct {
        std::string url;
        std::string notesModel;
        std::optional<std::vector<std::string>> listed;
        std::string expected;
    } rows[] = {
        {"https://api.example/v1", "  my-notes \n", std::nullopt, "my-notes"},
        {"https://api.example/v1", "my-notes", std::vector<std::string>{"a", "b"}, "endpoint-model"},
        {vantora, "", std::nullopt, "openai/gpt-oss-120b"},
        {vantora, "", std::vector<std::string>{"x/GPT-OSS-120B-long", "y/gpt-oss-120b-2"}, "y/gpt-oss-120b-2"},
        {vantora, "", std::vector<std::string>{"a/gpt-oss-120b-x", "b/GPT-OSS-120B-y"}, "a/gpt-oss-120b-x"},
        {"https://api.example/v1", "", std::vector<std::string>{"gpt-5.1", "claude-sonnet-4"}, "claude-sonnet-4"},
        {"https://api.example/v1", "", std::vector<std::string>{"nothing-known"}, "endpoint-model"},
        {"https://api.example/v1", "", std::nullopt, "endpoint-model"},
    };
    for (const auto& row : rows) {
        // The lists are stored by host and most rows share one host, so an earlier list would
        // still apply to a row that has none.
        s->setEndpointModels({});
        s->setCloudEndpoint(row.url);
        s->setCloudModel("endpoint-model");
        s->setNotesModel(row.notesModel);
        if (row.listed) s->setEndpointModels({{*hostOfURL(row.url), *row.listed}});
        auto notes = s->notesEndpoint();
        EXPECT_EQ(notes.model, row.expected) << row.url << " " << row.notesModel;
        EXPECT_EQ(notes.url, row.url);
    }
}

TEST_F(Derived, SummaryInstructionsRecogniseStoredCopiesOfTheBuiltInText) {
    EXPECT_FALSE(s->usesCustomSummaryPrompt());
    // A stored copy may differ from the built-in text in its white space. It is answered with the
    // current notes() text, not with the stored one.
    std::string rewrapped = SummaryPrompt::normalised(SummaryPrompt::notes()) + "\n\n\n";
    s->setSummaryPromptRaw("  " + rewrapped);
    EXPECT_FALSE(s->usesCustomSummaryPrompt());
    EXPECT_EQ(s->summaryInstructions(TranscriptionLanguage::german), SummaryPrompt::notes());
    s->setSummaryPromptRaw(" \n ");
    EXPECT_FALSE(s->usesCustomSummaryPrompt());
    s->setSummaryPromptRaw("\nList the decisions.\n");
    EXPECT_TRUE(s->usesCustomSummaryPrompt());
    EXPECT_EQ(s->summaryInstructions(TranscriptionLanguage::english), "List the decisions.");
    // Pins the length of the built-in text, so an edit that changes it has to update this number
    // too.
    EXPECT_EQ(platform::text::graphemeCount(SummaryPrompt::notes()), 3814u);
}

TEST_F(Derived, ModelFilesResolveByPresenceAndLanguage) {
    // ggml-small.bin is the fallback and is named even though no row puts it on disk. The file
    // with .en in its name is accepted for English; automatic and German pass it over although it
    // is present.
    const struct {
        std::string raw;
        std::vector<std::string> present;
        TranscriptionLanguage language;
        std::string expected;
    } rows[] = {
        {"parakeet-ultra", {"ggml-large-v3-turbo.bin"}, TranscriptionLanguage::automatic, "ggml-large-v3-turbo.bin"},
        {"parakeet-ultra", {}, TranscriptionLanguage::automatic, "ggml-small.bin"},
        {"ggml-base.en.bin", {"ggml-base.en.bin"}, TranscriptionLanguage::english, "ggml-base.en.bin"},
        {"ggml-base.en.bin", {"ggml-base.en.bin"}, TranscriptionLanguage::automatic, "ggml-small.bin"},
        {"ggml-base.en.bin", {"ggml-base.en.bin"}, TranscriptionLanguage::german, "ggml-small.bin"},
        {"ggml-medium.bin", {}, TranscriptionLanguage::english, "ggml-small.bin"},
    };
    for (const auto& row : rows) {
        std::filesystem::remove_all(AppSettings::modelsDirectory());
        for (const auto& f : row.present) touchModel(f);
        s->setDictationModelRaw(row.raw);
        s->setMeetingModelRaw(row.raw);
        s->setLanguage(row.language);
        EXPECT_EQ(s->effectiveDictationModelFile(), row.expected) << row.raw;
        EXPECT_EQ(s->effectiveMeetingModelFile(), row.expected) << row.raw;
    }
    touchModel("ggml-crisperwhisper2.0-large-q8_0.bin");
    s->setDictationModelRaw("ggml-crisperwhisper2.0-large-q8_0.bin");
    s->setLanguage(TranscriptionLanguage::automatic);
    // Choosing the file is not enough; verbatim also needs its own switch.
    EXPECT_FALSE(s->dictationIsVerbatim());
    s->setVerbatimDictation(true);
    EXPECT_TRUE(s->dictationIsVerbatim());
    EXPECT_TRUE(s->isDownloaded("ggml-crisperwhisper2.0-large-q8_0.bin"));
    EXPECT_FALSE(s->isDownloaded("ggml-tiny.bin"));
}

TEST_F(Derived, SmallViews) {
    EXPECT_FALSE(s->preferredMicrophoneUID().has_value());
    s->setMicrophoneUID(" ");
    // A single space is kept as a choice here, not trimmed away as in the notes model.
    EXPECT_EQ(s->preferredMicrophoneUID(), " ");
    s->setLanguage(TranscriptionLanguage::german);
    EXPECT_EQ(store->string("language"), "de");
    LocalLLM mine{
        "qwen2.5-7b-instruct-q4", "mine", "r", "f.gguf", 0, "", std::nullopt, std::nullopt, {}, {}, std::nullopt};
    s->setCustomTextModels({mine});
    auto catalog = s->textModelCatalog();
    ASSERT_EQ(catalog.size(), LocalLLMCatalog::builtIn().size() + 1);
    EXPECT_EQ(catalog.back(), mine);
    s->setLocalModelID("qwen2.5-7b-instruct-q4");
    EXPECT_EQ(s->localModel()->name, "Qwen2.5 7B Instruct (Q4_K_M)");  // the built-in entry wins
}

TEST_F(Derived, MeetingsFindTheirFolderFromTheCurrentFoldersAndFilings) {
    MeetingFolders folders;
    const auto acme = *folders.create("ACME GmbH");
    const auto beta = *folders.create("Beta");
    folders.move("placed", beta.id);
    // Moving to nullopt is itself a choice: loose stays without a folder even though its filing
    // names an existing one.
    folders.move("loose", std::nullopt);
    s->setMeetingFolders(folders);
    EXPECT_FALSE(s->folder("filed"));
    // The customer name is matched to a folder without regard to case, and a filing with its last
    // flag set gives no folder. An explicit move ranks above the filing.
    s->setObsidianFilings({{"filed", {"acme gmbh", {}, {}, false}},
                           {"skipped", {"ACME GmbH", {}, {}, true}},
                           {"placed", {"ACME GmbH", {}, {}, false}},
                           {"loose", {"ACME GmbH", {}, {}, false}}});
    EXPECT_EQ(s->folder("filed"), acme);
    EXPECT_EQ(s->folder("placed"), beta);
    EXPECT_FALSE(s->folder("skipped"));
    EXPECT_FALSE(s->folder("loose"));
    // Removing a folder also ends the moves into it, so placed falls back to its filing once the
    // settings are given the changed folders.
    folders.remove(beta.id);
    s->setMeetingFolders(folders);
    EXPECT_EQ(s->folder("placed"), acme);  // back to the customer rule
}

}  // namespace
