// The model store and the manager's routing over a store whose files are a scratch folder and whose
// models are scripted; the downloader's name rules and the cache migration on real folders.
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/ModelHub/AssetDownloader.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneManagerInternals.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelCacheMigration.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneResourceDownloader.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Kokoro/KokoroTestSupport.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using DuzudAdeve::kokoro_testing::caught;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so callers can name a file deep in a folder that does not
// exist yet. An existing file is replaced, and binary mode keeps the bytes exactly as given.
void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The content is all zeros because these tests check only that a pack is found and loaded; the
// size is taken from the pack type so that both stay in step.
std::string packBytes() {
    return std::string(KokoroAneVoicePack::byteCount, '\0');
}

// A repository folder with seven empty bundles, a vocabulary and the packs named; counts what the store asks.
struct FakeFiles {
    // Handed to the store as its repository, and also the folder that holds the lexicon file.
    fs::path repo;
    int modelChecks = 0;
    // Names are recorded before the failure flag is looked at, so a refused request counts too.
    // The lexicon list works the same way.
    std::vector<std::string> voicesAsked;
    std::vector<std::string> lexiconsAsked;
    std::vector<fs::path> japaneseAsked;
    int mandarinAsked = 0;
    // This flag and the next may be flipped between calls, because the callbacks read them when
    // they run and not when they are created.
    bool voicesFail = false;
    bool lexiconFails = false;
    int loads = 0;

    // The bundles can stay empty folders because the scripted loader below uses only their names.
    // The vocabulary has five entries, which the load log is later checked against.
    explicit FakeFiles(const fs::path& root) : repo(root / "repo") {
        for (auto stage : KokoroAneStages::allCases) fs::create_directories(repo / KokoroAneStages::bundleName(stage));
        // In a raw string the escape stays as written, so the JSON parser is what turns it into a
        // character.
        write(repo / "vocab.json", R"({"a": 1, "b": 2, ",": 3, " ": 4, "\u0259": 5})");
        write(repo / "lexicon.json", R"({"lower": {"hola": ["o", "l", "a"]}})");
    }

    // The callbacks capture this object by pointer, so it must outlive the stores built from them.
    // Several stores may share one object, and their requests then add up in the same counters.
    KokoroAneModelStore::Resources resources() {
        return {[this](KokoroAneVariant, const std::optional<fs::path>&, const DownloadProgressHandler&,
                       std::stop_token) {
                    ++modelChecks;
                    return repo;
                },
                [this](const std::string& voice, const fs::path& folder, KokoroAneVariant) {
                    voicesAsked.push_back(voice);
                    // While the flag is set, this refuses whatever voice is asked for, the default
                    // one included.
                    if (voicesFail) throw KokoroAneError::voiceNotFound(voice, "english", {});
                    write(folder / (voice + ".bin"), packBytes());
                    return folder / (voice + ".bin");
                },
                [this](const std::string& name, const std::optional<fs::path>&) {
                    lexiconsAsked.push_back(name);
                    if (lexiconFails) throw std::runtime_error("offline");
                    return repo / "lexicon.json";
                },
                [this](const fs::path& folder) -> fs::path {
                    // Keeps the folder and then fails, so a test can check which path the store
                    // worked out without needing a real dictionary.
                    japaneseAsked.push_back(folder);
                    throw KokoroAneError::modelNotLoaded("no dictionary here");
                },
                [this](const fs::path& folder) {
                    ++mandarinAsked;
                    // 行 (xíng, háng), 长 (zhǎng) and the phrase 银行; 银 is read from the phrase only.
                    const auto reading = [](const std::string& text) { return static_cast<char>(text.size()) + text; };
                    // The explicit lengths are needed because the literals contain zero bytes, at
                    // which a plain C string would end. The prefix added by the helper counts
                    // bytes, not characters: "xíng" is 5 in UTF-8, as í takes two.
                    write(folder / "g2p" / "pinyin_single.bin",
                          std::string("\x4C\x88\0\0\x02", 5) + reading("xíng") + reading("háng") +
                              std::string("\x7F\x95\0\0\x01", 5) + reading("zhǎng"));
                    write(folder / "g2p" / "pinyin_phrases.bin",
                          std::string("\x06\0", 2) + "银行" + "\x02" + reading("yín") + reading("háng"));
                    return folder / "g2p";
                },
                [](const fs::path&) { return std::optional<fs::path>(); },
                [](const fs::path&) { return std::optional<fs::path>(); }};
    }

    // Each model is named after its bundle folder, and the count shows whether a second load took
    // place. The configuration is ignored.
    KokoroAneModelStore::ModelLoader loader() {
        return [this](const fs::path& bundle, const platform::ModelConfiguration&) {
            ++loads;
            return std::make_shared<platform::ScriptedModel>(bundle.filename().string());
        };
    }
};

}  // namespace

// The steps build on each other: access before loading, a load whose voice fails, a repeated load,
// voice access, then cleanup. The counters are never reset, so later totals include earlier steps.
TEST(KokoroAneModelStore, LoadsOnceAndKeepsWhatLoaded) {
    ScratchFolder scratch;
    FakeFiles files(scratch.path());
    std::vector<std::string> lines;
    // Only lines at info level are kept, so messages at other levels cannot shift the indexes
    // checked below.
    KokoroAneModelStore store(std::nullopt, KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::english,
                              files.loader(), files.resources(), platform::AbsoluteClock::system(),
                              AppLogger("KokoroAneModelStore").withSink([&](AppLogger::Level level, std::string_view line) {
                                  if (level == AppLogger::Level::info) lines.emplace_back(line);
                              }));
    // Asking for a model or a voice pack does not start a load; both throw until one has been
    // done.
    EXPECT_STREQ(caught([&] { store.model(KokoroAneStage::noise); }).what(),
                 "KokoroAne model 'KokoroNoise_v2.mlmodelc' not loaded. Call initialize() first.");
    EXPECT_STREQ(caught([&] { store.voicePack("af_heart"); }).what(),
                 "KokoroAne model 'voice pack (repo not initialized)' not loaded. Call initialize() first.");
    files.voicesFail = true;  // the default voice fails: the models stay loaded
    // The error still reaches the caller although the models are kept. The second call therefore
    // finds the store loaded and asks for nothing: one model check and seven loads in total, not
    // two and fourteen.
    EXPECT_THROW(store.loadIfNeeded(), KokoroAneError);
    EXPECT_TRUE(store.isLoaded());
    store.loadIfNeeded();  // returns at once
    EXPECT_EQ(files.modelChecks, 1);
    EXPECT_EQ(files.loads, 7);
    files.voicesFail = false;
    // The load lines in chain order, each stage with its compute units; the vocabulary last.
    ASSERT_EQ(lines.size(), 10u);
    // The ten lines are one opening line, seven for the stages, one for the total and one for the
    // vocabulary.
    EXPECT_EQ(lines[0], "Loading 7 KokoroAne models from " + files.repo.string() + "...");
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& line = lines[1 + i];
        const std::string prefix = "  loaded " + std::string(KokoroAneStages::bundleName(KokoroAneStages::allCases[i])) + " in ";
        // Only the start and end are compared, because the milliseconds between them differ from
        // run to run.
        EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
        EXPECT_TRUE(line.ends_with(" ms (cpuOnly)")) << line;
    }
    // The first 32 characters are the whole fixed text up to "in"; the measured time follows.
    EXPECT_EQ(lines[8].substr(0, 32), "All 7 KokoroAne models loaded in");
    EXPECT_EQ(lines[9], "Loaded vocab (5 entries)");
    // Emptied so that the next comparison sees only what the voice calls log.
    lines.clear();

    // The earlier failure is not remembered: the first call asks again and succeeds. The second is
    // answered from memory, which is why a single log line is expected for two calls.
    store.voicePack("af_heart");
    store.voicePack("af_heart");
    EXPECT_EQ(files.voicesAsked, (std::vector<std::string>{"af_heart", "af_heart"}));  // the failed one, then one load
    EXPECT_EQ(lines, std::vector<std::string>{"Loaded voice pack 'af_heart'"});
    EXPECT_EQ(store.vocabulary().map().size(), 5u);

    // The store is loaded at this point, so it is the variant alone that makes the call fail.
    EXPECT_STREQ(caught([&] { store.frenchG2PPipeline(); }).what(),
                 "KokoroAne input processing failed: French G2P requested on a non-french store");
    // Cleanup also forgets the repository and the voice packs: the voice that was in memory a
    // moment ago now fails as it did before loading.
    store.cleanup();
    EXPECT_FALSE(store.isLoaded());
    EXPECT_EQ(caught([&] { store.voicePack("af_heart"); }).text(), "voice pack (repo not initialized)");
}

// A virtual clock drives the waiting time, so the five minutes pass without any real delay.
TEST(KokoroAneModelStore, SpanishLexiconWaitsFiveMinutesAfterAFailure) {
    ScratchFolder scratch;
    FakeFiles files(scratch.path());
    platform::VirtualClock clock;
    KokoroAneModelStore store(std::nullopt, KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::spanish,
                              files.loader(), files.resources(), clock.absolute());
    files.lexiconFails = true;
    DuzudAdeve::testing::LogCapture log;
    // A failed lexicon is not an error for the caller. The store logs it and returns an empty
    // lexicon, so speech can go on with the spelling rules.
    EXPECT_TRUE(store.spanishLexicon().lower().empty());
    EXPECT_TRUE(log.contains("Spanish lexicon unavailable (offline); using spelling rules only"));
    files.lexiconFails = false;
    // One second before the wait ends the lexicon is still empty, even though the file could be
    // had again, and the request count stays at 1.
    clock.advance(std::chrono::seconds(299));
    EXPECT_TRUE(store.spanishLexicon().lower().empty());
    EXPECT_EQ(files.lexiconsAsked.size(), 1u);
    // 299 + 1 = 300 seconds: the wait is over at exactly five minutes, not only after it.
    clock.advance(std::chrono::seconds(1));
    // The entry's separate phonemes "o", "l", "a" come back joined. The second lookup uses the
    // lexicon now held, so the total is two requests: the failed one and this one.
    EXPECT_EQ(store.spanishLexicon().lookup("hola"), "ola");
    EXPECT_EQ(store.spanishLexicon().lookup("hola"), "ola");
    EXPECT_EQ(files.lexiconsAsked.size(), 2u);
}

TEST(KokoroAneManager, RoutesEachVariantsFrontEnd) {
    ScratchFolder scratch;
    FakeFiles files(scratch.path());
    // Each call builds a new, unloaded store, but all of them report to the same counters, so the
    // order of the checks below matters.
    auto store = [&](KokoroAneVariant variant) {
        return std::make_shared<KokoroAneModelStore>(std::nullopt, KokoroAneComputeUnits::cpuOnly(), variant,
                                                     files.loader(), files.resources());
    };
    KokoroAneManager japanese(KokoroAneVariant::japanese, std::nullopt, std::nullopt, {},
                              store(KokoroAneVariant::japanese));
    // Text that already looks like IPA is passed through unchanged, and the missing normalized
    // text shows that no conversion took place.
    const auto ipa = japanese.resolveFrontend("konnit\u0255iwa, s\u0250\u0303");
    EXPECT_FALSE(ipa.normalizedText);
    EXPECT_EQ(ipa.phonemes, "konnit\u0255iwa, s\u0250\u0303");
    EXPECT_EQ(files.modelChecks, 0);  // no stage, no load
    // A digit, empty text or kana is enough to rule out precomputed IPA; such input has to take
    // the normal route.
    for (const char* text : {"konnit\u0255iwa 2", "", "\u3053\u3093"}) {
        EXPECT_FALSE(KokoroAneManager::looksLikePrecomputedJapaneseIPA(text)) << text;
    }

    // A never-loaded Japanese store derives its repository folder for the dictionary.
    KokoroAneModelStore japaneseStore(scratch.path() / "Models", KokoroAneComputeUnits::cpuOnly(),
                                      KokoroAneVariant::japanese, files.loader(), files.resources());
    // The throw comes from the scripted dictionary callback, which has noted the folder by then.
    // The store can name that folder from its models directory and variant without a model load.
    EXPECT_THROW(japaneseStore.japaneseG2PPipeline(), KokoroAneError);
    EXPECT_EQ(files.japaneseAsked, (std::vector<fs::path>{scratch.path() / "Models" / "kokoro-82m-coreml" / "ANE-ja"}));
    EXPECT_STREQ(caught([&] { store(KokoroAneVariant::french)->japaneseG2PPipeline(); }).what(),
                 "KokoroAne input processing failed: Japanese G2P requested on a non-japanese store");

    KokoroAneManager spanish(KokoroAneVariant::spanish, std::nullopt, std::nullopt, {},
                             store(KokoroAneVariant::spanish));
    // Punctuation alone gives no phonemes to speak, and the front end reports that instead of
    // returning an empty result.
    EXPECT_STREQ(caught([&] { spanish.resolveFrontend("?!"); }).what(),
                 "KokoroAne input processing failed: G2P produced no phonemes for '?!'.");

    KokoroAneManager mandarin(KokoroAneVariant::mandarin, std::nullopt, std::nullopt, {},
                              store(KokoroAneVariant::mandarin));
    // Latin text has nothing for the Mandarin front end to convert, so it counts as phonemes
    // already and keeps its space.
    const auto latin = mandarin.resolveFrontend("ni hao");
    EXPECT_FALSE(latin.normalizedText);
    EXPECT_EQ(latin.phonemes, "ni hao");

    // An unknown voice fails after the front end and before any stage runs.
    KokoroAneManager english(KokoroAneVariant::english, std::nullopt, std::nullopt, {},
                             store(KokoroAneVariant::english));
    files.voicesFail = true;
    EXPECT_EQ(caught([&] { english.synthesizeFromPhonemes("ab", "xx"); }).kind(), KokoroAneError::Kind::voiceNotFound);
    // Fetching the model would throw if nothing had been loaded, so this also shows that loading
    // came before the voice error. The count of zero then proves that the first stage never ran.
    const auto model = KokoroAneManagerInternals::store(english)->model(KokoroAneStage::albert);
    EXPECT_EQ(std::dynamic_pointer_cast<const platform::ScriptedModel>(model)->predictionCount(), 0u);
    // Input given as phonemes needs no English front end, so none is built for it.
    EXPECT_FALSE(KokoroAneManagerInternals::hasEnglishPhonemizer(english));
}

TEST(KokoroAneModelStore, BuildsTheMandarinPipelineOnceWithTheCustomLexicon) {
    ScratchFolder scratch;
    FakeFiles files(scratch.path());
    auto store = std::make_shared<KokoroAneModelStore>(std::nullopt, KokoroAneComputeUnits::cpuOnly(),
                                                       KokoroAneVariant::mandarin, files.loader(), files.resources());
    // Set before anything is loaded: the store has to hold the lexicon until a pipeline exists to
    // take it.
    store->setMandarinCustomLexicon(MandarinCustomLexicon::parse("行长 hang2 zhang3\n"));
    EXPECT_STREQ(caught([&] { store->mandarinG2PPipeline(); }).what(),
                 "KokoroAne model 'Mandarin G2P (repo not initialized)' not loaded. Call initialize() first.");
    // This store is not loaded either, yet the message names the variant. The variant is thus
    // checked before the repository, and a caller is not told to initialize a store that could
    // never do the job.
    EXPECT_STREQ(caught([&] {
                     KokoroAneModelStore(std::nullopt, KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::french,
                                         files.loader(), files.resources())
                         .mandarinG2PPipeline();
                 }).what(),
                 "KokoroAne input processing failed: Mandarin G2P requested on a non-mandarin store");
    KokoroAneManager manager(KokoroAneVariant::mandarin, std::nullopt, std::nullopt, {}, store);
    // The direct call above failed on the unloaded store, while the manager loads it on the way. 行
    // has two readings, and the phrase entry selects háng here. Tones come out as digits after the
    // sounds.
    const auto bank = manager.resolveFrontend("银行");
    EXPECT_EQ(bank.normalizedText, "银行");
    EXPECT_EQ(bank.phonemes, "阴2ㄏㄤ2");
    // The lexicon stored before the pipeline existed is in it; a new one replaces it in the same pipeline.
    EXPECT_EQ(manager.resolveFrontend("行长").phonemes, "ㄏㄤ2ㄓㄤ3");
    // Changing the lexicon changes the reading of 行 from hang2 to xing2 at once. The request count
    // below stays at 1, so the pipeline's files are not fetched again for it.
    manager.setMandarinCustomLexicon(MandarinCustomLexicon::parse("行长 xing2 zhang3\n"));
    EXPECT_EQ(manager.resolveFrontend("行长").phonemes, "ㄒ应2ㄓㄤ3");
    EXPECT_EQ(files.mandarinAsked, 1);
    // The last two callbacks return no path. Both parts are optional, and the readings above were
    // made without them.
    EXPECT_FALSE(store->mandarinG2PPipeline().hasSegmenter());
    EXPECT_FALSE(store->mandarinG2PPipeline().hasPolyphoneModel());
    // After cleanup the pipeline is built again, with the lexicon kept.
    manager.cleanup();
    // The lexicon is not set again here, so the xing2 reading can only come from the store. The
    // second request for the files shows that the old pipeline was really dropped.
    EXPECT_EQ(manager.resolveFrontend("行长").phonemes, "ㄒ应2ㄓㄤ3");
    EXPECT_EQ(files.mandarinAsked, 2);
}

TEST(KokoroAneResourceDownloader, NamesStayInsideTheirFolders) {
    // Spaces, hyphens, dots and slashes are dropped, while underscores and accented letters stay.
    // A name made only of dots and slashes therefore ends up empty and cannot lead to another
    // folder.
    EXPECT_EQ(KokoroAneResourceDownloader::voiceFileStem("af heart"), "afheart");
    EXPECT_EQ(KokoroAneResourceDownloader::voiceFileStem("af-heart_\u00e9t\u00e9"), "afheart_\u00e9t\u00e9");
    EXPECT_EQ(KokoroAneResourceDownloader::voiceFileStem("../.."), "");
    ScratchFolder scratch;
    // Lexicon names are refused rather than cleaned: a path separator, a dot name or an empty name
    // gives an error.
    for (const char* name : {"../escape.json", "a/b.json", "..", ".", ""}) {
        try {
            KokoroAneResourceDownloader::ensureLexiconCache(name, scratch.path());
            // Reached only if the name was accepted. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << name;
        } catch (const AssetDownloader::Error& error) {
            EXPECT_EQ(error.assetDescription(), name);
        }
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "escape.json"));
    // These three variants use one folder, so their files are stored once; Japanese has its own.
    const std::array<KokoroAneVariant, 3> shared{KokoroAneVariant::english, KokoroAneVariant::spanish,
                                                 KokoroAneVariant::french};
    for (auto variant : shared) {
        EXPECT_EQ(KokoroAneResourceDownloader::repositoryDirectory(variant, scratch.path()),
                  scratch.path() / "kokoro-82m-coreml" / "ANE");
    }
    EXPECT_EQ(KokoroAneResourceDownloader::repositoryDirectory(KokoroAneVariant::japanese, scratch.path()),
              scratch.path() / "kokoro-82m-coreml" / "ANE-ja");
}

namespace {

// A repository folder whose bundles are current (the marker in their model file) or legacy.
struct MigrationFolder {
    // Must be declared before the repository path, whose initializer uses it; members are
    // initialized in the order of declaration.
    ScratchFolder scratch;
    fs::path repo = scratch.path() / "Models" / "kokoro-82m-coreml" / "ANE";
    std::vector<std::string> downloads;

    // The optional last argument writes the bundle under another folder name, which is how the
    // tests place a leftover backup. The marker sits between other bytes, so it has to be searched
    // for and not expected at the start.
    void bundle(const std::string& name, bool current, const std::string& at = {}) {
        write(repo / (at.empty() ? name : at) / "model.onnx",
              current ? "xx[FlexibleShapeInformation = {}]xx" : "no marker");
    }
    // Downloads fill every absent bundle with a current (or, when asked, legacy) one.
    KokoroAneModelCacheMigration::Download download(bool current = true) {
        // Existing bundles are left alone, as a download that skips present files would do. A
        // repair must therefore move a legacy bundle away first, or it would never be replaced.
        return [this, current](Repo, const fs::path&, const DownloadProgressHandler&, std::stop_token) {
            downloads.push_back("ANE");
            for (auto stage : KokoroAneStages::allCases) {
                const std::string name(KokoroAneStages::bundleName(stage));
                if (!fs::exists(repo / name)) bundle(name, current);
            }
        };
    }
    // The defaults give real file operations and good downloads; a test overrides one of them to
    // force a failure.
    void repair(const KokoroAneModelCacheMigration::FileOperations& files =
                    KokoroAneModelCacheMigration::FileOperations::standard(),
                bool current = true) {
        KokoroAneModelCacheMigration::repairIfNeeded(Repo::kokoroAne, scratch.path() / "Models", repo, {}, {}, files,
                                                     download(current));
    }
};

const std::string albertName = "KokoroAlbert.mlmodelc";
// Appended to the bundle's folder name, so the backup lies beside the bundle in the same
// repository.
const std::string backup = ".pre-flexible-shape-migration";

}  // namespace

TEST(KokoroAneModelCacheMigration, StatesOfTheTable) {
    {  // current, absent: nothing happens
        // Six of the seven bundles are absent, and that alone does not start a download: only a
        // legacy bundle does. The second call checks that repeating the repair does no harm.
        MigrationFolder folder;
        folder.bundle(albertName, true);
        folder.repair();
        EXPECT_TRUE(folder.downloads.empty());
        folder.repair();
    }
    {  // legacy: replaced, backup gone
        MigrationFolder folder;
        folder.bundle(albertName, false);
        folder.bundle("KokoroTail_v2.mlmodelc", true);
        fs::create_directories(folder.repo / "KokoroVocoder.mlmodelc");  // no model file: legacy too
        folder.repair();
        // Two legacy bundles are replaced by a single download, since it fills all the gaps in the
        // repository at once.
        EXPECT_EQ(folder.downloads.size(), 1u);
        EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(folder.repo / albertName));
        EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(folder.repo / "KokoroVocoder.mlmodelc"));
        EXPECT_FALSE(fs::exists(folder.repo / (albertName + backup)));
    }
    {  // finished with a backup left over: deleted, no download
        // A current bundle beside a backup means that the replacement had already succeeded, so
        // the backup is no longer needed.
        MigrationFolder folder;
        folder.bundle(albertName, true);
        folder.bundle(albertName, false, albertName + backup);
        folder.repair();
        EXPECT_TRUE(folder.downloads.empty());
        EXPECT_FALSE(fs::exists(folder.repo / (albertName + backup)));
    }
    {  // interrupted, no bundle: restored and migrated in the same call
        // Only the backup exists, as after a stop between the move and the download. Once
        // restored, it is found to be legacy and goes through the normal migration, which explains
        // the one download.
        MigrationFolder folder;
        folder.bundle(albertName, false, albertName + backup);
        DuzudAdeve::testing::LogCapture log;
        folder.repair();
        EXPECT_EQ(folder.downloads.size(), 1u);
        EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(folder.repo / albertName));
        EXPECT_FALSE(fs::exists(folder.repo / (albertName + backup)));
    }
}

TEST(KokoroAneModelCacheMigration, FailuresRollBack) {
    {  // the replacement is still legacy: every moved bundle comes back, named in the error
        MigrationFolder folder;
        folder.bundle(albertName, false);
        // The download itself succeeds but delivers legacy bundles. The check afterwards notices
        // this, and the repair rolls back and throws instead of accepting them.
        const auto error = caught([&] { folder.repair(KokoroAneModelCacheMigration::FileOperations::standard(), false); });
        EXPECT_STREQ(error.what(), "KokoroAne download failed: Replacement bundles still lack FlexibleShapeInformation: "
                                   "KokoroAlbert.mlmodelc");
        EXPECT_EQ(DuzudAdeve::testing::readFile(folder.repo / albertName / "model.onnx"), "no marker");
        EXPECT_FALSE(fs::exists(folder.repo / (albertName + backup)));
    }
    {  // the third of three moves fails: the second, then the first, move back
        MigrationFolder folder;
        const std::vector<std::string> names{"KokoroAlbert.mlmodelc", "KokoroAlignment.mlmodelc",
                                             "KokoroNoise_v2.mlmodelc"};
        for (const auto& name : names) folder.bundle(name, false);
        auto files = KokoroAneModelCacheMigration::FileOperations::standard();
        std::vector<std::string> moves;
        // Copied before the replacement is installed; otherwise the wrapper would end up calling
        // itself.
        auto standardMove = files.move;
        files.move = [&](const fs::path& from, const fs::path& to) {
            // Recorded before the failure, so the third move is listed although it never happens.
            // Only the call that makes the count 3 throws; the rollback moves are the fourth and
            // fifth and go through.
            moves.push_back(from.filename().string() + " -> " + to.filename().string());
            if (moves.size() == 3) throw std::runtime_error("disk full");
            standardMove(from, to);
        };
        // The caller receives the error of the failed move, not one from the rollback.
        EXPECT_THROW(folder.repair(files), std::runtime_error);
        EXPECT_EQ(moves, (std::vector<std::string>{
                             names[0] + " -> " + names[0] + backup, names[1] + " -> " + names[1] + backup,
                             names[2] + " -> " + names[2] + backup, names[1] + backup + " -> " + names[1],
                             names[0] + backup + " -> " + names[0]}));
        for (const auto& name : names) EXPECT_EQ(DuzudAdeve::testing::readFile(folder.repo / name / "model.onnx"), "no marker");
        // Moving the bundles away comes before downloading, so a failed move means that nothing is
        // fetched.
        EXPECT_TRUE(folder.downloads.empty());
    }
}

TEST(KokoroAneModelCacheMigration, OverlappingRepairsRunOneAfterTheOther) {
    MigrationFolder folder;
    folder.bundle(albertName, false);
    // Atomic because, if the repairs were not kept apart, both threads could count at the same
    // time.
    std::atomic<int> downloads{0};
    auto slow = [&](Repo, const fs::path&, const DownloadProgressHandler&, std::stop_token) {
        ++downloads;
        // Keeps the first repair inside its download long enough for the other thread to arrive
        // while it is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        folder.bundle(albertName, true);
    };
    // Both threads use the same repository, which is what makes them overlap. An exception leaving
    // a thread function would end the whole program rather than fail this test.
    auto repair = [&] {
        KokoroAneModelCacheMigration::repairIfNeeded(Repo::kokoroAne, folder.scratch.path() / "Models", folder.repo, {},
                                                     {}, KokoroAneModelCacheMigration::FileOperations::standard(), slow);
    };
    std::thread first(repair);
    std::thread second(repair);
    first.join();
    second.join();
    // The thread that has to wait looks at the bundle only when its turn comes. It then finds a
    // current one and skips the download, so the count is 1 and not 2.
    EXPECT_EQ(downloads.load(), 1);
    EXPECT_TRUE(KokoroAneModelCompatibility::carriesFlexibleShapes(folder.repo / albertName));
}
