#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One item on the clipboard: its data under each type it is offered as (MIME types: "text/plain",
// "image/png", …), as bytes.
using PasteboardItem = std::map<std::string, std::string>;

// The desktop clipboard. Used on the main thread only.
class Pasteboard {
public:
    static constexpr const char* plainTextType = "text/plain";
    // Types a Qt program makes up for its own use (an image decoded in memory, for one): not data of
    // the item.
    static bool isQtInternal(const std::string& type) { return type.starts_with("application/x-qt-"); }

    virtual ~Pasteboard() = default;
    // Grows whenever anyone (this process or another) changes the contents; equal counts mean untouched.
    virtual long changeCount() const = 0;
    // Every item with every type it declares whose data could be read; empty when the clipboard is.
    virtual std::vector<PasteboardItem> items() const = 0;
    virtual void clearContents() = 0;
    virtual void setString(const std::string& text) = 0;
    // Replaces the contents with these items (one item where the desktop holds one).
    virtual void writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Puts the text into the primary selection (what X terminals paste with Shift+Insert) as well.
    virtual void setPrimaryString(const std::string& text) = 0;

    // Whether this process holds the contents itself, so that `items()` asks no other program.
    virtual bool ownedHere() const = 0;
    // What `items()` gives, read on the calling thread (any thread) without waiting more than `bound`
    // for the program that holds the contents to answer (one that answered may take longer to encode
    // a type): nothing when it did not answer in time.
    virtual std::optional<std::vector<PasteboardItem>> snapshot(std::chrono::milliseconds bound) const = 0;

    // The plain text on the clipboard, empty when none.
    std::string string() const;
};

}  // namespace platform
