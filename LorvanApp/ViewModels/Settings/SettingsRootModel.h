#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <string>

#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"
#include "LorvanApp/ViewModels/Models/ModelsPaneModel.h"
#include "LorvanApp/ViewModels/Settings/DictationSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/HelpPaneModel.h"
#include "LorvanApp/ViewModels/Settings/MeetingSettingsModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanApp/ViewModels/Settings/StorageSettingsModel.h"
#include "LorvanApp/ViewModels/Shell/PermissionsModel.h"
#include "LorvanCore/Navigation/SettingsCategory.h"

namespace LorvanApp {

// The settings window's root: the sidebar's groups filtered by the search, the selected category with
// its heading, and the commands of the panes this window holds itself. `replace` starts the root
// afresh on another category, as a newly built window would.
class SettingsRootModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Each group {label, rows: [{id, title, symbol}]} with all its rows: the sidebar builds them once.
    Q_PROPERTY(QVariantList sidebar READ sidebar CONSTANT)
    // The ids of the categories the query leaves, which the sidebar shows; every group label stays.
    Q_PROPERTY(QStringList found READ found NOTIFY queryChanged)
    // How many categories a search found, for a screen reader typing in the search field; empty without one.
    Q_PROPERTY(QString searchResult READ searchResult NOTIFY queryChanged)
    Q_PROPERTY(QString title READ title NOTIFY categoryChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY categoryChanged)
    // Bumped by `replace`: the window builds its content anew, so the panes' unsaved input goes too.
    Q_PROPERTY(int generation READ generation NOTIFY replaced)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    // What closing the windows leaves: the tray item, or, on a desktop without a tray, nothing.
    Q_PROPERTY(QString hideDockDetail READ hideDockDetail CONSTANT)
    // The taskbar's switch stands only where a tray can hold Miravo: without one, closing the window quits
    // whatever it says, and the row says so instead.
    Q_PROPERTY(bool hideDockOffered READ hideDockOffered CONSTANT)
    // The usage count's switch stands only where a ping is ever sent: one that sends nothing misleads.
    Q_PROPERTY(bool showsUsageCount READ showsUsageCount CONSTANT)
    Q_PROPERTY(LorvanApp::SettingsViewModel* settings READ settings CONSTANT)
    Q_PROPERTY(LorvanApp::PermissionsModel* permissions READ permissions CONSTANT)
    Q_PROPERTY(LorvanApp::DictationSettingsModel* dictation READ dictation CONSTANT)
    Q_PROPERTY(LorvanApp::HelpPaneModel* help READ help CONSTANT)
    Q_PROPERTY(LorvanApp::MeetingSettingsModel* meetings READ meetings CONSTANT)
    // The bucket backup's card; none until the shell hands it in.
    Q_PROPERTY(LorvanApp::StorageSettingsModel* storage READ storage NOTIFY storageChanged)
    // The Models pane, once the shell has given it (before the window is built).
    Q_PROPERTY(LorvanApp::ModelsPaneModel* models READ models CONSTANT)
    // None in windows made without it.
    Q_PROPERTY(LorvanApp::DesktopLinks* links READ links CONSTANT)

public:
    struct Commands {
        // "Open setup": the shell closes this window, then shows the setup assistant.
        std::function<void()> openSetup;
        // Opens a folder of this computer in the file manager.
        std::function<void(const std::filesystem::path& folder)> openFolder;
        // Whether the desktop has a tray for Miravo's item.
        std::function<bool()> trayPresent;
        // Whether a reporter sends the daily usage count here; unset, none does.
        std::function<bool()> usageReported;
        // What the window's folders and links go to the desktop through; the window shows its failure.
        DesktopLinks* links = nullptr;
    };

    SettingsRootModel(SettingsViewModel& settings, PermissionsModel& permissions, DictationSettingsModel& dictation,
                      HelpPaneModel& help, MeetingSettingsModel& meetings, Commands commands,
                      QObject* parent = nullptr);

    QString category() const { return QString::fromStdString(LorvanCore::SettingsCategories::id(category_)); }
    LorvanCore::SettingsCategory currentCategory() const { return category_; }
    void setCategory(const QString& id);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    static QVariantList sidebar();
    QStringList found() const;
    QString searchResult() const;
    QString title() const;
    QString subtitle() const;
    static QString subtitle(LorvanCore::SettingsCategory category);
    int generation() const { return generation_; }
    static QVariantMap texts();
    QString hideDockDetail() const;
    bool hideDockOffered() const { return !commands_.trayPresent || commands_.trayPresent(); }
    bool showsUsageCount() const { return commands_.usageReported && commands_.usageReported(); }
    SettingsViewModel* settings() const { return &settings_; }
    PermissionsModel* permissions() const { return &permissions_; }
    DictationSettingsModel* dictation() const { return &dictation_; }
    HelpPaneModel* help() const { return &help_; }
    MeetingSettingsModel* meetings() const { return &meetings_; }
    StorageSettingsModel* storage() const { return storage_; }
    void setStorage(StorageSettingsModel* storage);
    ModelsPaneModel* models() const { return models_; }
    void setModels(ModelsPaneModel* models) { models_ = models; }
    DesktopLinks* links() const { return commands_.links; }

    // Selects the category with an empty search and asks the window to build its content again. The
    // dictation page reads the microphones connected now each time it is shown.
    void replace(LorvanCore::SettingsCategory category);

    Q_INVOKABLE void openSetup();
    // "transcripts", "recordings" or "models"; a Transcripts or Recordings folder not made yet is made
    // first, so the file manager has something to show.
    Q_INVOKABLE void openFolder(const QString& which);

Q_SIGNALS:
    void categoryChanged();
    void queryChanged();
    void replaced();
    void storageChanged();

private:
    void shown();

    SettingsViewModel& settings_;
    PermissionsModel& permissions_;
    DictationSettingsModel& dictation_;
    HelpPaneModel& help_;
    MeetingSettingsModel& meetings_;
    StorageSettingsModel* storage_ = nullptr;
    Commands commands_;
    ModelsPaneModel* models_ = nullptr;
    LorvanCore::SettingsCategory category_ = LorvanCore::SettingsCategory::general;
    QString query_;
    int generation_ = 0;
};

}  // namespace LorvanApp
