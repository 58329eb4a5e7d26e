/*
 * Resolves preview values by walking up the visual parents from an item to the nearest one that
 * has an attached PreviewEnvironment. Each object holds just its own optional values; inherited
 * ones are looked up at every read and never stored. Any setter or reset therefore signals through
 * the shared Announcer, and all attached objects emit `changed`.
 */
#include "LorvanApp/Design/PreviewEnvironment.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

namespace LorvanApp {

namespace {
// One signal for every change anywhere: values are set rarely (by the previews), and an inherited
// value can change through any ancestor, so every reader re-reads.
class Announcer : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();

public:
    static Announcer& instance() {
        static Announcer announcer;
        return announcer;
    }
    void announce() { Q_EMIT changed(); }
};
}  // namespace

PreviewEnvironment::PreviewEnvironment(QObject* attachee)
    : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
    connect(&Announcer::instance(), &Announcer::changed, this, &PreviewEnvironment::changed);
    // A new parent can mean other inherited values, with no setter having run.
    if (item_) connect(item_, &QQuickItem::parentChanged, this, &PreviewEnvironment::changed);
}

PreviewEnvironment* PreviewEnvironment::qmlAttachedProperties(QObject* object) {
    return new PreviewEnvironment(object);
}

// Passing `false` looks for an attached object without creating one, so ancestors that never used
// the type are skipped. An attachee that is no QQuickItem has no ancestors here and falls to the
// defaults.
const PreviewEnvironment* PreviewEnvironment::enclosing() const {
    for (QQuickItem* ancestor = item_ ? item_->parentItem() : nullptr; ancestor; ancestor = ancestor->parentItem())
        if (auto* found =
                qobject_cast<PreviewEnvironment*>(qmlAttachedPropertiesObject<PreviewEnvironment>(ancestor, false)))
            return found;
    return nullptr;
}

bool PreviewEnvironment::designPreview() const {
    if (designPreview_) return *designPreview_;
    const auto* outer = enclosing();
    // The enclosing object may lack this value too, so it asks its own ancestors in turn.
    return outer ? outer->designPreview() : false;
}

QVariant PreviewEnvironment::hover() const {
    if (hover_) return *hover_;
    const auto* outer = enclosing();
    return outer ? outer->hover() : QVariant();
}

void PreviewEnvironment::announce() {
    Announcer::instance().announce();
}

void PreviewEnvironment::setDesignPreview(bool value) {
    designPreview_ = value;
    announce();
}

void PreviewEnvironment::resetDesignPreview() {
    designPreview_.reset();
    announce();
}

void PreviewEnvironment::setHover(const QVariant& value) {
    // Undefined or null means inherit again, which differs from false.
    if (!value.isValid() || value.isNull()) hover_.reset();
    else hover_ = value.toBool();
    announce();
}

void PreviewEnvironment::resetHover() {
    hover_.reset();
    announce();
}

}  // namespace LorvanApp

#include "PreviewEnvironment.moc"
