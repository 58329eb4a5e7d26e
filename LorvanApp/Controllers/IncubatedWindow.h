#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlError>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlComponent;
class QQmlEngine;

namespace LorvanApp {

// One QML window built without holding up the main thread: the file is compiled on the QML loader's
// thread and its objects are made in short slices between events, so key presses, timers and queued
// calls keep running while a large window is made on a busy machine. Asked again while it builds, it
// builds nothing more; once built, the window is kept.
class IncubatedWindow final : public QObject {
    Q_OBJECT

public:
    IncubatedWindow(QQmlEngine& engine, QUrl url, QObject* parent = nullptr);
    ~IncubatedWindow() override;

    // Starts the build unless the window exists or is being built; `properties` are the root's initial
    // properties of the build it starts. After a failure a new call tries again.
    void build(const QVariantMap& properties);
    bool building() const { return building_; }
    QQuickWindow* window() const { return window_.data(); }

Q_SIGNALS:
    // Once per build, on the main thread; `built` once the window exists, whole and shown.
    void built(QQuickWindow* window);
    void failed(const QList<QQmlError>& errors);

private:
    class Incubator;
    class SlicedIncubation;
    void compiled();
    void incubated(bool ready);
    void finish(const QList<QQmlError>& errors);

    QQmlEngine& engine_;
    std::unique_ptr<SlicedIncubation> slices_;
    QUrl url_;
    QVariantMap properties_;
    bool building_ = false;
    QPointer<QQmlComponent> component_;
    std::shared_ptr<Incubator> incubator_;
    std::unique_ptr<QObject> object_;
    QPointer<QQuickWindow> window_;
};

}  // namespace LorvanApp
