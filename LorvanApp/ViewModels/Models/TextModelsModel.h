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

#include "LorvanApp/ViewModels/Models/EndpointEditor.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The Models pane's Text tab: the one text model of polishing and notes (a local model served on
// this computer or a saved endpoint), the local runner's controls, polishing with the formatting
// prompt as sent, and the notes model with the summary instructions. Every lasting choice is a
// setting; the drafts and open panels live as long as the pane.
class TextModelsModel : public LorvanApp::EndpointEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString textModelName READ textModelName NOTIFY changed)
    Q_PROPERTY(bool runtimeMissing READ runtimeMissing NOTIFY changed)
    Q_PROPERTY(QString runtimeHint READ runtimeHint CONSTANT)
    // Local model rows: {id, title, badges: [{text, orange}], facts: [{symbol, text}], selected, note,
    // strengths, weaknesses}.
    Q_PROPERTY(QVariantList shownModels READ shownModels NOTIFY changed)
    Q_PROPERTY(QVariantList hiddenModels READ hiddenModels NOTIFY changed)
    Q_PROPERTY(QString browseLabel READ browseLabel NOTIFY changed)
    Q_PROPERTY(bool browseOpen READ browseOpen WRITE setBrowseOpen NOTIFY changed)
    // Saved endpoint rows: {id, title, badges, facts, selected, configured, configuring}.
    Q_PROPERTY(QVariantList endpoints READ endpoints NOTIFY changed)
    // The "Add endpoint" menu: {id, title}.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // The selected local model's controls: {shown, form, download, fraction, progress, message, running,
    // launch}; `form` is the runner's state ("notDownloaded", "downloading", "ready", "starting", "running",
    // "failed").
    Q_PROPERTY(QVariantMap local READ local NOTIFY changed)
    Q_PROPERTY(QString customLink READ customLink WRITE setCustomLink NOTIFY changed)
    Q_PROPERTY(QString customLinkError READ customLinkError NOTIFY changed)
    Q_PROPERTY(bool canAddLink READ canAddLink NOTIFY changed)
    // Polishing: options {kind, title, notConfigured, description, selected}; the line under them
    // {text, symbol, orange}.
    Q_PROPERTY(QVariantList polishOptions READ polishOptions NOTIFY changed)
    Q_PROPERTY(QVariantMap polishExplanation READ polishExplanation NOTIFY changed)
    Q_PROPERTY(bool promptEditorEnabled READ promptEditorEnabled NOTIFY changed)
    Q_PROPERTY(QString previewLanguage READ previewLanguage WRITE setPreviewLanguage NOTIFY changed)
    Q_PROPERTY(QString promptPreview READ promptPreview NOTIFY changed)
    Q_PROPERTY(QString ownInstructions READ ownInstructions WRITE setOwnInstructions NOTIFY changed)
    Q_PROPERTY(bool canRemoveInstructions READ canRemoveInstructions NOTIFY changed)
    Q_PROPERTY(bool emailShortParagraphs READ emailShortParagraphs WRITE setEmailShortParagraphs NOTIFY changed)
    Q_PROPERTY(bool emailBlankLines READ emailBlankLines WRITE setEmailBlankLines NOTIFY changed)
    Q_PROPERTY(bool emailBullets READ emailBullets WRITE setEmailBullets NOTIFY changed)
    // Notes: options as polishing's; the notes model menu {title, model, symbol}.
    Q_PROPERTY(QVariantList summaryOptions READ summaryOptions NOTIFY changed)
    Q_PROPERTY(bool summaryOn READ summaryOn NOTIFY changed)
    Q_PROPERTY(bool notesLocal READ notesLocal NOTIFY changed)
    Q_PROPERTY(QString notesButtonTitle READ notesButtonTitle NOTIFY changed)
    Q_PROPERTY(QVariantList notesMenu READ notesMenu NOTIFY changed)
    Q_PROPERTY(QString notesWarning READ notesWarning NOTIFY changed)
    Q_PROPERTY(QString typedNotesModel READ typedNotesModel WRITE setTypedNotesModel NOTIFY changed)
    Q_PROPERTY(QString dictationUses READ dictationUses NOTIFY changed)
    Q_PROPERTY(bool showingPrompt READ showingPrompt WRITE setShowingPrompt NOTIFY changed)
    Q_PROPERTY(QString draftPrompt READ draftPrompt WRITE setDraftPrompt NOTIFY changed)
    Q_PROPERTY(bool customised READ customised NOTIFY changed)
    Q_PROPERTY(bool canSavePrompt READ canSavePrompt NOTIFY changed)

public:
    // The local language-model runner as the tab sees it.
    struct Runner {
        enum class Kind { notDownloaded, downloading, ready, starting, running, failed };
        struct State {
            Kind kind = Kind::notDownloaded;
            std::optional<double> fraction;
            std::int64_t received = 0;
            std::optional<std::int64_t> total;
            std::string message;
        };
        std::function<State()> state;
        std::function<bool()> runtimeInstalled;
        std::function<bool(const LorvanCore::LocalLLM&)> isDownloaded;
        std::function<void(const LorvanCore::LocalLLM&)> download;
        std::function<void()> cancelDownload;
        std::function<void(const LorvanCore::LocalLLM&)> start;
        std::function<void()> stop;
        std::function<void(const LorvanCore::LocalLLM&)> remove;
        std::function<void(const std::optional<LorvanCore::LocalLLM>&)> refresh;
        std::function<std::optional<std::string>(const std::string& account)> token;
        // Saves the token of an account as typed; an empty one deletes it. Throws
        // platform::LocalizedError when the keyring refuses.
        std::function<void(const std::string& token, const std::string& account)> saveToken;
        // The failure of a listing or a test, or nothing; always called back on the main thread.
        using Done = std::function<void(std::optional<std::string> error)>;
        // Lists the current endpoint's models away from the main thread and hands them to the settings.
        std::function<void(Done)> listModels;
        // Sends the one-word test prompt to the endpoint with the token, away from the main thread.
        std::function<void(const LorvanCore::CloudEndpoint&, const std::string& token, Done)> testConnection;
        int port = 8080;
    };

    TextModelsModel(LorvanCore::AppSettings& settings, SettingsViewModel& notifier, Runner runner,
                    QObject* parent = nullptr);

    QString textModelName() const;
    bool runtimeMissing() const;
    static QString runtimeHint();
    QVariantList shownModels() const;
    QVariantList hiddenModels() const;
    QString browseLabel() const;
    bool browseOpen() const;
    void setBrowseOpen(bool open);
    QVariantList endpoints() const;
    static QVariantList presets();
    // The open endpoint form over the current endpoint settings: {kind "text", name, presetID, presetTitle,
    // presetNote, presetChoices: [{id, title}], url, model, modelChoices, warning, formatRaw, formatTitle,
    // formatNote, formatChoices: [{id, title}], tokenURL, tokenStatus, problem, listing, listStatus,
    // listOrange, canRefresh, testing, canTest, testMessage, testOK}.
    QVariantMap endpointForm() const override;
    QString apiKey() const override { return QString::fromStdString(apiKeyDraft); }
    void setApiKey(const QString& text) override;
    QVariantMap formTexts() const override { return texts(); }
    QVariantMap local() const;
    QString customLink() const { return customLink_; }
    void setCustomLink(const QString& text);
    QString customLinkError() const { return customLinkError_; }
    bool canAddLink() const;
    // "1.2 GB of 4.7 GB"; "1.2 GB downloaded" while the length is unknown.
    static QString downloadLabel(std::int64_t received, std::optional<std::int64_t> total);

    QVariantList polishOptions() const;
    QVariantMap polishExplanation() const;
    bool promptEditorEnabled() const;
    QString previewLanguage() const;
    void setPreviewLanguage(const QString& language);
    QString promptPreview() const;
    QString ownInstructions() const;
    void setOwnInstructions(const QString& text);
    bool canRemoveInstructions() const;
    bool emailShortParagraphs() const;
    void setEmailShortParagraphs(bool on);
    bool emailBlankLines() const;
    void setEmailBlankLines(bool on);
    bool emailBullets() const;
    void setEmailBullets(bool on);

    QVariantList summaryOptions() const;
    bool summaryOn() const;
    bool notesLocal() const;
    QString notesModelName() const;
    QString notesButtonTitle() const;
    QVariantList notesMenu() const;
    QString notesWarning() const;
    QString typedNotesModel() const;
    void setTypedNotesModel(const QString& model);
    QString dictationUses() const;
    bool showingPrompt() const { return showingPrompt_; }
    void setShowingPrompt(bool open);
    QString draftPrompt() const { return draftPrompt_; }
    void setDraftPrompt(const QString& text);
    bool customised() const;
    bool canSavePrompt() const;
    static QVariantMap texts();

    Q_INVOKABLE void chooseLocal(const QString& id);
    Q_INVOKABLE void chooseEndpoint(const QString& id);
    Q_INVOKABLE void removeEndpoint(const QString& id);
    Q_INVOKABLE void addEndpoint(const QString& presetID);
    // "Configure" opens the row's form on its endpoint; "Done" closes it.
    Q_INVOKABLE void configure(const QString& id);
    void setEndpointName(const QString& name) override;
    void choosePreset(const QString& presetID) override;
    void setEndpointURL(const QString& url) override;
    void setEndpointModel(const QString& model) override;
    void setRequestFormat(const QString& raw) override;
    void saveToken() override;
    // At most one listing runs; a request while one runs is dropped.
    void listModels() override;
    void testConnection() override;
    Q_INVOKABLE void addLink();
    Q_INVOKABLE void download();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void start();
    Q_INVOKABLE void deleteModel();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setLaunchAtStart(bool on);
    Q_INVOKABLE void choosePolish(const QString& kind);
    Q_INVOKABLE void removeInstructions();
    Q_INVOKABLE void chooseSummary(const QString& backend);
    Q_INVOKABLE void chooseNotesModel(const QString& model);
    // The instructions editor came into view: an empty draft takes the instructions in force.
    Q_INVOKABLE void promptEditorShown();
    Q_INVOKABLE void savePrompt();
    Q_INVOKABLE void resetPrompt();
    // The pane came on screen: the stored token of the active endpoint is read again.
    Q_INVOKABLE void appear();
    // The runner's state changed; the shell calls it on the main thread.
    void refresh();
    // A new pane: every draft and open panel starts again.
    void restart();

    // The token field of the text endpoint, read when the pane comes on screen and on each new choice.
    std::string apiKeyDraft;
    std::optional<std::string> configuringEndpointID;
    std::optional<std::string> tokenStatus;
    bool listingModels = false;
    std::optional<std::string> modelListProblem;
    bool testing = false;
    struct TestResult {
        bool ok;
        std::string message;
    };
    std::optional<TestResult> testResult;

private:
    QVariantMap localRow(const LorvanCore::LocalLLM& model) const;
    std::optional<LorvanCore::LocalLLM> selectedLocal() const;
    bool isDownloaded(const LorvanCore::LocalLLM& model) const;
    bool runnerRunning() const;
    // Notes and summaries take the stored instructions of this language.
    LorvanCore::TranscriptionLanguage instructionLanguage() const;
    std::string storedToken(const std::string& account) const;
    void select(const LorvanCore::LocalLLM& model);
    // The open form's check, run when it opens and after each change of the URL: a host with a saved
    // token and no known list is asked for its models.
    void formTask();

    LorvanCore::AppSettings& settings_;
    Runner runner_;
    LorvanCore::TranscriptionLanguage previewLanguage_;
    bool showingMoreModels_ = false;
    bool showingPrompt_ = false;
    QString draftPrompt_;
    QString customLink_;
    QString customLinkError_;
};

}  // namespace LorvanApp
