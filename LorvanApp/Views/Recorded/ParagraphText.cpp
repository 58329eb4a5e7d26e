/*
 * Builds one wrapped text from a list of words, remembers where each word landed, and paints,
 * hit-tests and selects from that record. Setters compare first, then either lay out again or only
 * schedule a repaint. layOut turns words_ or text_ into layout_ and laid_, which painting, the
 * pointer lookups and the selection then read. Nothing is laid out before the component is
 * complete, so readers of layout_ must cope with it being null. The selection is a pair of offsets
 * into the laid out text, anchor_ and cursor_, and goes through select.
 */
#include "ParagraphText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <utility>

#include "LorvanApp/ViewModels/Meetings/RecordedMeetingRules.h"

namespace LorvanApp {

ParagraphText::ParagraphText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

ParagraphText::~ParagraphText() = default;

namespace {

// Takes a new value; whether it differed.
template <typename T>
bool take(T& field, const T& value) {
    // An equal value stops here, so a binding that writes the same value again costs neither a
    // layout nor a signal.
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

// What changes where the words go lays them out again; what changes only their look redraws them.
void ParagraphText::setWords(const QVariantList& words) {
    if (!take(words_, words)) return;
    // The offsets index the old text, so they are cleared before the new text replaces it; the
    // signal goes out last, when the new layout can already be read.
    select(0, 0);
    layOut();
    Q_EMIT wordsChanged();
}

void ParagraphText::setText(const QString& text) {
    if (!take(text_, text)) return;
    // With words present the text is only stored. It is picked up later if setWords empties the
    // list, since layOut then falls back to text_.
    if (words_.isEmpty()) {
        select(0, 0);
        layOut();
    }
    Q_EMIT textChanged();
}

void ParagraphText::setFont(const QFont& font) {
    // The selection survives this, as it does a change of spacing or padding: offsets count
    // characters, and those stay the same.
    if (take(font_, font)) relayOut();
}

void ParagraphText::setLineSpacing(double value) {
    if (take(lineSpacing_, value)) relayOut();
}

void ParagraphText::setHorizontalPadding(double value) {
    if (take(horizontalPadding_, value)) relayOut();
}

void ParagraphText::setVerticalPadding(double value) {
    if (take(verticalPadding_, value)) relayOut();
}

void ParagraphText::setColor(const QColor& color) {
    if (take(color_, color)) redraw();
}

void ParagraphText::setHighlightColor(const QColor& color) {
    if (take(highlightColor_, color)) redraw();
}

void ParagraphText::setPosition(double position) {
    // Playback moves this often, so it must stay a repaint: word positions do not depend on it.
    if (take(position_, position)) redraw();
}

void ParagraphText::setHighlighted(bool highlighted) {
    if (take(highlighted_, highlighted)) redraw();
}

void ParagraphText::setSelectable(bool selectable) {
    if (!take(selectable_, selectable)) return;
    // With no accepted button the item gets no presses, which leaves them to the items around it.
    setAcceptedMouseButtons(selectable ? Qt::LeftButton : Qt::NoButton);
    if (!selectable) select(0, 0);
    Q_EMIT selectableChanged();
}

void ParagraphText::setSelectionColor(const QColor& color) {
    if (take(selectionColor_, color)) redraw();
}

QString ParagraphText::selectedText() const {
    if (!layout_ || anchor_ == cursor_) return {};
    // The cursor may stand before the anchor after a backward drag: anchor 9 and cursor 4 give the
    // five characters from 4.
    const int from = std::min(anchor_, cursor_);
    return layout_->text().mid(from, std::max(anchor_, cursor_) - from);
}

void ParagraphText::select(int anchor, int cursor) {
    if (anchor == anchor_ && cursor == cursor_) return;
    const bool had = anchor_ != cursor_;
    anchor_ = anchor;
    cursor_ = cursor;
    update();
    // A bare cursor move repaints but does not signal, as the selected text stays empty: 3,3 to
    // 7,7 is silent, while 3,7 to 7,7 signals the loss of a selection.
    if (had || anchor_ != cursor_) Q_EMIT selectionChanged();
}

std::pair<double, double> ParagraphText::lineBox(const QTextLine& line) const {
    // Neighbouring boxes meet without a gap. With spacing 6, a line at y 10 and 20 high has its
    // box from 7 to 33; the next line lies at 36 and its box begins at 33.
    return {line.y() - lineSpacing_ / 2, line.height() + lineSpacing_};
}

int ParagraphText::positionAt(QPointF point) const {
    if (!layout_ || layout_->lineCount() == 0) return 0;
    // The last line is the answer for a point below all of them. A point above the first line ends
    // on the first, since only the bottoms are compared.
    QTextLine line = layout_->lineAt(layout_->lineCount() - 1);
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const auto [top, height] = lineBox(layout_->lineAt(i));
        if (point.y() < top + height) {
            line = layout_->lineAt(i);
            break;
        }
    }
    return line.xToCursor(point.x());
}

void ParagraphText::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return event->ignore();
    forceActiveFocus(Qt::MouseFocusReason);
    const int at = positionAt(event->position());
    // Shift keeps the old anchor and so extends the selection; a plain press puts both ends at the
    // point, which clears it.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    // A drag selects rather than scrolls the list.
    setKeepMouseGrab(true);
}

void ParagraphText::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable_) return event->ignore();
    // The anchor stays where the press put it, so dragging back across it turns the selection
    // round.
    select(anchor_, positionAt(event->position()));
}

void ParagraphText::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectable_) return event->ignore();
    // Ends what the press began, so that a parent such as a list may take over later drags again.
    setKeepMouseGrab(false);
}

// A double click selects the word under it.
void ParagraphText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_ || !layout_ || event->button() != Qt::LeftButton) return event->ignore();
    const QString text = layout_->text();
    const auto inWord = [](QChar c) { return c.isLetterOrNumber() || c == u'\'' || c == u'\u2019' || c == u'-'; };
    int from = positionAt(event->position());
    // Both ends start at the gap nearest the click and spread outwards: in "don't stop" a click at
    // 2 gives 0 to 5. With no word character on either side they stay equal and nothing is
    // selected.
    int to = from;
    while (from > 0 && inWord(text[from - 1])) --from;
    while (to < text.size() && inWord(text[to])) ++to;
    select(from, to);
    setKeepMouseGrab(true);
}

// The platform's keys for moving the end of a selection, selecting everything and copying.
void ParagraphText::keyPressEvent(QKeyEvent* event) {
    if (!selectable_ || !layout_) return event->ignore();
    const int end = int(layout_->text().size());
    const QTextLine line = layout_->lineForTextPosition(cursor_);
    // Moves to another line at the cursor's present x. Going above the first line gives 0 and
    // going past the last gives the end of the text, so the selection still grows at the edges.
    const auto toLine = [&](int lineNumber) {
        if (!line.isValid() || lineNumber < 0) return 0;
        if (lineNumber >= layout_->lineCount()) return end;
        return layout_->lineAt(lineNumber).xToCursor(line.cursorToX(cursor_));
    };
    if (event->matches(QKeySequence::Copy)) {
        // Without a selection the key is left to whoever else handles copying.
        if (anchor_ == cursor_) return event->ignore();
        Q_EMIT copyRequested(selectedText());
    } else if (event->matches(QKeySequence::SelectAll)) {
        select(0, end);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        select(anchor_, layout_->nextCursorPosition(cursor_));
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        select(anchor_, layout_->previousCursorPosition(cursor_));
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        select(anchor_, layout_->nextCursorPosition(cursor_, QTextLayout::SkipWords));
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        select(anchor_, layout_->previousCursorPosition(cursor_, QTextLayout::SkipWords));
    } else if (event->matches(QKeySequence::SelectStartOfLine)) {
        select(anchor_, line.isValid() ? line.textStart() : 0);
    } else if (event->matches(QKeySequence::SelectEndOfLine)) {
        select(anchor_, line.isValid() ? line.textStart() + line.textLength() : end);
    } else if (event->matches(QKeySequence::SelectNextLine)) {
        select(anchor_, toLine(line.isValid() ? line.lineNumber() + 1 : 0));
    } else if (event->matches(QKeySequence::SelectPreviousLine)) {
        select(anchor_, toLine(line.isValid() ? line.lineNumber() - 1 : 0));
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        select(anchor_, 0);
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        select(anchor_, end);
    } else {
        return event->ignore();
    }
    event->accept();
}

// The focus coming back from a menu or another window keeps the way it first came.
void ParagraphText::focusInEvent(QFocusEvent* event) {
    const auto reason = event->reason();
    // The order of the tests matters: take stores the new value, so it runs only once the excluded
    // reasons are ruled out. A click stores false, Tab stores true.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::MenuBarFocusReason &&
        take(visualFocus_, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                               reason == Qt::ShortcutFocusReason))
        Q_EMIT visualFocusChanged();
    QQuickPaintedItem::focusInEvent(event);
}

// Selecting in another paragraph or moving on drops the selection; a menu or another window does not.
void ParagraphText::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        select(cursor_, cursor_);
    QQuickPaintedItem::focusOutEvent(event);
}

void ParagraphText::relayOut() {
    // Lays out before the signal, so a handler finds the new implicit height. Font, spacing and
    // paddings share this one signal.
    layOut();
    Q_EMIT fontChanged();
}

void ParagraphText::redraw() {
    update();
    Q_EMIT lookChanged();
}

void ParagraphText::componentComplete() {
    // The base call comes first because it marks the component complete, which layOut checks.
    // Properties set during creation thus cost one layout together instead of one each.
    QQuickPaintedItem::componentComplete();
    layOut();
}

void ParagraphText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only the width decides the wrapping. Setting the implicit height in layOut can bring a
    // geometry change of its own, and comparing widths keeps that from laying out again.
    if (newGeometry.width() != laidWidth_) layOut();
}

// Lays the words out at the item's width and sets the height they need. Done at once rather than when
// drawn: a list places its rows by their heights as it makes them.
void ParagraphText::layOut() {
    if (!isComponentComplete()) return;
    laidWidth_ = width();
    // Drops the cached glyph runs with the words, as they belong to the layout being replaced.
    laid_.clear();
    // Without words (nothing timed in it) the paragraph still shows its text, plain.
    QString text = words_.isEmpty() ? text_.simplified() : QString();
    for (const auto& value : std::as_const(words_)) {
        const auto word = value.toMap();
        // The space goes in before begin is taken, so it belongs to no word: "Hello" and "world"
        // become begin 0 and begin 6, each of length 5.
        if (!text.isEmpty()) text += QLatin1Char(' ');
        Word w;
        w.begin = int(text.size());
        const QString wordText = word.value(QStringLiteral("text")).toString();
        w.length = int(wordText.size());
        w.link = word.value(QStringLiteral("link")).toString();
        text += wordText;
        laid_.push_back(std::move(w));
    }
    layout_ = std::make_unique<QTextLayout>(text, font_);
    QTextOption option;
    // A word wider than the line, such as a long address, is broken inside rather than running out
    // of the item.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    // An item not yet given a width, or narrower than its paddings, would otherwise yield zero or
    // less.
    const double lineWidth = std::max(1.0, width() - 2 * horizontalPadding_);
    double y = verticalPadding_;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(horizontalPadding_, y));
        y += line.height() + lineSpacing_;
    }
    layout_->endLayout();
    // The loop adds spacing after the last line too, so it is taken off again: two lines of 20
    // with spacing 6 and padding 4 leave y at 56 and give 54. Empty text takes no room, not even
    // its padding.
    const double height = text.isEmpty() ? 0 : y - lineSpacing_ + verticalPadding_;

    for (std::size_t i = 0; i < laid_.size(); ++i) {
        auto& w = laid_[i];
        const QTextLine line = layout_->lineForTextPosition(w.begin);
        if (!line.isValid()) continue;
        const auto [top, box] = lineBox(line);
        const double left = line.cursorToX(w.begin);
        // A word broken over lines is marked on its first.
        const int lineEnd = line.textStart() + line.textLength();
        const double right =
            w.begin + w.length <= lineEnd ? line.cursorToX(w.begin + w.length) : line.x() + line.naturalTextWidth();
        w.glyphs = QRectF(left, line.y(), right - left, line.ascent() + line.descent());
        // Up to the next word on the line, or past the space that ends it.
        double reach = right;
        // Targets on a line meet, so the pointer crossing a space does not lose the word before
        // it. The last word of a wrapped line has no neighbour there and reaches to the line's end
        // instead.
        if (i + 1 < laid_.size() && layout_->lineForTextPosition(laid_[i + 1].begin).lineNumber() == line.lineNumber())
            reach = line.cursorToX(laid_[i + 1].begin);
        else if (w.begin + w.length < lineEnd)
            reach = line.cursorToX(lineEnd);
        w.target = QRectF(left, top, reach - left, box);
    }
    setImplicitHeight(height);
    update();
}

int ParagraphText::wordAt(double x, double y) const {
    const QPointF point(x, y);
    // The first match wins, which settles a point on the edge two targets share in favour of the
    // earlier word. A paragraph laid out from plain text has no entries and gives -1.
    for (std::size_t i = 0; i < laid_.size(); ++i)
        if (laid_[i].target.contains(point)) return int(i);
    return -1;
}

QString ParagraphText::linkAt(double x, double y) const {
    const int index = wordAt(x, y);
    return index < 0 ? QString() : laid_[std::size_t(index)].link;
}

void ParagraphText::paint(QPainter* painter) {
    if (!layout_) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The selection is painted first, so that the glyphs come out on top of it.
    if (anchor_ != cursor_) {
        const int from = std::min(anchor_, cursor_);
        const int to = std::max(anchor_, cursor_);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selectionColor_);
        for (int i = 0; i < layout_->lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            const int begin = std::max(from, line.textStart());
            const int end = std::min(to, line.textStart() + line.textLength());
            // Skips lines the selection does not touch. A selection from 5 to 30 is cut to 20 to
            // 30 on a line holding 20 to 40.
            if (begin >= end) continue;
            const auto [top, height] = lineBox(line);
            const double left = line.cursorToX(begin);
            painter->drawRect(QRectF(left, top, line.cursorToX(end) - left, height));
        }
    }
    // Without a highlight all words look alike, so one draw of the whole layout replaces the walk
    // over words.
    if (!highlighted_) {
        painter->setPen(color_);
        layout_->draw(painter, QPointF());
        return;
    }
    for (std::size_t i = 0; i < laid_.size(); ++i) {
        auto& w = laid_[i];
        const auto look = RecordedMeetingRules::wordLook(int(i), position_);
        // A mark too faint to see is not drawn, which spares most words a rounded rectangle on
        // each frame.
        if (look.highlight > 0.002) {
            QColor mark = highlightColor_;
            mark.setAlphaF(float(mark.alphaF() * look.highlight));
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawRoundedRect(w.glyphs.adjusted(-3, -1.5, 3, 1.5), 6, 6);
        }
        // Glyph runs are made once for each word and kept until the next layout, since this
        // repeats at every step of the position.
        if (w.runs.isEmpty() && w.length > 0) w.runs = layout_->glyphRuns(w.begin, w.length);
        QColor ink = color_;
        // Scales the colour's own alpha instead of replacing it: a colour at 0.8 with opacity 0.5
        // is drawn at 0.4.
        ink.setAlphaF(float(ink.alphaF() * look.opacity));
        painter->setPen(ink);
        // The runs already carry their place in the layout, so they are drawn from the origin.
        for (const auto& run : std::as_const(w.runs)) painter->drawGlyphRun(QPointF(), run);
    }
}

}  // namespace LorvanApp
