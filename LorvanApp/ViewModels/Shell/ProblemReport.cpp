/*
 * Holds one report at a time and hands it out through the hooks, by clipboard or by file.
 * present() loads a report and opens the window, setText() takes the user's edits, and copy() and
 * saveAs() both send out what letter() builds at that moment. Saving is split in two: the chooser
 * answers through a callback, which checks that the report is still the same one before it writes.
 */
#include "LorvanApp/ViewModels/Shell/ProblemReport.h"

#include <QPointer>

#include "LorvanCore/Services/AppIdentity.h"

namespace LorvanApp {

ProblemReport::ProblemReport(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

QString ProblemReport::address() {
    return QString::fromUtf8(LorvanCore::AppIdentity::supportEmail);
}

QVariantMap ProblemReport::texts() {
    return {{"title", QStringLiteral("Problem report")},
            {"intro", QStringLiteral("No program opens mail links here, so the report is not in a mail. Read it, "
                                     "add what happened, and send it to ") +
                          address() +
                          QStringLiteral(": copy it into a mail you write elsewhere, or save it and attach the file. "
                                         "It never includes transcripts or recordings.")},
            {"subject", QStringLiteral("Subject")},
            {"report", QStringLiteral("Report")},
            {"copy", QStringLiteral("Copy")},
            {"saveAs", QStringLiteral("Save as\u2026")},
            {"close", QStringLiteral("Close")}};
}

void ProblemReport::setText(const QString& text) {
    // An unchanged text stops here, so a bound editor writing back what it just read raises no
    // further signal.
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed();
}

void ProblemReport::present(const QString& subject, const QString& body) {
    // Outdates any chooser still open: a save asked for at generation 1 finds 2 here and neither
    // writes nor reports.
    ++generation_;
    subject_ = subject;
    text_ = body;
    outcome_.clear();
    outcomeIsFailure_ = false;
    Q_EMIT changed();
    if (hooks_.show) hooks_.show();
}

void ProblemReport::said(const QString& outcome, bool failure) {
    outcome_ = outcome;
    outcomeIsFailure_ = failure;
    Q_EMIT changed();
}

QString ProblemReport::letter() const {
    // The address and the subject come along: a mail written elsewhere needs them too.
    return QStringLiteral("To: ") + address() + QStringLiteral("\nSubject: ") + subject_ + QStringLiteral("\n\n") +
           text_;
}

void ProblemReport::copy() {
    // Without the hook nothing was copied, so the last outcome stays.
    if (!hooks_.copy) return;
    hooks_.copy(letter());
    said(QStringLiteral("Copied. Paste it into a mail to ") + address() + QStringLiteral("."), false);
}

void ProblemReport::saveAs() {
    if (!hooks_.chooseFile || !hooks_.write) return;
    // Taken before the chooser opens: edits made while it is open do not reach the file.
    const std::string contents = letter().toStdString();
    hooks_.chooseFile(fileName, [self = QPointer<ProblemReport>(this), generation = generation_,
                                 contents](std::optional<std::filesystem::path> file) {
        // The QPointer is null once the report object is destroyed, so it is tested before
        // generation_ is read through it. A cancelled choice leaves the last outcome standing.
        if (!self || !file || generation != self->generation_) return;
        try {
            self->hooks_.write(*file, contents);
        } catch (const std::exception& error) {
            const std::string line = "problem report: could not save " + file->string() + ": " + error.what();
            if (self->hooks_.log) self->hooks_.log(line);
            self->said(QStringLiteral("The report could not be saved as ") + QString::fromStdString(file->string()) +
                           QStringLiteral(". Choose another folder, or copy it."),
                       true);
            return;
        }
        self->said(QStringLiteral("Saved as ") + QString::fromStdString(file->string()) +
                       QStringLiteral(". Attach it to a mail to ") + address() + QStringLiteral("."),
                   false);
    });
}

}  // namespace LorvanApp
