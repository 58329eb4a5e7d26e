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

inline void printSceneItems(const SceneItems& page, double pageSeconds, const SceneItems& plain, double plainSeconds) {
    if (page.all == 0 || plain.all == 0) return;
    std::printf("items built: page %d (%d shown), plain %d (%d shown); time per item: page %.0f us, plain %.0f us\n",
                page.all, page.shown, plain.all, plain.shown, pageSeconds * 1e6 / page.all,
                plainSeconds * 1e6 / plain.all);
}

}  // namespace miravo::bench
