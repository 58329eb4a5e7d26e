#pragma once
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace LorvanApp {

// The one moment every sample of the previews is dated from, a Friday afternoon in UTC: the boards
// agree with each other (the week in review holds the week's three sample meetings) and draw the same
// pixels whatever day and machine they are drawn on.
inline const std::chrono::system_clock::time_point previewSampleNow =
    std::chrono::sys_days{std::chrono::year{2026} / 9 / 25} + std::chrono::hours(15);

// One design preview: a QML type rendered with sample view models.
struct Preview {
    QString name;            // the file's stem
    QString view;            // the view's QML type in `module`
    QVariantMap properties;  // the view's required properties
    QString module = QStringLiteral("Miravo.Views");
};

// Renders views offscreen with Qt Quick's software renderer, in the light and the dark theme.
// Needs a QGuiApplication on the offscreen platform.
class PreviewRenderer {
public:
    // Writes "<name>-light.png" and "<name>-dark.png" for each preview into `folder`; returns the
    // problems met (a view that does not load or warns, or renders as one flat colour), empty when all
    // is well.
    std::vector<std::string> render(const std::vector<Preview>& previews, const std::filesystem::path& folder);

    // The view as an image; a null image when it cannot be made. Warnings go to `problems`.
    QImage renderOne(const Preview& preview, bool dark, std::vector<std::string>& problems);
};

// Whether an image holds more than one colour: a view that drew nothing is a flat background.
bool showsSomething(const QImage& image);

}  // namespace LorvanApp
