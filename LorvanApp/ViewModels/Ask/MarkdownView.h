#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "platform/foundation/AttributedText.h"

namespace LorvanApp {

// The Markdown the application writes (summaries, answers, reviews) as rows to draw: headings,
// paragraphs and bullet items with their inline styles and links; with note cards on, a line that
// only links to one known meeting becomes that meeting's card, and other lines that refer to known
// meetings keep their text with a card per meeting beneath. A pure function of its inputs.
struct MarkdownRows {
    using Titles = std::map<std::string, std::string>;  // meeting id → title

    struct Card {
        std::string id;
        std::string label;
        bool operator==(const Card&) const = default;
    };
    enum class Kind { heading, paragraph, item };
    struct Row {
        Kind kind = Kind::paragraph;
        std::size_t block = 0;
        int level = 0;           // headings: 1 (also for 0) or 2 and deeper
        bool subItem = false;    // items: indented, with the small marker
        bool marker = false;     // items: the marker is shown
        double top = 0;          // space above the row
        platform::AttributedText text;  // empty for a single card
        std::optional<Card> single;
        std::vector<Card> cards;  // beneath the text
    };

    static constexpr std::string_view itemMarker = "\u2022";
    static constexpr std::string_view subItemMarker = "\u25AA\uFE0E";
    static constexpr double subItemIndent = 20;
    static constexpr std::string_view untitled = "Meeting";

    // `blocks`, when given, win over `markdown`.
    static std::vector<Row> rows(std::string_view markdown, const std::vector<LorvanCore::MarkdownBlock>* blocks,
                                 const Titles& titles, bool noteCards, bool documentStyle);
    // The text read as inline Markdown (as written when it cannot be read), titles linked to their meetings.
    static platform::AttributedText inlineText(std::string_view text, const Titles& titles);
    static platform::AttributedText inlineText(std::string_view text, const LorvanCore::MeetingNoteLinks::Annotator& titles);
    // Escaped styled text for a text item: links as "#<index>" into `links`, which grows; the link stop
    // `markedStop`, when given, is drawn marked (the one holding the keyboard focus).
    static QString styledText(const platform::AttributedText& text, std::vector<std::string>& links,
                              std::optional<std::size_t> markedStop = std::nullopt);
    // The text's links as the keyboard reaches them: neighbouring runs of one link are one stop.
    struct LinkStop {
        std::size_t first = 0;  // the index of its first run's link among the text's links
        std::string title;
        std::string url;
        bool operator==(const LinkStop&) const = default;
    };
    static std::vector<LinkStop> linkStops(const platform::AttributedText& text);
};

// The view model of one Markdown view. `blocks` takes parsed blocks as a list of
// {kind: "heading" | "paragraph" | "bullet", level, text, items}; undefined or null reads `markdown`.
// Each row of `rows` is {kind, level, marker, indent, top, text (styled), plain, single: {id, label}
// or undefined, cards: [{id, label}], stops: [{href, title, marked}] (its links for the keyboard)}; a
// link of the styled text names its URL through link(href).
class MarkdownDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY rowsChanged)
    Q_PROPERTY(QVariant blocks READ blocks WRITE setBlocks NOTIFY rowsChanged)
    Q_PROPERTY(bool documentStyle READ documentStyle WRITE setDocumentStyle NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap noteTitles READ noteTitles WRITE setNoteTitles NOTIFY rowsChanged)
    Q_PROPERTY(bool noteCards READ noteCards WRITE setNoteCards NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    explicit MarkdownDocument(QObject* parent = nullptr) : QObject(parent) {}

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    QVariant blocks() const { return blocksValue_; }
    void setBlocks(const QVariant& blocks);
    void setBlocks(std::optional<std::vector<LorvanCore::MarkdownBlock>> blocks);
    bool documentStyle() const { return documentStyle_; }
    void setDocumentStyle(bool value);
    QVariantMap noteTitles() const;
    void setNoteTitles(const QVariantMap& titles);
    void setTitles(MarkdownRows::Titles titles);
    bool noteCards() const { return noteCards_; }
    void setNoteCards(bool value);
    QVariantList rows() const;

    // The URL behind a styled text's link ("#3"); empty for anything else.
    Q_INVOKABLE QString link(const QString& href) const;
    // The note link a card opens.
    Q_INVOKABLE static QString noteURL(const QString& meetingID);

Q_SIGNALS:
    void rowsChanged();

private:
    void changed();

    QString markdown_;
    QVariant blocksValue_;
    std::optional<std::vector<LorvanCore::MarkdownBlock>> blocks_;
    bool documentStyle_ = true;
    MarkdownRows::Titles titles_;
    bool noteCards_ = false;
    mutable std::optional<QVariantList> rows_;
    mutable std::vector<std::string> links_;
};

}  // namespace LorvanApp
