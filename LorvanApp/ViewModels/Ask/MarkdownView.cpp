/*
 * Turns Markdown, or blocks parsed beforehand, into a flat list of display rows for QML, with
 * links to known meetings lifted out as cards. MarkdownRows does the conversion without state:
 * blocks become rows, inline text becomes styled runs, and runs become rich text whose hrefs are
 * positions in a link list. MarkdownDocument caches the rows and keeps that link list beside them;
 * a change of input drops the cached rows, and the next read rebuilds both. An href can be
 * resolved only after the rows were read.
 */
#include "LorvanApp/ViewModels/Ask/MarkdownView.h"

#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "platform/foundation/InlineMarkdown.h"

namespace LorvanApp {

using LorvanCore::MarkdownBlock;
using LorvanCore::MeetingNoteLinks;
using platform::AttributedText;

namespace {

MeetingNoteLinks::KnownIDs knownIDs(const MarkdownRows::Titles& titles) {
    MeetingNoteLinks::KnownIDs known;
    for (const auto& [id, title] : titles) known.insert(id);
    return known;
}

// A paragraph or item: one card when every link goes to a known meeting and there is exactly one,
// else the text with a card per referenced meeting.
void fillRich(MarkdownRows::Row& row, std::string_view source, const MarkdownRows::Titles& titles,
              const MeetingNoteLinks::Annotator& annotator, const MeetingNoteLinks::KnownIDs& known, bool noteCards) {
    AttributedText text = MarkdownRows::inlineText(source, annotator);
    if (!noteCards) {
        row.text = std::move(text);
        return;
    }
    const auto referenced = MeetingNoteLinks::referencedIDs(text, known);
    // Stays true for text without links as well; the count of referenced meetings below is what
    // rules that case out.
    bool onlyMeetings = true;
    for (const auto& run : text.runs()) {
        if (run.link && !MeetingNoteLinks::id(*run.link, known)) {
            onlyMeetings = false;
            break;
        }
    }
    if (onlyMeetings && referenced.size() == 1) {
        // The whole text becomes the card's label, words around the link included, and row.text
        // stays empty. If the text also held a web link, it would be kept as text with the
        // meeting's card beside it, so that the web link can still be followed.
        row.single = MarkdownRows::Card{referenced.front(), text.string()};
        return;
    }
    for (const auto& id : referenced) {
        const auto title = titles.find(id);
        row.cards.push_back({id, title != titles.end() ? title->second : std::string(MarkdownRows::untitled)});
    }
    row.text = std::move(text);
}

// Escapes in one pass, character by character, so the "&" of an entity just written is not escaped
// again. Rich text collapses repeated spaces, hence the first of a run stays a plain space, where
// a line can break, and the others become non-breaking: three spaces give " &nbsp;&nbsp;".
void appendEscaped(QString& out, const QString& text) {
    bool space = false;  // a run of spaces keeps its width
    for (const QChar c : text) {
        if (c == u' ') {
            out += space ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            space = true;
            continue;
        }
        space = false;
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\n': out += QStringLiteral("<br>"); break;
        default: out += c;
        }
    }
}

}  // namespace

// Builds an annotator for this one text; rows() makes one and reuses it for all its blocks through
// the other overload.
AttributedText MarkdownRows::inlineText(std::string_view text, const Titles& titles) {
    return inlineText(text, MeetingNoteLinks::Annotator(titles));
}

AttributedText MarkdownRows::inlineText(std::string_view text, const MeetingNoteLinks::Annotator& titles) {
    auto read = platform::readInlineMarkdown(text);
    // Text that can't be read as inline Markdown is shown as it stands, and meetings are still
    // annotated in it.
    return titles.annotate(read ? *read : AttributedText(text));
}

// Given blocks take precedence and the Markdown is then not looked at; an empty list of blocks
// gives no rows. A bullet block yields one row per item, so several rows can share a block index.
std::vector<MarkdownRows::Row> MarkdownRows::rows(std::string_view markdown, const std::vector<MarkdownBlock>* blocks,
                                                  const Titles& titles, bool noteCards, bool documentStyle) {
    std::vector<MarkdownBlock> parsed;
    if (!blocks) {
        parsed = MarkdownBlock::parse(markdown);
        blocks = &parsed;
    }
    const auto known = knownIDs(titles);
    const MeetingNoteLinks::Annotator annotator(titles);
    const double blockSpacing = documentStyle ? 18 : 10;
    const double itemSpacing = documentStyle ? 10 : 5;
    std::vector<Row> rows;
    for (std::size_t index = 0; index < blocks->size(); ++index) {
        const double between = index == 0 ? 0 : blockSpacing;
        const auto& value = (*blocks)[index].value;
        if (const auto* heading = std::get_if<MarkdownBlock::Heading>(&value)) {
            Row row;
            row.kind = Kind::heading;
            row.block = index;
            // Just two heading sizes exist: level 0 or 1 becomes 1, and anything deeper becomes 2.
            row.level = heading->level <= 1 ? 1 : 2;
            // The extra space adds to the gap between blocks: a level 1 heading that is not first
            // gets 10 + 6 = 16, or 18 + 12 = 30 in document style. As the first block it gets only
            // the extra part.
            row.top = between + (documentStyle ? 12 : (row.level == 1 ? 6 : 2));
            row.text = inlineText(heading->text, annotator);
            rows.push_back(std::move(row));
        } else if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&value)) {
            Row row;
            row.block = index;
            row.top = between;
            fillRich(row, paragraph->text, titles, annotator, known, noteCards);
            rows.push_back(std::move(row));
        } else if (const auto* bullet = std::get_if<MarkdownBlock::Bullet>(&value)) {
            for (std::size_t item = 0; item < bullet->items.size(); ++item) {
                std::string_view text = bullet->items[item];
                Row row;
                row.kind = Kind::item;
                row.block = index;
                // The first item takes the gap between blocks, the later ones the tighter gap
                // inside a list.
                row.top = item == 0 ? between : itemSpacing;
                row.subItem = text.starts_with(MarkdownBlock::subItemMarker);
                // The marker is a prefix in the item's text, so it must go before the inline pass
                // or it would be displayed.
                if (row.subItem) text.remove_prefix(MarkdownBlock::subItemMarker.size());
                fillRich(row, text, titles, annotator, known, noteCards);
                // Must follow fillRich, which sets single and cards. With note cards off both stay
                // unset, so the item keeps its marker.
                row.marker = !row.single && row.cards.empty();  // an item that refers to a meeting starts with it
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

// Appends the text's links to the list and uses their positions as hrefs, so a list that already
// holds 3 links makes the next one "#3". Passing the same list for several texts keeps hrefs
// unique across them. With markedStop set, the runs of that keyboard stop are also set bold and
// underlined. Stops are counted here exactly as in linkStops; change both together.
QString MarkdownRows::styledText(const AttributedText& text, std::vector<std::string>& links,
                                 std::optional<std::size_t> markedStop) {
    QString out;
    // A stop is a stretch of neighbouring runs with the same link. It advances when a stretch
    // ends, at a different link or at plain text: runs A, A, plain, B are counted 0, 0, 1, 1. The
    // mark is tested on link runs only, so the plain run is never marked.
    std::size_t stop = 0;
    const std::optional<std::string>* previous = nullptr;
    for (const auto& run : text.runs()) {
        QString open;
        QString close;
        if (run.link) {
            open += QStringLiteral("<a href=\"#%1\">").arg(links.size());
            // Each closing tag is put in front of the earlier ones, so tags close in the reverse
            // of their opening order and stay properly nested.
            close.prepend(QStringLiteral("</a>"));
            links.push_back(*run.link);
            if (previous && *previous && **previous != *run.link) ++stop;
            if (markedStop == stop) {
                open += QStringLiteral("<b><u>");
                close.prepend(QStringLiteral("</u></b>"));
            }
        } else if (previous && *previous) {
            ++stop;
        }
        previous = &run.link;
        if (run.style & AttributedText::strong) {
            open += QStringLiteral("<b>");
            close.prepend(QStringLiteral("</b>"));
        }
        if (run.style & AttributedText::emphasis) {
            open += QStringLiteral("<i>");
            close.prepend(QStringLiteral("</i>"));
        }
        if (run.style & AttributedText::code) {
            open += QStringLiteral("<tt>");
            close.prepend(QStringLiteral("</tt>"));
        }
        out += open;
        appendEscaped(out, QString::fromStdString(run.text));
        out += close;
    }
    return out;
}

// Joins neighbouring runs with the same link, such as a link that is partly bold, into one stop
// with the combined words. Runs A "Pl", A "an", plain, B "Go" give the stops "Plan" with first
// link 0 and "Go" with first link 2, since each link run has an href of its own.
std::vector<MarkdownRows::LinkStop> MarkdownRows::linkStops(const AttributedText& text) {
    std::vector<LinkStop> stops;
    const std::optional<std::string>* previous = nullptr;
    std::size_t index = 0;  // of the run's link among the text's links
    for (const auto& run : text.runs()) {
        if (run.link) {
            if (!previous || *previous != run.link) stops.push_back({index, {}, *run.link});
            // The list can't be empty here: the first link run always adds a stop.
            stops.back().title += run.text;
            ++index;
        }
        previous = &run.link;
    }
    return stops;
}

void MarkdownDocument::setMarkdown(const QString& markdown) {
    if (markdown == markdown_) return;
    markdown_ = markdown;
    changed();
}

void MarkdownDocument::setBlocks(const QVariant& value) {
    blocksValue_ = value;
    // No blocks means the Markdown text is parsed instead. Unlike the other setters, this one does
    // not compare with the old value, so each call rebuilds the rows.
    if (value.isNull() || !value.isValid()) {
        setBlocks(std::nullopt);
        return;
    }
    std::vector<MarkdownBlock> blocks;
    for (const auto& entry : value.toList()) {
        const auto map = entry.toMap();
        const auto kind = map.value(QStringLiteral("kind")).toString();
        if (kind == u"heading") {
            blocks.push_back({MarkdownBlock::Heading{map.value(QStringLiteral("level")).toInt(),
                                                     map.value(QStringLiteral("text")).toString().toStdString()}});
        } else if (kind == u"bullet") {
            MarkdownBlock::Bullet bullet;
            for (const auto& item : map.value(QStringLiteral("items")).toStringList())
                bullet.items.push_back(item.toStdString());
            blocks.push_back({std::move(bullet)});
        } else {
            blocks.push_back({MarkdownBlock::Paragraph{map.value(QStringLiteral("text")).toString().toStdString()}});
        }
    }
    setBlocks(std::move(blocks));
}

void MarkdownDocument::setBlocks(std::optional<std::vector<MarkdownBlock>> blocks) {
    blocks_ = std::move(blocks);
    changed();
}

void MarkdownDocument::setDocumentStyle(bool value) {
    if (value == documentStyle_) return;
    documentStyle_ = value;
    changed();
}

QVariantMap MarkdownDocument::noteTitles() const {
    QVariantMap map;
    for (const auto& [id, title] : titles_) map.insert(QString::fromStdString(id), QString::fromStdString(title));
    return map;
}

void MarkdownDocument::setNoteTitles(const QVariantMap& titles) {
    MarkdownRows::Titles map;
    for (auto it = titles.begin(); it != titles.end(); ++it) map[it.key().toStdString()] = it.value().toString().toStdString();
    setTitles(std::move(map));
}

void MarkdownDocument::setTitles(MarkdownRows::Titles titles) {
    if (titles == titles_) return;
    titles_ = std::move(titles);
    changed();
}

void MarkdownDocument::setNoteCards(bool value) {
    if (value == noteCards_) return;
    noteCards_ = value;
    changed();
}

// The cache goes before the signal, because a slot may read the rows at once and would otherwise
// get the old ones. The links stay until that read, so hrefs already on display still resolve
// meanwhile.
void MarkdownDocument::changed() {
    rows_.reset();
    Q_EMIT rowsChanged();
}

QVariantList MarkdownDocument::rows() const {
    if (rows_) return *rows_;
    // Links and rows are rebuilt together, since the hrefs in the rows are positions in this list.
    links_.clear();
    QVariantList list;
    const auto card = [](const MarkdownRows::Card& c) {
        return QVariantMap{{QStringLiteral("id"), QString::fromStdString(c.id)},
                           {QStringLiteral("label"), QString::fromStdString(c.label)}};
    };
    const std::string source = markdown_.toStdString();
    for (const auto& row : MarkdownRows::rows(source, blocks_ ? &*blocks_ : nullptr, titles_, noteCards_, documentStyle_)) {
        QVariantList cards;
        for (const auto& c : row.cards) cards << card(c);
        QString kind = row.kind == MarkdownRows::Kind::heading ? QStringLiteral("heading")
                       : row.kind == MarkdownRows::Kind::item  ? QStringLiteral("item")
                                                               : QStringLiteral("paragraph");
        QString marker;
        if (row.kind == MarkdownRows::Kind::item && row.marker)
            marker = QString::fromUtf8(row.subItem ? MarkdownRows::subItemMarker : MarkdownRows::itemMarker);
        // Each link a keyboard stop: its first href, its words, and the text with it marked.
        const std::size_t base = links_.size();
        const QString styled = MarkdownRows::styledText(row.text, links_);
        QVariantList stops;
        const auto found = MarkdownRows::linkStops(row.text);
        for (std::size_t k = 0; k < found.size(); ++k) {
            // The marked text is written against a copy cut back to where this row began, so it
            // gets the same hrefs as the plain one. With base 4 and two links, both versions use
            // "#4" and "#5"; appending to links_ would number them on from "#6".
            std::vector<std::string> scratch(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(base));
            stops << QVariantMap{{QStringLiteral("href"), QStringLiteral("#%1").arg(base + found[k].first)},
                                 {QStringLiteral("title"), QString::fromStdString(found[k].title)},
                                 {QStringLiteral("marked"), MarkdownRows::styledText(row.text, scratch, k)}};
        }
        list << QVariantMap{{QStringLiteral("kind"), kind},
                            {QStringLiteral("level"), row.level},
                            {QStringLiteral("subItem"), row.subItem},
                            {QStringLiteral("marker"), marker},
                            {QStringLiteral("indent"), row.subItem ? MarkdownRows::subItemIndent : 0.0},
                            {QStringLiteral("top"), row.top},
                            {QStringLiteral("text"), styled},
                            {QStringLiteral("stops"), stops},
                            {QStringLiteral("plain"), QString::fromStdString(row.text.string())},
                            {QStringLiteral("single"), row.single ? QVariant(card(*row.single)) : QVariant()},
                            {QStringLiteral("cards"), cards}};
    }
    rows_ = list;
    return list;
}

// Turns an href made by rows() back into its target: "#3" gives the fourth link. Anything without
// "#", without a valid number or beyond the list gives an empty string.
QString MarkdownDocument::link(const QString& href) const {
    if (!href.startsWith(u'#')) return {};
    bool ok = false;
    const auto index = href.mid(1).toULongLong(&ok);
    if (!ok || index >= links_.size()) return {};
    return QString::fromStdString(links_[index]);
}

QString MarkdownDocument::noteURL(const QString& meetingID) {
    return QString::fromStdString(MeetingNoteLinks::url(meetingID.toStdString()));
}

}  // namespace LorvanApp
