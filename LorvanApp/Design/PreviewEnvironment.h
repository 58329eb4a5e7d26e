#pragma once
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace LorvanApp {

// The design-preview values a subtree inherits: `designPreview` (the view is a still for review and
// must not reach live services) and `hover` (absent: follow the pointer; true or false: draw hovered
// or not, whatever the pointer does). Set on an item, a value holds for everything inside it until an
// inner item sets its own; setting `undefined` removes the item's own value again.
//     PreviewEnvironment.designPreview: true
//     PreviewEnvironment.hover: true
class PreviewEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Used as an attached property")
    // Fully qualified: the type information names the attached type by this text.
    QML_ATTACHED(LorvanApp::PreviewEnvironment)
    Q_PROPERTY(bool designPreview READ designPreview WRITE setDesignPreview RESET resetDesignPreview NOTIFY changed)
    Q_PROPERTY(QVariant hover READ hover WRITE setHover RESET resetHover NOTIFY changed)

public:
    explicit PreviewEnvironment(QObject* attachee);
    static PreviewEnvironment* qmlAttachedProperties(QObject* object);

    // The item's own value, else the nearest enclosing item's, else the default (false, absent).
    bool designPreview() const;
    QVariant hover() const;
    void setDesignPreview(bool value);
    void resetDesignPreview();
    void setHover(const QVariant& value);
    void resetHover();

Q_SIGNALS:
    void changed();

private:
    const PreviewEnvironment* enclosing() const;
    static void announce();

    QPointer<QQuickItem> item_;
    std::optional<bool> designPreview_;
    std::optional<bool> hover_;
};

}  // namespace LorvanApp
