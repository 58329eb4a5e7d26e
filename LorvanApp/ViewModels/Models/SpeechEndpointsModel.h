#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "LorvanApp/ViewModels/Models/EndpointEditor.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Endpoints/SavedEndpoint.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The transcription endpoints of the dictation chooser: one row per saved endpoint (chosen, configured,
// removed), the "Add transcription endpoint" menu and the form of the one being configured, which
// writes each field through at once and saves the token to the keyring per host.
class SpeechEndpointsModel : public LorvanApp::EndpointEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    // {id, title, badges: [{text, orange}], description, configured, configuring, selected, note,
    // strengths, weaknesses, infoURL}, in stored order.
    Q_PROPERTY(QVariantList endpoints READ endpoints NOTIFY changed)
    // The "Add transcription endpoint" menu: {id, title}.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)

public:
    struct Keyring {
        std::function<std::optional<std::string>(const std::string& account)> token;
        // Saves a token as typed; an empty one deletes it. Throws platform::LocalizedError when the
        // keyring refuses.
        std::function<void(const std::string& token, const std::string& account)> save;
    };

    SpeechEndpointsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Keyring keyring,
                         QObject* parent = nullptr);

    QVariantList endpoints() const;
    static QVariantList presets();
    // The open form: {kind "speech", name, url, model, problem, tokenStatus}; empty while none is open.
    QVariantMap endpointForm() const override;
    QString apiKey() const override { return QString::fromStdString(tokenDraft); }
    void setApiKey(const QString& text) override;
    QVariantMap formTexts() const override { return texts(); }
    static QVariantMap texts();

    // The row's main button: dictation uploads to this endpoint, configured or not.
    Q_INVOKABLE void choose(const QString& id);
    // "Configure" opens the row's form with the token stored for its host; "Done" closes it unsaved.
    Q_INVOKABLE void configure(const QString& id);
    // No confirmation; the keyring's token stays for other endpoints of the host.
    Q_INVOKABLE void remove(const QString& id);
    // Adds an endpoint from a preset, makes it dictation's and opens its form.
    Q_INVOKABLE void add(const QString& presetID);
    void setEndpointName(const QString& name) override;
    void setEndpointURL(const QString& url) override;
    void setEndpointModel(const QString& model) override;
    void saveToken() override;
    // Closes the open form and reads the rows again (a local dictation model was chosen, or a new pane).
    void close();

    std::optional<std::string> configuringID;
    std::string tokenDraft;
    // Only a keyring refusal is shown; a saved token needs no word.
    std::optional<std::string> tokenProblem;

Q_SIGNALS:
    // The endpoint dictation uses was chosen, added or removed here, and the settings hold it: their own
    // notice comes while they still hold the old one, too early for rows that read them.
    void choiceChanged();

private:
    std::optional<LorvanCore::SavedEndpoint> configuring() const;
    void edit(const std::function<void(LorvanCore::SavedEndpoint&)>& change);
    void open(const LorvanCore::SavedEndpoint& endpoint);

    LorvanCore::AppSettings& settings_;
    Keyring keyring_;
};

}  // namespace LorvanApp
