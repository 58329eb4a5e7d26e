/*
 * Turns error kinds into message text and builds the named settings that pick a model bundle. A
 * preset name is looked up in two tables: one leads to shared static configurations, the other
 * builds a split-graph configuration on the spot. Either way the caller gets its own copy, which
 * is why the "-int8" form can rewrite the bundle name without touching the shared ones. Building a
 * configuration checks nothing; validate() is a separate call that throws on the first bad value.
 */
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Error.h"

namespace DuzudAdeve {

// The base class is initialised before the members, so describe() reads payload while it is still
// whole; only then is it moved into payload_.
Nemotron3Error::Nemotron3Error(Kind kind, std::string payload)
    : platform::LocalizedError(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string Nemotron3Error::describe(Kind kind, const std::string& payload) {
    switch (kind) {
        case Kind::modelLoadFailed:
            return "Failed to load Nemotron 3 diarization model: " + payload;
        case Kind::inferenceFailed:
            return "Nemotron 3 diarization inference failed: " + payload;
        case Kind::invalidState:
            return "Invalid Nemotron 3 diarization state: " + payload;
    }
    // Reached only by a value outside the three kinds. The switch has no default, which lets
    // compilers warn when a new kind is left out.
    return "Nemotron 3 diarization error: " + payload;
}

// Stores the values unchecked. splitGraph later decides which of the two inference routes the
// diarizer's step takes.
Nemotron3Config::Nemotron3Config(int chunkLen, int chunkLeftContext, int chunkRightContext, int fifoLen,
                                 int spkcacheLen, int spkcacheUpdatePeriod, std::string modelFileName,
                                 bool splitGraph)
    : chunkLen(chunkLen),
      chunkLeftContext(chunkLeftContext),
      chunkRightContext(chunkRightContext),
      fifoLen(fifoLen),
      spkcacheLen(spkcacheLen),
      spkcacheUpdatePeriod(spkcacheUpdatePeriod),
      modelFileName(std::move(modelFileName)),
      splitGraph(splitGraph) {}

void Nemotron3Config::validate() const {
    // This throws every time it is called, so the first failing check ends validate() and later
    // problems go unreported.
    const auto refuse = [](const std::string& what) {
        throw Nemotron3Error(Nemotron3Error::Kind::invalidState, what);
    };
    // processComplete moves forward by chunkLen encoder frames per window, so 0 would leave its
    // position standing still.
    if (chunkLen < 1) refuse("chunkLen must be at least 1, got " + std::to_string(chunkLen));
    // Zero is allowed for these: every preset here passes 0 for chunkLeftContext.
    // spkcacheSilFramesPerSpk is not a constructor argument but a field that can be changed
    // afterwards, so it is checked too.
    const std::pair<const char*, int> counts[] = {{"chunkLeftContext", chunkLeftContext},
                                                  {"chunkRightContext", chunkRightContext},
                                                  {"fifoLen", fifoLen},
                                                  {"spkcacheLen", spkcacheLen},
                                                  {"spkcacheUpdatePeriod", spkcacheUpdatePeriod},
                                                  {"spkcacheSilFramesPerSpk", spkcacheSilFramesPerSpk}};
    for (const auto& [name, value] : counts)
        if (value < 0) refuse(std::string(name) + " must not be negative, got " + std::to_string(value));
    // The name becomes a folder of the repository and a path on disk.
    if (modelFileName.empty() || modelFileName == "." || modelFileName == ".." ||
        modelFileName.find_first_of("/\\") != std::string::npos || modelFileName.find('\0') != std::string::npos)
        refuse("modelFileName must be a single bundle name, got \"" + modelFileName + "\"");
}

namespace {

// Fixes what the single-graph presets share: no left context and a spkcacheLen of 264. The name
// goes into the bundle name, so "low" gives "Nemotron3Diarizer_low.mlmodelc".
Nemotron3Config monolithic(int chunkLen, int rightContext, int fifoLen, int period, const char* name) {
    return Nemotron3Config(chunkLen, 0, rightContext, fifoLen, 264, period,
                           std::string("Nemotron3Diarizer_") + name + ".mlmodelc", false);
}

// Split presets vary only in chunk length and bundle; the other numbers equal those of fast(). For
// example, 128 with "c128_split" gives "Nemotron3Diarizer_c128_split.mlmodelc".
Nemotron3Config split(int chunkLen, const char* bundle) {
    return Nemotron3Config(chunkLen, 0, 4, 40, 264, 40, std::string("Nemotron3Diarizer_") + bundle + ".mlmodelc",
                           true);
}

}  // namespace

// Like the other accessors below, this builds its object on the first call, which C++ makes
// thread-safe, and the reference stays good until static objects are destroyed at program exit.
const Nemotron3Config& Nemotron3Config::offline() {
    static const Nemotron3Config config = monolithic(340, 40, 40, 300, "offline");
    return config;
}
// low, veryLow, ultraLow and efficient share a fifoLen of 264 and a period of 222; they differ in
// chunk length and, for two of them, in right context.
const Nemotron3Config& Nemotron3Config::low() {
    static const Nemotron3Config config = monolithic(9, 4, 264, 222, "low");
    return config;
}
const Nemotron3Config& Nemotron3Config::veryLow() {
    static const Nemotron3Config config = monolithic(6, 2, 264, 222, "verylow");
    return config;
}
const Nemotron3Config& Nemotron3Config::ultraLow() {
    static const Nemotron3Config config = monolithic(3, 1, 264, 222, "ultra");
    return config;
}
const Nemotron3Config& Nemotron3Config::fast() {
    static const Nemotron3Config config = monolithic(9, 4, 40, 40, "fast");
    return config;
}
const Nemotron3Config& Nemotron3Config::efficient() {
    static const Nemotron3Config config = monolithic(48, 4, 264, 222, "efficient");
    return config;
}
// fast24, fast32 and fast128 are fast() with a longer chunk: fifoLen, period and right context are
// the same.
const Nemotron3Config& Nemotron3Config::fast24() {
    static const Nemotron3Config config = monolithic(24, 4, 40, 40, "fast24");
    return config;
}
const Nemotron3Config& Nemotron3Config::fast32() {
    static const Nemotron3Config config = monolithic(32, 4, 40, 40, "fast32");
    return config;
}
const Nemotron3Config& Nemotron3Config::fast128() {
    static const Nemotron3Config config = monolithic(128, 4, 40, 40, "fast128");
    return config;
}

namespace {

// The table of published names, without the "-int8" rule.
std::optional<Nemotron3Config> tablePreset(std::string_view name) {
    using Preset = const Nemotron3Config& (*)();
    // Holds function pointers, not objects, so looking up one name does not construct the other
    // configurations.
    static const std::array<std::pair<std::string_view, Preset>, 9> statics{{{"offline", Nemotron3Config::offline},
                                                                             {"low", Nemotron3Config::low},
                                                                             {"verylow", Nemotron3Config::veryLow},
                                                                             {"ultra", Nemotron3Config::ultraLow},
                                                                             {"fast", Nemotron3Config::fast},
                                                                             {"fast24", Nemotron3Config::fast24},
                                                                             {"fast32", Nemotron3Config::fast32},
                                                                             {"fast128", Nemotron3Config::fast128},
                                                                             {"efficient", Nemotron3Config::efficient}}};
    for (const auto& [presetName, make] : statics)
        if (name == presetName) return make();
    // The preset name and the bundle name are spelled separately and need not match:
    // "fast32-split-w8a8" loads "s32_split_w8a8".
    static const std::array<std::tuple<std::string_view, int, const char*>, 6> splits{
        {{"fast32-split", 32, "s32_split"},
         {"fast32-split-w8a8", 32, "s32_split_w8a8"},
         {"c128-split", 128, "c128_split"},
         {"c128-split-w8a8", 128, "c128_split_w8a8"},
         {"c192-split", 192, "c192_split"},
         {"c256-split", 256, "c256_split"}}};
    for (const auto& [presetName, chunkLen, bundle] : splits)
        if (name == presetName) return split(chunkLen, bundle);
    return std::nullopt;
}

}  // namespace

// Matching is exact and case-sensitive, and an unknown name returns nullopt instead of throwing.
std::optional<Nemotron3Config> Nemotron3Config::preset(const std::string& name) {
    // "-int8" is taken once: "fast-int8-int8" names nothing.
    constexpr std::string_view int8Suffix = "-int8";
    // "fast-int8" is cut to "fast", found in the table, and its bundle becomes
    // "Nemotron3Diarizer_fast_int8.mlmodelc". A bare "-int8" leaves an empty name, which matches
    // nothing.
    if (name.ends_with(int8Suffix)) {
        if (auto config = tablePreset(std::string_view(name).substr(0, name.size() - int8Suffix.size()))) {
            constexpr std::string_view bundle = ".mlmodelc", int8Bundle = "_int8.mlmodelc";
            // The replacement text itself ends in ".mlmodelc", so the search resumes after all of
            // it; resuming just past the match position would find the same ending again and never
            // finish.
            for (auto at = config->modelFileName.find(bundle); at != std::string::npos;
                 at = config->modelFileName.find(bundle, at + int8Bundle.size()))
                config->modelFileName.replace(at, bundle.size(), int8Bundle);
            return config;
        }
    }
    // A suffixed name whose stem is unknown also lands here and gets nullopt, as no table entry
    // ends in "-int8".
    return tablePreset(name);
}

}  // namespace DuzudAdeve
