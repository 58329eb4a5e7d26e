#include "LorvanApp/Controllers/IncubatedWindow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQmlIncubator>
#include <QQuickWindow>
#include <QTimer>

namespace LorvanApp {

// Gives the engine's asynchronous work a few milliseconds per turn of the event loop, so what is queued
// between two slices waits at most about one slice. Without a controller the engine would make every
// object at once.
class IncubatedWindow::SlicedIncubation final : public QObject, public QQmlIncubationController {
public:
    static constexpr int sliceMilliseconds = 5;

    SlicedIncubation() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { incubateFor(sliceMilliseconds); });
    }

protected:
    void incubatingObjectCountChanged(int count) override {
        if (count > 0) timer_.start();
        else timer_.stop();
    }

private:
    QTimer timer_;
};

class IncubatedWindow::Incubator final : public QQmlIncubator {
public:
    explicit Incubator(IncubatedWindow& owner) : QQmlIncubator(Asynchronous), owner_(owner) {}
    // Its owner has let go of it: the status is no longer reported.
    void release() { released_ = true; }

protected:
    void statusChanged(Status status) override {
        if (released_ || (status != Ready && status != Error)) return;
        owner_.incubated(status == Ready);
    }

private:
    IncubatedWindow& owner_;
    bool released_ = false;
};

IncubatedWindow::IncubatedWindow(QQmlEngine& engine, QUrl url, QObject* parent)
    : QObject(parent), engine_(engine), url_(std::move(url)) {}

IncubatedWindow::~IncubatedWindow() {
    if (incubator_) {
        incubator_->release();
        incubator_->clear();
    }
}

void IncubatedWindow::build(const QVariantMap& properties) {
    if (window_ || building_) return;
    building_ = true;
    properties_ = properties;
    // Held back until whole: a window shown while its pages are still being made is drawn half empty,
    // and every slice after that would cost a frame.
    properties_.insert(QStringLiteral("visible"), false);
    // The engine's controller serves every asynchronous build on it; a window whose engine has none
    // brings its own, which leaves the engine when the window's owner goes.
    if (!engine_.incubationController()) {
        if (!slices_) slices_ = std::make_unique<SlicedIncubation>();
        engine_.setIncubationController(slices_.get());
    }
    auto* component = new QQmlComponent(&engine_, this);
    component_ = component;
    connect(component, &QQmlComponent::statusChanged, this, [this] { compiled(); });
    component->loadUrl(url_, QQmlComponent::Asynchronous);
    // A file the engine compiled before is ready at once, without a signal.
    compiled();
}

void IncubatedWindow::compiled() {
    if (!component_ || component_->isLoading() || incubator_) return;
    if (component_->isError()) {
        finish(component_->errors());
        return;
    }
    if (!component_->isReady()) return;
    incubator_ = std::make_shared<Incubator>(*this);
    incubator_->setInitialProperties(properties_);
    component_->create(*incubator_);
}

void IncubatedWindow::incubated(bool ready) {
    if (!ready) {
        finish(incubator_->errors());
        return;
    }
    QObject* object = incubator_->object();
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        delete object;
        QQmlError error;
        error.setUrl(url_);
        error.setDescription(QStringLiteral("the root object is not a window"));
        finish({error});
        return;
    }
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    object_.reset(object);
    window_ = window;
    window->setVisible(true);
    finish({});
}

void IncubatedWindow::finish(const QList<QQmlError>& errors) {
    building_ = false;
    // Called from the incubator's and the component's own notifications: both go once those return.
    if (component_) component_->deleteLater();
    component_.clear();
    if (auto incubator = std::exchange(incubator_, nullptr)) {
        incubator->release();
        QTimer::singleShot(0, this, [incubator] {});
    }
    if (window_) Q_EMIT built(window_);
    else Q_EMIT failed(errors);
}

}  // namespace LorvanApp
