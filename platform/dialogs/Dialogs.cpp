/*
 * Asks the user for a file or folder through the desktop portal, or through Qt's widget dialogs
 * when there is no portal or it gives no response. Both ways end in the same callback: the Qt
 * dialogs block and call it before save or chooseFolder returns, a portal request normally calls
 * it later from the event loop. The portal callbacks keep their own copy of the request, so the
 * fallback can still be built after the caller has gone. A cancelled dialog gives an empty answer
 * and does not open the second one.
 */
#include "platform/dialogs/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QWindow>

#include "platform/dialogs/FileChooserPortal.h"

namespace platform {

namespace {

// Sent with the question and looked up again in the answer, so both places must use the same id.
constexpr const char* checkBoxId = "check";

std::optional<Dialogs::Saved> qtSave(const Dialogs::Save& request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.title));
    // Qt's own widget dialog has a layout the check box can be added to; a native one has none.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto extension = QString::fromStdString(request.extension);
    dialog.setNameFilter(QStringLiteral("*.%1").arg(extension));
    // The dialog adds this to a name typed without a suffix: "report" becomes "report.pdf".
    dialog.setDefaultSuffix(extension);
    dialog.setDirectory(request.folder.empty() ? QDir::homePath() : QString::fromStdString(request.folder.string()));
    dialog.selectFile(QString::fromStdString(request.fileName));
    // Declared after the dialog and so destroyed before it: the box leaves its parent's children
    // first and is not deleted twice.
    QCheckBox box(QString::fromStdString(request.checkBox.value_or("")));
    box.setChecked(request.ticked);
    if (request.checkBox)
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(&box, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return Dialogs::Saved{dialog.selectedFiles().first().toStdString(), request.checkBox && box.isChecked()};
}

std::optional<std::filesystem::path> qtFolder(const Dialogs::Folder& request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.message));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setDirectory(request.start.empty() ? QDir::homePath() : QString::fromStdString(request.start.string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

// The one file or folder a successful answer names, when it is a local one.
std::optional<std::filesystem::path> chosen(const FileChooserPortal::Response& response) {
    if (response.outcome != FileChooserPortal::Outcome::success || response.uris.empty()) return std::nullopt;
    return FileChooserPortal::localPath(response.uris.front());
}

}  // namespace

// The portal's form for an X11 window is "x11:" and the id in hexadecimal: 60817415 gives
// "x11:3a00007". Other platforms, or no focused window, give an empty string.
std::string Dialogs::parentWindow() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    const QWindow* window = QGuiApplication::focusWindow();
    if (!window) return {};
    return "x11:" + QString::number(window->winId(), 16).toStdString();
}

void Dialogs::save(const Save& request, std::function<void(std::optional<Saved>)> answered) {
    if (!FileChooserPortal::available()) {
        answered(qtSave(request));
        return;
    }
    FileChooserPortal::Save portal;
    portal.parentWindow = parentWindow();
    portal.title = request.title;
    portal.name = request.fileName;
    portal.folder = request.folder.empty() ? std::filesystem::path(QDir::homePath().toStdString()) : request.folder;
    if (request.checkBox) portal.checkBox = FileChooserPortal::CheckBox{checkBoxId, *request.checkBox, request.ticked};
    // request is a reference the caller may have dropped by the time the answer comes, so it is
    // captured by value.
    FileChooserPortal::saveFile(portal, [request, answered = std::move(answered)](auto response) {
        // A portal without a working file chooser leaves the choice to Qt's dialog.
        if (!response) return answered(qtSave(request));
        auto path = chosen(*response);
        if (!path) return answered(std::nullopt);
        // Here the suffix is added by hand, as the Qt dialog does by itself: "report" with "pdf"
        // becomes "report.pdf", while "report.pdf" stays.
        if (!path->has_extension() && !request.extension.empty()) *path += "." + request.extension;
        const auto box = response->choices.find(checkBoxId);
        // A portal that returns no state for the box leaves it as it was proposed.
        const bool ticked = box == response->choices.end() ? request.ticked : box->second == "true";
        answered(Saved{*path, request.checkBox && ticked});
    });
}

void Dialogs::chooseFolder(const Folder& request, std::function<void(std::optional<std::filesystem::path>)> answered) {
    if (!FileChooserPortal::available()) {
        answered(qtFolder(request));
        return;
    }
    FileChooserPortal::Folder portal{parentWindow(), request.message, request.prompt, request.start};
    FileChooserPortal::openFolder(portal, [request, answered = std::move(answered)](auto response) {
        // No response means the portal could not ask, so Qt's dialog does; a response without a
        // usable folder goes on as an empty answer.
        if (!response) return answered(qtFolder(request));
        answered(chosen(*response));
    });
}

// Blocks in a nested event loop until the user dismisses the box.
void Dialogs::alert(const std::string& message, const std::string& detail) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Miravo"), QString::fromStdString(message), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

}  // namespace platform
