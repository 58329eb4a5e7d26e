#pragma once
#include <QSize>
#include <QString>
#include <QVariantMap>

class QQuickItem;

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanApp {

class MainWindowViewModel;
struct PreviewRun;

// A view to draw: a QML type of a module with its initial (and required) properties.
struct PreviewView {
    QString type;
    QVariantMap properties;
    QString module = QStringLiteral("Miravo.Views");
};

// The previews' own failure: a height that breaks the rule, a meeting file that reads as nothing.
struct PreviewFailure : std::exception {
    std::optional<std::string> errorDescription;
    explicit PreviewFailure(std::optional<std::string> description) : errorDescription(std::move(description)) {}
    const char* what() const noexcept override {
        return errorDescription ? errorDescription->c_str() : "The operation couldn’t be completed. (PreviewFailure)";
    }
};

// A view that gives no image (code 1) or an image that cannot be encoded (code 2).
struct SnapshotError : std::runtime_error {
    int code;
    SnapshotError(int code, const std::string& description) : std::runtime_error(description), code(code) {}
};

// How the sidebar beside a page reads.
struct PageSidebar {
    QString section;  // the raw value of the selected section
    bool ready = false;
    QString status = QStringLiteral("Design preview · example data");
    // The push-to-talk key's name as the keyboard labels it.
    QString shortcut;
};

// `Miravo --design-previews <folder>`: the application's screens and the boards of component states,
// drawn over sample data of the run's own with Qt Quick's software renderer on the offscreen
// platform, written as PNG files. Needs no display and reads none of the user's settings or data.
class DesignPreviews {
public:
    DesignPreviews() = delete;

    // The whole run, or with LORVAN_PREVIEW_TRANSCRIPT set the real-meeting preview; throws the first
    // error after cleaning up. Makes the GUI application object when there is none.
    static void render(const std::filesystem::path& folder, std::ostream& out);

    // The machinery of the run, public for its tests.

    // Draws the view at exactly `size` points, light or dark, with the design-preview flag set, and
    // writes it as PNG to `file`, replacing what is there. The folder must exist.
    static void snapshot(const PreviewView& view, QSize size, bool dark, const std::filesystem::path& file);
    // The view beside the sidebar at 1180 points light and dark and at 681 points light:
    // "lorvan-<name>.png", "lorvan-<name>-dark.png", "lorvan-<name>-narrow.png".
    static void page(const PreviewView& content, const PageSidebar& sidebar, const QString& name,
                     const std::filesystem::path& folder, int height);
    // One image of the page row at any size: the boards that are pages with a sidebar of their own.
    static void pageImage(const PreviewView& content, const PageSidebar& sidebar, QSize size, bool dark,
                          const std::filesystem::path& file);
    // The smallest height the main window allows for the view, measured in a 1100 × 720 window.
    static double minimumWindowHeight(const PreviewView& view);
    // The 400-point rule: nothing below 400 points, else the failure's message for `subject` ("A
    // meeting's summary tab", "The live meeting (recording)").
    static std::optional<std::string> heightProblem(double height, std::string_view subject);

    // Called with each file the run writes, in order (for tests).
    static void setWriteObserver(std::function<void(const std::filesystem::path&)> observer);
    // Tells the observer of a file written by other means (the export samples).
    static void recordWrite(const std::filesystem::path& file);

    // One row of the catalogue: the files it writes, their size and how they are drawn.
    enum class Shape { light, lightAndDark, page, check, exportSamples };
    struct Row {
        int number;
        Shape shape;
        std::vector<std::string> names;  // without "lorvan-" and ".png"
        QSize size;                      // for a page, the height (and 1180 as its width)
        void (*draw)(PreviewRun& run, const Row& row);
        // Pages of different heights, one per name.
        std::vector<int> heights = {};

        int height(std::size_t index) const { return heights.empty() ? size.height() : heights.at(index); }
    };
    static const std::vector<Row>& catalogue();
    // Called before each row of the catalogue is drawn (for tests: a failure at a given row).
    static void setRowObserver(std::function<void(const Row&)> observer);
    // Called with each scene once drawn, before its file is written (for tests: where its texts lie).
    static void setSceneObserver(std::function<void(const std::filesystem::path&, QQuickItem&)> observer);
    // The file names a row writes, in their order, and the size of each image.
    static std::vector<std::pair<std::string, QSize>> files(const Row& row);
};

}  // namespace LorvanApp
