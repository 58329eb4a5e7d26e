/*
 * Backs a settings card for bucket backup by joining three sources: the stored settings, a keyring
 * reached through two functions, and a set of optional callbacks into the backup. Setters write to
 * the settings at once, while the two keys wait in memory until they are saved. Almost every
 * mutation ends in the one shared `changed` signal, so state has to be complete before it is
 * emitted. Whether a pass could start is cached, and the steps that can alter it refresh that
 * cache after telling the backup.
 */
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"

#include <QPointer>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanApp {

using LorvanCore::ObjectStorageConfig;
using LorvanCore::RecordingRetention;

// Each key function falls back to the credential store on its own, so a caller may supply just
// one. Nothing is read from the keyring here: until `loadKeys` runs, the access key is empty and
// `keysSaved_` is false.
StorageSettingsModel::StorageSettingsModel(LorvanCore::AppSettings& settings, Backup backup, Keys keys, QObject* parent)
    : QObject(parent), settings_(settings), backup_(std::move(backup)), keys_(std::move(keys)) {
    if (!keys_.read) keys_.read = LorvanCore::CredentialStore::get;
    if (!keys_.save) keys_.save = LorvanCore::CredentialStore::save;
    if (backup_.changed) {
        // The guarded pointer turns a late announcement into a no-op once this model is gone.
        QPointer<StorageSettingsModel> self = this;
        backupChanged_ = backup_.changed->connect([self] {
            if (self) Q_EMIT self->changed();
        });
    }
}

// The after-upload value is tested first, so the `days < 1` case can't claim it whatever number it
// has. Otherwise 0 gives "Always" and 30 gives "30 days".
QString StorageSettingsModel::retentionTitle(int days) {
    if (days == RecordingRetention::afterUploadValue) return QStringLiteral("Until uploaded");
    if (days < 1) return QStringLiteral("Always");
    return QString::number(days) + QStringLiteral(" days");
}

QString StorageSettingsModel::retentionDetail(int days) {
    if (days == RecordingRetention::afterUploadValue)
        return QStringLiteral(
            "Recordings live in the bucket only. Each one's WAVs are removed once the bucket confirms its copy, and it "
            "plays from there when you open it. Transcripts stay here.");
    if (days < 1) return QStringLiteral("The bucket is a backup: recordings stay here as well.");
    return QStringLiteral(
        "After this, a recording's WAVs are removed once the bucket confirms its copy. It plays from the bucket when "
        "you open it.");
}

QVariantList StorageSettingsModel::retentionChoices() {
    QVariantList out;
    // These are the offered choices, not a limit: `setRetentionDays` takes other numbers too, and
    // a stored 45 would still be titled "45 days" without matching an entry here.
    for (int days : {0, RecordingRetention::afterUploadValue, 7, 14, 30, 90})
        out.append(QVariantMap{{"id", days}, {"title", retentionTitle(days)}});
    return out;
}

QVariantMap StorageSettingsModel::texts() {
    return {
        {"backup", QStringLiteral("Back up meetings to your own bucket")},
        {"backupCaption", platformText("Any S3-compatible storage will do: your cloud provider's object storage, "
                                       "MinIO, AWS and others. Off, nothing leaves this Mac.")},
        {"endpoint", QStringLiteral("Endpoint")},
        {"endpointPrompt", QStringLiteral("https://objects.example.com")},
        {"region", QStringLiteral("Region")},
        {"regionPrompt", QStringLiteral("eu01")},
        {"bucket", QStringLiteral("Bucket")},
        {"bucketPrompt", QStringLiteral("my-meetings")},
        {"folder", QStringLiteral("Folder")},
        {"folderPrompt", QStringLiteral("optional, such as miravo")},
        {"pathStyle", QStringLiteral("Bucket name in the path")},
        {"pathStyleCaption", QStringLiteral("endpoint/bucket rather than bucket.endpoint. MinIO needs it; most cloud "
                                            "providers and AWS take either.")},
        {"accessKey", QStringLiteral("Access key")},
        {"accessKeyPrompt", QStringLiteral("access key ID")},
        {"secretKey", QStringLiteral("Secret key")},
        {"saveKeys", QStringLiteral("Save keys")},
        {"test", QStringLiteral("Test connection")},
        {"testing", QStringLiteral("Testing…")},
        {"keysCaption", platformText("Kept in your macOS keychain. Give Miravo keys for this bucket alone: it needs to "
                                     "read, write and list, and only deletes when you delete a meeting and say so.")},
        {"recordings", QStringLiteral("Include recordings")},
        {"recordingsCaption",
         QStringLiteral("Compressed to AAC on the way, about 7 MB an hour per track instead of 115 MB.")},
        {"keep", platformText("Keep recordings on this Mac")},
        {"syncing", QStringLiteral("Syncing…")},
        {"syncNow", QStringLiteral("Sync now")},
    };
}

bool StorageSettingsModel::enabled() const {
    return settings_.storageEnabled();
}

void StorageSettingsModel::setEnabled(bool on) {
    // Without this return, a repeated write of the same value would start another sync.
    if (on == settings_.storageEnabled()) return;
    settings_.setStorageEnabled(on);
    // The setting is stored before the backup is told, and the engine is asked about only after
    // that, so `canSyncNow` is current when `changed` makes views read it again.
    if (backup_.configurationChanged) backup_.configurationChanged();
    refreshEngine();
    if (on && backup_.syncNow) backup_.syncNow();
    Q_EMIT changed();
}

// Compares the assembled configuration before and after the write, not the single field. A write
// that leaves it equal keeps the test's outcome and doesn't disturb the backup, but `changed` is
// still emitted. `write` runs before this returns, which is why callers can capture their argument
// by reference.
void StorageSettingsModel::editConfiguration(const std::function<void()>& write) {
    const auto before = settings_.objectStorage();
    write();
    if (settings_.objectStorage() != before) {
        testResult_.reset();
        if (backup_.configurationChanged) backup_.configurationChanged();
        refreshEngine();
    }
    Q_EMIT changed();
}

QString StorageSettingsModel::endpoint() const {
    return toQString(settings_.storageEndpoint());
}

void StorageSettingsModel::setEndpoint(const QString& text) {
    editConfiguration([&] { settings_.setStorageEndpoint(text.toStdString()); });
}

QString StorageSettingsModel::region() const {
    return toQString(settings_.storageRegion());
}

void StorageSettingsModel::setRegion(const QString& text) {
    editConfiguration([&] { settings_.setStorageRegion(text.toStdString()); });
}

QString StorageSettingsModel::bucket() const {
    return toQString(settings_.storageBucket());
}

void StorageSettingsModel::setBucket(const QString& text) {
    editConfiguration([&] { settings_.setStorageBucket(text.toStdString()); });
}

QString StorageSettingsModel::folder() const {
    return toQString(settings_.storagePrefix());
}

void StorageSettingsModel::setFolder(const QString& text) {
    editConfiguration([&] { settings_.setStoragePrefix(text.toStdString()); });
}

bool StorageSettingsModel::pathStyle() const {
    return settings_.storagePathStyle();
}

void StorageSettingsModel::setPathStyle(bool on) {
    editConfiguration([&] { settings_.setStoragePathStyle(on); });
}

// This only decides what is shown. `canTest` asks the configuration itself, so an empty text here
// doesn't mean a test can be run.
QString StorageSettingsModel::problem() const {
    // Nothing typed yet is not a mistake to point out.
    if (settings_.storageEndpoint().empty()) return {};
    const auto problem = settings_.objectStorage().problem();
    return problem ? toQString(*problem) : QString();
}

void StorageSettingsModel::setAccessKey(const QString& text) {
    // Setting the same text again emits nothing, so a field bound both ways doesn't keep notifying
    // itself.
    if (text == accessKey_) return;
    accessKey_ = text;
    Q_EMIT changed();
}

void StorageSettingsModel::setSecret(const QString& text) {
    if (text == secret_) return;
    secret_ = text;
    Q_EMIT changed();
}

QString StorageSettingsModel::secretPlaceholder() const {
    return keysSaved_ ? QStringLiteral("saved — type to replace") : QStringLiteral("secret access key");
}

// The secret may be blank only if one is already stored. With keys saved, a new access key and an
// empty secret can be saved; on first use the same input can't, and an access key of spaces alone
// never can.
bool StorageSettingsModel::canSaveKeys() const {
    using platform::text::trimmingSpacesAndTabs;
    return !trimmingSpacesAndTabs(accessKey_.toStdString()).empty() &&
           (!trimmingSpacesAndTabs(secret_.toStdString()).empty() || keysSaved_);
}

// Keys that are merely typed don't count, because `test` hands over the configuration without
// them.
bool StorageSettingsModel::canTest() const {
    return !testing_ && !settings_.objectStorage().problem() && keysSaved_;
}

// A string in the result means success and is shown as it is; the other case is an error, shown by
// its message. `testSucceeded` draws the same line, so the two always agree.
QString StorageSettingsModel::testResult() const {
    if (!testResult_) return {};
    if (const auto* text = std::get_if<std::string>(&*testResult_)) return toQString(*text);
    return toQString(std::get<LorvanCore::ObjectStorageError>(*testResult_).message());
}

bool StorageSettingsModel::testSucceeded() const {
    return testResult_ && std::holds_alternative<std::string>(*testResult_);
}

bool StorageSettingsModel::uploadsRecordings() const {
    return settings_.storageUploadsRecordings();
}

void StorageSettingsModel::setUploadsRecordings(bool on) {
    if (on == settings_.storageUploadsRecordings()) return;
    settings_.setStorageUploadsRecordings(on);
    // Told directly because this setter doesn't go through `editConfiguration`; the test's outcome
    // is kept.
    if (backup_.configurationChanged) backup_.configurationChanged();
    Q_EMIT changed();
}

int StorageSettingsModel::retentionDays() const {
    // The setting is clamped as a 64-bit number before narrowing, so a stored 3000000000 reads as
    // 2147483647 instead of turning into an unrelated value.
    return static_cast<int>(std::clamp<std::int64_t>(settings_.recordingRetentionDays(), INT32_MIN, INT32_MAX));
}

void StorageSettingsModel::setRetentionDays(int days) {
    // Each pass reads it; nothing else needs telling.
    settings_.setRecordingRetentionDays(days);
    Q_EMIT changed();
}

// An unset callback counts as not syncing.
bool StorageSettingsModel::syncing() const {
    return backup_.syncing && backup_.syncing();
}

QString StorageSettingsModel::summary() const {
    if (!backup_.summary) return {};
    const auto summary = backup_.summary();
    return summary ? toQString(*summary) : QString();
}

// `syncing` and `enabled` are asked afresh on each call, but `hasEngine_` is the cached answer. It
// starts false, so this stays false until something has called `refreshEngine`.
bool StorageSettingsModel::canSyncNow() const {
    return !syncing() && enabled() && hasEngine_;
}

// Call this after any step that may change whether a pass can start, and before emitting
// `changed`. With no callback the answer is false.
void StorageSettingsModel::refreshEngine() {
    hasEngine_ = backup_.hasEngine && backup_.hasEngine();
}

// Replaces whatever is in the access key field with the stored one, or with nothing if there is
// none. The secret field is left as it was.
void StorageSettingsModel::loadKeys() {
    const auto access = keys_.read(ObjectStorageConfig::accessKeyAccount);
    accessKey_ = toQString(access.value_or(""));
    const auto secret = keys_.read(ObjectStorageConfig::secretKeyAccount);
    // Both keys must be present and not empty; an access key alone leaves this false, and so keeps
    // the test unavailable.
    keysSaved_ = secret && !secret->empty() && !accessKey_.isEmpty();
    // The secret itself stays in the keyring.
    refreshEngine();
    Q_EMIT changed();
}

// Touches only the status line. The typed secret stays in its field, so the user can try again
// without entering it anew.
void StorageSettingsModel::keysNotSaved(const QString& why) {
    keyStatus_ = why;
    keyStatusFailed_ = true;
    Q_EMIT changed();
}

void StorageSettingsModel::saveKeys() {
    if (!canSaveKeys()) return;
    // The trimmed copies are what is stored, so blanks picked up in pasting don't become part of a
    // key.
    const std::string access = platform::text::trimmed(accessKey_.toStdString());
    const std::string secret = platform::text::trimmed(secret_.toStdString());
    try {
        keys_.save(access, ObjectStorageConfig::accessKeyAccount);
        // An empty secret field keeps the stored secret: the access key alone can be replaced.
        if (!secret.empty()) keys_.save(secret, ObjectStorageConfig::secretKeyAccount);
    } catch (const LorvanCore::CredentialStore::StoreError& error) {
        // The store's own sentence speaks of a token; here two keys were being saved.
        return keysNotSaved(QStringLiteral("Could not save the keys in the keyring: ") + toQString(error.reason()));
    } catch (const std::exception& error) {
        return keysNotSaved(QString::fromUtf8(error.what()));
    }
    // Cleared only once saving has succeeded. The empty field then shows the placeholder that says
    // a secret is saved.
    secret_.clear();
    keysSaved_ = true;
    keyStatusFailed_ = false;
    keyStatus_ = platformText("Keys saved in the keychain.");
    // The earlier outcome was reached with the previous keys, so it no longer tells anything about
    // these.
    testResult_.reset();
    // `editConfiguration` plays no part in saving keys, so the backup has to be told here.
    if (backup_.configurationChanged) backup_.configurationChanged();
    refreshEngine();
    Q_EMIT changed();
}

void StorageSettingsModel::test() {
    if (!canTest() || !backup_.testConnection) return;
    // Set before the call for two reasons: `canTest` turns false, which stops a second test
    // meanwhile, and a callback that runs at once can clear the flag without it being set again
    // afterwards.
    testing_ = true;
    testResult_.reset();
    Q_EMIT changed();
    QPointer<StorageSettingsModel> self = this;
    backup_.testConnection(settings_.objectStorage(), [self](LorvanCore::ConnectionTest::Result result) {
        // The outcome may arrive after the model has been destroyed; it is then dropped.
        if (!self) return;
        // Read before the result is moved from on the next line.
        const bool connected = std::holds_alternative<std::string>(result);
        self->testResult_ = std::move(result);
        self->testing_ = false;
        Q_EMIT self->changed();
        // A successful test starts a pass right away, but only while backup is switched on;
        // testing with it off just reports the outcome.
        if (connected && self->enabled() && self->backup_.syncNow) self->backup_.syncNow();
    });
}

void StorageSettingsModel::syncNow() {
    if (backup_.syncNow) backup_.syncNow();
}

}  // namespace LorvanApp
