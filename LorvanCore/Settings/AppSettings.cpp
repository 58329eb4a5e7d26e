#include "LorvanCore/Settings/AppSettings.h"

#include <pwd.h>
#include <unistd.h>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/Clock.h"
#include "stt/ModelCatalog.h"

namespace LorvanCore {

namespace {

// The account's full name from the password database (its first comma-separated field), else "Me".
std::string accountFullName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_gecos) {
        std::string gecos = entry->pw_gecos;
        std::string name = gecos.substr(0, gecos.find(','));
        if (!name.empty()) return name;
    }
    return "Me";
}

}  // namespace

const std::vector<std::string>& AppSettings::Keys::all() {
    static const std::vector<std::string> keys{Keys::hideDockIcon, Keys::polishPrompt, Keys::emailShortParagraphs, Keys::emailBlankLines, Keys::emailBullets, Keys::hotkey, Keys::dictationModel, Keys::meetingModel, Keys::polishBackend, Keys::polishMigrated, Keys::dictationRetentionHours, Keys::verbatimDictation, Keys::localModelID, Keys::localModelEnabled, Keys::localUserName, Keys::playSounds, Keys::countsAsActiveUser, Keys::language, Keys::microphoneUID, Keys::summaryBackend, Keys::autoDetect, Keys::meetingSilenceStop, Keys::handsFreeSilenceStop, Keys::showWindowWhenRecording, Keys::showsTalkShare, Keys::echoCancellation, Keys::obsidianFolder, Keys::obsidianIncludesTranscript, Keys::obsidianFilings, Keys::obsidianSince, Keys::meetingFolders, Keys::summaryPrompt, Keys::cloudFormat, Keys::cloudPreset, Keys::cloudEndpoint, Keys::cloudModel, Keys::endpointName, Keys::notesModel, Keys::savedEndpoints, Keys::activeEndpoint, Keys::savedSpeechEndpoints, Keys::activeSpeechEndpoint, Keys::vocabulary, Keys::customTextModels, Keys::storageEnabled, Keys::storageEndpoint, Keys::storageRegion, Keys::storageBucket, Keys::storagePrefix, Keys::storagePathStyle, Keys::storageUploadsRecordings, Keys::recordingRetentionDays};
    return keys;
}

const std::vector<std::string>& AppSettings::Keys::appState() {
    static const std::vector<std::string> keys{"onboardingCompleted", "onboardingStarted", "hasSeenMainWindow",
                                               "meetingSideBySide"};
    return keys;
}

const std::set<std::string>& AppSettings::Keys::notCarriedOver() {
    static const std::set<std::string> keys{"echoCancellation"};
    return keys;
}

AppSettings& AppSettings::shared() {
    // Never released: observers may outlive any order of static destruction.
    static AppSettings* settings = new AppSettings(platform::UserDefaults::standard());
    return *settings;
}

AppSettings::AppSettings(platform::UserDefaults& defaults, std::optional<bool> copiesFromPreviousDomain)
    : defaults_(defaults) {
    if (copiesFromPreviousDomain ? *copiesFromPreviousDomain : defaults.isStandard()) {
        std::vector<std::string> keys;
        for (const auto& key : Keys::all()) {
            if (!Keys::notCarriedOver().contains(key)) keys.push_back(key);
        }
        keys.insert(keys.end(), Keys::appState().begin(), Keys::appState().end());
        int count = migrateFromPreviousDomain(defaults_, keys, previousDomain);
        if (count > 0) {
            Log::file("carried " + std::to_string(count) + " setting(s) over from " + previousDomain);
        }
    }
    load();
    migrateEndpointsIfNeeded();
}

int AppSettings::migrateFromPreviousDomain(platform::UserDefaults& into, const std::vector<std::string>& keys,
                                           const std::string& from) {
    for (const auto& key : keys) {
        if (into.object(key)) return 0;
    }
    auto domain = into.persistentDomain(from);
    if (!domain || domain->empty() || keys.empty()) return 0;
    int count = 0;
    for (const auto& key : keys) {
        auto it = domain->find(key);
        if (it == domain->end()) continue;
        into.set(key, it->second);
        ++count;
    }
    return count;
}

void AppSettings::load() {
    hideDockIcon_.value_ = defaults_.boolean(Keys::hideDockIcon);
    polishPromptRaw_.value_ = readText(Keys::polishPrompt, "");
    emailShortParagraphs_.value_ = readTyped<bool>(Keys::emailShortParagraphs, false);
    emailBlankLines_.value_ = readTyped<bool>(Keys::emailBlankLines, true);
    emailBullets_.value_ = readTyped<bool>(Keys::emailBullets, true);
    hotkeyTriggerRaw_.value_ = readText(Keys::hotkey, "rightOption");
    const std::string modelDefault = defaults_.boolean("onboardingCompleted") ? "ggml-small.bin" : parakeetModelID;
    dictationModelRaw_.value_ = readText(Keys::dictationModel, modelDefault);
    meetingModelRaw_.value_ = readText(Keys::meetingModel, modelDefault);
    polishBackendRaw_.value_ = convertPolishBackend();
    localModelID_.value_ = readText(Keys::localModelID, "");
    localModelEnabled_.value_ = defaults_.boolean(Keys::localModelEnabled);
    localUserName_.value_ = readText(Keys::localUserName, accountFullName());
    playSounds_.value_ = readTyped<bool>(Keys::playSounds, true);
    countsAsActiveUser_.value_ = readTyped<bool>(Keys::countsAsActiveUser, true);
    languageRaw_.value_ = readText(Keys::language, "auto");
    microphoneUID_.value_ = readText(Keys::microphoneUID, "");
    autoDetectMeetings_.value_ = readTyped<bool>(Keys::autoDetect, false);
    meetingSilenceStopMinutes_.value_ = readTyped<std::int64_t>(Keys::meetingSilenceStop, 15);
    handsFreeSilenceStopSeconds_.value_ = readTyped<std::int64_t>(Keys::handsFreeSilenceStop, 30);
    showWindowWhenRecording_.value_ = readTyped<bool>(Keys::showWindowWhenRecording, true);
    showsTalkShare_.value_ = readTyped<bool>(Keys::showsTalkShare, true);
    obsidianFolder_.value_ = readText(Keys::obsidianFolder, "");
    obsidianIncludesTranscript_.value_ = defaults_.boolean(Keys::obsidianIncludesTranscript);
    obsidianFilings_.value_ = readJSON<ObsidianFilings>(Keys::obsidianFilings);
    obsidianSince_.value_ = defaults_.date(Keys::obsidianSince);
    meetingFolders_.value_ = readJSON<MeetingFolders>(Keys::meetingFolders);
    echoCancellation_.value_ = readTyped<bool>(Keys::echoCancellation, false);
    summaryPromptRaw_.value_ = readText(Keys::summaryPrompt, "");
    cloudFormatRaw_.value_ = readText(Keys::cloudFormat, "openAICompatible");
    cloudPresetID_.value_ = readText(Keys::cloudPreset, "custom");
    cloudEndpoint_.value_ = readText(Keys::cloudEndpoint, "");
    cloudModel_.value_ = readText(Keys::cloudModel, "");
    endpointName_.value_ = readText(Keys::endpointName, "");
    notesModel_.value_ = readText(Keys::notesModel, "");
    endpointModels_.value_ = readEndpointModels();
    activeEndpointID_.value_ = readText(Keys::activeEndpoint, "");
    savedEndpoints_.value_ = readEndpoints(Keys::savedEndpoints);
    savedSpeechEndpoints_.value_ = readEndpoints(Keys::savedSpeechEndpoints);
    activeSpeechEndpointID_.value_ = readText(Keys::activeSpeechEndpoint, "");
    customTextModels_.value_ = readJSON<LocalLLMs>(Keys::customTextModels);
    vocabulary_.value_ = readJSON<Vocabulary>(Keys::vocabulary);
    dictationRetentionHours_.value_ = readTyped<std::int64_t>(Keys::dictationRetentionHours, 5);
    verbatimDictation_.value_ = defaults_.boolean(Keys::verbatimDictation);
    storageEnabled_.value_ = defaults_.boolean(Keys::storageEnabled);
    storageEndpoint_.value_ = readText(Keys::storageEndpoint, "");
    storageRegion_.value_ = readText(Keys::storageRegion, "");
    storageBucket_.value_ = readText(Keys::storageBucket, "");
    storagePrefix_.value_ = readText(Keys::storagePrefix, "miravo");
    storagePathStyle_.value_ = readTyped<bool>(Keys::storagePathStyle, true);
    storageUploadsRecordings_.value_ = readTyped<bool>(Keys::storageUploadsRecordings, true);
    recordingRetentionDays_.value_ = readTyped<std::int64_t>(Keys::recordingRetentionDays, 0);
    summaryBackendRaw_.value_ = readText(Keys::summaryBackend, "endpoint");
}

std::string AppSettings::convertPolishBackend() {
    std::string stored = readText(Keys::polishBackend, "endpoint");
    bool migrated = defaults_.boolean(Keys::polishMigrated);
    if ((!migrated && stored != "rules") || (stored != "endpoint" && stored != "rules")) {
        defaults_.set(Keys::polishMigrated, true);
        return "endpoint";
    }
    return stored;
}

std::string AppSettings::readText(const char* key, const std::string& fallback) const {
    return defaults_.string(key).value_or(fallback);
}

template <class T>
T AppSettings::readTyped(const char* key, T fallback) const {
    auto stored = defaults_.object(key);
    if (!stored) return fallback;
    if (auto value = stored->get<T>()) return *value;
    Log::app().error(std::string("settings: ") + key + " holds a value of another type; using its default");
    return fallback;
}

template <class T>
T AppSettings::readJSON(const char* key) const {
    auto bytes = defaults_.data(key);
    if (!bytes) return T{};
    try {
        return nlohmann::json::parse(*bytes).get<T>();
    } catch (const std::exception& e) {
        // The stored bytes stay as they are until the setting is next assigned.
        Log::app().error(std::string("settings: could not read ") + key + " (" + e.what() + "); using its default");
        return T{};
    }
}

AppSettings::SavedEndpoints AppSettings::readEndpoints(const char* key) const {
    auto bytes = defaults_.data(key);
    if (!bytes) return {};
    nlohmann::json list = nlohmann::json::parse(*bytes, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        Log::app().error(std::string("settings: ") + key + " is not a list of endpoints; using none");
        return {};
    }
    // Entry by entry, so one damaged endpoint does not take the user's others with it.
    SavedEndpoints endpoints;
    for (const auto& entry : list) {
        try {
            endpoints.push_back(entry.get<SavedEndpoint>());
        } catch (const std::exception& e) {
            Log::app().error(std::string("settings: skipped a damaged entry of ") + key + " (" + e.what() + ")");
        }
    }
    return endpoints;
}

AppSettings::EndpointModels AppSettings::readEndpointModels() const {
    auto stored = defaults_.dictionary(Keys::endpointModels);
    if (!stored) return {};
    EndpointModels models;
    for (const auto& [host, value] : *stored) {
        auto list = value.get<platform::DefaultsValue::Array>();
        if (!list) return {};
        std::vector<std::string> ids;
        for (const auto& item : *list) {
            auto text = item.get<std::string>();
            if (!text) return {};
            ids.push_back(*text);
        }
        models.emplace(host, std::move(ids));
    }
    return models;
}

void AppSettings::writeBoolean(const char* key, bool value) { defaults_.set(key, value); }
void AppSettings::writeInteger(const char* key, std::int64_t value) { defaults_.set(key, value); }
void AppSettings::writeText(const char* key, const std::string& value) { defaults_.set(key, value); }

void AppSettings::writeDate(const char* key, const OptionalDate& value) {
    if (value) defaults_.set(key, *value);
    else defaults_.removeObject(key);
}

void AppSettings::writeEndpointModels(const char* key, const EndpointModels& value) {
    platform::DefaultsValue::Dictionary dictionary;
    for (const auto& [host, ids] : value) {
        platform::DefaultsValue::Array list(ids.begin(), ids.end());
        dictionary.emplace(host, std::move(list));
    }
    defaults_.set(key, std::move(dictionary));
}

template <class T>
void AppSettings::writeJSON(const char* key, const T& value) {
    try {
        defaults_.setData(key, nlohmann::json(value).dump());
    } catch (const std::exception& e) {
        Log::app().error(std::string("settings: could not encode ") + key + ": " + e.what());
    }
}

template <class T>
void AppSettings::writeJSONOrRemove(const char* key, const T& value) {
    try {
        defaults_.setData(key, nlohmann::json(value).dump());
    } catch (const std::exception&) {
        defaults_.removeObject(key);
    }
}

void AppSettings::persistEndpoints() { writeJSON(Keys::savedEndpoints, savedEndpoints_.value_); }
void AppSettings::persistSpeechEndpoints() { writeJSON(Keys::savedSpeechEndpoints, savedSpeechEndpoints_.value_); }

void AppSettings::setHideDockIcon(bool value) {
    assign(hideDockIcon_, std::move(value), [&] { writeBoolean(Keys::hideDockIcon, hideDockIcon_.value_); });
}

void AppSettings::setPolishPromptRaw(std::string value) {
    assign(polishPromptRaw_, std::move(value), [&] { writeText(Keys::polishPrompt, polishPromptRaw_.value_); });
}

void AppSettings::setEmailShortParagraphs(bool value) {
    assign(emailShortParagraphs_, std::move(value), [&] { writeBoolean(Keys::emailShortParagraphs, emailShortParagraphs_.value_); });
}

void AppSettings::setEmailBlankLines(bool value) {
    assign(emailBlankLines_, std::move(value), [&] { writeBoolean(Keys::emailBlankLines, emailBlankLines_.value_); });
}

void AppSettings::setEmailBullets(bool value) {
    assign(emailBullets_, std::move(value), [&] { writeBoolean(Keys::emailBullets, emailBullets_.value_); });
}

void AppSettings::setHotkeyTriggerRaw(std::string value) {
    assign(hotkeyTriggerRaw_, std::move(value), [&] { writeText(Keys::hotkey, hotkeyTriggerRaw_.value_); });
}

void AppSettings::setDictationModelRaw(std::string value) {
    assign(dictationModelRaw_, std::move(value), [&] { writeText(Keys::dictationModel, dictationModelRaw_.value_); });
}

void AppSettings::setMeetingModelRaw(std::string value) {
    assign(meetingModelRaw_, std::move(value), [&] { writeText(Keys::meetingModel, meetingModelRaw_.value_); });
}

void AppSettings::setPolishBackendRaw(std::string value) {
    assign(polishBackendRaw_, std::move(value), [&] { writeText(Keys::polishBackend, polishBackendRaw_.value_); });
}

void AppSettings::setDictationRetentionHours(std::int64_t value) {
    assign(dictationRetentionHours_, std::move(value), [&] { writeInteger(Keys::dictationRetentionHours, dictationRetentionHours_.value_); });
}

void AppSettings::setVerbatimDictation(bool value) {
    assign(verbatimDictation_, std::move(value), [&] { writeBoolean(Keys::verbatimDictation, verbatimDictation_.value_); });
}

void AppSettings::setLocalModelID(std::string value) {
    assign(localModelID_, std::move(value), [&] { writeText(Keys::localModelID, localModelID_.value_); });
}

void AppSettings::setLocalModelEnabled(bool value) {
    assign(localModelEnabled_, std::move(value), [&] { writeBoolean(Keys::localModelEnabled, localModelEnabled_.value_); });
}

void AppSettings::setLocalUserName(std::string value) {
    assign(localUserName_, std::move(value), [&] { writeText(Keys::localUserName, localUserName_.value_); });
}

void AppSettings::setPlaySounds(bool value) {
    assign(playSounds_, std::move(value), [&] { writeBoolean(Keys::playSounds, playSounds_.value_); });
}

void AppSettings::setCountsAsActiveUser(bool value) {
    assign(countsAsActiveUser_, std::move(value), [&] { writeBoolean(Keys::countsAsActiveUser, countsAsActiveUser_.value_); 
        if (!countsAsActiveUser_.value_) {
            defaults_.removeObject("usageInstallID");
            defaults_.removeObject("usageLastPingDay");
        }
    });
}

void AppSettings::setLanguageRaw(std::string value) {
    assign(languageRaw_, std::move(value), [&] { writeText(Keys::language, languageRaw_.value_); });
}

void AppSettings::setMicrophoneUID(std::string value) {
    assign(microphoneUID_, std::move(value), [&] { writeText(Keys::microphoneUID, microphoneUID_.value_); });
}

void AppSettings::setSummaryBackendRaw(std::string value) {
    assign(summaryBackendRaw_, std::move(value), [&] { writeText(Keys::summaryBackend, summaryBackendRaw_.value_); });
}

void AppSettings::setAutoDetectMeetings(bool value) {
    assign(autoDetectMeetings_, std::move(value), [&] { writeBoolean(Keys::autoDetect, autoDetectMeetings_.value_); });
}

void AppSettings::setMeetingSilenceStopMinutes(std::int64_t value) {
    assign(meetingSilenceStopMinutes_, std::move(value), [&] { writeInteger(Keys::meetingSilenceStop, meetingSilenceStopMinutes_.value_); });
}

void AppSettings::setHandsFreeSilenceStopSeconds(std::int64_t value) {
    assign(handsFreeSilenceStopSeconds_, std::move(value), [&] { writeInteger(Keys::handsFreeSilenceStop, handsFreeSilenceStopSeconds_.value_); });
}

void AppSettings::setShowWindowWhenRecording(bool value) {
    assign(showWindowWhenRecording_, std::move(value), [&] { writeBoolean(Keys::showWindowWhenRecording, showWindowWhenRecording_.value_); });
}

void AppSettings::setShowsTalkShare(bool value) {
    assign(showsTalkShare_, std::move(value), [&] { writeBoolean(Keys::showsTalkShare, showsTalkShare_.value_); });
}

void AppSettings::setEchoCancellation(bool value) {
    assign(echoCancellation_, std::move(value), [&] { writeBoolean(Keys::echoCancellation, echoCancellation_.value_); });
}

void AppSettings::setObsidianFolder(std::string value) {
    const std::string previous = obsidianFolder_.value_;
    assign(obsidianFolder_, std::move(value), [&] { writeText(Keys::obsidianFolder, obsidianFolder_.value_); });
    if (obsidianFolder_.value_ != previous) {
        setObsidianSince(obsidianFolder_.value_.empty() ? OptionalDate{} : OptionalDate{platform::AbsoluteClock::system().now()});
    }
}

void AppSettings::setObsidianIncludesTranscript(bool value) {
    assign(obsidianIncludesTranscript_, std::move(value), [&] { writeBoolean(Keys::obsidianIncludesTranscript, obsidianIncludesTranscript_.value_); });
}

void AppSettings::setObsidianFilings(ObsidianFilings value) {
    assign(obsidianFilings_, std::move(value), [&] { writeJSONOrRemove(Keys::obsidianFilings, obsidianFilings_.value_); });
}

void AppSettings::setObsidianSince(OptionalDate value) {
    assign(obsidianSince_, std::move(value), [&] { writeDate(Keys::obsidianSince, obsidianSince_.value_); });
}

void AppSettings::setMeetingFolders(MeetingFolders value) {
    assign(meetingFolders_, std::move(value), [&] { writeJSONOrRemove(Keys::meetingFolders, meetingFolders_.value_); });
}

void AppSettings::setSummaryPromptRaw(std::string value) {
    assign(summaryPromptRaw_, std::move(value), [&] { writeText(Keys::summaryPrompt, summaryPromptRaw_.value_); });
}

void AppSettings::setCloudFormatRaw(std::string value) {
    assign(cloudFormatRaw_, std::move(value), [&] { writeText(Keys::cloudFormat, cloudFormatRaw_.value_); 
        syncActiveEndpoint();
    });
}

void AppSettings::setCloudPresetID(std::string value) {
    assign(cloudPresetID_, std::move(value), [&] { writeText(Keys::cloudPreset, cloudPresetID_.value_); 
        syncActiveEndpoint();
    });
}

void AppSettings::setCloudEndpoint(std::string value) {
    assign(cloudEndpoint_, std::move(value), [&] { writeText(Keys::cloudEndpoint, cloudEndpoint_.value_); 
        syncActiveEndpoint();
    });
}

void AppSettings::setCloudModel(std::string value) {
    assign(cloudModel_, std::move(value), [&] { writeText(Keys::cloudModel, cloudModel_.value_); 
        syncActiveEndpoint();
    });
}

void AppSettings::setEndpointName(std::string value) {
    assign(endpointName_, std::move(value), [&] { writeText(Keys::endpointName, endpointName_.value_); 
        syncActiveEndpoint();
    });
}

void AppSettings::setNotesModel(std::string value) {
    assign(notesModel_, std::move(value), [&] { writeText(Keys::notesModel, notesModel_.value_); });
}

void AppSettings::setSavedEndpoints(SavedEndpoints value) {
    assign(savedEndpoints_, std::move(value), [&] { persistEndpoints(); });
}

void AppSettings::setActiveEndpointID(std::string value) {
    assign(activeEndpointID_, std::move(value), [&] { writeText(Keys::activeEndpoint, activeEndpointID_.value_); });
}

void AppSettings::setSavedSpeechEndpoints(SavedEndpoints value) {
    assign(savedSpeechEndpoints_, std::move(value), [&] { persistSpeechEndpoints(); });
}

void AppSettings::setActiveSpeechEndpointID(std::string value) {
    assign(activeSpeechEndpointID_, std::move(value), [&] { writeText(Keys::activeSpeechEndpoint, activeSpeechEndpointID_.value_); });
}

void AppSettings::setVocabulary(Vocabulary value) {
    assign(vocabulary_, std::move(value), [&] { writeJSON(Keys::vocabulary, vocabulary_.value_); });
}

void AppSettings::setCustomTextModels(LocalLLMs value) {
    assign(customTextModels_, std::move(value), [&] { writeJSON(Keys::customTextModels, customTextModels_.value_); });
}

void AppSettings::setStorageEnabled(bool value) {
    assign(storageEnabled_, std::move(value), [&] { writeBoolean(Keys::storageEnabled, storageEnabled_.value_); });
}

void AppSettings::setStorageEndpoint(std::string value) {
    assign(storageEndpoint_, std::move(value), [&] { writeText(Keys::storageEndpoint, storageEndpoint_.value_); });
}

void AppSettings::setStorageRegion(std::string value) {
    assign(storageRegion_, std::move(value), [&] { writeText(Keys::storageRegion, storageRegion_.value_); });
}

void AppSettings::setStorageBucket(std::string value) {
    assign(storageBucket_, std::move(value), [&] { writeText(Keys::storageBucket, storageBucket_.value_); });
}

void AppSettings::setStoragePrefix(std::string value) {
    assign(storagePrefix_, std::move(value), [&] { writeText(Keys::storagePrefix, storagePrefix_.value_); });
}

void AppSettings::setStoragePathStyle(bool value) {
    assign(storagePathStyle_, std::move(value), [&] { writeBoolean(Keys::storagePathStyle, storagePathStyle_.value_); });
}

void AppSettings::setStorageUploadsRecordings(bool value) {
    assign(storageUploadsRecordings_, std::move(value), [&] { writeBoolean(Keys::storageUploadsRecordings, storageUploadsRecordings_.value_); });
}

void AppSettings::setRecordingRetentionDays(std::int64_t value) {
    assign(recordingRetentionDays_, std::move(value), [&] { writeInteger(Keys::recordingRetentionDays, recordingRetentionDays_.value_); });
}

void AppSettings::setEndpointModels(EndpointModels value) {
    assign(endpointModels_, std::move(value), [&] { writeEndpointModels(Keys::endpointModels, endpointModels_.value_); });
}

PolishBackendKind AppSettings::polishBackend() const {
    return polishBackendRaw() == "rules" ? PolishBackendKind::passthrough : PolishBackendKind::endpoint;
}

void AppSettings::setPolishBackend(PolishBackendKind kind) { setPolishBackendRaw(PolishBackendKinds::rawValue(kind)); }

SummaryBackend AppSettings::summaryBackend() const {
    return summaryBackendRaw() == "none" ? SummaryBackend::none : SummaryBackend::endpoint;
}

void AppSettings::setSummaryBackend(SummaryBackend backend) { setSummaryBackendRaw(SummaryBackends::rawValue(backend)); }

TranscriptionLanguage AppSettings::language() const {
    return TranscriptionLanguages::fromRawValue(languageRaw()).value_or(TranscriptionLanguage::automatic);
}

void AppSettings::setLanguage(TranscriptionLanguage language) {
    setLanguageRaw(TranscriptionLanguages::rawValue(language));
}

CloudAPIFormat AppSettings::cloudFormat() const { return CloudAPIFormats::reading(cloudFormatRaw()); }

void AppSettings::setCloudFormat(CloudAPIFormat format) { setCloudFormatRaw(CloudAPIFormats::rawValue(format)); }

ObjectStorageConfig AppSettings::objectStorage() const {
    return {storageEndpoint(), storageRegion(), storageBucket(), storagePrefix(), storagePathStyle()};
}

PolishPreferences AppSettings::polishPreferences() const {
    return {polishPromptRaw(), emailShortParagraphs(), emailBlankLines(), emailBullets(), vocabulary()};
}

bool AppSettings::verbatimIsPossible(const std::string& modelFileName) const {
    return ModelCatalog::verbatimSupport(modelFileName) == VerbatimSupport::native;
}

bool AppSettings::dictationIsVerbatim() const {
    return verbatimDictation() && verbatimIsPossible(effectiveDictationModelFile());
}

}  // namespace LorvanCore
