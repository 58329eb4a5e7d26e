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
#include "LorvanCore/Settings/SettingsValueEnumerations.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Signal.h"
#include "platform/foundation/UUID.h"
#include "stt/LocalLLM.h"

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

#define LORVAN_SETTING(Type, name, Name)                          \
public:                                                           \
    const Type& name() const { return name##_.value(); }         \
    void set##Name(Type value);                                   \
    Published<Type>& name##Publisher() { return name##_; }        \
                                                                  \
private:                                                          \
    Published<Type> name##_;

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
        static constexpr const char* hideDockIcon = "hideDockIcon";
        static constexpr const char* polishPrompt = "polishPrompt";
        static constexpr const char* emailShortParagraphs = "polishEmailShortParagraphs";
        static constexpr const char* emailBlankLines = "polishEmailBlankLines";
        static constexpr const char* emailBullets = "polishEmailBullets";
        static constexpr const char* hotkey = "hotkeyTrigger";
        static constexpr const char* dictationModel = "dictationModel";
        static constexpr const char* meetingModel = "meetingModel";
        static constexpr const char* polishBackend = "polishBackend";
        static constexpr const char* polishMigrated = "polishBackendMigratedToAdaptive";
        static constexpr const char* dictationRetentionHours = "dictationRetentionHours";
        static constexpr const char* verbatimDictation = "verbatimDictation";
        static constexpr const char* localModelID = "localModelID";
        static constexpr const char* localModelEnabled = "localModelEnabled";
        static constexpr const char* localUserName = "localUserName";
        static constexpr const char* playSounds = "playSounds";
        static constexpr const char* countsAsActiveUser = "countsAsActiveUser";
        static constexpr const char* language = "language";
        static constexpr const char* microphoneUID = "microphoneUID";
        static constexpr const char* summaryBackend = "summaryBackend";
        static constexpr const char* autoDetect = "autoDetectMeetings";
        static constexpr const char* meetingSilenceStop = "meetingSilenceStopMinutes";
        static constexpr const char* handsFreeSilenceStop = "handsFreeSilenceStopSeconds";
        static constexpr const char* showWindowWhenRecording = "showWindowWhenRecording";
        static constexpr const char* showsTalkShare = "showsTalkShare";
        static constexpr const char* echoCancellation = "echoCancellation";
        static constexpr const char* obsidianFolder = "obsidianFolder";
        static constexpr const char* obsidianIncludesTranscript = "obsidianIncludesTranscript";
        static constexpr const char* obsidianFilings = "obsidianFilings";
        static constexpr const char* obsidianSince = "obsidianSince";
        static constexpr const char* meetingFolders = "meetingFolders";
        static constexpr const char* summaryPrompt = "summaryPrompt";
        static constexpr const char* cloudFormat = "cloudFormat";
        static constexpr const char* cloudPreset = "cloudPreset";
        static constexpr const char* cloudEndpoint = "cloudEndpoint";
        static constexpr const char* cloudModel = "cloudModel";
        static constexpr const char* endpointName = "endpointName";
        static constexpr const char* notesModel = "notesModel";
        static constexpr const char* savedEndpoints = "savedEndpoints";
        static constexpr const char* activeEndpoint = "activeEndpoint";
        static constexpr const char* savedSpeechEndpoints = "savedSpeechEndpoints";
        static constexpr const char* activeSpeechEndpoint = "activeSpeechEndpoint";
        static constexpr const char* vocabulary = "vocabulary";
        static constexpr const char* customTextModels = "customTextModels";
        static constexpr const char* storageEnabled = "storageEnabled";
        static constexpr const char* storageEndpoint = "storageEndpoint";
        static constexpr const char* storageRegion = "storageRegion";
        static constexpr const char* storageBucket = "storageBucket";
        static constexpr const char* storagePrefix = "storagePrefix";
        static constexpr const char* storagePathStyle = "storagePathStyle";
        static constexpr const char* storageUploadsRecordings = "storageUploadsRecordings";
        static constexpr const char* recordingRetentionDays = "recordingRetentionDays";
        static constexpr const char* endpointModels = "endpointModels";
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

    LORVAN_SETTING(bool, hideDockIcon, HideDockIcon)
    LORVAN_SETTING(std::string, polishPromptRaw, PolishPromptRaw)
    LORVAN_SETTING(bool, emailShortParagraphs, EmailShortParagraphs)
    LORVAN_SETTING(bool, emailBlankLines, EmailBlankLines)
    LORVAN_SETTING(bool, emailBullets, EmailBullets)
    LORVAN_SETTING(std::string, hotkeyTriggerRaw, HotkeyTriggerRaw)
    LORVAN_SETTING(std::string, dictationModelRaw, DictationModelRaw)
    LORVAN_SETTING(std::string, meetingModelRaw, MeetingModelRaw)
    LORVAN_SETTING(std::string, polishBackendRaw, PolishBackendRaw)
    LORVAN_SETTING(std::int64_t, dictationRetentionHours, DictationRetentionHours)
    LORVAN_SETTING(bool, verbatimDictation, VerbatimDictation)
    LORVAN_SETTING(std::string, localModelID, LocalModelID)
    LORVAN_SETTING(bool, localModelEnabled, LocalModelEnabled)
    LORVAN_SETTING(std::string, localUserName, LocalUserName)
    LORVAN_SETTING(bool, playSounds, PlaySounds)
    LORVAN_SETTING(bool, countsAsActiveUser, CountsAsActiveUser)
    LORVAN_SETTING(std::string, languageRaw, LanguageRaw)
    LORVAN_SETTING(std::string, microphoneUID, MicrophoneUID)
    LORVAN_SETTING(std::string, summaryBackendRaw, SummaryBackendRaw)
    LORVAN_SETTING(bool, autoDetectMeetings, AutoDetectMeetings)
    LORVAN_SETTING(std::int64_t, meetingSilenceStopMinutes, MeetingSilenceStopMinutes)
    LORVAN_SETTING(std::int64_t, handsFreeSilenceStopSeconds, HandsFreeSilenceStopSeconds)
    LORVAN_SETTING(bool, showWindowWhenRecording, ShowWindowWhenRecording)
    LORVAN_SETTING(bool, showsTalkShare, ShowsTalkShare)
    LORVAN_SETTING(bool, echoCancellation, EchoCancellation)
    LORVAN_SETTING(std::string, obsidianFolder, ObsidianFolder)
    LORVAN_SETTING(bool, obsidianIncludesTranscript, ObsidianIncludesTranscript)
    LORVAN_SETTING(ObsidianFilings, obsidianFilings, ObsidianFilings)
    LORVAN_SETTING(OptionalDate, obsidianSince, ObsidianSince)
    LORVAN_SETTING(MeetingFolders, meetingFolders, MeetingFolders)
    LORVAN_SETTING(std::string, summaryPromptRaw, SummaryPromptRaw)
    LORVAN_SETTING(std::string, cloudFormatRaw, CloudFormatRaw)
    LORVAN_SETTING(std::string, cloudPresetID, CloudPresetID)
    LORVAN_SETTING(std::string, cloudEndpoint, CloudEndpoint)
    LORVAN_SETTING(std::string, cloudModel, CloudModel)
    LORVAN_SETTING(std::string, endpointName, EndpointName)
    LORVAN_SETTING(std::string, notesModel, NotesModel)
    LORVAN_SETTING(SavedEndpoints, savedEndpoints, SavedEndpoints)
    LORVAN_SETTING(std::string, activeEndpointID, ActiveEndpointID)
    LORVAN_SETTING(SavedEndpoints, savedSpeechEndpoints, SavedSpeechEndpoints)
    LORVAN_SETTING(std::string, activeSpeechEndpointID, ActiveSpeechEndpointID)
    LORVAN_SETTING(Vocabulary, vocabulary, Vocabulary)
    LORVAN_SETTING(LocalLLMs, customTextModels, CustomTextModels)
    LORVAN_SETTING(bool, storageEnabled, StorageEnabled)
    LORVAN_SETTING(std::string, storageEndpoint, StorageEndpoint)
    LORVAN_SETTING(std::string, storageRegion, StorageRegion)
    LORVAN_SETTING(std::string, storageBucket, StorageBucket)
    LORVAN_SETTING(std::string, storagePrefix, StoragePrefix)
    LORVAN_SETTING(bool, storagePathStyle, StoragePathStyle)
    LORVAN_SETTING(bool, storageUploadsRecordings, StorageUploadsRecordings)
    LORVAN_SETTING(std::int64_t, recordingRetentionDays, RecordingRetentionDays)
    LORVAN_SETTING(EndpointModels, endpointModels, EndpointModels)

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
    EndpointModels readEndpointModels() const;

    void writeBoolean(const char* key, bool value);
    void writeInteger(const char* key, std::int64_t value);
    void writeText(const char* key, const std::string& value);
    void writeDate(const char* key, const OptionalDate& value);
    void writeEndpointModels(const char* key, const EndpointModels& value);
    template <class T>
    void writeJSON(const char* key, const T& value);
    template <class T>
    void writeJSONOrRemove(const char* key, const T& value);

    void persistEndpoints();
    void persistSpeechEndpoints();
    void syncActiveEndpoint();
    void migrateEndpointsIfNeeded();
    std::string resolve(const std::string& file) const;

    platform::UserDefaults& defaults_;
};

#undef LORVAN_SETTING

}  // namespace LorvanCore
