/*
 * Loads the settings from the user-defaults store, writes each back on assignment, and converts
 * between stored forms and typed values. The table LORVAN_APP_SETTINGS is expanded here into the
 * key list, the body of load() and the setters; a row's kind picks the macro variant, so a new
 * kind needs an entry in each family. The constructor must copy from the previous domain before
 * load(), which reads the store into memory. Loading fills the values silently, while setters go
 * through assign() and may run a didSet hook that calls further setters.
 */
#include "LorvanCore/Settings/AppSettings.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Models/ModelCatalog.h"
#include "LorvanCore/Services/Log.h"
#include "platform/foundation/Clock.h"

namespace LorvanCore {

namespace {

// The account's full name from the password database (its first comma-separated field). An account
// made without one (adduser's empty ",,,") goes by its login name, as the desktop's own greeting does;
// "Me" only when the database has no entry at all.
std::string accountFullName() {
    // getpwuid returns static storage that a later call may overwrite, so the fields are copied
    // into strings. For "Full Name,Room 1,," the comma is at 9 and substr keeps "Full Name"; with
    // no comma, find gives npos and the whole field is kept.
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry) return "Me";
    if (entry->pw_gecos) {
        std::string gecos = entry->pw_gecos;
        std::string name = gecos.substr(0, gecos.find(','));
        if (!name.empty()) return name;
    }
    if (entry->pw_name && *entry->pw_name) return entry->pw_name;
    return "Me";
}

// Texts from outside (folder and file names are bytes on Linux) may not be UTF-8; they are written
// with U+FFFD rather than failing the encoding, which would drop the edit or remove the setting.
template <class T>
std::string encodedJSON(const T& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Every row but "endpointModels", which is not one of the keys the store owns.
#define LORVAN_OWNED_KEY(kind, Type, name, Name, keyMember, key, fallback, effect) LORVAN_OWNED_KEY_##kind(key)
// The comma is part of the expansion, so the rows join into one initializer list; C++ accepts the
// trailing one.
#define LORVAN_OWNED_KEY_boolean(key) key,
// The aliases replace just the macro name; rescanning then applies the boolean form to the (key)
// that follows.
#define LORVAN_OWNED_KEY_typedBool LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_typedInt LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_text LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_converted LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_flag LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_json LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_jsonOrRemove LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_endpoints LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_date LORVAN_OWNED_KEY_boolean
#define LORVAN_OWNED_KEY_textLists(key)

const std::vector<std::string>& AppSettings::Keys::all() {
    static const std::vector<std::string> keys{LORVAN_APP_SETTINGS(LORVAN_OWNED_KEY)};
    return keys;
}

const std::vector<std::string>& AppSettings::Keys::appState() {
    // Copied together with Keys::all() on the first launch. load() reads onboardingCompleted to
    // choose the default model, so it has to be carried over before load() runs.
    static const std::vector<std::string> keys{"onboardingCompleted", "onboardingStarted", "hasSeenMainWindow",
                                               "meetingSideBySide"};
    return keys;
}

const std::set<std::string>& AppSettings::Keys::notCarriedOver() {
    // Leaving a key out also removes it from the "already in use" test in
    // migrateFromPreviousDomain(): a store holding nothing but this key still receives the copy.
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
    // Presence is tested before the value, so an explicit false turns the copy off even for the
    // standard store.
    if (copiesFromPreviousDomain ? *copiesFromPreviousDomain : defaults.isStandard()) {
        std::vector<std::string> keys;
        for (const auto& key : Keys::all()) {
            if (!Keys::notCarriedOver().contains(key)) keys.push_back(key);
        }
        keys.insert(keys.end(), Keys::appState().begin(), Keys::appState().end());
        int count = migrateFromPreviousDomain(defaults_, keys, previousDomain);
        // A read-only store carries nothing over on disk, so there is nothing to record.
        if (count > 0 && !defaults_.isReadOnly()) {
            Log::file("carried " + std::to_string(count) + " setting(s) over from " + previousDomain);
        }
    }
    load();
    migrateEndpointsIfNeeded();
}

int AppSettings::migrateFromPreviousDomain(platform::UserDefaults& into, const std::vector<std::string>& keys,
                                           const std::string& from) {
    for (const auto& key : keys) {
        // This check finishes before the first write. Once a copy has been stored, later launches
        // find one of its keys and return here, so old values never overwrite newer ones.
        if (into.object(key)) return 0;
    }
    auto domain = into.persistentDomain(from);
    if (!domain || domain->empty() || keys.empty()) return 0;
    int count = 0;
    for (const auto& key : keys) {
        auto it = domain->find(key);
        // Keys the old domain lacks are neither written nor counted: three keys asked for and two
        // found returns 2.
        if (it == domain->end()) continue;
        into.set(key, it->second);
        ++count;
    }
    return count;
}

// Loading: the row's read form with its fallback, straight into the value (nothing is announced).
#define LORVAN_LOAD(kind, Type, name, Name, keyMember, key, fallback, effect) \
    LORVAN_LOAD_##kind(Type, name, key, fallback)
// This form ignores the row's fallback and takes what the store's boolean() gives. typedBool goes
// through readTyped(), which tells an absent key from a stored false and can therefore default to
// true.
#define LORVAN_LOAD_boolean(Type, name, key, fallback) name##_.value_ = defaults_.boolean(key);
#define LORVAN_LOAD_typedBool(Type, name, key, fallback) name##_.value_ = readTyped<bool>(key, fallback);
#define LORVAN_LOAD_typedInt(Type, name, key, fallback) name##_.value_ = readTyped<std::int64_t>(key, fallback);
#define LORVAN_LOAD_text(Type, name, key, fallback) name##_.value_ = readText(key, fallback);
// For this kind the fallback column is the expression that produces the loaded value, not a
// default; the macro itself does not read the key.
#define LORVAN_LOAD_converted(Type, name, key, fallback) name##_.value_ = fallback;
// A flag row has a key but no value member, so there is nothing to load and no setter to define.
#define LORVAN_LOAD_flag(Type, name, key, fallback)
#define LORVAN_LOAD_json(Type, name, key, fallback) name##_.value_ = readJSON<Type>(key);
#define LORVAN_LOAD_jsonOrRemove LORVAN_LOAD_json
#define LORVAN_LOAD_endpoints(Type, name, key, fallback) name##_.value_ = readEndpoints(key);
#define LORVAN_LOAD_date(Type, name, key, fallback) name##_.value_ = defaults_.date(key);
#define LORVAN_LOAD_textLists(Type, name, key, fallback) name##_.value_ = readTextLists(key);

void AppSettings::load() {
    // The rows' fallback expressions are pasted into this body and can name this local, so check
    // the table before renaming it.
    const std::string modelDefault = defaults_.boolean("onboardingCompleted") ? "ggml-small.bin" : parakeetModelID;
    LORVAN_APP_SETTINGS(LORVAN_LOAD)
}

std::string AppSettings::convertPolishBackend() {
    std::string stored = readText(Keys::polishBackend, "endpoint");
    bool migrated = defaults_.boolean(Keys::polishMigrated);
    // Before the migrated flag is set, only "rules" survives: a stored "endpoint" or unknown text
    // sets the flag and gives "endpoint". After it, "rules" and "endpoint" are both kept and other
    // text still becomes "endpoint". Only the flag is written here; the stored backend text stays
    // until the setting is next assigned.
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
    // An absent key falls back quietly, while a value of the wrong type is logged and left in the
    // store.
    if (auto value = stored->get<T>()) return *value;
    Log::app().error(std::string("settings: ") + key + " holds a value of another type; using its default");
    return fallback;
}

template <class T>
T AppSettings::readJSON(const char* key) const {
    auto bytes = defaults_.data(key);
    if (!bytes) return T{};
    try {
        // Malformed text and valid JSON of the wrong shape both throw, so one handler covers them.
        // A missing key gives the same T{} without a log entry.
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
    // The false turns parse exceptions off; bad input comes back as a discarded value, which has
    // to be tested for before use.
    nlohmann::json list = nlohmann::json::parse(*bytes, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        Log::app().error(std::string("settings: ") + key + " is not a list of endpoints; using none");
        return {};
    }
    // Entry by entry, so one damaged endpoint does not take the user's others with it.
    SavedEndpoints endpoints;
    for (const auto& entry : list) {
        try {
            // With three entries and the second damaged, the first and third are returned in
            // order. The store keeps all three until the list is next assigned, which writes only
            // what is in memory.
            endpoints.push_back(entry.get<SavedEndpoint>());
        } catch (const std::exception& e) {
            Log::app().error(std::string("settings: skipped a damaged entry of ") + key + " (" + e.what() + ")");
        }
    }
    return endpoints;
}

AppSettings::EndpointModels AppSettings::readTextLists(const char* key) const {
    auto stored = defaults_.dictionary(key);
    if (!stored) return {};
    EndpointModels models;
    for (const auto& [host, value] : *stored) {
        auto list = value.get<platform::DefaultsValue::Array>();
        // Unlike readEndpoints(), this is all or nothing: {"a": ["x"], "b": [1]} yields an empty
        // map, not just the entry for "a".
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

void AppSettings::writeBoolean(const char* key, bool value) {
    defaults_.set(key, value);
}
void AppSettings::writeInteger(const char* key, std::int64_t value) {
    defaults_.set(key, value);
}
void AppSettings::writeText(const char* key, const std::string& value) {
    defaults_.set(key, value);
}

void AppSettings::writeDate(const char* key, const OptionalDate& value) {
    // "No date" is stored as the absence of the key, so clearing has to remove it rather than
    // write an empty value.
    if (value) defaults_.set(key, *value);
    else defaults_.removeObject(key);
}

void AppSettings::writeTextLists(const char* key, const EndpointModels& value) {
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
        // The encoding is complete before setData is called, so a failure leaves the previously
        // stored bytes in place while memory already holds the new value.
        defaults_.setData(key, encodedJSON(value));
    } catch (const std::exception& e) {
        Log::app().error(std::string("settings: could not encode ") + key + ": " + e.what());
    }
}

template <class T>
void AppSettings::writeJSONOrRemove(const char* key, const T& value) {
    try {
        defaults_.setData(key, encodedJSON(value));
    } catch (const std::exception&) {
        // Here a failed encoding must not leave the old value behind: with the key gone, the next
        // load gives T{}.
        defaults_.removeObject(key);
    }
}

// Assignment: announce, deliver, replace, write the row's form, then the row's hook if it has one.
#define LORVAN_WRITE_boolean writeBoolean
#define LORVAN_WRITE_typedBool writeBoolean
#define LORVAN_WRITE_typedInt writeInteger
#define LORVAN_WRITE_text writeText
#define LORVAN_WRITE_converted writeText
#define LORVAN_WRITE_json writeJSON
#define LORVAN_WRITE_jsonOrRemove writeJSONOrRemove
// Written as one JSON array, although readEndpoints() decodes it entry by entry.
#define LORVAN_WRITE_endpoints writeJSON
#define LORVAN_WRITE_date writeDate
#define LORVAN_WRITE_textLists writeTextLists
#define LORVAN_SETTER(kind, Type, name, Name, keyMember, key, fallback, effect) \
    LORVAN_SETTER_##kind(kind, Type, name, Name, key, effect)
// The write lambda reads the member instead of taking an argument, so it depends on assign()
// having replaced value_ first; writing earlier would store the old value. Subscribers are called
// before that replacement: inside an observer the getter still returns the old value, and the new
// one is the argument.
#define LORVAN_SETTER_STORED(kind, Type, name, Name, key, effect)                                 \
    void AppSettings::set##Name(Type value) {                                                     \
        LORVAN_SETTER_KEEP_##effect(Type, name)                                                   \
            assign(name##_, std::move(value), [&] { LORVAN_WRITE_##kind(key, name##_.value_); }); \
        LORVAN_SETTER_HOOK_##effect(Name)                                                         \
    }
#define LORVAN_SETTER_KEEP_plain(Type, name)
// The copy has to be taken before assign() overwrites the value. Plain rows skip it, which spares
// copying large lists and maps.
#define LORVAN_SETTER_KEEP_hooked(Type, name) const Type previous = name##_.value_;
#define LORVAN_SETTER_HOOK_plain(Name)
#define LORVAN_SETTER_HOOK_hooked(Name) didSet##Name(previous);
#define LORVAN_SETTER_boolean LORVAN_SETTER_STORED
#define LORVAN_SETTER_typedBool LORVAN_SETTER_STORED
#define LORVAN_SETTER_typedInt LORVAN_SETTER_STORED
#define LORVAN_SETTER_text LORVAN_SETTER_STORED
#define LORVAN_SETTER_converted LORVAN_SETTER_STORED
#define LORVAN_SETTER_json LORVAN_SETTER_STORED
#define LORVAN_SETTER_jsonOrRemove LORVAN_SETTER_STORED
#define LORVAN_SETTER_endpoints LORVAN_SETTER_STORED
#define LORVAN_SETTER_date LORVAN_SETTER_STORED
#define LORVAN_SETTER_textLists LORVAN_SETTER_STORED
#define LORVAN_SETTER_flag(kind, Type, name, Name, key, effect)

// The setters declared by the header's member macro get their bodies here, so a text search for a
// setter's name finds no definition.
LORVAN_APP_SETTINGS(LORVAN_SETTER)

void AppSettings::didSetCountsAsActiveUser(const bool&) {
    // Runs on each assignment, also from false to false. Both entries go, so no install ID or ping
    // day stays stored under these keys while the setting is off.
    if (!countsAsActiveUser_.value_) {
        defaults_.removeObject("usageInstallID");
        defaults_.removeObject("usageLastPingDay");
    }
}

void AppSettings::didSetObsidianFolder(const std::string& previous) {
    // The setter runs this hook even when the same folder is assigned again, and the comparison
    // keeps the date in that case. Going from "" to "/notes" sets it to now, "/notes" to "/notes"
    // leaves it, and "/notes" to "" clears it.
    if (obsidianFolder_.value_ != previous) {
        setObsidianSince(obsidianFolder_.value_.empty() ? OptionalDate{}
                                                        : OptionalDate{platform::AbsoluteClock::system().now()});
    }
}

// The five flat endpoint settings keep the active saved endpoint in step.
void AppSettings::didSetCloudFormatRaw(const std::string&) {
    // Each of these hooks runs after its new value is in memory and written, so the sync can read
    // it through the getter. Changing two of the settings runs the sync twice.
    syncActiveEndpoint();
}
void AppSettings::didSetCloudPresetID(const std::string&) {
    syncActiveEndpoint();
}
void AppSettings::didSetCloudEndpoint(const std::string&) {
    syncActiveEndpoint();
}
void AppSettings::didSetCloudModel(const std::string&) {
    syncActiveEndpoint();
}
void AppSettings::didSetEndpointName(const std::string&) {
    syncActiveEndpoint();
}

PolishBackendKind AppSettings::polishBackend() const {
    // Only the exact text "rules" selects passthrough; anything else, unknown text included, reads
    // as endpoint. summaryBackend() treats "none" the same way.
    return polishBackendRaw() == "rules" ? PolishBackendKind::passthrough : PolishBackendKind::endpoint;
}

void AppSettings::setPolishBackend(PolishBackendKind kind) {
    setPolishBackendRaw(PolishBackendKinds::rawValue(kind));
}

SummaryBackend AppSettings::summaryBackend() const {
    return summaryBackendRaw() == "none" ? SummaryBackend::none : SummaryBackend::endpoint;
}

void AppSettings::setSummaryBackend(SummaryBackend backend) {
    setSummaryBackendRaw(SummaryBackends::rawValue(backend));
}

TranscriptionLanguage AppSettings::language() const {
    // Unknown text reads as automatic but is not rewritten, so the raw setting keeps it.
    return TranscriptionLanguages::fromRawValue(languageRaw()).value_or(TranscriptionLanguage::automatic);
}

void AppSettings::setLanguage(TranscriptionLanguage language) {
    setLanguageRaw(TranscriptionLanguages::rawValue(language));
}

CloudAPIFormat AppSettings::cloudFormat() const {
    return CloudAPIFormats::reading(cloudFormatRaw());
}

void AppSettings::setCloudFormat(CloudAPIFormat format) {
    setCloudFormatRaw(CloudAPIFormats::rawValue(format));
}

ObjectStorageConfig AppSettings::objectStorage() const {
    // Filled by position: the order must follow the struct's fields, as in polishPreferences()
    // below.
    return {storageEndpoint(), storageRegion(), storageBucket(), storagePrefix(), storagePathStyle()};
}

PolishPreferences AppSettings::polishPreferences() const {
    return {polishPromptRaw(), emailShortParagraphs(), emailBlankLines(), emailBullets(), vocabulary()};
}

bool AppSettings::verbatimIsPossible(const std::string& modelFileName) const {
    return ModelCatalog::verbatimSupport(modelFileName) == VerbatimSupport::native;
}

bool AppSettings::dictationIsVerbatim() const {
    // Judged by the file that would really be used: if the chosen model is missing, that is the
    // fallback from resolve(), and its support decides.
    return verbatimDictation() && verbatimIsPossible(effectiveDictationModelFile());
}

}  // namespace LorvanCore
