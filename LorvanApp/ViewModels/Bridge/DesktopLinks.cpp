#include "LorvanApp/ViewModels/Bridge/DesktopLinks.h"

#include <QPointer>

namespace LorvanApp {

DesktopLinks::DesktopLinks(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

QString DesktopLinks::failureText(const QUrl& link) {
    // xdg-open only hands a link on: the program behind it is what a bare system lacks.
    if (link.scheme() == QStringLiteral("mailto"))
        // The prepared mail's text stays out of the sentence: the address is what it was for.
        return QStringLiteral("No program opens mail links here: mailto:") + link.path() +
               QStringLiteral(". Install a mail program (and xdg-utils) to write it.");
    if (link.isLocalFile())
        return QStringLiteral("No program opens folders here: ") + link.toLocalFile() +
               QStringLiteral(". Install a file manager (and xdg-utils) to show it.");
    return QStringLiteral("No program opens web links here: ") + link.toString() +
           QStringLiteral(". Install a web browser (and xdg-utils) to open it.");
}

void DesktopLinks::clear() {
    ++attempt_;
    if (failure_.isEmpty()) return;
    failure_.clear();
    Q_EMIT failureChanged();
}

DesktopLinks::Outcome DesktopLinks::outcomeFor(const QUrl& link, std::function<void()> failed) {
    clear();
    return [self = QPointer<DesktopLinks>(this), attempt = attempt_, text = failureText(link),
            failed = std::move(failed)](bool opened) {
        if (!self || opened) return;
        if (self->hooks_.log) self->hooks_.log(text.toStdString());
        // A later attempt speaks for itself.
        if (attempt != self->attempt_) return;
        self->failure_ = text;
        Q_EMIT self->failureChanged();
        if (failed) failed();
    };
}

void DesktopLinks::open(const QUrl& link, std::function<void()> failed) {
    if (!link.isValid() || link.isEmpty()) return;
    auto outcome = outcomeFor(link, std::move(failed));
    if (hooks_.open) hooks_.open(link, std::move(outcome));
}

void DesktopLinks::openFolder(const std::filesystem::path& folder) {
    open(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void DesktopLinks::reveal(const std::filesystem::path& file) {
    // What fails is the folder it would be shown in.
    auto outcome = outcomeFor(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
    if (hooks_.reveal) hooks_.reveal(file, std::move(outcome));
}

}  // namespace LorvanApp
