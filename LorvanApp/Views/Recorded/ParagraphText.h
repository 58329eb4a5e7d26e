#pragma once
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QTextLayout>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace LorvanApp {

// A transcript paragraph's words, laid out as one wrapped text and drawn by one item: each word at the
// opacity and with the highlight the glide `position` gives it, and found under a point for a click or
// the pointer. A long meeting shows many paragraphs, and an item per word made opening it slow.
class ParagraphText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The words as the paragraph model gives them: {text, link}, shown one space apart.
    Q_PROPERTY(QVariantList words READ words WRITE setWords NOTIFY wordsChanged)
    // The paragraph's text, shown as it is when it has no words.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // Room added between lines.
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY fontChanged)
    Q_PROPERTY(double horizontalPadding READ horizontalPadding WRITE setHorizontalPadding NOTIFY fontChanged)
    Q_PROPERTY(double verticalPadding READ verticalPadding WRITE setVerticalPadding NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY lookChanged)
    // Where the playback highlight stands between word indices, moving smoothly from word to word.
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY lookChanged)
    // Whether a word is being spoken: only then is it marked and are the words ahead of it dimmed.
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted NOTIFY lookChanged)
    // Whether the words can be selected by the mouse and the keyboard and copied: a paragraph whose
    // words do not seek.
    Q_PROPERTY(bool selectable READ selectable WRITE setSelectable NOTIFY selectableChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY lookChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // Whether the keyboard gave the focus (Tab, Backtab, a shortcut), for the focus ring: a click that
    // starts a selection focuses the words without a ring around them.
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)

public:
    explicit ParagraphText(QQuickItem* parent = nullptr);
    ~ParagraphText() override;

    QVariantList words() const { return words_; }
    void setWords(const QVariantList& words);
    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double value);
    double horizontalPadding() const { return horizontalPadding_; }
    void setHorizontalPadding(double value);
    double verticalPadding() const { return verticalPadding_; }
    void setVerticalPadding(double value);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor highlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color);
    double position() const { return position_; }
    void setPosition(double position);
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool selectable() const { return selectable_; }
    void setSelectable(bool selectable);
    QColor selectionColor() const { return selectionColor_; }
    void setSelectionColor(const QColor& color);
    QString selectedText() const;
    bool visualFocus() const { return visualFocus_; }

    // The index of the word at a point of the item (the word with the space after it, over the whole
    // height of its line), or -1.
    Q_INVOKABLE int wordAt(double x, double y) const;
    // The link of the word at a point, or nothing.
    Q_INVOKABLE QString linkAt(double x, double y) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void wordsChanged();
    void textChanged();
    void fontChanged();
    void lookChanged();
    void selectableChanged();
    void selectionChanged();
    void visualFocusChanged();
    // The copy key pressed over a selection: the text to put on the clipboard.
    void copyRequested(const QString& text);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Word {
        QString link;
        int begin = 0;   // in the laid out text
        int length = 0;
        QRectF glyphs;   // the word's extent over its glyphs' height
        QRectF target;   // what a click or the pointer finds: the box with the space after it
        QList<QGlyphRun> runs;  // made when the word is first drawn on its own
    };

    void layOut();
    void relayOut();
    void redraw();
    // The text position nearest a point: the line at its height, the gap between characters at its x.
    int positionAt(QPointF point) const;
    void select(int anchor, int cursor);
    // The top and height of a line's box: the line with half the spacing above and below it.
    std::pair<double, double> lineBox(const QTextLine& line) const;

    QVariantList words_;
    QString text_;
    QFont font_;
    double lineSpacing_ = 0;
    double horizontalPadding_ = 0;
    double verticalPadding_ = 0;
    QColor color_{Qt::black};
    QColor highlightColor_{Qt::yellow};
    double position_ = -1;
    bool highlighted_ = false;
    bool selectable_ = false;
    QColor selectionColor_{Qt::lightGray};
    int anchor_ = 0;  // the selection runs from here to the cursor
    int cursor_ = 0;
    bool visualFocus_ = false;

    std::unique_ptr<QTextLayout> layout_;
    std::vector<Word> laid_;
    double laidWidth_ = -1;
};

}  // namespace LorvanApp
