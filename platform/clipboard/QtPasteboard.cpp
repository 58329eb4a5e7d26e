/*
 * Reads flatten the MIME data of Qt's clipboard into at most one item, and writes merge the given
 * items into one MIME object. The change signal drives the counter behind changeCount(). Without a
 * clipboard object, reads through Qt give nothing and writes do nothing, while snapshot() goes
 * around Qt altogether.
 */
#include "platform/clipboard/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/clipboard/X11ClipboardSnapshot.h"

namespace platform {

QtPasteboard::QtPasteboard() : clipboard_(QGuiApplication::clipboard()) {
    // Qt reports its own writes at once and other clients' writes from its event loop.
    changed_ = QObject::connect(clipboard_, &QClipboard::changed, [this](QClipboard::Mode mode) {
        // The signal also fires for the primary selection, so setPrimaryString() must not move the
        // count.
        if (mode == QClipboard::Clipboard) ++changes_;
    });
}

QtPasteboard::~QtPasteboard() {
    // The lambda captures `this` and the clipboard can outlive it; a later signal would touch a
    // destroyed counter.
    QObject::disconnect(changed_);
}

std::vector<PasteboardItem> QtPasteboard::items() const {
    if (!clipboard_) return {};
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!data) return {};
    PasteboardItem item;
    for (const QString& type : data->formats()) {
        auto name = type.toStdString();
        if (isQtInternal(name)) continue;
        const QByteArray bytes = data->data(type);
        // Null means the type gave no data; an empty but non-null value is kept as an empty entry.
        if (bytes.isNull()) continue;
        item.emplace(std::move(name), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (item.empty()) return {};
    return {item};
}

void QtPasteboard::clearContents() {
    if (clipboard_) clipboard_->clear(QClipboard::Clipboard);
}

void QtPasteboard::setString(const std::string& text) {
    if (clipboard_) clipboard_->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtPasteboard::setPrimaryString(const std::string& text) {
    if (clipboard_ && clipboard_->supportsSelection())
        clipboard_->setText(QString::fromStdString(text), QClipboard::Selection);
}

bool QtPasteboard::ownedHere() const {
    // With no clipboard, items() returns at once and asks no other program, hence true.
    return !clipboard_ || clipboard_->ownsClipboard();
}

std::optional<std::vector<PasteboardItem>> QtPasteboard::snapshot(std::chrono::milliseconds bound) const {
    return readX11Clipboard(bound);
}

void QtPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (!clipboard_) return;
    if (items.empty()) {
        clipboard_->clear(QClipboard::Clipboard);
        return;
    }
    // The X clipboard holds one item: several are merged, the first one's data winning for a type.
    auto* data = new QMimeData;
    for (const auto& item : items) {
        for (const auto& [type, bytes] : item) {
            const QString name = QString::fromStdString(type);
            if (data->hasFormat(name)) continue;
            data->setData(name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    // Qt takes ownership of `data` here, so it is not deleted.
    clipboard_->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace platform
