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
    // Another application copies something.
    void copiedElsewhere(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        ++changes_;
    }

private:
    std::vector<PasteboardItem> items_;
    long changes_ = 0;
};

}  // namespace platform::testing
