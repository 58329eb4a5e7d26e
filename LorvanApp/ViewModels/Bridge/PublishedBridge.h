#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Signal.h"

namespace LorvanApp {

// How a value of the layers below is carried by a Qt property, and back.
template <class T>
struct QtValue {
    static const T& toQt(const T& value) { return value; }
    static const T& fromQt(const T& value) { return value; }
};
template <>
struct QtValue<std::string> {
    static QString toQt(const std::string& value) { return QString::fromStdString(value); }
    static std::string fromQt(const QString& value) { return value.toStdString(); }
};
template <>
struct QtValue<std::int64_t> {
    static qint64 toQt(std::int64_t value) { return value; }
    static std::int64_t fromQt(qint64 value) { return value; }
};

// The one bridge from published state below the user interface (anything with
// `subscribe(callback)`, such as the settings' values) to a QObject's notifying properties. Each
// value reaches `apply` on the owner's thread: at once when published there, else through the
// owner's event queue, and not at all once the owner is gone. Following ends with the bridge.
class PublishedBridge {
public:
    explicit PublishedBridge(QObject* owner) : owner_(owner) {}
    PublishedBridge(const PublishedBridge&) = delete;
    PublishedBridge& operator=(const PublishedBridge&) = delete;

    // A new subscription delivers the current value at once, so `apply` also sets the first value.
    template <class Source, class Apply>
    void follow(Source& source, Apply apply) {
        QPointer<QObject> owner = owner_;
        auto connection = source.subscribe([owner, apply](const auto& value) {
            if (!owner) return;
            if (QThread::currentThread() == owner->thread()) {
                apply(value);
                return;
            }
            QMetaObject::invokeMethod(
                owner.data(), [apply, copy = std::decay_t<decltype(value)>(value)] { apply(copy); },
                Qt::QueuedConnection);
        });
        connections_.push_back(std::make_shared<decltype(connection)>(std::move(connection)));
    }

    // Published state that announces a change and is read afterwards (a controller's model and its
    // `changed` signal): `read` runs on the publishing thread at each change, and once now.
    template <class Read, class Apply>
    void follow(platform::Signal<>& changed, Read read, Apply apply) {
        SignalSource<Read> source{changed, std::move(read)};
        follow(source, std::move(apply));
    }

    // Keeps `stored` equal to each published value in its Qt form and emits `changed` when it differs.
    template <class Source, class Stored, class Owner>
    void mirror(Source& source, Stored& stored, Owner* owner, void (Owner::*changed)()) {
        follow(source, [&stored, owner, changed](const auto& value) {
            auto converted = QtValue<std::decay_t<decltype(value)>>::toQt(value);
            if (stored == converted) return;
            stored = std::move(converted);
            (owner->*changed)();
        });
    }

private:
    template <class Read>
    struct SignalSource {
        platform::Signal<>& changed;
        Read read;
        template <class Callback>
        platform::Signal<>::Connection subscribe(Callback callback) {
            callback(read());
            return changed.connect([read = read, callback] { callback(read()); });
        }
    };

    QObject* owner_;
    std::vector<std::shared_ptr<void>> connections_;
};

}  // namespace LorvanApp
