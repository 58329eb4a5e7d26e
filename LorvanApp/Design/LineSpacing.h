#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

namespace LorvanApp {

// Room added between the lines of a TextEdit's text (`LineSpacing { document: edit.textDocument; spacing: 5 }`):
// the editor, unlike Text, has no line height of its own. Every paragraph of the document takes it, again
// after each change of the text, which replaces the paragraphs. The document leaves the room under the last
// line too: the editor's bottom padding gives it back.
class LineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit LineSpacing(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void documentChanged();
    void spacingChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QPointer<QTextDocument> text_;
    QMetaObject::Connection changes_;
    double spacing_ = 0;
};

}  // namespace LorvanApp
