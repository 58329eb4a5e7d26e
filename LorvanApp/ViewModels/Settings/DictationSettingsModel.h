#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The language and dictation settings as the settings window shows them: the push-to-talk key
// picker, the microphone menu, verbatim output, sounds, the hands-free stop and how long the history
// is kept, with what each change does besides storing the setting.
class DictationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    // Each {id, title}; the stored value's title, also for a value outside the choices.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(QString languageTitle READ languageTitle NOTIFY changed)
    Q_PROPERTY(QString languageCaption READ languageCaption NOTIFY changed)
    Q_PROPERTY(QString englishOnlyWarning READ englishOnlyWarning NOTIFY changed)
    Q_PROPERTY(QString lastDetected READ lastDetected NOTIFY changed)
    // Each {id, cap, name, unheard}: the push-to-talk keys in order; `unheard` says why the key listener in
    // force never hears that key (such a key is shown, not offered), empty for the others. None where the
    // desktop's shortcut settings choose the key.
    Q_PROPERTY(QVariantList keys READ keys NOTIFY changed)
    // The reasons of the keys not offered, one sentence each; empty when every key can be heard.
    Q_PROPERTY(QString unheardKeys READ unheardKeys NOTIFY changed)
    Q_PROPERTY(QString key READ key NOTIFY changed)
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY changed)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY changed)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY changed)
    Q_PROPERTY(QString microphoneWarning READ microphoneWarning NOTIFY changed)
    Q_PROPERTY(QString listeningCaption READ listeningCaption NOTIFY changed)
    // The button that asks the desktop for its push-to-talk shortcut; empty where there is none.
    Q_PROPERTY(QString askLabel READ askLabel NOTIFY changed)
    Q_PROPERTY(QString lastMicrophone READ lastMicrophone NOTIFY changed)
    Q_PROPERTY(bool verbatim READ verbatim WRITE setVerbatim NOTIFY changed)
    Q_PROPERTY(bool verbatimSupported READ verbatimSupported NOTIFY changed)
    Q_PROPERTY(QString verbatimCaption READ verbatimCaption NOTIFY changed)
    Q_PROPERTY(bool playSounds READ playSounds WRITE setPlaySounds NOTIFY changed)
    Q_PROPERTY(QVariantList handsFreeChoices READ handsFreeChoices CONSTANT)
    Q_PROPERTY(int handsFreeStop READ handsFreeStop WRITE setHandsFreeStop NOTIFY changed)
    Q_PROPERTY(QString handsFreeTitle READ handsFreeTitle NOTIFY changed)
    Q_PROPERTY(QVariantList retentionChoices READ retentionChoices CONSTANT)
    Q_PROPERTY(int retention READ retention WRITE setRetention NOTIFY changed)
    Q_PROPERTY(QString retentionTitle READ retentionTitle NOTIFY changed)
    Q_PROPERTY(QString retentionCaption READ retentionCaption NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    struct Microphone {
        std::string uid;
        std::string name;
        bool isDefault = false;
    };
    // One push-to-talk key: its stored value, its cap and its name as the keyboard labels them.
    struct Key {
        std::string raw;
        std::string cap;
        std::string name;
    };
    // What the dictation controller and the sound server give and take.
    struct Sources {
        // The keys the picker offers, in order; the first is the one used when the stored value is none.
        std::vector<Key> keys;
        // The input devices now, asked of the sound server.
        std::function<std::vector<Microphone>()> microphones;
        // Moves the hotkey to that key ("rightControl"); called for the key already chosen too.
        std::function<void(const std::string& raw)> setTrigger;
        // Why the key listener in force never hears that key ("Fn cannot be heard here: X input never reports
        // it (…)."), empty when it can; unset: every key is heard.
        std::function<std::string(const std::string& raw)> unheard;
        // The language changed: the speech model is loaded again; returns at once.
        std::function<void()> reloadModel;
        // Keeps the history for that many hours (0: forever), deleting older dictations at once.
        std::function<void(std::int64_t hours)> applyRetention;
        std::function<std::optional<std::string>()> lastDetectedLanguage;  // "de"
        std::function<std::optional<std::string>()> activeMicrophone;      // its name
        // What hears the push-to-talk key and, where it cannot while another program's window is in front, the
        // setup that would; where the desktop chooses the key, which key it bound and where to change it.
        std::function<std::string()> listening;
        // Whether the key listener in force hears that key ("rightControl"); absent: every key.
        std::function<bool(const std::string& raw)> hears;
        // The label of the button that asks the desktop for its shortcut (empty: no button), and its press.
        std::function<std::string()> askLabel;
        std::function<void()> askDesktop;
    };

    DictationSettingsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Sources sources,
                           QObject* parent = nullptr);

    static QString retentionTitle(std::int64_t hours);
    static QString handsFreeStopTitle(std::int64_t seconds);

    static QVariantList languages();
    QString language() const;
    void setLanguage(const QString& raw);
    QString languageTitle() const;
    QString languageCaption() const;
    QString englishOnlyWarning() const;
    QString lastDetected() const;
    QVariantList keys() const;
    QString unheardKeys() const;
    QString key() const;
    // A card of the key picker: stores the key and moves the hotkey, also for the key already chosen; a key
    // the listener never hears is not taken.
    Q_INVOKABLE void chooseKey(const QString& raw);
    QVariantList microphones() const;
    QString microphone() const;
    void setMicrophone(const QString& uid);
    QString microphoneTitle() const;
    QString microphoneWarning() const;
    QString lastMicrophone() const;
    // "Push-to-talk listens through X input." and the advice, if any.
    QString listeningCaption() const;
    QString askLabel() const;
    // The desktop is asked for its push-to-talk shortcut.
    Q_INVOKABLE void askDesktop();
    bool verbatim() const;
    void setVerbatim(bool on);
    bool verbatimSupported() const;
    QString verbatimCaption() const;
    bool playSounds() const;
    void setPlaySounds(bool on);
    static QVariantList handsFreeChoices();
    int handsFreeStop() const;
    void setHandsFreeStop(int seconds);
    QString handsFreeTitle() const { return handsFreeStopTitle(handsFreeStop()); }
    static QVariantList retentionChoices();
    int retention() const;
    void setRetention(int hours);
    QString retentionTitle() const { return retentionTitle(retention()); }
    QString retentionCaption() const;
    static QVariantMap texts();

    // The dictation page came on screen: the microphones connected now.
    Q_INVOKABLE void refreshMicrophones();

Q_SIGNALS:
    void changed();

private:
    QString defaultMicrophoneLabel() const;
    std::string unheard(const std::string& raw) const { return sources_.unheard ? sources_.unheard(raw) : std::string(); }

    LorvanCore::AppSettings& settings_;
    Sources sources_;
    bool offered(const std::string& raw) const;

    std::vector<Microphone> microphones_;
};

}  // namespace LorvanApp
