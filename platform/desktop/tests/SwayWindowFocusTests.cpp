#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/SwayWindowFocus.h"

using platform::FocusedWindow;
using platform::focusedInSwayTree;

namespace {

// sway's tree as get_tree answers it, cut to what the focus needs: the focused node may be a tiled window, a
// floating one, an XWayland one (its class in window_properties), or a workspace with no window.
TEST(SwayWindowFocus, TheFocusedWindowIsFoundWhereverItIsInTheTree) {
    const auto tree = [](const std::string& workspace, const std::string& floating) {
        return R"({"id":1,"type":"root","focused":false,"nodes":[{"id":3,"type":"output","focused":false,"nodes":[
            {"id":4,"type":"workspace","focused":)" + workspace + R"(,"nodes":[
              {"id":7,"type":"con","focused":false,"pid":100,"app_id":"foot","nodes":[]},
              {"id":8,"type":"con","focused":)" + (workspace == "false" && floating == "false" ? "true" : "false") +
               R"(,"pid":200,"app_id":null,"window_properties":{"class":"XTerm"},"nodes":[]}],
             "floating_nodes":[{"id":9,"type":"floating_con","focused":)" + floating +
               R"(,"pid":300,"app_id":"org.gnome.TextEditor","nodes":[]}]}]}]})";
    };
    struct Case {
        const char* name;
        std::string tree;
        std::optional<FocusedWindow> focused;
    };
    const Case cases[] = {
        {"an XWayland window", tree("false", "false"), FocusedWindow{"8", 200, "XTerm"}},
        {"a floating window", tree("false", "true"), FocusedWindow{"9", 300, "org.gnome.TextEditor"}},
        {"an empty workspace", tree("true", "false"), std::nullopt},
        {"nothing focused", R"({"id":1,"type":"root","focused":false,"nodes":[]})", std::nullopt},
        {"not a tree", "<html>", std::nullopt},
        {"a window without an id", R"({"type":"con","focused":true,"pid":5})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focusedInSwayTree(c.tree), c.focused);
    }
}

}  // namespace
