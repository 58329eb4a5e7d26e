// The streaming-variant catalogue (names, families, repositories, geometry, the engines it builds) and
// the unified recognisers' configuration it hands out.
#include <gtest/gtest.h>

#include <set>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace {

using namespace DuzudAdeve;
namespace SMV = StreamingModelVariants;
using V = StreamingModelVariant;

// One variant's expected properties. At most one of the three geometries is set, and the one that
// is set tells which engine family the variant belongs to; the offline variant has none. The
// unified triple holds left, chunk and right frames in that order.
struct Expected {
    V variant;
    const char* raw;
    const char* display;
    const char* family;
    Repo repo;
    std::optional<StreamingChunkSize> eou;
    std::optional<NemotronChunkSize> nemotron;
    std::optional<std::array<int, 3>> unified;
};

// The row order is part of the expectation, because the rows are compared with allCases by index.
// A new variant needs its row at the same position as its enumerator, or every row after it fails
// too. The table is built on the first call and returned by reference, so callers must not expect
// a copy.
const std::vector<Expected>& expectedTable() {
    using E = StreamingChunkSize;
    using N = NemotronChunkSize;
    static const std::vector<Expected> rows{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", "parakeet-eou", Repo::parakeetEou160,
         E::ms160, {}, {}},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", "parakeet-eou", Repo::parakeetEou320,
         E::ms320, {}, {}},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", "parakeet-eou",
         Repo::parakeetEou1280, E::ms1280, {}, {}},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", "nemotron", Repo::nemotronStreaming2240, {},
         N::ms2240, {}},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", "nemotron", Repo::nemotronStreaming1120, {},
         N::ms1120, {}},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", "nemotron", Repo::nemotronStreaming560, {},
         N::ms560, {}},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", "parakeet-unified",
         Repo::parakeetUnified, {}, {}, std::array{70, 13, 13}},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", "parakeet-unified",
         Repo::parakeetUnified, {}, {}, std::array{70, 7, 7}},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", "parakeet-unified",
         Repo::parakeetUnified, {}, {}, std::array{70, 2, 2}},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", "parakeet-unified",
         Repo::parakeetUnified, {}, {}, std::array{70, 7, 1}},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         "parakeet-unified", Repo::parakeetUnified, {}, {}, {}},
    };
    return rows;
}

TEST(StreamingModelVariant, EveryCaseCarriesItsRow) {
    const auto& expected = expectedTable();
    // This has to be an assertion that ends the test: the loop indexes both lists with the same k
    // and would run past the shorter one.
    ASSERT_EQ(allCases<V>().size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& row = expected[k];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allCases<V>()[k], row.variant);  // in the table's order
        EXPECT_EQ(rawValue(row.variant), row.raw);
        // Together with the line above this checks the round trip, from the variant to its raw
        // text and back to the same variant.
        EXPECT_EQ(fromRawValue<V>(std::string(row.raw)), row.variant);
        EXPECT_EQ(SMV::displayName(row.variant), row.display);
        EXPECT_EQ(rawValue(SMV::engineFamily(row.variant)), row.family);
        EXPECT_EQ(SMV::repo(row.variant), row.repo);
        EXPECT_EQ(SMV::eouChunkSize(row.variant), row.eou);
        EXPECT_EQ(SMV::nemotronChunkSize(row.variant), row.nemotron);
        const auto config = SMV::unifiedConfig(row.variant);
        // Both optionals must agree before either is read, since the lines below dereference the
        // two of them.
        ASSERT_EQ(config.has_value(), row.unified.has_value());
        if (!config) continue;
        EXPECT_EQ(*config, UnifiedConfig::published((*row.unified)[0], (*row.unified)[1], (*row.unified)[2]));
        // The figure in the name is the configuration's latency.
        EXPECT_NE(SMV::displayName(row.variant).find("(" + std::to_string(config->latencyMs()) + "ms)"),
                  std::string::npos);
    }
    const auto published = UnifiedConfig::published(70, 7, 1);
    // published() takes only the three frame counts and fills in the other seven values itself.
    // They are pinned here by position, so reordering the members of UnifiedConfig would change
    // what this line checks.
    EXPECT_EQ(published, (UnifiedConfig{70, 7, 1, 16000, 1280, 128, 2, 640, 1024, 10}));
}

// The lookup takes the exact spelling only: changed case, a missing unit or hyphen, a space at
// either end, an empty text and a bare family name are all refused. An unknown name gives an empty
// optional or a null manager, not an exception, so callers have to test the result.
TEST(StreamingModelVariant, RawValuesMatchExactly) {
    for (const char* text : {"Nemotron-560ms", "NEMOTRON-560MS", "nemotron-560", "nemotron560ms", " nemotron-560ms",
                             "nemotron-560ms ", "", "parakeet-unified", "eou-160ms"}) {
        EXPECT_FALSE(fromRawValue<V>(std::string(text))) << text;
        EXPECT_FALSE(SMV::createManager(std::string_view(text))) << text;
    }
    // The correct spelling is accepted, which shows that the refusals above come from the
    // differences in the text and not from a lookup that finds nothing.
    EXPECT_EQ(fromRawValue<V>(std::string("nemotron-560ms")), V::nemotron560ms);
}

// Engines are not shared between calls, so two callers asking for the same variant cannot disturb
// each other's stream. The branches pick the expected engine class by whichever geometry the
// variant has, and the variant with none falls through to the last one.
TEST(StreamingModelVariant, EachCallBuildsAFreshUnloadedEngineOfItsFamily) {
    for (const auto variant : allCases<V>()) {
        SCOPED_TRACE(std::string(rawValue(variant)));
        const auto first = SMV::createManager(variant);
        const auto second = SMV::createManager(variant);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        // Asking for the partial transcript must work before any model is loaded, and gives empty
        // text.
        EXPECT_EQ(first->getPartialTranscript(), "");
        if (const auto size = SMV::eouChunkSize(variant)) {
            // The engine names the window it works on (630 ms for the 320-ms model).
            ASSERT_TRUE(dynamic_cast<StreamingEouAsrManager*>(first.get()));
            // The name is built from the chunk size's duration and not taken from the catalogue,
            // because the two differ for the 320-ms model.
            EXPECT_EQ(first->displayName(),
                      "Parakeet EOU 120M (" + std::to_string(StreamingChunkSizes::durationMs(*size)) + "ms)");
        } else if (SMV::nemotronChunkSize(variant)) {
            EXPECT_TRUE(dynamic_cast<StreamingNemotronAsrManager*>(first.get()));
        } else if (const auto config = SMV::unifiedConfig(variant)) {
            // A cast of the pointer gives null when the engine has another class, and the
            // assertion below then ends the test before the null is used.
            const auto* unified = dynamic_cast<StreamingUnifiedAsrManager*>(first.get());
            ASSERT_TRUE(unified);
            EXPECT_EQ(unified->config(), *config);
            // The caller named no precision, so int8 is the default that createManager chooses.
            EXPECT_EQ(unified->encoderPrecision(), UnifiedEncoderPrecision::int8);
            EXPECT_EQ(first->displayName(), SMV::displayName(variant));
        } else {
            // The offline variant has no streaming geometry, yet its engine runs 70/13/13.
            const auto* offline = dynamic_cast<UnifiedAsrManager*>(first.get());
            ASSERT_TRUE(offline);
            EXPECT_EQ(offline->config(), UnifiedConfig::published(70, 13, 13));
            EXPECT_EQ(offline->encoderPrecision(), UnifiedEncoderPrecision::int8);
            EXPECT_EQ(offline->mlConfiguration(), platform::ModelConfiguration{});  // a default one, not nil
            EXPECT_EQ(first->displayName(), SMV::displayName(variant));
        }
    }
    platform::ModelConfiguration cpu;
    cpu.computeUnits = platform::ComputeUnits::cpuOnly;
    // A configuration passed by the caller must reach the engine unchanged in place of the default
    // one. The cast to a reference on the next line throws if the engine has another class, which
    // fails the test.
    const auto given = SMV::createManager(V::parakeetUnifiedOffline15s, cpu);
    EXPECT_EQ(dynamic_cast<UnifiedAsrManager&>(*given).mlConfiguration(), cpu);
    // By raw value, with the default configuration.
    EXPECT_TRUE(dynamic_cast<StreamingNemotronAsrManager*>(SMV::createManager(std::string_view("nemotron-1120ms")).get()));
}

// The window spans left, chunk and right frames of 1280 samples each: 70 + 13 + 13 = 96 frames
// give 122880 samples, and 70 + 7 + 1 = 78 give 99840. Latency counts only chunk and right frames
// at 80 ms each, so 13 + 13 gives 2080 ms and 7 + 1 gives 640 ms; the left context adds none.
TEST(UnifiedConfig, DerivedSizesAndFileNames) {
    struct Case {
        int chunk, right;
        std::int64_t windowSamples, latencyMs;
    } cases[] = {{13, 13, 122880, 2080}, {7, 7, 84 * 1280, 1120}, {2, 2, 94720, 320}, {7, 1, 99840, 640}};
    for (const auto& c : cases) {
        const auto config = UnifiedConfig::published(70, c.chunk, c.right);
        SCOPED_TRACE(config.contextSuffix());
        EXPECT_EQ(config.windowSamples(), c.windowSamples);
        EXPECT_EQ(config.latencyMs(), c.latencyMs);
        EXPECT_EQ(config.chunkSamples(), c.chunk * 1280);
        EXPECT_EQ(config.rightSamples(), c.right * 1280);
        EXPECT_NO_THROW(config.validate());
    }
    const auto sevenOne = UnifiedConfig::published(70, 7, 1);
    EXPECT_EQ(sevenOne.contextSuffix(), "70_7_1");
    // The file name carries the left, chunk and right counts, and only int8 adds a suffix of its
    // own; fp16 is the plain name. A mismatch here would make the loader look for a file that has
    // a different geometry or precision.
    EXPECT_EQ(ModelNames::ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::int8, sevenOne.contextSuffix()),
              "parakeet_unified_encoder_streaming_70_7_1_int8.mlmodelc");
    EXPECT_EQ(ModelNames::ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, sevenOne.contextSuffix()),
              "parakeet_unified_encoder_streaming_70_7_1.mlmodelc");

    // Precision names are matched with their case, like the variants' raw values.
    EXPECT_FALSE(fromRawValue<UnifiedEncoderPrecision>(std::string("FP16")));
    EXPECT_EQ(fromRawValue<UnifiedEncoderPrecision>(std::string("fp16")), UnifiedEncoderPrecision::fp16);
    EXPECT_EQ(fromRawValue<UnifiedEncoderPrecision>(std::string("int8")), UnifiedEncoderPrecision::int8);
}

// Each case spoils one rule of a valid configuration and expects the error to name it. The frame
// counts and the symbol limit are tried with -1, the sizes with 0 or a negative value, because a
// frame count may be 0 while a size of 0 is refused.
TEST(UnifiedConfig, ValidateNamesTheBadField) {
    struct Case {
        const char* field;
        void (*spoil)(UnifiedConfig&);
    } cases[] = {
        {"leftFrames", [](UnifiedConfig& c) { c.leftFrames = -1; }},
        {"chunkFrames", [](UnifiedConfig& c) { c.chunkFrames = -1; }},
        {"rightFrames", [](UnifiedConfig& c) { c.rightFrames = -1; }},
        {"maxSymbolsPerFrame", [](UnifiedConfig& c) { c.maxSymbolsPerFrame = -1; }},
        {"sampleRate", [](UnifiedConfig& c) { c.sampleRate = 0; }},
        {"frameSamples", [](UnifiedConfig& c) { c.frameSamples = 0; }},
        {"melFeatures", [](UnifiedConfig& c) { c.melFeatures = 0; }},
        {"decoderLayers", [](UnifiedConfig& c) { c.decoderLayers = 0; }},
        {"decoderHidden", [](UnifiedConfig& c) { c.decoderHidden = -640; }},
        {"frameSamples × frames", [](UnifiedConfig& c) {
             // Every field is positive here, so only the product can be at fault. Three counts of
             // 2147483647 times the same frame size come to about 1.38e19, beyond the 64-bit
             // signed maximum of about 9.22e18; with a single count at its maximum the product
             // would be about 4.61e18 and still fit.
             c.leftFrames = c.chunkFrames = c.rightFrames = std::numeric_limits<int>::max();
             c.frameSamples = std::numeric_limits<int>::max();
         }},
    };
    for (const auto& c : cases) {
        // A fresh configuration for every case keeps one spoiled field from hiding the next.
        auto config = UnifiedConfig::published(70, 13, 13);
        c.spoil(config);
        try {
            config.validate();
            // Reaching this line means that validate() did not throw. The failure is recorded
            // without ending the test, so the remaining cases still run.
            ADD_FAILURE() << c.field << " accepted";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::invalidConfiguration);
            // Searching backwards from position 0 can match only at the start, so the message must
            // begin with the field's name; the wording after it is free.
            EXPECT_EQ(error.message().rfind(c.field, 0), 0u) << error.message();
        }
    }
    // Zero frames of context or look-ahead are a geometry, not a fault.
    EXPECT_NO_THROW(UnifiedConfig::published(0, 1, 0).validate());
}

}  // namespace
