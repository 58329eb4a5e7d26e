#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

#include "platform/foundation/Clock.h"

namespace LorvanApp {

// "Copied" on the dictation rows: a copied row shows it for 1.6 s after its last copy; a row that
// leaves the screen drops its pending reset.
class CopyFeedback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(QStringList copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds showFor{1600};

    // `putOnClipboard` replaces the clipboard's content with plain text; `postToMain` brings the timer's
    // callback back to the main thread.
    CopyFeedback(std::function<void(const QString&)> putOnClipboard, platform::TimerService& timers,
                 std::function<void(std::function<void()>)> postToMain, QObject* parent = nullptr);
    ~CopyFeedback() override;

    QStringList copied() const { return copied_; }
    Q_INVOKABLE bool isCopied(const QString& rowID) const { return copied_.contains(rowID); }
    Q_INVOKABLE void copy(const QString& rowID, const QString& text);
    Q_INVOKABLE void rowGone(const QString& rowID);

Q_SIGNALS:
    void copiedChanged();

private:
    void reset(const QString& rowID, quint64 generation);

    std::function<void(const QString&)> putOnClipboard_;
    platform::TimerService& timers_;
    std::function<void(std::function<void()>)> post_;
    QStringList copied_;
    QHash<QString, platform::TimerHandle> resets_;
    QHash<QString, quint64> generations_;
    quint64 nextGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace LorvanApp
