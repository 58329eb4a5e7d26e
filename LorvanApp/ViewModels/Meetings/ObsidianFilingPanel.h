#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanApp {

// Where a meeting's notes stand in the vault, as the filing strip shows it.
struct ObsidianFilingStrip {
    ObsidianFilingStrip() = delete;

    struct Filed {
        std::string customer;
        std::string path;
        bool operator==(const Filed&) const = default;
    };
    struct Choose {
        std::vector<std::string> suggestions;
        bool operator==(const Choose&) const = default;
    };
    struct Edited {
        std::string customer;
        std::string path;
        bool operator==(const Edited&) const = default;
    };
    using State = std::variant<Filed, Choose, Edited>;

    static constexpr std::size_t shownSuggestions = 3;

    // What the strip draws: {kind, symbol, first, second, suggestions (at most three)}.
    static QVariantMap view(const State& state);
};

// The "File in Obsidian" panel of one stored meeting: the vault prompt or the form (customer, where
// the note goes, the transcript switch), and the save through the vault sync, whose record is stored
// back after every save. Reads the settings and the disk each time it is asked.
class ObsidianFilingPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the recorded meeting screen")

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool hasVault READ hasVault NOTIFY changed)
    Q_PROPERTY(QString customer READ customer WRITE setCustomer NOTIFY changed)
    Q_PROPERTY(QStringList customers READ customers NOTIFY changed)
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    Q_PROPERTY(bool includeTranscript READ includeTranscript WRITE setIncludeTranscript NOTIFY changed)
    Q_PROPERTY(bool noNotes READ noNotes NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool saved READ saved NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    struct Services {
        // The folder chooser; stores the choice in the settings.
        std::function<void()> chooseFolder;
        // Shows the file selected in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
    };

    ObsidianFilingPanel(std::function<LorvanCore::MeetingTranscript()> transcript, std::string meetingID,
                        LorvanCore::AppSettings& settings, Services services, QObject* parent = nullptr);

    // The vault folder: the setting without spaces and tabs at its ends; none when that is empty.
    std::optional<std::filesystem::path> root() const;
    const std::optional<std::filesystem::path>& savedNote() const { return saved_; }

    // The header offers filing while a vault folder is set at all.
    bool shown() const { return !folder_.empty(); }
    bool hasVault() const { return root().has_value(); }
    QString customer() const { return customer_; }
    void setCustomer(const QString& customer);
    QStringList customers() const;
    QString destination() const;
    bool includeTranscript() const { return settings_.obsidianIncludesTranscript(); }
    void setIncludeTranscript(bool include);
    bool noNotes() const;
    QString problem() const { return QString::fromStdString(problem_.value_or("")); }
    bool saved() const { return saved_.has_value(); }
    QString saveLabel() const { return saved_ ? QStringLiteral("Save again") : QStringLiteral("Save note"); }
    bool canSave() const;

    // Opening the panel: the remembered customer, nothing saved, no problem.
    Q_INVOKABLE void open();
    Q_INVOKABLE void save();
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void reveal();
Q_SIGNALS:
    void changed();

private:
    std::function<LorvanCore::MeetingTranscript()> transcript_;
    std::string meetingID_;
    LorvanCore::AppSettings& settings_;
    Services services_;
    QString customer_;
    std::optional<std::filesystem::path> saved_;
    std::optional<std::string> problem_;
    // The folder as last published: a setting publishes a new value before it holds it.
    std::string folder_;
    LorvanCore::Published<std::string>::Connection folderWatch_;
};

}  // namespace LorvanApp
