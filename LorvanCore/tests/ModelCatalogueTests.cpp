/*
 * Checks the lists of speech and language models and the parsing around them: built-in entries,
 * links a user pastes, files found in a folder, JSON round trips and the model list of a cloud
 * service. Most tests are tables of input and expected output that call static functions directly,
 * so they share no state. The exceptions are the folder test, which writes real files to a scratch
 * folder, and the set of bad sizes, which is used for both kinds of model.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Models/ModelCatalog.h"
#include "LorvanCore/Models/ModelDirectory.h"
#include "LorvanCore/Models/ModelJob.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanCore;
namespace fs = std::filesystem;

namespace {

// Values that are not whole byte counts within the signed 64-bit range. 9223372036854775808 is one
// more than the maximum and would turn negative in a plain cast. The JSON library by itself would
// convert 2.5 to 2 and true to 1 without complaint, so the readers have to check the type first.
std::vector<nlohmann::json> badSizes() {
    return {2.5, 1e300, -1e300, 9223372036854775808u, "4000", true, nullptr};
}

TEST(ModelCatalog, BuiltInEntriesAndVerbatimLookup) {
    const auto& all = ModelCatalog::builtIn();
    // The size is asserted, not just expected, because the fixed indexes below would read past the
    // end of a shorter list.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].fileName, "ggml-large-v3-turbo.bin");
    EXPECT_EQ(all[4].approximateSizeMB(), 1624);
    EXPECT_EQ(all[1].isMultilingual, false);
    EXPECT_TRUE(all[0].downloadURL->ends_with("/whisper.cpp/resolve/main/ggml-tiny.bin"));
    EXPECT_EQ(all[0].strengths[0], "Near-instant, even on an older computer");
    // No entry claims a timing measured on another maker's hardware: no seconds figure for the speed
    // badge, no strength or weakness naming seconds or that hardware; they say how the models compare.
    for (const auto& model : all) {
        EXPECT_FALSE(model.secondsPerEightSeconds) << model.fileName;
        for (const auto* lines : {&model.strengths, &model.weaknesses})
            for (const auto& line : *lines) {
                for (const char* claim : {"M4", "Mac", "Apple"})
                    EXPECT_EQ(line.find(claim), std::string::npos) << model.fileName << ": " << line;
                // Matches a digit directly followed by an s that ends the word, as in "5s".
                EXPECT_FALSE(std::regex_search(line, std::regex(R"([0-9]s\b)"))) << model.fileName << ": " << line;
            }
    }
    EXPECT_EQ(all[2].strengths[1], "Roughly three times faster than medium");
    EXPECT_EQ(all[4].weaknesses[0], "Several times slower than small — noticeable in dictation");
    EXPECT_TRUE(ModelCatalog::browseURL().ends_with("/whisper.cpp/tree/main"));
    // The family name is found anywhere in the file name and in either case, so a renamed copy is
    // still recognised.
    const std::pair<const char*, VerbatimSupport> verbatim[] = {
        {"ggml-crisperwhisper2.0-large-q8_0.bin", VerbatimSupport::native},
        {"my-CrisperWhisper.bin", VerbatimSupport::native},
        {"ggml-large-v3-turbo.bin", VerbatimSupport::none},
    };
    for (auto [name, expected] : verbatim) EXPECT_EQ(ModelCatalog::verbatimSupport(name), expected) << name;
}

TEST(ModelCatalog, LinksTheUserPastes) {
    // Blanks and the line break from pasting are trimmed. On this host the viewer path /blob/
    // becomes /resolve/, which delivers the file itself; the next link shows that other hosts keep
    // their path.
    auto viewer = ModelCatalog::custom(" https://huggingface.co/acct/repo/blob/main/ggml-base.en.q5.bin\n");
    ASSERT_TRUE(viewer.has_value());
    EXPECT_EQ(viewer->downloadURL, "https://huggingface.co/acct/repo/resolve/main/ggml-base.en.q5.bin");
    EXPECT_EQ(viewer->fileName, "ggml-base.en.q5.bin");
    EXPECT_EQ(viewer->displayName, "base.en.q5");
    EXPECT_FALSE(viewer->isMultilingual);
    EXPECT_TRUE(viewer->isCustom);
    EXPECT_EQ(viewer->note, "Added by you.");
    auto other = ModelCatalog::custom("https://example.org/blob/x/ggml-base.english.bin");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->downloadURL, "https://example.org/blob/x/ggml-base.english.bin");
    // Only a separate ".en." part marks an English-only model. In "base.english" the same letters
    // merely begin a longer word.
    EXPECT_TRUE(other->isMultilingual);
    // The ending is compared with case here, so ".BIN" is refused, unlike the GGUF links further
    // down.
    for (auto bad : {"", "ftp://h/x.bin", "huggingface.co/x.bin", "https://h/x.gguf", "https://h/x.BIN"}) {
        EXPECT_FALSE(ModelCatalog::custom(bad).has_value()) << bad;
    }
}

TEST(ModelCatalog, FilesFoundInTheFolderFollowTheBuiltIns) {
    const platform::testing::ScratchFolder scratch("models");
    const fs::path& dir = scratch.path();
    EXPECT_EQ(ModelCatalog::available(dir / "missing"), ModelCatalog::builtIn());
    for (auto name : {"ggml-small.bin", "zeta.bin", "Alpha.bin", "notes.txt"}) std::ofstream(dir / name) << "x";
    std::ofstream(dir / "big.bin") << std::string(999'999, 'x');
    auto list = ModelCatalog::available(dir);
    // Six built-ins plus three new files: ggml-small.bin is already a built-in and is not listed
    // twice, and notes.txt is no model.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[6].fileName, "Alpha.bin");
    EXPECT_EQ(list[7].fileName, "big.bin");
    EXPECT_EQ(list[8].fileName, "zeta.bin");
    EXPECT_EQ(list[7].approximateBytes, 999'999);
    // The size in MB is rounded down, so one byte short of a million gives 0, while the exact byte
    // count is kept beside it.
    EXPECT_EQ(list[7].approximateSizeMB(), 0);
    EXPECT_EQ(list[8].note, "Found on disk.");
    EXPECT_FALSE(list[8].downloadURL.has_value());
}

TEST(SpeechModel, JsonKeysAndRequiredMembers) {
    nlohmann::json j = ModelCatalog::builtIn()[0];
    EXPECT_FALSE(j.contains("secondsPerEightSeconds"));
    EXPECT_EQ(j.at("verbatim"), "none");
    EXPECT_EQ(j.get<SpeechModel>(), ModelCatalog::builtIn()[0]);
    j.erase("infoURL");
    EXPECT_NO_THROW(j.get<SpeechModel>());
    // The copy keeps isCustom in j, so the later failure can only come from the unknown verbatim
    // value.
    auto missing = j;
    missing.erase("isCustom");
    EXPECT_ANY_THROW(missing.get<SpeechModel>());
    j["verbatim"] = "always";
    EXPECT_ANY_THROW(j.get<SpeechModel>());
    // A size is a whole number of bytes; anything else is a damaged entry, never a wrapped cast.
    for (const auto& size : badSizes()) {
        auto sized = nlohmann::json(ModelCatalog::builtIn()[0]);
        sized["approximateBytes"] = size;
        // The exact exception type matters: the JSON library's own errors do not derive from
        // std::invalid_argument, so this shows that the reader's own check refused the value.
        EXPECT_THROW(sized.get<SpeechModel>(), std::invalid_argument) << size;
    }
}

TEST(ModelJob, GroupsAndJobs) {
    EXPECT_EQ(ModelJobGroups::jobs(ModelJobGroup::speechToText),
              (std::vector<ModelJob>{ModelJob::dictation, ModelJob::meetingTranscription}));
    EXPECT_EQ(ModelJobGroups::detail(ModelJobGroup::speechToText).find("Mac"), std::string::npos);
    EXPECT_FALSE(ModelJobs::isSelectable(ModelJob::meetingSummary));
    EXPECT_EQ(ModelJobs::fromRawValue("speakerSeparation"), ModelJob::speakerSeparation);
    EXPECT_FALSE(ModelJobGroups::fromRawValue("Speech").has_value());
}

TEST(ModelDirectory, ListURLs) {
    // A known ending is replaced by /models; any other path just gets it appended. The longer
    // ending has to be tried first: cutting only /completions from /v1/chat/completions would
    // leave /v1/chat/models. Queries, outer blanks and a final slash are dropped, and text without
    // a web scheme gives nothing.
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"https://api.example/v1/chat/completions", "https://api.example/v1/models"},
        {"https://api.example/v1/messages", "https://api.example/v1/models"},
        {"https://api.example/v1/completions", "https://api.example/v1/models"},
        {"https://api.example/v1/chat/completions/", "https://api.example/v1/models"},
        {"https://api.example/chat/completions", "https://api.example/models"},
        {"https://api.example/", "https://api.example/models"},
        {"https://api.example", "https://api.example/models"},
        {"https://api.example/openai/v1", "https://api.example/openai/v1/models"},
        {"http://localhost:8080/v1/chat/completions?key=1", "http://localhost:8080/v1/models"},
        {"  https://api.example/v1/chat/completions  ", "https://api.example/v1/models"},
        {"localhost:8080", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& [url, expected] : rows) {
        EXPECT_EQ(ModelDirectory::listURL(CloudEndpoint{CloudAPIFormat::anthropic, url, "m"}), expected) << url;
    }
}

TEST(ModelDirectory, ParsingKeepsTextModelsSortedOnce) {
    auto ids = ModelDirectory::parse(
        R"({"data":[{"id":"gpt-5"},{"id":"text-Embedding-3"},{"id":"Whisper-1"},{"id":7},{"x":1},{"id":"b-model"},)"
        R"({"id":"gpt-5"},{"id":"B-Model"},{"id":"a"}],"object":"list"})");
    // Speech and embedding models are filtered out whatever their case, and entries without a text
    // id are skipped. Sorting ignores case, since byte order would put "B-Model" before "a", but
    // only exact duplicates are removed, so both spellings stay.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b-model", "B-Model", "gpt-5"}));
    // An element of data that is not an object voids the whole answer: the last but one row yields
    // nothing, although "a" is a usable id.
    for (auto bad : {"", "[]", "{\"data\":{}}", "{\"data\":[{\"id\":\"a\"},\"b\"]}", "{}"}) {
        EXPECT_TRUE(ModelDirectory::parse(bad).empty()) << bad;
    }
}

TEST(ModelDirectory, PickingModels) {
    std::vector<std::string> list{"x/llama-3.3-70b-instruct-long", "llama-3.3-70b-b", "llama-3.3-70b-a", "gpt-5-mini"};
    // The longer name comes first in the list but loses. Of the two equally long ones the earlier
    // wins, even though "-a" would sort first.
    EXPECT_EQ(ModelDirectory::pick(ModelDirectory::dictationPreference(), list), "llama-3.3-70b-b");
    EXPECT_EQ(ModelDirectory::dictationModel(list, "gpt-5-mini"), "gpt-5-mini");
    // The current choice is kept only on an exact match; with different case it counts as missing
    // and the preferences decide.
    EXPECT_EQ(ModelDirectory::dictationModel(list, "GPT-5-mini"), "llama-3.3-70b-b");
    // Without a preferred model the first in the list is taken, not the first by alphabet.
    EXPECT_EQ(ModelDirectory::dictationModel({"zz", "yy"}, std::nullopt), "zz");
    EXPECT_EQ(ModelDirectory::dictationModel({}, "m"), std::nullopt);
    // With no preferred notes model on offer, the dictation choice is used even though the list
    // does not contain it.
    EXPECT_EQ(ModelDirectory::notesModel({"zz"}, std::nullopt, "dictation-choice"), "dictation-choice");
    EXPECT_EQ(ModelDirectory::notesModel({"gpt-5", "claude-sonnet-4"}, std::nullopt, "d"), "claude-sonnet-4");
    EXPECT_EQ(ModelDirectory::pick({"x"}, {}), std::nullopt);
}

TEST(LocalLLM, CatalogueLinksAndJson) {
    const auto& catalog = LocalLLMCatalog::builtIn();
    ASSERT_EQ(catalog.size(), 2u);
    EXPECT_EQ(LocalLLMCatalog::endpointURL(), "http://localhost:8080/v1/chat/completions");
    EXPECT_TRUE(
        catalog[0].downloadURL()->ends_with("/Qwen2.5-7B-Instruct-GGUF/resolve/main/"
                                            "Qwen2.5-7B-Instruct-Q4_K_M.gguf?download=true"));
    EXPECT_EQ(catalog[1].strengths[2], "Nothing leaves this computer");

    auto viewer = LocalLLM::fromLink(" https://huggingface.co/a/r/blob/main/Model-Q4.GGUF?download=true\n");
    ASSERT_TRUE(viewer.has_value());
    EXPECT_EQ(viewer->explicitURL, "https://huggingface.co/a/r/resolve/main/Model-Q4.GGUF?download=true");
    EXPECT_EQ(viewer->fileName, "Model-Q4.GGUF");
    // The ending is accepted in any case but removed from the name only in lower case, so this
    // name keeps it while "m.gguf" below becomes "m".
    EXPECT_EQ(viewer->name, "Model-Q4.GGUF");
    EXPECT_EQ(viewer->id, "custom-Model-Q4.GGUF");
    EXPECT_EQ(viewer->repo, "huggingface.co");
    EXPECT_EQ(viewer->downloadURL(), viewer->explicitURL);
    EXPECT_EQ(LocalLLM::fromLink("https://other.example/blob/m.gguf")->explicitURL,
              "https://other.example/blob/m.gguf");
    EXPECT_EQ(LocalLLM::fromLink("https://h/m.gguf")->name, "m");
    for (auto bad : {"", "word", "https://h/m.bin", "ftp://h/m.gguf"}) EXPECT_FALSE(LocalLLM::fromLink(bad)) << bad;
    // A pasted link carries no size, so the description shows zero.
    EXPECT_EQ(viewer->sizeDescription(), "Zero KB");
    EXPECT_EQ(catalog[0].sizeDescription(), "4.7 GB");

    nlohmann::json j = catalog[1];
    EXPECT_FALSE(j.contains("secondsPerDictation"));
    EXPECT_EQ(j.get<LocalLLM>(), catalog[1]);
    j.erase("strengths");
    EXPECT_ANY_THROW(j.get<LocalLLM>());
    for (const auto& size : badSizes()) {
        auto sized = nlohmann::json(catalog[1]);
        sized["sizeBytes"] = size;
        EXPECT_THROW(sized.get<LocalLLM>(), std::invalid_argument) << size;
    }
}

}  // namespace
