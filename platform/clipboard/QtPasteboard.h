#pragma once
#include <QObject>
#include <QPointer>

#include "platform/clipboard/Pasteboard.h"

class QClipboard;

namespace platform {

// The clipboard through Qt, which owns the X selection for us and serves large transfers. Needs a
// running QGuiApplication; changes by other clients are counted when Qt's event loop reports them.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;

    long changeCount() const override { return changes_; }
    std::vector<PasteboardItem> items() const override;
    void clearContents() override;
    void setString(const std::string& text) override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    void setPrimaryString(const std::string& text) override;
    bool ownedHere() const override;
    // Over a connection of its own, never Qt's: Qt waits seconds for a frozen owner, and only on its own thread.
    std::optional<std::vector<PasteboardItem>> snapshot(std::chrono::milliseconds bound) const override;

private:
    QPointer<QClipboard> clipboard_;
    QMetaObject::Connection changed_;
    long changes_ = 0;
};

}  // namespace platform
