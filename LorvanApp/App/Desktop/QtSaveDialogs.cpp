/*
 * Shows modal Qt dialogs for saving a file, reporting a failure and choosing a folder. Each builds
 * its widget on the stack, runs it and translates the result into standard library types. Both
 * choosers return nothing when the dialog is cancelled or no file is selected.
 */
#include "LorvanApp/App/Desktop/QtSaveDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>

namespace LorvanApp {

std::optional<SaveDialogs::Answer> QtSaveDialogs::save(const Request& request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.title));
    // The check box is added to the dialog's own layout, which a native dialog would not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto extension = QString::fromStdString(request.extension);
    dialog.setNameFilter(QStringLiteral("*.%1").arg(extension));
    // A name typed without an extension gets this one: "notes" becomes "notes.pdf" for a PDF.
    dialog.setDefaultSuffix(extension);
    dialog.setDirectory(QDir::home());
    dialog.selectFile(QString::fromStdString(request.fileName));
    // Declared after the dialog so that it is destroyed first and detaches itself; in the other
    // order the dialog, as its parent, would delete an object on the stack.
    QCheckBox include(QStringLiteral("Include the transcript"));
    include.setChecked(request.transcriptTicked);
    if (request.offersTranscript)
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(&include, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return Answer{dialog.selectedFiles().first().toStdString(), request.offersTranscript && include.isChecked()};
}

void QtSaveDialogs::alert(const std::string& message, const std::string& detail) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Miravo"), QString::fromStdString(message), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(detail));
    box.exec();
}

std::optional<std::filesystem::path> QtFolderChooser::chooseFolder(const Request& request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.message));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // With no start folder the chooser opens in the home folder.
    dialog.setDirectory(request.start.empty() ? QDir::homePath() : QString::fromStdString(request.start.string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

}  // namespace LorvanApp
