#pragma once
#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <utility>

namespace LorvanApp {

// Queues `job` on the main thread's event loop. Not through `qApp`: a timer thread's late job (a paste's
// clipboard restore) can post while the application object is being destroyed, where the cast to
// QApplication is no longer valid; such a job is dropped.
inline void postToMainThread(std::function<void()> job) {
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

}  // namespace LorvanApp
