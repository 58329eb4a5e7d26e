/*
 * Keeps each paragraph of a text document at the chosen extra line distance. A new document, a new
 * spacing and the document's own change signal all lead to `apply`, which rewrites only paragraphs
 * that differ. The properties may be set in either order, as a spacing set first is stored until a
 * document comes.
 */
#include "LineSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace LorvanApp {

LineSpacing::LineSpacing(QObject* parent) : QObject(parent) {}

void LineSpacing::setDocument(QQuickTextDocument* document) {
    if (document_ == document) return;
    // Without this, edits to the previous document would still trigger `apply` on the new one.
    disconnect(changes_);
    document_ = document;
    text_ = document ? document->textDocument() : nullptr;
    // Applying changes the document again; paragraphs that already have the room are left alone, so it stops.
    if (text_) changes_ = connect(text_, &QTextDocument::contentsChanged, this, &LineSpacing::apply);
    apply();
    Q_EMIT documentChanged();
}

void LineSpacing::setSpacing(double spacing) {
    if (spacing_ == spacing) return;
    spacing_ = spacing;
    apply();
    Q_EMIT spacingChanged();
}

void LineSpacing::apply() {
    if (!text_) return;
    for (QTextBlock block = text_->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.lineHeightType() == QTextBlockFormat::LineDistanceHeight && format.lineHeight() == spacing_)
            continue;
        // `format` started as the block's own, so its alignment, margins and the like survive.
        format.setLineHeight(spacing_, QTextBlockFormat::LineDistanceHeight);
        QTextCursor(block).setBlockFormat(format);
    }
}

}  // namespace LorvanApp
