#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "meet/Calls/MeetingWindow.h"

namespace LorvanApp {

// The record-this-call card: which service's call started, the call's window title, and the two
// answers. The actions are the controller's wrapped ones (hide first, then tell the caller).
class MeetingPromptViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the record-this-call panel")
    Q_PROPERTY(QString headline READ headline CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString recordLabel READ recordLabel CONSTANT)
    Q_PROPERTY(QString closeHelp READ closeHelp CONSTANT)

public:
    MeetingPromptViewModel(LorvanMeet::MeetingWindow meeting, std::function<void()> onStart,
                           std::function<void()> onDismiss, QObject* parent = nullptr);

    // "<display name> started", e.g. "Zoom started", "Meeting started".
    QString headline() const;
    // The window title as it stands (not translated).
    QString title() const { return QString::fromStdString(meeting_.title); }
    QString recordLabel() const { return tr("Record"); }
    QString closeHelp() const { return tr("Not this meeting"); }
    const LorvanMeet::MeetingWindow& meeting() const { return meeting_; }

    Q_INVOKABLE void record();
    Q_INVOKABLE void close();

private:
    LorvanMeet::MeetingWindow meeting_;
    std::function<void()> onStart_;
    std::function<void()> onDismiss_;
};

}  // namespace LorvanApp
