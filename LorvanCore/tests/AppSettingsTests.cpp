/*
 * Checks how AppSettings loads, stores and announces its values, each case working over the
 * defaults store its fixture provides. A case typically puts raw values into the store or assigns
 * through a settings object, then compares what the object holds with what the store contains.
 * Building a second object with makeSettings over the same store shows what was really persisted.
 * Passing true to makeSettings lets a case exercise the copy from the earlier domain, which
 * depends on what the store already holds, so the order of store changes and makeSettings calls
 * matters throughout.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <limits>
#include <regex>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/tests/SettingsFixture.h"

using namespace LorvanCore;
using LorvanCore::testing::SettingsFixture;
using platform::DefaultsValue;

namespace {

using Settings = SettingsFixture;

// What the password database says of this account: the first comma-separated field of its full
// name, or its login name when that is empty.
std::string accountFullNameOrMe() {
    // The expected user name is worked out from the running account, so the default can be checked
    // on any machine. "Ana,Room 4" gives "Ana"; a full name without a comma is taken whole,
    // because find then returns npos and substr runs to the end.
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry) return "Me";
    // pw_gecos may be null, and building a std::string from a null pointer is undefined, hence the
    // test first.
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    std::string name = gecos.substr(0, gecos.find(','));
    return name.empty() ? std::string(entry->pw_name) : name;
}

// Nothing is stored here, so each expectation is the value a key takes when it is absent. Changing
// a default in AppSettings means changing it here too. The model defaults hold only while setup is
// unfinished; the next case covers the other side.
TEST_F(Settings, AFreshStoreGivesEveryDefault) {
    auto s = makeSettings();
    EXPECT_FALSE(s->hideDockIcon());
    EXPECT_EQ(s->polishPromptRaw(), "");
    EXPECT_FALSE(s->emailShortParagraphs());
    EXPECT_TRUE(s->emailBlankLines());
    EXPECT_TRUE(s->emailBullets());
    EXPECT_EQ(s->hotkeyTriggerRaw(), "rightOption");
    EXPECT_EQ(s->dictationModelRaw(), "parakeet-ultra");
    EXPECT_EQ(s->meetingModelRaw(), "parakeet-ultra");
    EXPECT_EQ(s->polishBackendRaw(), "endpoint");
    EXPECT_EQ(s->dictationRetentionHours(), 5);
    EXPECT_FALSE(s->verbatimDictation());
    EXPECT_EQ(s->localModelID(), "");
    EXPECT_FALSE(s->localModelEnabled());
    // This default comes from the password database and not from a constant, so it must be
    // computed the same way as the settings compute it.
    EXPECT_EQ(s->localUserName(), accountFullNameOrMe());
    EXPECT_TRUE(s->playSounds());
    EXPECT_TRUE(s->countsAsActiveUser());
    EXPECT_EQ(s->languageRaw(), "auto");
    EXPECT_EQ(s->microphoneUID(), "");
    EXPECT_EQ(s->summaryBackendRaw(), "endpoint");
    EXPECT_FALSE(s->autoDetectMeetings());
    EXPECT_EQ(s->meetingSilenceStopMinutes(), 15);
    EXPECT_EQ(s->handsFreeSilenceStopSeconds(), 30);
    EXPECT_TRUE(s->showWindowWhenRecording());
    EXPECT_TRUE(s->showsTalkShare());
    EXPECT_FALSE(s->echoCancellation());
    EXPECT_EQ(s->obsidianFolder(), "");
    EXPECT_FALSE(s->obsidianIncludesTranscript());
    EXPECT_TRUE(s->obsidianFilings().empty());
    EXPECT_FALSE(s->obsidianSince().has_value());
    EXPECT_EQ(s->meetingFolders(), MeetingFolders{});
    EXPECT_EQ(s->summaryPromptRaw(), "");
    EXPECT_EQ(s->cloudFormatRaw(), "openAICompatible");
    EXPECT_EQ(s->cloudPresetID(), "custom");
    EXPECT_EQ(s->cloudEndpoint(), "");
    EXPECT_EQ(s->cloudModel(), "");
    EXPECT_EQ(s->endpointName(), "");
    EXPECT_EQ(s->notesModel(), "");
    EXPECT_TRUE(s->savedEndpoints().empty());
    EXPECT_EQ(s->activeEndpointID(), "");
    EXPECT_TRUE(s->savedSpeechEndpoints().empty());
    EXPECT_EQ(s->activeSpeechEndpointID(), "");
    EXPECT_TRUE(s->vocabulary().terms.empty());
    EXPECT_TRUE(s->customTextModels().empty());
    EXPECT_FALSE(s->storageEnabled());
    EXPECT_EQ(s->storageEndpoint(), "");
    EXPECT_EQ(s->storageRegion(), "");
    EXPECT_EQ(s->storageBucket(), "");
    EXPECT_EQ(s->storagePrefix(), "miravo");
    EXPECT_TRUE(s->storagePathStyle());
    EXPECT_TRUE(s->storageUploadsRecordings());
    EXPECT_EQ(s->recordingRetentionDays(), 0);
    EXPECT_TRUE(s->endpointModels().empty());
}

// The same two keys that default to "parakeet-ultra" in an empty store default to "ggml-small.bin"
// once onboardingCompleted is set. Neither model key is stored here, so this is a change of
// default and not a stored choice.
TEST_F(Settings, FinishedSetupMakesSmallTheModelDefault) {
    store->set("onboardingCompleted", true);
    auto s = makeSettings();
    EXPECT_EQ(s->dictationModelRaw(), "ggml-small.bin");
    EXPECT_EQ(s->meetingModelRaw(), "ggml-small.bin");
}

// Pins the size of the list and three of its positions, so adding, removing or reordering a key
// shows up here. The set comparison catches a duplicate that the plain count would let through.
TEST_F(Settings, KeysAreTheFiftyTwoTheStoreOwns) {
    const auto& all = AppSettings::Keys::all();
    ASSERT_EQ(all.size(), 52u);
    EXPECT_EQ(all.front(), "hideDockIcon");
    EXPECT_EQ(all[9], "polishBackendMigratedToAdaptive");
    EXPECT_EQ(all.back(), "recordingRetentionDays");
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 52u);
    // endpointModels is a stored setting but stays outside this list. The case of an earlier
    // domain without known keys depends on that: a domain holding only endpointModels must count
    // as having nothing to copy.
    EXPECT_EQ(std::count(all.begin(), all.end(), "endpointModels"), 0);
}

TEST_F(Settings, EveryKeyRoundTripsUnderItsExactName) {
    auto s = makeSettings();
    // A whole number of seconds, so equality after the round trip does not depend on how fine a
    // fraction of a second the store keeps.
    auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1741562400));
    Vocabulary vocabulary{{{platform::UUID::random(), "mirravo", "Miravo"}}};
    MeetingFolders folders{{{platform::UUID::random(), "Clients"}}, {}, {"m-2"}};
    // The placement refers to its folder by id, and that id is random, so it can be filled in only
    // once the folder exists.
    folders.placed["m-1"] = folders.folders[0].id;
    SavedEndpoint text(platform::UUID::random(), "Work", "https://a.example/v1/chat/completions", "m",
                       CloudAPIFormat::anthropic, "custom");
    LocalLLM custom{"custom-x.gguf",           "x", "a.example", "x.gguf", 0, "n", std::nullopt, 1.5, {}, {"slow"},
                    "https://a.example/x.gguf"};

    // Each row: the key, how it is assigned, and the kind it must be stored as.
    const struct {
        const char* key;
        std::function<void()> assign;
        // For plain values the check compares the exact stored value, integers as std::int64_t.
        // For structured settings, and for a few texts, it checks only the kind, such as bytes or
        // a dictionary; their contents are compared through the second instance below. The lambdas
        // take auto&, which makes v a dependent type and is why they write v.template is.
        std::function<bool(const DefaultsValue&)> storedAs;
    } rows[] = {
        {"hideDockIcon", [&] { s->setHideDockIcon(true); }, [](auto& v) { return v == DefaultsValue(true); }},
        {"polishPrompt", [&] { s->setPolishPromptRaw("p"); }, [](auto& v) { return v == DefaultsValue("p"); }},
        {"polishEmailShortParagraphs", [&] { s->setEmailShortParagraphs(true); },
         [](auto& v) { return v == DefaultsValue(true); }},
        {"polishEmailBlankLines", [&] { s->setEmailBlankLines(false); },
         [](auto& v) { return v == DefaultsValue(false); }},
        {"polishEmailBullets", [&] { s->setEmailBullets(false); }, [](auto& v) { return v == DefaultsValue(false); }},
        {"hotkeyTrigger", [&] { s->setHotkeyTriggerRaw("fn"); }, [](auto& v) { return v == DefaultsValue("fn"); }},
        {"dictationModel", [&] { s->setDictationModelRaw("ggml-tiny.bin"); },
         [](auto& v) { return v == DefaultsValue("ggml-tiny.bin"); }},
        {"meetingModel", [&] { s->setMeetingModelRaw("ggml-medium.bin"); },
         [](auto& v) { return v == DefaultsValue("ggml-medium.bin"); }},
        {"polishBackend", [&] { s->setPolishBackend(PolishBackendKind::passthrough); },
         [](auto& v) { return v == DefaultsValue("rules"); }},
        {"dictationRetentionHours", [&] { s->setDictationRetentionHours(0); },
         [](auto& v) { return v == DefaultsValue(std::int64_t{0}); }},
        {"verbatimDictation", [&] { s->setVerbatimDictation(true); }, [](auto& v) { return v == DefaultsValue(true); }},
        {"localModelID", [&] { s->setLocalModelID("custom-x.gguf"); },
         [](auto& v) { return v == DefaultsValue("custom-x.gguf"); }},
        {"localModelEnabled", [&] { s->setLocalModelEnabled(true); }, [](auto& v) { return v == DefaultsValue(true); }},
        {"localUserName", [&] { s->setLocalUserName("Ana"); }, [](auto& v) { return v == DefaultsValue("Ana"); }},
        {"playSounds", [&] { s->setPlaySounds(false); }, [](auto& v) { return v == DefaultsValue(false); }},
        {"countsAsActiveUser", [&] { s->setCountsAsActiveUser(false); },
         [](auto& v) { return v == DefaultsValue(false); }},
        {"language", [&] { s->setLanguage(TranscriptionLanguage::german); },
         [](auto& v) { return v == DefaultsValue("de"); }},
        {"microphoneUID", [&] { s->setMicrophoneUID("mic-1"); }, [](auto& v) { return v == DefaultsValue("mic-1"); }},
        {"summaryBackend", [&] { s->setSummaryBackend(SummaryBackend::none); },
         [](auto& v) { return v == DefaultsValue("none"); }},
        {"autoDetectMeetings", [&] { s->setAutoDetectMeetings(true); },
         [](auto& v) { return v == DefaultsValue(true); }},
        {"meetingSilenceStopMinutes", [&] { s->setMeetingSilenceStopMinutes(7); },
         [](auto& v) { return v == DefaultsValue(std::int64_t{7}); }},
        {"handsFreeSilenceStopSeconds", [&] { s->setHandsFreeSilenceStopSeconds(9); },
         [](auto& v) { return v == DefaultsValue(std::int64_t{9}); }},
        {"showWindowWhenRecording", [&] { s->setShowWindowWhenRecording(false); },
         [](auto& v) { return v == DefaultsValue(false); }},
        {"showsTalkShare", [&] { s->setShowsTalkShare(false); }, [](auto& v) { return v == DefaultsValue(false); }},
        {"echoCancellation", [&] { s->setEchoCancellation(true); }, [](auto& v) { return v == DefaultsValue(true); }},
        {"obsidianFolder", [&] { s->setObsidianFolder("/vault"); },
         [](auto& v) { return v == DefaultsValue("/vault"); }},
        {"obsidianIncludesTranscript", [&] { s->setObsidianIncludesTranscript(true); },
         [](auto& v) { return v == DefaultsValue(true); }},
        {"obsidianFilings",
         [&] {
             s->setObsidianFilings({{"m-1", ObsidianFiling{"Acme", "a.md", std::nullopt, false}}});
         },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"obsidianSince", [&] { s->setObsidianSince(date); }, [&](auto& v) { return v == DefaultsValue(date); }},
        {"meetingFolders", [&] { s->setMeetingFolders(folders); },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"summaryPrompt", [&] { s->setSummaryPromptRaw("mine"); }, [](auto& v) { return v == DefaultsValue("mine"); }},
        {"savedEndpoints", [&] { s->setSavedEndpoints({text}); },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"activeEndpoint", [&] { s->setActiveEndpointID(text.id.uuidString()); },
         [](auto& v) { return v.template is<std::string>(); }},
        {"cloudFormat", [&] { s->setCloudFormatRaw("anthropic"); },
         [](auto& v) { return v == DefaultsValue("anthropic"); }},
        {"cloudPreset", [&] { s->setCloudPresetID("custom"); }, [](auto& v) { return v == DefaultsValue("custom"); }},
        {"cloudEndpoint", [&] { s->setCloudEndpoint(text.url); }, [](auto& v) { return v.template is<std::string>(); }},
        {"cloudModel", [&] { s->setCloudModel("m"); }, [](auto& v) { return v == DefaultsValue("m"); }},
        {"endpointName", [&] { s->setEndpointName("Work"); }, [](auto& v) { return v == DefaultsValue("Work"); }},
        {"notesModel", [&] { s->setNotesModel("n"); }, [](auto& v) { return v == DefaultsValue("n"); }},
        {"savedSpeechEndpoints", [&] { s->setSavedSpeechEndpoints({text}); },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"activeSpeechEndpoint", [&] { s->setActiveSpeechEndpointID(text.id.uuidString()); },
         [](auto& v) { return v.template is<std::string>(); }},
        {"vocabulary", [&] { s->setVocabulary(vocabulary); },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"customTextModels", [&] { s->setCustomTextModels({custom}); },
         [](auto& v) { return v.template is<DefaultsValue::Bytes>(); }},
        {"storageEnabled", [&] { s->setStorageEnabled(true); }, [](auto& v) { return v == DefaultsValue(true); }},
        {"storageEndpoint", [&] { s->setStorageEndpoint("https://s3.example"); },
         [](auto& v) { return v == DefaultsValue("https://s3.example"); }},
        {"storageRegion", [&] { s->setStorageRegion("eu"); }, [](auto& v) { return v == DefaultsValue("eu"); }},
        {"storageBucket", [&] { s->setStorageBucket("b"); }, [](auto& v) { return v == DefaultsValue("b"); }},
        {"storagePrefix", [&] { s->setStoragePrefix("p/"); }, [](auto& v) { return v == DefaultsValue("p/"); }},
        {"storagePathStyle", [&] { s->setStoragePathStyle(false); }, [](auto& v) { return v == DefaultsValue(false); }},
        {"storageUploadsRecordings", [&] { s->setStorageUploadsRecordings(false); },
         [](auto& v) { return v == DefaultsValue(false); }},
        {"recordingRetentionDays", [&] { s->setRecordingRetentionDays(-1); },
         [](auto& v) { return v == DefaultsValue(std::int64_t{-1}); }},
        {"endpointModels",
         [&] {
             // Stored as a dictionary of the defaults store, unlike the other structured settings
             // in this table, which are stored as bytes.
             s->setEndpointModels({{"a.example", {"m", "n"}}});
         },
         [](auto& v) { return v.template is<DefaultsValue::Dictionary>(); }},
    };
    // The rows run in table order on one instance, and later rows see what earlier ones did.
    // Assigning obsidianFolder also stamps obsidianSince with the current time, so the folder's
    // row has to come before the row that assigns the fixed date; otherwise the date read back
    // below might not be the one expected.
    for (const auto& row : rows) {
        row.assign();
        auto stored = store->object(row.key);
        // ASSERT and not EXPECT, because the next line dereferences the optional. Presence is
        // checked even where a row assigns the default, as cloudPreset does with "custom": the key
        // must be in the store all the same.
        ASSERT_TRUE(stored.has_value()) << row.key;
        EXPECT_TRUE(row.storedAs(*stored)) << row.key;
    }
    // A fresh instance over the same store reads every value back.
    auto r = makeSettings();
    EXPECT_EQ(r->hideDockIcon(), s->hideDockIcon());
    EXPECT_EQ(r->emailShortParagraphs(), s->emailShortParagraphs());
    EXPECT_EQ(r->emailBlankLines(), s->emailBlankLines());
    EXPECT_EQ(r->hotkeyTriggerRaw(), "fn");
    EXPECT_EQ(r->dictationModelRaw(), "ggml-tiny.bin");
    EXPECT_EQ(r->meetingModelRaw(), "ggml-medium.bin");
    EXPECT_EQ(r->polishBackend(), PolishBackendKind::passthrough);
    EXPECT_EQ(r->dictationRetentionHours(), 0);
    EXPECT_EQ(r->localUserName(), "Ana");
    EXPECT_FALSE(r->countsAsActiveUser());
    EXPECT_EQ(r->language(), TranscriptionLanguage::german);
    EXPECT_EQ(r->summaryBackend(), SummaryBackend::none);
    EXPECT_EQ(r->meetingSilenceStopMinutes(), 7);
    EXPECT_EQ(r->handsFreeSilenceStopSeconds(), 9);
    EXPECT_TRUE(r->echoCancellation());
    EXPECT_EQ(r->obsidianFilings(), s->obsidianFilings());
    EXPECT_EQ(r->obsidianSince(), date);
    EXPECT_EQ(r->meetingFolders(), folders);
    // Compared with what the first instance now holds, not with the list that was assigned, so the
    // case says nothing on whether the later endpoint rows altered an entry. The speech list below
    // must come back exactly as assigned.
    EXPECT_EQ(r->savedEndpoints(), s->savedEndpoints());
    EXPECT_EQ(r->activeEndpointID(), text.id.uuidString());
    EXPECT_EQ(r->cloudFormat(), CloudAPIFormat::anthropic);
    EXPECT_EQ(r->savedSpeechEndpoints(), std::vector<SavedEndpoint>{text});
    EXPECT_EQ(r->vocabulary(), vocabulary);
    EXPECT_EQ(r->customTextModels(), std::vector<LocalLLM>{custom});
    // Five separately stored keys come back as one configuration. The prefix keeps its trailing
    // slash, so neither storing nor assembling it tidies "p/" into "p".
    EXPECT_EQ(r->objectStorage(), (ObjectStorageConfig{"https://s3.example", "eu", "b", "p/", false}));
    EXPECT_EQ(r->recordingRetentionDays(), -1);
    EXPECT_EQ(r->endpointModels(), (AppSettings::EndpointModels{{"a.example", {"m", "n"}}}));
}

TEST_F(Settings, UnreadableValuesGiveDefaultsAndStayStoredUntilAssigned) {
    store->setData("vocabulary", "{not json");
    store->set("meetingFolders", "{}");           // text where bytes belong reads as absent
    store->set("playSounds", "false");            // the typed read takes no text
    store->set("hideDockIcon", "YES");            // the Boolean read converts it
    store->set("dictationRetentionHours", true);  // a Boolean is not an integer
    // One entry of the wrong kind empties the whole dictionary: "h" holds a proper list, but "k"
    // holds a number, and the setting loads as empty. Saved endpoints behave differently and keep
    // their good entries.
    store->set("endpointModels", DefaultsValue::Dictionary{{"h", DefaultsValue::Array{"a"}}, {"k", 3}});
    auto s = makeSettings();
    EXPECT_TRUE(s->vocabulary().terms.empty());
    EXPECT_EQ(s->meetingFolders(), MeetingFolders{});
    EXPECT_TRUE(s->playSounds());
    EXPECT_TRUE(s->hideDockIcon());
    EXPECT_EQ(s->dictationRetentionHours(), 5);
    EXPECT_TRUE(s->endpointModels().empty());
    // Loading falls back to an empty vocabulary in memory but leaves the unreadable bytes alone.
    // They are lost only at the next assignment, which writes the whole value, even when that
    // value is empty.
    EXPECT_EQ(store->data("vocabulary"), "{not json");

    s->setVocabulary({});
    EXPECT_EQ(store->data("vocabulary"), "{\"terms\":[]}");
}

// Numbers no integer setting can hold (a hand edit, another version, a damaged file) load as the keys'
// defaults, from the document on disk as from values set in memory.
TEST_F(Settings, IntegerKeysHoldingNumbersNoIntegerHoldsLoadTheirDefaults) {
    // None of these converts to an integer: 1e308 and its negative lie far outside the 64-bit
    // range, and NaN has no integer value. A plain cast of any of them would be undefined in C++.
    const std::pair<const char*, double> stored[] = {
        {"dictationRetentionHours", 1e308},
        {"meetingSilenceStopMinutes", -1e308},
        {"handsFreeSilenceStopSeconds", std::numeric_limits<double>::quiet_NaN()}};
    for (auto [key, value] : stored) store->set(key, value);
    auto s = makeSettings();
    EXPECT_EQ(s->dictationRetentionHours(), 5);
    EXPECT_EQ(s->meetingSilenceStopMinutes(), 15);
    EXPECT_EQ(s->handsFreeSilenceStopSeconds(), 30);
    store->set("dictationRetentionHours", std::numeric_limits<double>::infinity());
    // The store's own integer read answers 0 for such numbers, while the settings answer 5, 15 and
    // 30. Zero is also a retention that can be assigned and read back, so loading must tell an
    // unusable number from a stored 0. By now dictationRetentionHours holds infinity and no longer
    // 1e308, so this loop covers that value as well.
    for (auto [key, value] : stored) EXPECT_EQ(store->integer(key), 0) << key;
    EXPECT_EQ(makeSettings()->dictationRetentionHours(), 5);
}

TEST_F(Settings, OneDamagedEndpointKeepsTheOthers) {
    auto good = SavedEndpoint(platform::UUID::random(), "Good", "https://a.example/v1", "m",
                              CloudAPIFormat::openAICompatible, "custom");
    // The second element has an id that is no UUID and lacks the other fields. Entries are
    // therefore judged one by one: a failure in one must not discard the list.
    nlohmann::json list = nlohmann::json::array({good, {{"id", "not-a-uuid"}, {"name", "Bad"}}});
    store->setData("savedEndpoints", list.dump());
    // The current endpoint's address matches no saved entry. The loaded list must still be exactly
    // the good entry, with nothing added for this address.
    store->set("cloudEndpoint", "https://other.example/v1");
    auto s = makeSettings();
    EXPECT_EQ(s->savedEndpoints(), std::vector<SavedEndpoint>{good});
}

TEST_F(Settings, NamesThatAreNotUTF8NeitherRemoveNorDropAJSONSetting) {
    // Folder and file names are bytes; one that is not UTF-8 costs its own bad bytes only.
    const std::string bad = "Kunden \xff";
    // The byte 0xFF never occurs in valid UTF-8, and nlohmann::json's dump throws on it by
    // default. EF BF BD is the UTF-8 form of U+FFFD, the replacement character, so "Kunden "
    // survives and just the bad byte changes.
    const std::string replaced = "Kunden \xEF\xBF\xBD";
    auto s = makeSettings();
    s->setObsidianFilings({{"m-1", ObsidianFiling{"ACME", "/vault/" + bad + "/m-1.md", std::nullopt, false}}});
    s->setMeetingFolders(MeetingFolders{{{platform::UUID::random(), bad}}, {}, {}});
    auto endpoint = SavedEndpoint(platform::UUID::random(), bad, "https://a.example/v1", "m",
                                  CloudAPIFormat::openAICompatible, "custom");
    s->setSavedSpeechEndpoints({endpoint});
    // The comparison goes through a new instance because it is the stored form that matters here:
    // each of the three settings has to be present after a reload, with its name or path repaired.
    // The size assertions guard the element accesses that follow them.
    auto r = makeSettings();
    ASSERT_EQ(r->obsidianFilings().size(), 1u);
    EXPECT_EQ(r->obsidianFilings().at("m-1").path, "/vault/" + replaced + "/m-1.md");
    ASSERT_EQ(r->meetingFolders().folders.size(), 1u);
    EXPECT_EQ(r->meetingFolders().folders[0].name, replaced);
    ASSERT_EQ(r->savedSpeechEndpoints().size(), 1u);
    EXPECT_EQ(r->savedSpeechEndpoints()[0].name, replaced);
}

// Each event records the value the object holds at that moment, which is how the case proves the
// order. Both the announcement and the stream run before the held value changes, so a listener
// that needs the new value must take it from the stream's argument and not from the getter.
TEST_F(Settings, AssignmentAnnouncesThenStreamsThenWritesEvenWhenEqual) {
    auto s = makeSettings();
    std::vector<std::string> events;
    auto willChange = s->objectWillChange.connect([&] { events.push_back("will:" + s->hotkeyTriggerRaw()); });
    auto stream = s->hotkeyTriggerRawPublisher().subscribe(
        [&](const std::string& v) { events.push_back("stream:" + v + " held:" + s->hotkeyTriggerRaw()); });
    // Subscribing delivers the current value at once, so one event exists before any assignment.
    // The indexes below start at 1 for that reason.
    EXPECT_EQ(events, std::vector<std::string>{"stream:rightOption held:rightOption"});
    s->setHotkeyTriggerRaw("fn");
    EXPECT_EQ(events.at(1), "will:rightOption");
    EXPECT_EQ(events.at(2), "stream:fn held:rightOption");
    EXPECT_EQ(s->hotkeyTriggerRaw(), "fn");
    EXPECT_EQ(store->string("hotkeyTrigger"), "fn");

    // Removing the stored text makes the second write visible; otherwise "fn" would be there
    // whether or not it was written again. That assignment adds one announcement and one stream
    // event, taking the count from 3 to 5.
    store->removeObject("hotkeyTrigger");
    s->setHotkeyTriggerRaw("fn");  // the value already held: still announced and written
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(store->string("hotkeyTrigger"), "fn");
}

TEST_F(Settings, LoadingWritesNothing) {
    store->set("polishBackend", "endpoint");
    // The flag has to be set beforehand: with it absent and the backend "endpoint" or missing,
    // loading stores the flag itself, and the document would change. The broken vocabulary checks
    // that falling back to a default does not rewrite the stored bytes either.
    store->set("polishBackendMigratedToAdaptive", true);
    store->set("hotkeyTrigger", "fn");
    store->setData("vocabulary", "broken");
    std::string before = documentText();
    auto s = makeSettings();
    EXPECT_EQ(documentText(), before);
}

TEST_F(Settings, ObsidianFolderStampsAndClearsItsStartDate) {
    auto s = makeSettings();
    // Taken before the assignment, so the stamp can be checked as no earlier than this without
    // knowing its exact time.
    auto before = std::chrono::system_clock::now();
    s->setObsidianFolder("/vault");
    ASSERT_TRUE(s->obsidianSince().has_value());
    EXPECT_GE(*s->obsidianSince(), before);
    EXPECT_TRUE(store->date("obsidianSince").has_value());
    auto since = s->obsidianSince();
    // Assigning the folder already held must not move the start date, although assignments of
    // equal values are otherwise still written. Clearing the folder removes the date from both the
    // object and the store, so a later folder starts without the old one.
    s->setObsidianFolder("/vault");
    EXPECT_EQ(s->obsidianSince(), since);
    s->setObsidianFolder("");
    EXPECT_FALSE(s->obsidianSince().has_value());
    EXPECT_FALSE(store->object("obsidianSince").has_value());
}

TEST_F(Settings, SwitchingOffTheUsageCountForgetsItsIdentity) {
    store->set("usageInstallID", "id");
    store->set("usageLastPingDay", "2025-03-09");
    auto s = makeSettings();
    // Switching the count on keeps the stored install id; switching it off is what deletes the id
    // and the last ping day. The choice itself is stored as false, so the default of true does not
    // return at the next load.
    s->setCountsAsActiveUser(true);
    EXPECT_TRUE(store->object("usageInstallID").has_value());
    s->setCountsAsActiveUser(false);
    EXPECT_EQ(store->object("countsAsActiveUser"), DefaultsValue(false));
    EXPECT_FALSE(store->object("usageInstallID").has_value());
    EXPECT_FALSE(store->object("usageLastPingDay").has_value());
}

TEST_F(Settings, FirstLaunchCopiesTheEarlierDomainOnce) {
    platform::UserDefaults older("com.lorvan.app", configFolder());
    older.set("hotkeyTrigger", "rightCommand");
    older.set("echoCancellation", true);
    older.set("onboardingCompleted", true);
    older.set("unrelated", 1);

    // The hotkey comes across, and the finished setup shows in the "ggml-small.bin" default. Echo
    // cancellation stays off although the earlier domain has it on, and a key the settings do not
    // know is left behind.
    auto s = makeSettings(true);
    EXPECT_EQ(s->hotkeyTriggerRaw(), "rightCommand");
    EXPECT_FALSE(s->echoCancellation());
    EXPECT_EQ(s->dictationModelRaw(), "ggml-small.bin");
    EXPECT_FALSE(store->object("unrelated").has_value());
    std::regex line(R"(^\S+  carried 2 setting\(s\) over from com\.lorvan\.app\n$)");
    // regex_match must cover the whole log, so this also proves there is exactly one line. The
    // same check after the second instance shows that nothing more was logged.
    EXPECT_TRUE(std::regex_match(logText(), line)) << logText();

    // A later change in the earlier domain must not reach the settings, since the copy happens
    // once. The last expectation shows that the earlier domain keeps its own values and is read,
    // not emptied.
    older.set("hotkeyTrigger", "fn");
    auto again = makeSettings(true);
    EXPECT_EQ(again->hotkeyTriggerRaw(), "rightCommand");
    EXPECT_TRUE(std::regex_match(logText(), line)) << logText();
    EXPECT_EQ(older.string("hotkeyTrigger"), "fn");
}

TEST_F(Settings, FirstLaunchCopyIsAllOrNothing) {
    platform::UserDefaults older("com.lorvan.app", configFolder());
    older.set("hotkeyTrigger", "fn");
    // One value already in the store stops the whole copy, even though hotkeyTrigger itself is
    // missing there. Filling just the gaps would mix two sets of settings.
    store->set("meetingSideBySide", true);
    auto s = makeSettings(true);
    EXPECT_EQ(s->hotkeyTriggerRaw(), "rightOption");
    EXPECT_EQ(logText(), "");
    // An instance over another store never copies.
    store->removeObject("meetingSideBySide");
    // The first instance stored this flag while loading. Both keys must go so that the store looks
    // unused again; otherwise their presence, and not the false argument, could be what prevents
    // the copy.
    store->removeObject("polishBackendMigratedToAdaptive");
    auto other = makeSettings(false);
    EXPECT_EQ(other->hotkeyTriggerRaw(), "rightOption");
}

TEST_F(Settings, AnEarlierDomainWithoutKnownKeysCopiesNothingAndNeverAgain) {
    platform::UserDefaults older("com.lorvan.app", configFolder());
    older.set("endpointModels", DefaultsValue::Dictionary{});
    auto first = makeSettings(true);
    EXPECT_EQ(logText(), "");
    // Loading leaves the conversion flag behind even when nothing was copied. The store is then no
    // longer empty, so a key that appears in the earlier domain afterwards is not picked up.
    EXPECT_EQ(store->object("polishBackendMigratedToAdaptive"), DefaultsValue(true));
    older.set("hotkeyTrigger", "fn");
    auto second = makeSettings(true);
    EXPECT_EQ(second->hotkeyTriggerRaw(), "rightOption");
}

TEST_F(Settings, PolishingBackendConversion) {
    // Until the flag is true, a stored "rules" is kept and the flag left as it was; other texts,
    // or none, load as "endpoint" and set the flag. So false with "adaptive" gives "endpoint" and
    // true. Once the flag is true, an unknown spelling such as "Rules" still loads as "endpoint".
    const struct {
        std::optional<bool> flag;
        std::optional<std::string> stored;
        std::string held;
        std::optional<bool> flagAfter;
    } rows[] = {
        {std::nullopt, std::nullopt, "endpoint", true},
        {false, "endpoint", "endpoint", true},
        {std::nullopt, "rules", "rules", std::nullopt},
        {false, "rules", "rules", false},
        {false, "adaptive", "endpoint", true},
        {true, "endpoint", "endpoint", true},
        {true, "rules", "rules", true},
        {true, "Rules", "endpoint", true},
    };
    for (const auto& row : rows) {
        // All rows share one store, so both keys are cleared first; a flag left by the previous
        // row would change how this one loads.
        store->removeObject("polishBackendMigratedToAdaptive");
        store->removeObject("polishBackend");
        if (row.flag) store->set("polishBackendMigratedToAdaptive", *row.flag);
        if (row.stored) store->set("polishBackend", *row.stored);
        auto s = makeSettings();
        EXPECT_EQ(s->polishBackendRaw(), row.held) << row.stored.value_or("(absent)");
        auto flag = store->object("polishBackendMigratedToAdaptive");
        // Keeps an absent flag apart from a stored false: the third row expects the flag to stay
        // absent, the fourth expects it to stay false.
        EXPECT_EQ(flag ? std::optional<bool>(*flag->get<bool>()) : std::nullopt, row.flagAfter)
            << row.stored.value_or("(absent)");
        // The stored text itself is left until the backend is next assigned.
        EXPECT_EQ(store->string("polishBackend"), row.stored);
    }
}

// The raw setters accept any text, and the typed getters interpret it on reading. Matching is
// exact: a capital letter or a trailing space is enough to give the fallback, as "Rules" and "none
// " show.
TEST_F(Settings, TypedViewsReadUnknownTextsAsTheFirstCase) {
    auto s = makeSettings();
    const std::pair<std::string, PolishBackendKind> polish[] = {{"rules", PolishBackendKind::passthrough},
                                                                {"Rules", PolishBackendKind::endpoint},
                                                                {"", PolishBackendKind::endpoint}};
    for (const auto& [raw, kind] : polish) {
        s->setPolishBackendRaw(raw);
        EXPECT_EQ(s->polishBackend(), kind) << raw;
    }
    const std::pair<std::string, SummaryBackend> summary[] = {
        {"none", SummaryBackend::none}, {"none ", SummaryBackend::endpoint}, {"None", SummaryBackend::endpoint}};
    for (const auto& [raw, backend] : summary) {
        s->setSummaryBackendRaw(raw);
        EXPECT_EQ(s->summaryBackend(), backend) << raw;
    }
    s->setLanguageRaw("fr");
    EXPECT_EQ(s->language(), TranscriptionLanguage::automatic);
    // Model names differ from the typed views above: an unknown name gives an empty optional and
    // no fallback, so the caller has to handle it.
    EXPECT_FALSE(WhisperModels::fromRawValue("GGML-small.bin").has_value());
    EXPECT_EQ(WhisperModels::fromRawValue("ggml-large-v3-turbo.bin"), WhisperModel::largeV3Turbo);
    EXPECT_EQ(WhisperModels::displayName(WhisperModel::small), "small — multilingual, ~0.8s (recommended)");
    EXPECT_EQ(PolishBackendKinds::displayName(PolishBackendKind::passthrough), "Whisper only — no polishing");
}

TEST_F(Settings, PolishPreferencesAreAssembledFromTheSettings) {
    auto s = makeSettings();
    s->setPolishPromptRaw("Be brief.");
    s->setEmailBullets(false);
    Vocabulary v{{{platform::UUID::random(), "a", "b"}}};
    s->setVocabulary(v);
    // The three Booleans are positional: short paragraphs at its default of false, blank lines at
    // its default of true, and bullets as switched off above. Reordering the fields of
    // PolishPreferences would still compile here but change what is compared.
    EXPECT_EQ(s->polishPreferences(), (PolishPreferences{"Be brief.", false, true, false, v}));
}

}  // namespace
