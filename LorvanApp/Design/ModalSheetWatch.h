#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace LorvanApp {

// Whether a modal popup (a sheet, a confirmation) is open in the window of `item`. Popups live in the
// window's overlay, each under a popup item whose owner carries the popup's `modal` flag; the watch
// follows the overlay's popup items as they come and go and as they show and hide.
class ModalSheetWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool open READ open NOTIFY openChanged)

public:
    explicit ModalSheetWatch(QObject* parent = nullptr);

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    bool open() const { return open_; }

    // Whether `child` of a window's overlay is the item of a modal popup that shows.
    static bool isOpenModalPopup(const QQuickItem* child);

Q_SIGNALS:
    void itemChanged();
    void openChanged();

private:
    void watchWindow();
    void watchOverlay();
    void update();
    void drop(std::vector<QMetaObject::Connection>& connections);

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> overlay_;
    QMetaObject::Connection windowConnection_;
    std::vector<QMetaObject::Connection> contentConnections_;
    std::vector<QMetaObject::Connection> overlayConnections_;
    bool open_ = false;
};

}  // namespace LorvanApp
