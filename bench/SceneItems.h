#pragma once
// What a scene built, beside how long it took: a page and the plain scene it is measured against differ
// first in how many items they make, so the view benchmarks report each side's count and time per item.
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>

namespace miravo::bench {

struct SceneItems {
    int all = 0;    // every item under the window's content item, hidden ones too
    int shown = 0;  // those of them that are visible

    static SceneItems of(QQuickWindow& window) {
        SceneItems counted;
        counted.add(*window.contentItem());
        return counted;
    }

private:
    void add(const QQuickItem& item) {
        ++all;
        if (item.isVisible()) ++shown;
        for (const QQuickItem* child : item.childItems()) add(*child);
    }
};

// `reference` names the scene the page is measured against in the line.
inline void printSceneItems(const SceneItems& page, double pageSeconds, const SceneItems& plain, double plainSeconds,
                            const char* reference = "plain") {
    if (page.all == 0 || plain.all == 0) return;
    std::printf("items built: page %d (%d shown), %s %d (%d shown); time per item: page %.0f us, %s %.0f us\n",
                page.all, page.shown, reference, plain.all, plain.shown, pageSeconds * 1e6 / page.all, reference,
                plainSeconds * 1e6 / plain.all);
}

}  // namespace miravo::bench
