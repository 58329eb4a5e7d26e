#pragma once
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace LorvanApp {

// A soft drop shadow: a rounded rectangle blurred, less the rectangle itself.
struct ShadowShape {
    double radius = 0;
    double blur = 6;  // as a canvas's shadow blur: a Gaussian of half this deviation
    double offsetX = 0;
    double offsetY = 2;
    double strength = 0.035;  // the shadow colour's opacity
    bool operator==(const ShadowShape&) const = default;

    // How far the shadow reaches past the shape on any side.
    double margin() const;
};

namespace ShadowImages {
// The shadow of a shape of `width` by `height` device pixels, drawn into an image `margin` larger on every
// side. Blurring costs the area it covers, so a shape too big to blur whole is blurred once at the least
// size whose middle rows and columns no corner reaches, kept, and stretched to the size asked for.
QImage draw(const ShadowShape& shape, int width, int height, double devicePixelRatio = 1);
// The same drawn with `painter`, its top left corner at the origin, in device pixels.
void paint(QPainter& painter, const ShadowShape& shape, int width, int height, double devicePixelRatio = 1);
// The same shadow blurred whole at that size, as `draw` must look.
QImage blurred(const ShadowShape& shape, int width, int height, double devicePixelRatio = 1);
// Blurred images made since the process started (cached ones are not counted).
int blurredCount();
}  // namespace ShadowImages

// The painter under `SoftShadow`: an item `margin` larger than the shape on every side.
class ShadowPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius MEMBER radius_ WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(double blur MEMBER blur_ WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(double offsetX MEMBER offsetX_ WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(double offsetY MEMBER offsetY_ WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(double strength MEMBER strength_ WRITE setStrength NOTIFY shapeChanged)

public:
    explicit ShadowPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    void setRadius(double v) { set(radius_, v); }
    void setBlur(double v) { set(blur_, v); }
    void setOffsetX(double v) { set(offsetX_, v); }
    void setOffsetY(double v) { set(offsetY_, v); }
    void setStrength(double v) { set(strength_, v); }

Q_SIGNALS:
    void shapeChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void set(double& field, double value);

    double radius_ = 0;
    double blur_ = 6;
    double offsetX_ = 0;
    double offsetY_ = 2;
    double strength_ = 0.035;
};

}  // namespace LorvanApp
