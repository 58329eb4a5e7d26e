#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace LorvanApp {

// "Report a Problem…" where no program opens mail links: the report the mail would have held, in a window
// of its own for the user to read (and fill in) before sending, with where to send it, "Copy" and
// "Save as…". The prepared text is the mail's body, nothing more.
class ProblemReport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's shell")
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    // The report as the user edits it; "Copy" and "Save as…" take it as it stands.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // What the last press did: copied, saved where, or why it could not be saved; empty before any.
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(bool outcomeIsFailure READ outcomeIsFailure NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Told the chosen file, or nothing when the user cancelled; on the main thread, maybe later.
    using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
    struct Hooks {
        std::function<void(const QString& text)> copy;
        // Asks where to save a file of that proposed name.
        std::function<void(const std::string& fileName, Chosen chosen)> chooseFile;
        // Writes the file whole or not at all; throws the file system's error.
        std::function<void(const std::filesystem::path& file, const std::string& text)> write;
        // The window is to be shown (again) with a new report.
        std::function<void()> show;
        std::function<void(const std::string& line)> log;
    };
    static constexpr const char* fileName = "Miravo problem report.txt";

    explicit ProblemReport(Hooks hooks, QObject* parent = nullptr);

    static QString address();
    QString subject() const { return subject_; }
    QString text() const { return text_; }
    void setText(const QString& text);
    QString outcome() const { return outcome_; }
    bool outcomeIsFailure() const { return outcomeIsFailure_; }
    static QVariantMap texts();

    // A report the mail program could not take: shown in the window, the last outcome cleared.
    void present(const QString& subject, const QString& body);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void saveAs();

Q_SIGNALS:
    void changed();

private:
    void said(const QString& outcome, bool failure);
    // What is copied and saved: the report under its address and subject.
    QString letter() const;

    Hooks hooks_;
    QString subject_;
    QString text_;
    QString outcome_;
    bool outcomeIsFailure_ = false;
    // Bumped by each report, so a save asked for an earlier one says nothing over this one's.
    unsigned generation_ = 0;
};

}  // namespace LorvanApp
