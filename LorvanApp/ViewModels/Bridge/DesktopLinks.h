#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <string>

namespace LorvanApp {

// What a window's controls that open something (a web page, a mail, a folder, a file shown in the file
// manager) hand to the desktop, and the one line the window shows when the desktop opened nothing: which
// link, and what would open it. The line is logged, and goes at the window's next attempt.
class DesktopLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    // Empty while the last attempt opened, or is still under way.
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)

public:
    // Told on the main thread whether the desktop took it.
    using Outcome = std::function<void(bool opened)>;
    struct Hooks {
        // Hands a web page, a mail or a folder (a file link) to the desktop.
        std::function<void(const QUrl& link, Outcome outcome)> open;
        // Shows the file selected in the file manager, or the folder it would be in.
        std::function<void(const std::filesystem::path& file, Outcome outcome)> reveal;
        // One line for the log.
        std::function<void(const std::string& line)> log;
    };

    explicit DesktopLinks(Hooks hooks, QObject* parent = nullptr);

    QString failure() const { return failure_; }
    // "No program opens web links here: <url>. Install a web browser (and xdg-utils) to open it.", and its
    // kin for mail and folders.
    static QString failureText(const QUrl& link);

    Q_INVOKABLE void open(const QUrl& link) { open(link, {}); }
    // `failed` runs, on the main thread, once the line is set.
    void open(const QUrl& link, std::function<void()> failed);
    void openLink(const std::string& link) { open(QUrl(QString::fromStdString(link))); }
    void openFolder(const std::filesystem::path& folder);
    void reveal(const std::filesystem::path& file);
    // The outcome of an attempt the caller makes itself: the line for `link` when the desktop did not take
    // it. `failed` runs as well, on the main thread, once the line is set.
    Outcome outcomeFor(const QUrl& link, std::function<void()> failed = {});

Q_SIGNALS:
    void failureChanged();

private:
    void clear();

    Hooks hooks_;
    QString failure_;
    // Bumped at each attempt: only the latest attempt's outcome is said.
    unsigned attempt_ = 0;
};

}  // namespace LorvanApp
