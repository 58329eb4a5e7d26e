/*
 * Checks which files each model version needs, where they are looked for, how a vocabulary file is
 * read and which compute settings are chosen. The table of versions fixes the names and folders;
 * the presence test then creates such names on disk and asks whether a model counts as installed.
 * The vocabulary tests rewrite one file again and again and parse it after each write. File tests
 * work in scratch folders of their own, while the configuration test changes the CI variable of
 * the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace DuzudAdeve;
using platform::testing::ScratchFolder;
using Precision = ParakeetEncoderPrecision;
namespace fs = std::filesystem;

// Each call replaces the earlier content, which lets a test reuse one path. Binary mode keeps
// bytes such as FF FE unchanged, and the temporary stream closes at the end of the statement, so
// the text is on disk before the parser opens it.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(AsrModelsFiles, NamesAndRequiredSetsByVersion) {
    struct Row {
        AsrModelVersion version;
        Precision precision;
        AsrModels::ModelFileNames names;
        ModelNames::FileSet required;
        const char* folder;
    };
    // Precision changes the encoder's name only in the v3 rows; ultra and redux at int4 keep the
    // plain Encoder.mlmodelc. The required sets leave out the vocabulary, and tdtCtc110m also
    // leaves out the encoder although its names still include one.
    const Row rows[] = {
        {AsrModelVersion::v2,
         Precision::int8,
         {"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
         "parakeet-tdt-0.6b-v2"},
        {AsrModelVersion::v3,
         Precision::int8V2,
         {"Encoder_v2.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "Encoder_v2.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"},
         "parakeet-tdt-0.6b-v3"},
        {AsrModelVersion::v3,
         Precision::int4,
         {"EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"},
         "parakeet-tdt-0.6b-v3"},
        {AsrModelVersion::ultra,
         Precision::int4,
         {"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"},
         "parakeet-ultra"},
        {AsrModelVersion::redux,
         Precision::int4,
         {"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"},
         "parakeet-redux"},
        {AsrModelVersion::tdtCtc110m,
         Precision::int8,
         {"Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc", "parakeet_vocab.json"},
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"},
         "parakeet-tdt-ctc-110m"},
        {AsrModelVersion::tdtJa,
         Precision::int8,
         {"Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc", "vocab.json"},
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"},
         "parakeet-ja"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(caseName(row.version)) + " " + std::string(rawValue(row.precision)));
        EXPECT_EQ(AsrModels::getModelFileNames(row.version, row.precision), row.names);
        EXPECT_EQ(AsrModels::getRequiredModels(row.version, row.precision), row.required);
        // The hub's own lookup agrees, the v3 precision taken from the variant.
        EXPECT_EQ(
            ModelNames::getRequiredModelNames(repository(row.version), AsrModels::variant(row.version, row.precision)),
            row.required);
        EXPECT_EQ(folderName(repository(row.version)), row.folder);
        // The last path component is swapped for the repository's folder: "/m/Models/custom" for
        // tdtJa gives "/m/Models/parakeet-ja". The trailing slash is a case of its own, because
        // parent_path() of "/m/Models/custom/" is "/m/Models/custom", one level too deep.
        EXPECT_EQ(AsrModels::versionFolder("/m/Models/custom", row.version), fs::path("/m/Models") / row.folder);
        EXPECT_EQ(AsrModels::versionFolder("/m/Models/custom/", row.version), fs::path("/m/Models") / row.folder);
    }
    EXPECT_EQ(AsrModels::requiredModelNames(), ModelNames::ASR::requiredModels());
    EXPECT_EQ(AsrModels::variant(AsrModelVersion::v3, Precision::int4), "int4");
    // A variant exists only where precision selects a file, so ultra has none even when int4 is
    // asked for.
    EXPECT_EQ(AsrModels::variant(AsrModelVersion::ultra, Precision::int4), std::nullopt);
}

TEST(AsrModelsFiles, PresenceChecksTestExistenceOnly) {
    ScratchFolder scratch("asr-presence");
    const fs::path root = scratch.path() / "Models";
    const fs::path v3 = root / "parakeet-tdt-0.6b-v3";
    for (const char* name :
         {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}) {
        fs::create_directories(v3 / name);  // empty bundles count as present
    }
    // The vocabulary is not in the required set, yet a model without it does not count as present.
    EXPECT_FALSE(AsrModels::modelsExist(v3, AsrModelVersion::v3, Precision::int4));  // no vocabulary yet
    write(v3 / "parakeet_vocab.json", "[]");
    EXPECT_TRUE(AsrModels::modelsExist(v3, AsrModelVersion::v3, Precision::int4));
    EXPECT_FALSE(AsrModels::modelsExist(v3, AsrModelVersion::v3, Precision::int8));  // wants Encoder.mlmodelc
    // Another target name in the same root looks into the repository's folder.
    EXPECT_TRUE(AsrModels::modelsExist(root / "custom", AsrModelVersion::v3, Precision::int4));

    // The fused model needs no encoder.
    const fs::path fused = root / "parakeet-tdt-ctc-110m";
    for (const char* name :
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc", "parakeet_vocab.json"}) {
        // Even the vocabulary is created as a directory here, which passes because only existence
        // is tested.
        fs::create_directories(fused / name);
    }
    EXPECT_TRUE(AsrModels::modelsExist(fused, AsrModelVersion::tdtCtc110m, Precision::int8));

    // The version guessed from the path (any case); none named means v3 with int8.
    EXPECT_TRUE(AsrModels::modelsExist(root / "PARAKEET-TDT-CTC-110M"));
    // This adds the int8 encoder that was missing a few lines earlier. The v3 folder now satisfies
    // the default of v3 with int8, which "elsewhere" falls back to.
    fs::create_directories(v3 / "Encoder.mlmodelc");
    EXPECT_TRUE(AsrModels::modelsExist(root / "elsewhere"));
    const fs::path ultra = root / "Parakeet-Ultra";
    // Since v3 with int8 is complete by now, a wrong fallback to it would return true; false shows
    // that the path was recognised as ultra.
    EXPECT_FALSE(AsrModels::modelsExist(ultra));  // tests ultra, whose folder is empty
    // A parent folder that does not exist gives a plain false, not a filesystem exception.
    EXPECT_FALSE(AsrModels::modelsExist(scratch.path() / "missing" / "x", AsrModelVersion::v2, Precision::int8));
}

TEST(AsrModelsVocabulary, ParsesBothShapes) {
    ScratchFolder scratch("asr-vocab");
    const fs::path file = scratch / "parakeet_vocab.json";

    write(file, R"(["\u2581the", "s", "<unk>"])");
    EXPECT_EQ(AsrModels::parseVocabulary(file), (TokenVocabulary{{0, "\xE2\x96\x81the"}, {1, "s"}, {2, "<unk>"}}));

    // Object keys must be whole integers that fit: "+2" and "-1" are accepted, while a letter, a
    // fraction, a leading blank, a double sign and an overflowing number are skipped without
    // failing the rest.
    write(file, R"({"0": "a", "x": "skipped", "+2": "b", "-1": "c", "1.5": "d", " 3": "e", "+-4": "f",
                    "99999999999999999999": "g"})");
    EXPECT_EQ(AsrModels::parseVocabulary(file), (TokenVocabulary{{0, "a"}, {2, "b"}, {-1, "c"}}));

    write(file, R"({"7": "seven", "+7": "plus"})");  // one entry for one id
    // Both keys mean id 7. Only the count is checked, so which of the two texts remains is left
    // open.
    EXPECT_EQ(AsrModels::parseVocabulary(file).size(), 1u);

    for (const char* empty : {"[]", "{}"}) {
        write(file, empty);
        EXPECT_TRUE(AsrModels::parseVocabulary(file).empty());
    }
}

TEST(AsrModelsVocabulary, MalformedFilesFailClearly) {
    ScratchFolder scratch("asr-vocab-bad");
    const fs::path file = scratch / "parakeet_vocab.json";
    // Returning "parsed" when nothing was thrown makes an unexpected success show up as a mismatch
    // in the comparison that called it.
    auto failure = [&](const std::string& text) -> std::string {
        write(file, text);
        try {
            (void)AsrModels::parseVocabulary(file);
        } catch (const AsrModelsError& e) {
            EXPECT_EQ(e.kind(), AsrModelsError::Kind::loadingFailed);
            return e.message();
        }
        return "parsed";
    };
    // Two messages are told apart. An array or object holding a value that is not a string has an
    // unexpected format; text that is not valid JSON, or whose top level is a bare string, fails
    // as parsing.
    EXPECT_EQ(failure(R"(["a", 3, "b"])"), "Vocabulary file has unexpected format");
    EXPECT_EQ(failure(R"({"0": "a", "1": 2})"), "Vocabulary file has unexpected format");
    EXPECT_EQ(failure(R"(["a", "b")"), "Vocabulary parsing failed");  // truncated
    EXPECT_EQ(failure(R"("just a string")"), "Vocabulary parsing failed");
    EXPECT_EQ(failure("\xFF\xFE"), "Vocabulary parsing failed");
    EXPECT_EQ(failure(""), "Vocabulary parsing failed");

    const fs::path missing = scratch / "vocab.json";
    try {
        (void)AsrModels::parseVocabulary(missing);
        FAIL();
    } catch (const AsrModelsError& e) {
        // An absent file is a different kind of error from a bad one. Its message is just the file
        // name, while what() adds the full path.
        EXPECT_EQ(e.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_EQ(e.message(), "vocab.json");
        EXPECT_EQ(std::string(e.what()), "ASR model 'vocab.json' not found at: " + missing.string());
    }
}

TEST(AsrModelsConfiguration, DefaultsAndTheCIVariable) {
    const auto standard = AsrModels::defaultConfiguration();
    EXPECT_EQ(standard.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(standard.allowLowPrecisionAccumulationOnGPU);

    const char* saved = std::getenv("CI");
    // The value is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("CI", "", 1);  // present with any value, even empty
    auto onCI = AsrModels::optimizedConfiguration(false);
    EXPECT_EQ(onCI.computeUnits, platform::ComputeUnits::cpuOnly);
    EXPECT_FALSE(onCI.allowLowPrecisionAccumulationOnGPU);
    ::unsetenv("CI");
    auto local = AsrModels::optimizedConfiguration(true);
    EXPECT_EQ(local.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(local.allowLowPrecisionAccumulationOnGPU);
    // If CI was not set before, the unsetenv above has already restored that state. The checks are
    // EXPECT, not ASSERT, so a failing one still reaches this line and later tests see the
    // original environment.
    if (previous) ::setenv("CI", previous->c_str(), 1);
}

}  // namespace
