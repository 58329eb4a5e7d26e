#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "LorvanCore/Sync/ConnectionTest.h"
#include "platform/foundation/Signal.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The Storage pane's "Your own storage" card: the backup switch, the bucket's address, the two keys
// (into the keyring only, the secret never read back), the connection test, whether recordings go up and
// how long they stay here, and the last pass with "Sync now". Every bucket setting is written as it is
// typed; each change of the assembled configuration clears the test's outcome and tells the backup.
class StorageSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY changed)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY changed)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(bool pathStyle READ pathStyle WRITE setPathStyle NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString accessKey READ accessKey WRITE setAccessKey NOTIFY changed)
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY changed)
    Q_PROPERTY(bool keysSaved READ keysSaved NOTIFY changed)
    Q_PROPERTY(QString secretPlaceholder READ secretPlaceholder NOTIFY changed)
    Q_PROPERTY(QString keyStatus READ keyStatus NOTIFY changed)
    // The last "Save keys" failed: its line is a warning, not a caption.
    Q_PROPERTY(bool keyStatusFailed READ keyStatusFailed NOTIFY changed)
    Q_PROPERTY(bool canSaveKeys READ canSaveKeys NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool canTest READ canTest NOTIFY changed)
    // Empty while there is no outcome to show.
    Q_PROPERTY(QString testResult READ testResult NOTIFY changed)
    Q_PROPERTY(bool testSucceeded READ testSucceeded NOTIFY changed)
    Q_PROPERTY(bool uploadsRecordings READ uploadsRecordings WRITE setUploadsRecordings NOTIFY changed)
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY changed)
    Q_PROPERTY(QString retentionTitle READ retentionTitle NOTIFY changed)
    Q_PROPERTY(QString retentionDetail READ retentionDetail NOTIFY changed)
    Q_PROPERTY(QVariantList retentionChoices READ retentionChoices CONSTANT)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool canSyncNow READ canSyncNow NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // What the pane asks of the backup coordinator.
    struct Backup {
        std::function<bool()> syncing;
        std::function<std::optional<std::string>()> summary;
        // Whether a pass could start now (usable configuration and both keys).
        std::function<bool()> hasEngine;
        std::function<void()> syncNow;
        std::function<void()> configurationChanged;
        std::function<void(const LorvanCore::ObjectStorageConfig&,
                           std::function<void(LorvanCore::ConnectionTest::Result)>)>
            testConnection;
        // Announces a change of `syncing` or `summary`, on the main thread.
        platform::Signal<>* changed = nullptr;
    };
    // The keyring; unset: the credential store.
    struct Keys {
        std::function<std::optional<std::string>(const std::string& account)> read;
        // Throws when the keyring refuses: the credential store's StoreError, whose reason the pane says of
        // the keys, or another error with a sentence for the user.
        std::function<void(const std::optional<std::string>& value, const std::string& account)> save;
    };

    StorageSettingsModel(LorvanCore::AppSettings& settings, Backup backup, Keys keys = {}, QObject* parent = nullptr);

    static QString retentionTitle(int days);
    static QString retentionDetail(int days);
    static QVariantList retentionChoices();
    static QVariantMap texts();

    bool enabled() const;
    void setEnabled(bool on);
    QString endpoint() const;
    void setEndpoint(const QString& text);
    QString region() const;
    void setRegion(const QString& text);
    QString bucket() const;
    void setBucket(const QString& text);
    QString folder() const;
    void setFolder(const QString& text);
    bool pathStyle() const;
    void setPathStyle(bool on);
    QString problem() const;

    QString accessKey() const { return accessKey_; }
    void setAccessKey(const QString& text);
    QString secret() const { return secret_; }
    void setSecret(const QString& text);
    bool keysSaved() const { return keysSaved_; }
    QString secretPlaceholder() const;
    QString keyStatus() const { return keyStatus_; }
    bool keyStatusFailed() const { return keyStatusFailed_; }
    bool canSaveKeys() const;
    bool testing() const { return testing_; }
    bool canTest() const;
    QString testResult() const;
    bool testSucceeded() const;

    bool uploadsRecordings() const;
    void setUploadsRecordings(bool on);
    int retentionDays() const;
    void setRetentionDays(int days);
    QString retentionTitle() const { return retentionTitle(retentionDays()); }
    QString retentionDetail() const { return retentionDetail(retentionDays()); }

    bool syncing() const;
    QString summary() const;
    bool canSyncNow() const;

    // Each time the pane appears: the stored access key into its field, whether both keys are saved.
    Q_INVOKABLE void loadKeys();
    Q_INVOKABLE void saveKeys();
    Q_INVOKABLE void test();
    Q_INVOKABLE void syncNow();

Q_SIGNALS:
    void changed();

private:
    void keysNotSaved(const QString& why);
    // Writes one bucket setting; a changed configuration clears the test's outcome and tells the backup.
    void editConfiguration(const std::function<void()>& write);
    void refreshEngine();

    LorvanCore::AppSettings& settings_;
    Backup backup_;
    Keys keys_;
    platform::Signal<>::Connection backupChanged_;
    QString accessKey_;
    QString secret_;
    bool keysSaved_ = false;
    QString keyStatus_;
    bool keyStatusFailed_ = false;
    bool testing_ = false;
    std::optional<LorvanCore::ConnectionTest::Result> testResult_;
    bool hasEngine_ = false;
};

}  // namespace LorvanApp
