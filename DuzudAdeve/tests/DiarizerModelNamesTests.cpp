/*
 * Pins the names, bundle paths, presets and messages of the diarizer models to literal values, so
 * a renamed bundle or a changed preset shows up as a failure. The Sortformer tests go from a
 * variant to its preset and bundle path and back, then check how arguments are clamped and which
 * configurations fit the same model. The LSEEND test does the same for step sizes and paths. A
 * fixture with a scratch folder covers the removal of stale cached weights, and the error tests
 * compare message texts, some of them routed through the platform wording table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Models.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using DuzudAdeve::Repo;
using DuzudAdeve::SortformerConfig;
namespace Sortformer = DuzudAdeve::ModelNames::Sortformer;
namespace LSEEND = DuzudAdeve::ModelNames::LSEEND;
using Variant = Sortformer::Variant;
using Precision = Sortformer::ModelPrecision;

TEST(Sortformer, VariantsNameTheirBundlesAndPresets) {
    // The loop pairs rows with allCases by index, so the rows must keep the order in which it
    // lists the variants, and a new variant needs a row at its place.
    const struct {
        Variant variant;
        const char* name;
        const SortformerConfig& (*preset)();
        int chunkMelFrames;
        int fifoLen;
        int updatePeriod;
    } rows[] = {
        {Variant::fastV2, "Sortformer_v2", SortformerConfig::fastV2, 112, 40, 31},
        {Variant::fastV2_1, "Sortformer_v2.1", SortformerConfig::fastV2_1, 112, 40, 31},
        {Variant::balancedV2, "SortformerNvidiaLow_v2", SortformerConfig::balancedV2, 112, 188, 144},
        {Variant::balancedV2_1, "SortformerNvidiaLow_v2.1", SortformerConfig::balancedV2_1, 112, 188, 144},
        {Variant::highContextV2, "SortformerNvidiaHigh_v2", SortformerConfig::highContextV2, 3048, 40, 340},
        {Variant::highContextV2_1, "SortformerNvidiaHigh_v2.1", SortformerConfig::highContextV2_1, 3048, 40, 340},
        {Variant::efficientV2_1, "SortformerEfficient_v2.1", SortformerConfig::efficientV2_1, 264, 40, 31},
    };
    const auto all = DuzudAdeve::allCases<Variant>();
    // Ends the test on a mismatch, before rows[i] could run past the table.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(all[i], r.variant);
        EXPECT_EQ(Sortformer::name(r.variant), r.name);
        EXPECT_EQ(Sortformer::fileName(r.variant), std::string("v3/fp16/") + r.name + ".mlmodelc");
        EXPECT_EQ(Sortformer::bundle(r.variant, Precision::palettized),
                  std::string("v3/palettized/") + r.name + ".mlmodelc");
        const SortformerConfig& preset = r.preset();
        // Compares addresses, not values: the variant must lead to the very object the preset
        // function returns, so an equal copy would fail.
        EXPECT_EQ(&Sortformer::defaultConfiguration(r.variant), &preset);
        EXPECT_EQ(preset.modelVariant(), r.variant);
        EXPECT_EQ(preset.precision, Precision::fp16);
        EXPECT_EQ(preset.chunkLeftContext, 1);
        EXPECT_EQ(preset.spkcacheLen, 188);
        EXPECT_EQ(preset.chunkMelFrames(), r.chunkMelFrames);
        EXPECT_EQ(preset.fifoLen, r.fifoLen);
        EXPECT_EQ(preset.spkcacheUpdatePeriod, r.updatePeriod);
        EXPECT_FLOAT_EQ(preset.frameDurationSeconds(), 0.08f);
        EXPECT_TRUE(Sortformer::isCompatible(r.variant, preset));
        EXPECT_EQ(Sortformer::bundle(preset), Sortformer::fileName(r.variant));
    }
    EXPECT_EQ(SortformerConfig::defaultConfig(), SortformerConfig::fastV2_1());
    EXPECT_EQ(Sortformer::defaultBundle, Sortformer::bundle(Sortformer::defaultVariant));
    EXPECT_EQ(Sortformer::offlineBundle(Precision::palettized), "v3/palettized/SortformerOffline_v2.1.mlmodelc");
    EXPECT_EQ(DuzudAdeve::fromRawValue<Precision>(std::string("palettized")), Precision::palettized);
    // Raw values are matched with their case, so "FP16" gives nullopt and not fp16.
    EXPECT_EQ(DuzudAdeve::fromRawValue<Precision>(std::string("FP16")), std::nullopt);
    EXPECT_EQ(Sortformer::subdirectory(Precision::fp16), "v3/fp16");
}

TEST(Sortformer, ArgumentsAreNormalised) {
    const struct {
        int chunkLen, fifoLen, spkcacheLen, silFrames, updatePeriod;
        int wantChunkLen, wantSpkcacheLen, wantUpdatePeriod;
    } rows[] = {
        {0, 40, 188, 3, 31, 1, 188, 31},
        {6, 40, 10, 3, 31, 6, 16, 31},
        {6, 40, 188, 3, 100, 6, 188, 46},
        {6, 40, 188, 3, 2, 6, 188, 6},
    };
    for (const auto& r : rows) {
        SortformerConfig::Arguments a;
        a.chunkLen = r.chunkLen;
        a.fifoLen = r.fifoLen;
        a.spkcacheLen = r.spkcacheLen;
        a.spkcacheSilFramesPerSpk = r.silFrames;
        a.spkcacheUpdatePeriod = r.updatePeriod;
        SortformerConfig c(a);
        EXPECT_EQ(c.chunkLen, r.wantChunkLen);
        EXPECT_EQ(c.spkcacheLen, r.wantSpkcacheLen);
        EXPECT_EQ(c.spkcacheUpdatePeriod, r.wantUpdatePeriod);
    }
}

TEST(Sortformer, CompatibilityDependsOnlyOnTheModelsInputShapes) {
    const SortformerConfig& fast = SortformerConfig::fastV2_1();
    EXPECT_TRUE(fast.isCompatible(SortformerConfig::fastV2()));
    EXPECT_FALSE(fast.isCompatible(SortformerConfig::balancedV2_1()));  // FIFO lengths differ

    // Changes are made to a copy because fast refers to the preset object that other tests read
    // too.
    auto copy = [&](auto change) {
        SortformerConfig c = fast;
        change(c);
        return c;
    };
    const auto shorterRight = copy([](SortformerConfig& c) { c.chunkRightContext = 6; });  // 104 mel frames
    // One frame moves from the right context into the chunk, so the window stays at 1 + 7 + 6 = 14
    // frames of 8 mel frames, or 112. Shortening the right context alone gives 13 * 8 = 104, a
    // different input shape.
    const auto moved = copy([](SortformerConfig& c) { c.chunkLen = 7, c.chunkRightContext = 6; });
    const auto period = copy([](SortformerConfig& c) { c.spkcacheUpdatePeriod = 20; });
    const auto threshold = copy([](SortformerConfig& c) { c.silenceThreshold = 0.3f; });
    const auto palettized = copy([](SortformerConfig& c) { c.precision = Precision::palettized; });
    EXPECT_FALSE(fast.isCompatible(shorterRight));
    EXPECT_FALSE(Sortformer::isCompatible(Variant::fastV2_1, shorterRight));
    for (const auto& c : {moved, period, threshold, palettized}) {
        EXPECT_TRUE(fast.isCompatible(c));
        EXPECT_TRUE(Sortformer::isCompatible(Variant::fastV2_1, c));
    }
    // Compatible configurations may still name different bundles: the copy keeps its variant,
    // while the changed precision selects another folder.
    EXPECT_EQ(Sortformer::bundle(palettized), "v3/palettized/Sortformer_v2.1.mlmodelc");

    SortformerConfig::Arguments handMade;
    handMade.precision = Precision::palettized;
    // A configuration built from Arguments here, and not from a preset, has no bundle path even
    // with its precision set, so callers must handle nullopt.
    EXPECT_EQ(Sortformer::bundle(SortformerConfig(handMade)), std::nullopt);
}

TEST(SortformerError, DescriptionsCarryThePayloadAfterTheirPrefix) {
    using K = DuzudAdeve::SortformerError::Kind;
    // The loop passes the same payload "x" with each kind. The last two texts are fixed and leave
    // it out.
    const struct {
        K kind;
        const char* text;
    } rows[] = {
        {K::modelLoadFailed, "Failed to load Sortformer model: x"},
        {K::preprocessorFailed, "Preprocessor failed: x"},
        {K::inferenceFailed, "Inference failed: x"},
        {K::invalidState, "Invalid state: x"},
        {K::configurationError, "Configuration error: x"},
        {K::insufficientChunkLength, "Insufficient chunk length: x"},
        {K::insufficientPredsLength, "Insufficient preds length: x"},
        {K::notInitialized, "Sortformer diarizer not initialized. Call initialize() first."},
        {K::invalidAudioData, "Invalid audio data provided."},
    };
    for (const auto& r : rows) EXPECT_STREQ(DuzudAdeve::SortformerError(r.kind, "x").what(), r.text);
}

TEST(LSEEND, StepsVariantsAndBundlePaths) {
    using Step = LSEEND::StepSize;
    EXPECT_EQ(DuzudAdeve::fromRawValue<Step>(3), Step::step300ms);
    // Raw steps count units of 100 ms, so 3 means 300 ms. Numbers that match no step give nullopt
    // and do not become an invalid enum value.
    for (int raw : {0, -1, 6}) EXPECT_EQ(DuzudAdeve::fromRawValue<Step>(raw), std::nullopt) << raw;
    EXPECT_EQ(LSEEND::rawValue(Step::step300ms), 3);
    EXPECT_EQ(LSEEND::description(Step::step500ms), "500ms");
    EXPECT_EQ(LSEEND::name(LSEEND::Variant::ami, Step::step300ms), "ls_eend_ami_300ms");
    EXPECT_EQ(LSEEND::fileName(LSEEND::Variant::ami, Step::step300ms), "300ms/ls_eend_ami_300ms.mlmodelc");
    EXPECT_EQ(LSEEND::defaultBundle(), std::vector<std::string>{"100ms/ls_eend_dih3_100ms.mlmodelc"});
    EXPECT_EQ(LSEEND::repo(LSEEND::Variant::callhome), Repo::lseendCallHome);
    EXPECT_EQ(DuzudAdeve::folderName(LSEEND::repo(LSEEND::Variant::callhome)), "ls-eend/ch");
    const auto all = LSEEND::requiredModels();
    EXPECT_EQ(all.size(), 20u);
    // The part before the first slash must be a step folder such as "300ms". Without a slash, find
    // returns npos, substr keeps the whole name, and the check fails on a name ending in
    // .mlmodelc.
    for (const auto& f : all) EXPECT_TRUE(f.substr(0, f.find('/')).ends_with("ms")) << f;
}

// Gives a test a populated model folder without a marker. The folder lies one level below root_,
// so a test can tell whether a removal stopped at the folder or reached its parent.
class Nemotron3Cache : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture running as parallel
        // processes do not delete each other's files.
        root_ = std::filesystem::path(MIRAVO_BINARY_DIR) / "duzudadeve-tests" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an aborted run may have left behind, since TearDown would not have run then.
        std::filesystem::remove_all(root_);
        folder_ = root_ / "nemotron-3-diarization";
        std::filesystem::create_directories(folder_ / "monolithic/v2");
        std::ofstream(folder_ / "learnable_sil_emb.bin") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before discardStaleCache looks at the folder. A second call replaces the earlier text.
    void writeMarker(const std::string& text) { std::ofstream(folder_ / ".duzudadeve-nemotron3-weights") << text; }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

TEST_F(Nemotron3Cache, CurrentMarkerKeepsTheFolderWhateverWhiteSpaceSurroundsIt) {
    writeMarker("ga-2026-09-23  \n\n");
    DuzudAdeve::Nemotron3Models::discardStaleCache(folder_);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "learnable_sil_emb.bin"));
}

TEST_F(Nemotron3Cache, MissingOtherOrUnreadableMarkerRemovesTheFolder) {
    // The null entry stands for a folder without a marker file. Its cast gives the braced list one
    // element type, as a bare nullptr would not deduce together with the strings. The others are a
    // different label, the current label in the wrong case, and bytes that are not valid UTF-8.
    for (const char* marker : {static_cast<const char*>(nullptr), "ga-2025-01-01\n", "GA-2026-09-23", "\xff\xfe"}) {
        // The previous pass ended with the folder removed, so folder and weights file are made
        // again before the next marker is tried.
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "learnable_sil_emb.bin") << "x";
        if (marker) writeMarker(marker);
        DuzudAdeve::Nemotron3Models::discardStaleCache(folder_);
        EXPECT_FALSE(std::filesystem::exists(folder_)) << (marker ? marker : "(no marker)");
        EXPECT_TRUE(std::filesystem::exists(root_));
    }
    EXPECT_NO_THROW(DuzudAdeve::Nemotron3Models::discardStaleCache(folder_));  // absent folder: nothing to do
}

TEST(DiarizerError, DescriptionsAndPlatformWording) {
    using K = DuzudAdeve::DiarizerError::Kind;
    // An empty payload leaves the prefix with its trailing space; nothing is trimmed.
    EXPECT_STREQ(DuzudAdeve::DiarizerError(K::processingFailed, "").what(), "Processing failed: ");
    EXPECT_STREQ(DuzudAdeve::DiarizerError(K::invalidArrayBounds).what(), "Array bounds exceeded for zero-copy view.");
    EXPECT_STREQ(DuzudAdeve::DiarizerError(K::notInitialized).what(),
                 "Diarization system not initialized. Call initialize() first.");
    // Texts that name the other platform's facilities come from the one replacement table.
    EXPECT_EQ(DuzudAdeve::DiarizerError(K::modelCompilationFailed).what(),
              platform::PlatformWording::text("Failed to compile CoreML models."));
    EXPECT_EQ(DuzudAdeve::DiarizerError(K::memoryAllocationFailed).what(),
              platform::PlatformWording::text("Failed to allocate ANE-aligned memory."));
    // A replacement must not contain either name, or the message would still mention it
    // afterwards. The search is a case-sensitive substring match, so the capitals ANE inside a
    // longer word would fail too.
    for (const auto& [from, to] : platform::PlatformWording::texts) {
        EXPECT_EQ(to.find("CoreML"), std::string_view::npos) << to;
        EXPECT_EQ(to.find("ANE"), std::string_view::npos) << to;
        EXPECT_NE(from, to);
    }
}

}  // namespace
