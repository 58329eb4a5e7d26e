#pragma once
#include "platform/clipboard/Pasteboard.h"

namespace platform::testing {

// A clipboard in memory: every write counts as a change, as the desktop's does.
class MemoryPasteboard final : public Pasteboard {
public:
    long changeCount() const override { return changes_; }
    std::vector<PasteboardItem> items() const override { return items_; }
    void clearContents() override {
        items_.clear();
        ++changes_;
    }
    void setString(const std::string& text) override {
        items_.push_back({{plainTextType, text}});
        ++changes_;
    }
    void writeItems(const std::vector<PasteboardItem>& items) override {
        items_.insert(items_.end(), items.begin(), items.end());
        ++changes_;
    }
    void setPrimaryString(const std::string& text) override { primary = text; }
    bool ownedHere() const override { return !heldElsewhere; }
    std::optional<std::vector<PasteboardItem>> snapshot(std::chrono::milliseconds) const override {
        if (frozenOwner) return std::nullopt;
        return items_;
    }
    // Another application copies something.
    void copiedElsewhere(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        ++changes_;
    }

    std::string primary;
    // The contents belong to another program (read through `snapshot`), which may have stopped answering.
    bool heldElsewhere = false;
    bool frozenOwner = false;

private:
    std::vector<PasteboardItem> items_;
    long changes_ = 0;
};

}  // namespace platform::testing
