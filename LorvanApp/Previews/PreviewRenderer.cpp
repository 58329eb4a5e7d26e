/*
 * Draws each preview in the light and the dark theme, saves the images as PNG files and gathers
 * what went wrong as lines of text, so one bad view does not stop the rest.
 */
#include "LorvanApp/Previews/PreviewRenderer.h"

#include "LorvanApp/Previews/OffscreenScene.h"

namespace LorvanApp {

bool showsSomething(const QImage& image) {
    if (image.isNull()) return false;
    // One pixel that differs from the top left one is enough; only a flat image is read to the
    // end.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

QImage PreviewRenderer::renderOne(const Preview& preview, bool dark, std::vector<std::string>& problems) {
    // The scene is a two-line QML text, such as "import Miravo.Views" followed by "LibraryPage
    // {}".
    OffscreenScene scene("import " + preview.module + "\n" + preview.view + " {}\n", preview.properties,
                         {.dark = dark});
    QImage image = scene.grab();
    for (const auto& problem : scene.problems())
        problems.push_back(preview.name.toStdString() + ": " + problem.toStdString());
    if (scene.loaded() && image.isNull())
        problems.push_back(preview.name.toStdString() + ": the window could not be grabbed");
    return image;
}

std::vector<std::string> PreviewRenderer::render(const std::vector<Preview>& previews,
                                                 const std::filesystem::path& folder) {
    std::vector<std::string> problems;
    std::filesystem::create_directories(folder);
    for (const auto& preview : previews) {
        for (bool dark : {false, true}) {
            QImage image = renderOne(preview, dark, problems);
            const auto file = folder / (preview.name.toStdString() + (dark ? "-dark.png" : "-light.png"));
            // Without an image no file is written. A flat image is reported below but still saved,
            // so it can be looked at.
            if (image.isNull()) continue;
            if (!showsSomething(image)) problems.push_back(file.filename().string() + " is one flat colour");
            if (!image.save(QString::fromStdString(file.string())))
                problems.push_back("could not write " + file.string());
        }
    }
    return problems;
}

}  // namespace LorvanApp
