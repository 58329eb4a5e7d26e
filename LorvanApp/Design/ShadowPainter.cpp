/*
 * Draws soft shadows around rounded rectangles, leaving the rectangle itself clear. ShadowPainter
 * turns its item's size into device pixels and calls `ShadowImages::paint`, which fetches a
 * blurred image from a shared cache and, for large shapes, stretches its middle lines. Sizes
 * passed between these functions are those of the shape alone; the images add a margin on all
 * sides.
 */
#include "ShadowPainter.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <vector>

namespace LorvanApp {

// Room for the blur and the offset on every side: blur 10 with offsets 0 and 4 gives 24. The
// blur's deviation is half of `blur` and is cut at three deviations, so it reaches 15, plus 4 for
// the offset.
double ShadowShape::margin() const {
    return blur * 2 + std::max(std::abs(offsetX), std::abs(offsetY));
}

namespace {

// A Gaussian of deviation `sigma` over the alpha channel, rows then columns, edges as clear; the result
// scaled by `opacity` (blurring the opaque shape keeps a faint shadow from turning into bands).
void blurAlpha(QImage& image, double sigma, double opacity) {
    // Keeps the divisor below from being zero. At 0.01 the neighbours' weights are practically 0,
    // so a blur of 0 leaves the shape sharp.
    sigma = std::max(sigma, 0.01);
    const int reach = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) sum += kernel[static_cast<std::size_t>(i + reach)] =
        static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
    // Weights that sum to 1 keep the alpha of evenly filled areas unchanged.
    for (auto& k : kernel) k /= sum;

    const int w = image.width();
    const int h = image.height();
    const auto width = static_cast<std::size_t>(w);
    const std::size_t taps = kernel.size();
    // Clear margins of the blur's reach around the alpha: every pixel then sums all taps, in the same
    // order, the terms past an edge adding nothing, so the sums are those of clear edges and the loops
    // over a line vectorise.
    const std::size_t paddedWidth = width + 2 * static_cast<std::size_t>(reach);
    std::vector<float> alpha(paddedWidth * static_cast<std::size_t>(h), 0.0F);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        float* row = &alpha[static_cast<std::size_t>(y) * paddedWidth + static_cast<std::size_t>(reach)];
        for (int x = 0; x < w; ++x) row[x] = static_cast<float>(qAlpha(line[x]));
    }
    // Holds the row-blurred lines with `reach` clear rows above and below, so the column pass
    // needs no bounds checks either.
    std::vector<float> pass(width * static_cast<std::size_t>(h + 2 * reach), 0.0F);
    for (int y = 0; y < h; ++y) {
        float* out = &pass[static_cast<std::size_t>(y + reach) * width];
        const float* in = &alpha[static_cast<std::size_t>(y) * paddedWidth];
        for (std::size_t t = 0; t < taps; ++t) {
            const float k = kernel[t];
            // `in` starts at the padding, so index x + t is pixel x + t - reach and the middle tap
            // falls on pixel x.
            for (std::size_t x = 0; x < width; ++x) out[x] += k * in[x + t];
        }
    }
    std::vector<float> column(width);
    for (int y = 0; y < h; ++y) {
        std::fill(column.begin(), column.end(), 0.0F);
        for (std::size_t t = 0; t < taps; ++t) {
            const float k = kernel[t];
            const float* in = &pass[(static_cast<std::size_t>(y) + t) * width];
            for (std::size_t x = 0; x < width; ++x) column[x] += k * in[x];
        }
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Black has zero colour channels at any alpha, which suits the premultiplied format. With
        // opacity 0.2, a full 255 becomes 51.
        for (std::size_t x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, std::clamp(static_cast<int>(std::lround(column[x] * opacity)), 0, 255));
    }
}

std::atomic<int> blurs{0};

// The shadow of a shape exactly `width` by `height` device pixels.
QImage blurredShadow(const ShadowShape& shape, int width, int height, double ratio) {
    const int margin = static_cast<int>(std::ceil(shape.margin() * ratio));
    QImage image(width + 2 * margin, height + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Corners cannot exceed half the shorter side: a 40 by 20 shape with radius 16 gets 10.
    const double radius = std::min({shape.radius * ratio, width / 2.0, height / 2.0});
    QPainterPath outline;
    outline.addRoundedRect(QRectF(margin, margin, width, height), radius, radius);
    {
        // The scope ends this painter before `blurAlpha` reads and writes the pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outline.translated(shape.offsetX * ratio, shape.offsetY * ratio), Qt::black);
    }
    blurAlpha(image, shape.blur * ratio / 2, std::clamp(shape.strength, 0.0, 1.0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Erases what lies under the shape at its own, unshifted place, so the shadow shows only
    // outside it, even beneath a translucent shape.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(outline, Qt::black);
    ++blurs;
    return image;
}

struct Key {
    ShadowShape shape;
    int width = 0;
    int height = 0;
    double ratio = 1;
    bool operator==(const Key&) const = default;
};

// The few shadows the windows draw, newest use first.
class Cache {
public:
    // The lock is held through the blur, so threads asking for the same key do not both compute
    // it. The returned QImage shares its pixels by reference count and outlives its entry's
    // eviction.
    QImage get(const Key& key) {
        QMutexLocker lock(&mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == key) {
                // Moves the entry to the front without copying it; `it` stays valid.
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
        QImage image = blurredShadow(key.shape, key.width, key.height, key.ratio);
        entries_.emplace_front(key, image);
        // The back holds the entry unused for longest, which goes when a 65th arrives.
        if (entries_.size() > limit) entries_.pop_back();
        return image;
    }

private:
    static constexpr std::size_t limit = 64;
    QMutex mutex_;
    std::list<std::pair<Key, QImage>> entries_;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

// Expects a painter in device pixels and draws from its origin, margin included, so the shape
// itself begins at (margin, margin).
void ShadowImages::paint(QPainter& painter, const ShadowShape& shape, int width, int height, double ratio) {
    if (width <= 0 || height <= 0) return;
    const int margin = static_cast<int>(std::ceil(shape.margin() * ratio));
    const double radius = std::min({shape.radius * ratio, width / 2.0, height / 2.0});
    // Past the corner's rounding and the blur's reach from it, every line of the shadow is the same.
    const int least = static_cast<int>(std::ceil(radius)) + 2 * margin;
    // With radius 10 and margin 24 at ratio 1, `least` is 58, so any width above 117 uses the
    // image for 117 and shares its cache entry. The odd size leaves exactly one middle line to
    // stretch.
    const int smallW = width > 2 * least + 1 ? 2 * least + 1 : width;
    const int smallH = height > 2 * least + 1 ? 2 * least + 1 : height;
    const QImage small = cache().get({shape, smallW, smallH, ratio});
    if (smallW == width && smallH == height) return painter.drawImage(0, 0, small);

    // Columns and rows: the first end, the stretched middle line, the far end.
    struct Span {
        int from, length, to, toLength;
    };
    const auto spans = [margin](int small, int full) {
        const int end = margin + (small == full ? small : small / 2);
        if (small == full) return std::vector<Span>{{0, small + 2 * margin, 0, full + 2 * margin}};
        // For 117 stretched to 300 with margin 24, `end` is 82: source columns 0 to 81 are copied,
        // column 82 fills 184 pixels, and the last 82 columns land at 266, ending at 348 = 300 +
        // 48.
        return std::vector<Span>{{0, end, 0, end},
                                 {end, 1, end, full + 2 * margin - 2 * end},
                                 {end + 1, end, full + 2 * margin - end, end}};
    };
    for (const auto& x : spans(smallW, width))
        for (const auto& y : spans(smallH, height))
            if (x.toLength > 0 && y.toLength > 0)
                painter.drawImage(QRect(x.to, y.to, x.toLength, y.toLength), small,
                                  QRect(x.from, y.from, x.length, y.length));
}

QImage ShadowImages::draw(const ShadowShape& shape, int width, int height, double ratio) {
    if (width <= 0 || height <= 0) return {};
    const int margin = static_cast<int>(std::ceil(shape.margin() * ratio));
    QImage image(width + 2 * margin, height + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, shape, width, height, ratio);
    return image;
}

// Blurs at full size, past both the cache and the stretching, and still adds to the count.
QImage ShadowImages::blurred(const ShadowShape& shape, int width, int height, double ratio) {
    if (width <= 0 || height <= 0) return {};
    return blurredShadow(shape, width, height, ratio);
}

int ShadowImages::blurredCount() {
    return blurs;
}

ShadowPainter::ShadowPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &ShadowPainter::shapeChanged, this, [this] { update(); });
}

// An equal value emits nothing, so it causes no repaint.
void ShadowPainter::set(double& field, double value) {
    if (field == value) return;
    field = value;
    Q_EMIT shapeChanged();
}

void ShadowPainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move leaves the painted content valid.
    if (newGeometry.size() != oldGeometry.size()) update();
}

void ShadowPainter::paint(QPainter* painter) {
    const ShadowShape shape{radius_, blur_, offsetX_, offsetY_, strength_};
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double margin = shape.margin();
    // The item's size includes the margins: an item 348 wide with margin 24 holds a shape of 300.
    // An item no larger than its margins gives 0 or less, and nothing is drawn.
    const int w = static_cast<int>(std::lround((width() - 2 * margin) * ratio));
    const int h = static_cast<int>(std::lround((height() - 2 * margin) * ratio));
    // Straight into the item's own buffer, in device pixels: no whole-size image between.
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    ShadowImages::paint(*painter, shape, w, h, ratio);
    painter->restore();
}

}  // namespace LorvanApp
