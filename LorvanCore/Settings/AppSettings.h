#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanCore/Dictation/PolishPreferences.h"
#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Endpoints/EndpointPreset.h"
#include "LorvanCore/Endpoints/SavedEndpoint.h"
#include "LorvanCore/Meetings/MeetingFolders.h"
#include "LorvanCore/Meetings/ObsidianFiling.h"
#include "LorvanCore/Settings/AppSettingsTable.h"
#include "LorvanCore/Settings/SettingsValueEnumerations.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Signal.h"
#include "platform/foundation/UUID.h"
#include "LorvanCore/Models/LocalLLM.h"

namespace LorvanCore {

// One setting's value and its change stream: a new subscriber receives the current value at once,
// then every value assigned.
template <class T>
class Published {
public:
    using Connection = typename platform::Signal<const T&>::Connection;
    const T& value() const { return value_; }
    [[nodiscard]] Connection subscribe(std::function<void(const T&)> observer) {
        observer(value_);
        return stream_.connect(std::move(observer));
    }

private:
    friend class AppSettings;
    T value_{};
    platform::Signal<const T&> stream_;
};

// Pieces of the class generated from the settings list, selected by a row's kind and effect.
#define LORVAN_KEY(kind, Type, name, Name, keyMember, key, fallback, effect) \
    static constexpr const char* keyMember = key;
#define LORVAN_MEMBER(kind, Type, name, Name, keyMember, key, fallback, effect) LORVAN_MEMBER_##kind(Type, name, Name)
#define LORVAN_MEMBER_SETTING(Type, name, Name) \
public:                                         \
    const Type& name() const {                  \
        return name##_.value();                 \
    }                                           \
    void set##Name(Type value);                 \
    Published<Type>& name##Publisher() {        \
        return name##_;                         \
    }                                           \
                                                \
private:                                        \
    Published<Type> name##_;
#define LORVAN_MEMBER_boolean LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_typedBool LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_typedInt LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_text LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_converted LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_json LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_jsonOrRemove LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_endpoints LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_date LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_textLists LORVAN_MEMBER_SETTING
#define LORVAN_MEMBER_flag(Type, name, Name)
#define LORVAN_HOOK(kind, Type, name, Name, keyMember, key, fallback, effect) LORVAN_HOOK_##effect(Type, Name)
#define LORVAN_HOOK_plain(Type, Name)
#define LORVAN_HOOK_hooked(Type, Name) void didSet##Name(const Type& previous);

// The application's one settings object: every user setting as a typed value, loaded from the
// user-defaults store at construction and written back at every assignment (there is no save step).
// Lives on the main thread; it has no lock.
class AppSettings {
public:
    using Date = std::chrono::system_clock::time_point;
    using OptionalDate = std::optional<Date>;
    using EndpointModels = std::map<std::string, std::vector<std::string>>;
    using ObsidianFilings = std::map<std::string, ObsidianFiling>;
    using SavedEndpoints = std::vector<SavedEndpoint>;
    using LocalLLMs = std::vector<LocalLLM>;

    struct Keys {
        Keys() = delete;
        LORVAN_APP_SETTINGS(LORVAN_KEY)
        // The fifty-two keys the settings own ("endpointModels" is not among them).
        static const std::vector<std::string>& all();
        static const std::vector<std::string>& appState();
        static const std::set<std::string>& notCarriedOver();
    };

    static constexpr const char* parakeetModelID = "parakeet-ultra";
    static constexpr const char* previousDomain = "com.lorvan.app";

    // The shared instance over the standard store, made on first use.
    static AppSettings& shared();

    // `copiesFromPreviousDomain` unset means: copy when `defaults` is the standard store.
    explicit AppSettings(platform::UserDefaults& defaults, std::optional<bool> copiesFromPreviousDomain = std::nullopt);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // Sent before any stored setting changes.
    platform::Signal<> objectWillChange;

    LORVAN_APP_SETTINGS(LORVAN_MEMBER)

public:
    // Assembled values.
    ObjectStorageConfig objectStorage() const;
    PolishPreferences polishPreferences() const;
    bool verbatimIsPossible(const std::string& modelFileName) const;
    bool dictationIsVerbatim() const;

    // Typed views of raw settings.
    PolishBackendKind polishBackend() const;
    void setPolishBackend(PolishBackendKind kind);
    SummaryBackend summaryBackend() const;
    void setSummaryBackend(SummaryBackend backend);
    TranscriptionLanguage language() const;
    void setLanguage(TranscriptionLanguage language);
    CloudAPIFormat cloudFormat() const;
    void setCloudFormat(CloudAPIFormat format);

    // The first-launch copy: copies the listed keys from another domain when the store holds none
    // of them; returns how many were copied.
    static int migrateFromPreviousDomain(platform::UserDefaults& into, const std::vector<std::string>& keys,
                                         const std::string& from);

    // Folders. Each access works the location out afresh and creates what it names, except the ledger.
    static std::filesystem::path applicationSupport();
    static std::filesystem::path modelsDirectory();
    // Where modelsDirectory() looks, creating and moving nothing (for jobs that only read).
    static std::filesystem::path modelsLocation();
    static std::filesystem::path recordingsDirectory();
    static std::filesystem::path transcriptsDirectory();
    static std::filesystem::path syncLedgerURL();
    static std::filesystem::path storageCacheDirectory();
    std::filesystem::path modelURL(const std::string& fileName) const;
    std::filesystem::path modelURL(WhisperModel model) const;

    // Endpoints.
    void selectEndpoint(const platform::UUID& id);
    SavedEndpoint addEndpoint(const EndpointPreset& preset);
    void removeEndpoint(const platform::UUID& id);
    void applyPreset(const EndpointPreset& preset);
    std::optional<SavedEndpoint> speechEndpoint() const;
    bool transcribesRemotely() const;
    SavedEndpoint addSpeechEndpoint(const EndpointPreset& preset);
    void updateSpeechEndpoint(const SavedEndpoint& endpoint);
    void removeSpeechEndpoint(const platform::UUID& id);
    std::optional<std::vector<std::string>> models(const std::string& forURL) const;
    void adoptModels(const std::vector<std::string>& models, const std::string& forURL);

    // Derived settings.
    CloudEndpoint cloud() const;
    CloudEndpoint textEndpoint() const;
    CloudEndpoint notesEndpoint() const;
    std::string automaticNotesModel() const;
    std::string summaryInstructions(TranscriptionLanguage language) const;
    bool usesCustomSummaryPrompt() const;
    std::vector<LocalLLM> textModelCatalog() const;
    std::optional<LocalLLM> localModel() const;
    std::optional<std::string> preferredMicrophoneUID() const;
    std::string effectiveMeetingModelFile() const;
    std::string effectiveDictationModelFile() const;
    bool isDownloaded(const std::string& file) const;
    // The meeting's folder: its placement, else the folder named like its Obsidian customer (unless
    // the filing is skipped or the meeting was taken out of every folder).
    std::optional<MeetingFolders::Folder> folder(const std::string& meetingKey) const;

private:
    template <class T, class Write>
    void assign(Published<T>& setting, T value, Write write) {
        objectWillChange.emit();
        setting.stream_.emit(value);
        setting.value_ = std::move(value);
        write();
    }

    void load();
    std::string convertPolishBackend();
    std::string readText(const char* key, const std::string& fallback) const;
    template <class T>
    T readTyped(const char* key, T fallback) const;
    template <class T>
    T readJSON(const char* key) const;
    SavedEndpoints readEndpoints(const char* key) const;
    EndpointModels readTextLists(const char* key) const;

    void writeBoolean(const char* key, bool value);
    void writeInteger(const char* key, std::int64_t value);
    void writeText(const char* key, const std::string& value);
    void writeDate(const char* key, const OptionalDate& value);
    void writeTextLists(const char* key, const EndpointModels& value);
    template <class T>
    void writeJSON(const char* key, const T& value);
    template <class T>
    void writeJSONOrRemove(const char* key, const T& value);

    LORVAN_APP_SETTINGS(LORVAN_HOOK)
    void syncActiveEndpoint();
    void migrateEndpointsIfNeeded();
    std::string resolve(const std::string& file) const;

    platform::UserDefaults& defaults_;
};

#undef LORVAN_KEY
#undef LORVAN_MEMBER
#undef LORVAN_MEMBER_SETTING
#undef LORVAN_MEMBER_boolean
#undef LORVAN_MEMBER_typedBool
#undef LORVAN_MEMBER_typedInt
#undef LORVAN_MEMBER_text
#undef LORVAN_MEMBER_converted
#undef LORVAN_MEMBER_json
#undef LORVAN_MEMBER_jsonOrRemove
#undef LORVAN_MEMBER_endpoints
#undef LORVAN_MEMBER_date
#undef LORVAN_MEMBER_textLists
#undef LORVAN_MEMBER_flag
#undef LORVAN_HOOK
#undef LORVAN_HOOK_plain
#undef LORVAN_HOOK_hooked

}  // namespace LorvanCore
