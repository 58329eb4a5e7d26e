// A transcript paragraph drawn by one item, in an offscreen scene: its words wrap to the width and
// re-wrap when it changes, each word is found under a point with its own link, and while it plays the
// spoken word is marked and the words further ahead are dimmed. And the rows' hover tips, made only
// once first shown. And a paragraph that cannot seek, whose words are selected and copied. And the
// one-line strip above a transcript, in a narrow pane.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QMetaObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "LorvanApp/Previews/OffscreenScene.h"

namespace paragraph_text {
namespace {

using LorvanApp::OffscreenScene;

const QStringList texts{"Then", "we", "ship", "on", "Thursday,", "and", "I'll", "write", "the", "note", "by", "Wednesday."};

QVariantList words() {
    QVariantList out;
    for (int i = 0; i < texts.size(); ++i)
        out.append(QVariantMap{{"text", texts[i]}, {"link", i == 5 ? QString() : QString("miravo-seek:%1.00").arg(i)}});
    return out;
}

QString scene(const QString& look) {
    return "import QtQuick\nimport Miravo.Views\n"
           "Rectangle { required property var words; width: 600; height: 200; color: \"white\"\n"
           "  ParagraphText { objectName: \"text\"; width: 240; height: implicitHeight; horizontalPadding: 10;\n"
           "    verticalPadding: 6; font.pixelSize: 15; lineSpacing: 5; color: \"black\"; highlightColor: \"blue\";\n"
           "    words: parent.words; " +
           look + " } }\n";
}

int wordAt(QQuickItem* text, double x, double y) {
    int index = -2;
    QMetaObject::invokeMethod(text, "wordAt", Q_RETURN_ARG(int, index), Q_ARG(double, x), Q_ARG(double, y));
    return index;
}

QString linkAt(QQuickItem* text, double x, double y) {
    QString link;
    QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(double, x), Q_ARG(double, y));
    return link;
}

// Every pixel of the item, by the word found there (-1: none), scanned line by line.
struct WordMap {
    std::map<int, std::vector<QPoint>> points;
    std::vector<int> firstSeen;
};

WordMap scan(QQuickItem* text) {
    WordMap map;
    for (int y = 0; y < int(text->height()); ++y)
        for (int x = 0; x < int(text->width()); ++x) {
            const int index = wordAt(text, x + 0.5, y + 0.5);
            auto& at = map.points[index];
            if (at.empty() && index >= 0) map.firstSeen.push_back(index);
            at.push_back({x, y});
        }
    return map;
}

std::vector<int> inOrder() {
    std::vector<int> order;
    for (int i = 0; i < texts.size(); ++i) order.push_back(i);
    return order;
}

TEST(ParagraphText, WordsWrapToTheWidthAndAreFoundInReadingOrderWithTheirLinks) {
    OffscreenScene s(scene(""), {{"words", words()}}, {});
    ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
    QQuickItem* text = s.find("text");
    ASSERT_NE(text, nullptr);
    const double narrow = text->implicitHeight();

    const auto wrapped = scan(text);
    EXPECT_EQ(wrapped.firstSeen, inOrder());
    for (const auto& [index, points] : wrapped.points) {
        if (index < 0) continue;
        const QPoint at = points.front();
        EXPECT_EQ(linkAt(text, at.x() + 0.5, at.y() + 0.5), words()[index].toMap()["link"].toString()) << index;
    }
    // The padding holds no word.
    EXPECT_EQ(wordAt(text, 5, narrow / 2), -1);
    EXPECT_EQ(wordAt(text, 40, narrow - 3), -1);
    EXPECT_EQ(linkAt(text, 5, narrow / 2), "");

    // Wider, the same words take fewer lines, and are found where they went.
    text->setWidth(600);
    EXPECT_LT(text->implicitHeight(), narrow);
    EXPECT_GT(text->implicitHeight(), 12);
    EXPECT_EQ(scan(text).firstSeen, inOrder());
    EXPECT_EQ(wordAt(text, 595, text->implicitHeight() / 2), -1);  // after the last word of the one line
}

// Lines break between words; a word is cut only when it alone is wider than the line. The 119-point
// item is the narrow side-by-side transcript's, whose 99-point line is narrower than some German words.
TEST(ParagraphText, AWordIsCutOnlyWhenItIsWiderThanTheLine) {
    const QStringList german = QString("Die neue Navigation ist viel übersichtlicher. Das Design sollten wir auch für die "
                                       "Einstellungen nehmen. Donaudampfschifffahrtsgesellschaft, einverstanden.")
                                   .split(u' ');
    QVariantList sample;
    for (const auto& word : german) sample.append(QVariantMap{{"text", word}, {"link", "miravo-seek:1.00"}});
    QFont font;
    font.setPixelSize(15);
    const QFontMetricsF metrics(font);
    const double pitch = metrics.height() + 5;
    for (const int width : {119, 160, 240}) {
        OffscreenScene s(scene(""), {{"words", sample}}, {});
        ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
        QQuickItem* text = s.find("text");
        text->setWidth(width);
        const double line = width - 20;
        const auto map = scan(text);
        EXPECT_EQ(map.firstSeen.size(), std::size_t(german.size())) << width;
        int cut = 0;
        for (int i = 0; i < german.size(); ++i) {
            if (!map.points.contains(i)) continue;
            // The word's box on the line it starts: the whole word (and the gap after it), or the part
            // of it that the line holds.
            // of it that the line holds. Its widest row: a row where two lines' boxes meet is shared.
            const auto& points = map.points.at(i);
            const int top = points.front().y();
            std::map<int, std::pair<int, int>> rows;
            for (const QPoint& p : points) {
                auto [row, fresh] = rows.try_emplace(p.y(), p.x(), p.x() + 1);
                if (!fresh) row->second = {std::min(row->second.first, p.x()), std::max(row->second.second, p.x() + 1)};
            }
            int left = width, right = 0;
            for (const auto& [y, span] : rows)
                if (span.second - span.first > right - left) std::tie(left, right) = span;
            const double advance = metrics.horizontalAdvance(german[i]);
            const bool whole = right - left >= advance - 1;
            EXPECT_EQ(whole, advance <= line) << width << " " << german[i].toStdString() << " " << right - left << " of "
                                              << advance;
            if (whole) continue;
            ++cut;
            // Cut, not run past the line: the rest of it takes the lines below, before the next word.
            EXPECT_LE(right, width - 10 + 1) << width << " " << german[i].toStdString();
            if (i + 1 < german.size() && map.points.contains(i + 1)) {
                EXPECT_GE(map.points.at(i + 1).front().y() - top, (std::ceil(advance / line) - 1) * pitch - 2)
                    << width << " " << german[i].toStdString();
            }
        }
        EXPECT_GE(cut, 1) << width;  // the shipping company's name is wider than every line here
    }
}

TEST(ParagraphText, ThePlayingWordIsMarkedAndTheWordsFurtherAheadAreDimmed) {
    struct Case {
        const char* look;
        bool marked;   // word 2 carries the mark
        bool dimmed;   // the words ahead of it are faint
    };
    const Case cases[] = {
        {"position: 2; highlighted: true", true, true},
        {"position: 2; highlighted: false", false, false},  // playing, but before the first word is spoken
        {"position: -1; highlighted: false", false, false},
    };
    for (const auto& c : cases) {
        OffscreenScene s(scene(c.look), {{"words", words()}}, {});
        ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
        QQuickItem* text = s.find("text");
        const QImage image = s.grabAt({600, 200});
        const QPointF origin = s.sceneRect(text).topLeft();
        const auto map = scan(text);
        const auto marks = [&](int word) {
            int blue = 0;
            for (const QPoint& p : map.points.at(word)) {
                const QRgb px = image.pixel((origin + p).toPoint());
                blue += qBlue(px) > qRed(px) + 20;
            }
            return blue;
        };
        const auto darkest = [&](int word) {
            int least = 255;
            for (const QPoint& p : map.points.at(word)) least = std::min(least, qGray(image.pixel((origin + p).toPoint())));
            return least;
        };
        EXPECT_EQ(marks(2) > 0, c.marked) << c.look;
        EXPECT_EQ(marks(0), 0) << c.look;
        EXPECT_EQ(marks(6), 0) << c.look;
        // Spoken words read in full ink; those ahead at under half of it.
        EXPECT_LT(darkest(0), 60) << c.look;
        EXPECT_LT(darkest(2), 60) << c.look;
        EXPECT_EQ(darkest(3) > 110, c.dimmed) << c.look << " " << darkest(3);
        EXPECT_EQ(darkest(6) > 110, c.dimmed) << c.look << " " << darkest(6);
        EXPECT_EQ(darkest(11) > 110, c.dimmed) << c.look;
    }
}

TEST(ParagraphText, WithoutWordsItShowsItsTextPlainAndWithoutLinks) {
    OffscreenScene s(scene("text: \"A passage nothing was timed in, wrapped like any other.\""), {{"words", QVariantList{}}},
                     {});
    ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
    QQuickItem* text = s.find("text");
    EXPECT_GT(text->implicitHeight(), 40);  // two lines or more at 240 wide
    const QImage image = s.grabAt({600, 200});
    const QRectF area = s.sceneRect(text);
    int ink = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x) ink += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(ink, 100);
    EXPECT_EQ(scan(text).firstSeen, std::vector<int>{});
}

// A paragraph whose words do not seek: a drag over words selects exactly them, drawn in the selection
// colour, and the copy key hands them over; the keys move the selection's end and select it all. One
// that seeks takes no part in a drag.
TEST(ParagraphText, ADragSelectsTheWordsItCrossesAndTheCopyKeyHandsThemOver) {
    for (const bool selectable : {true, false}) {
        OffscreenScene s(scene(QString("selectable: %1; selectionColor: \"#ffcc00\"").arg(selectable ? "true" : "false")),
                         {{"words", words()}}, {});
        ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
        QQuickItem* text = s.find("text");
        text->setWidth(560);  // one line
        QSignalSpy copied(text, SIGNAL(copyRequested(QString)));
        const auto map = scan(text);
        const auto leftOf = [&](int word) {
            int left = 10000;
            for (const QPoint& p : map.points.at(word)) left = std::min(left, p.x());
            return left;
        };
        const double y = text->height() / 2;
        // From the first letter of "ship" to the last of "Thursday,": the space after it is not crossed.
        const double space = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(' ');
        const QPointF from = s.sceneRect(text).topLeft() + QPointF(leftOf(2) + 1, y);
        const QPointF to = s.sceneRect(text).topLeft() + QPointF(leftOf(5) - space - 1, y);
        QTest::mousePress(&s.window(), Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(&s.window(), (from + (to - from) * step / 8).toPoint());
        QTest::mouseRelease(&s.window(), Qt::LeftButton, {}, to.toPoint());
        QTest::keyClick(&s.window(), Qt::Key_C, Qt::ControlModifier);
        if (!selectable) {
            EXPECT_EQ(text->property("selectedText").toString(), "");
            EXPECT_EQ(copied.count(), 0);
            continue;
        }
        EXPECT_EQ(text->property("selectedText").toString(), "ship on Thursday,");
        ASSERT_EQ(copied.count(), 1);
        EXPECT_EQ(copied.at(0).at(0).toString(), "ship on Thursday,");

        const QImage image = s.grabAt({600, 200});
        const auto selected = [&](int word) {
            int yellow = 0;
            for (const QPoint& p : map.points.at(word)) {
                const QRgb px = image.pixel((s.sceneRect(text).topLeft() + p).toPoint());
                yellow += qRed(px) > 200 && qGreen(px) > 150 && qBlue(px) < 100;
            }
            return yellow;
        };
        EXPECT_EQ(selected(1), 0);
        EXPECT_GT(selected(2), 20);
        EXPECT_GT(selected(4), 20);
        EXPECT_EQ(selected(6), 0);

        // Shift+arrows move the end a character, with Ctrl a word; Ctrl+A takes everything.
        QTest::keyClick(&s.window(), Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(text->property("selectedText").toString(), "ship on Thursday, ");
        QTest::keyClick(&s.window(), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(&s.window(), Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(text->property("selectedText").toString(), "ship on Thursday");
        QTest::keyClick(&s.window(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_EQ(text->property("selectedText").toString(), "ship on ");
        QTest::keyClick(&s.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&s.window(), Qt::Key_C, Qt::ControlModifier);
        ASSERT_EQ(copied.count(), 2);
        EXPECT_EQ(copied.at(1).at(0).toString(), texts.join(' '));
        // A double click takes the word under it without its comma.
        const QPoint thursday = (s.sceneRect(text).topLeft() + QPointF(leftOf(4) + 8, y)).toPoint();
        QTest::mouseDClick(&s.window(), Qt::LeftButton, {}, thursday);
        EXPECT_EQ(text->property("selectedText").toString(), "Thursday");
        EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join("\n").toStdString();
    }
}

TEST(LazyHoverTip, IsMadeWhenFirstShownThenShowsAndHidesWithItsItem) {
    OffscreenScene s("import QtQuick\nimport Miravo.Views\n"
                     "Item { width: 80; height: 20; property bool hovered: false\n"
                     "  LazyHoverTip { objectName: \"tip\"; shown: parent.hovered; text: \"Play from here\" } }\n",
                     {}, {});
    ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
    QObject* loader = s.find("tip");
    ASSERT_NE(loader, nullptr);
    const auto tip = [&]() -> QObject* {
        auto* made = loader->property("item").value<QQuickItem*>();
        if (!made) return nullptr;
        for (QObject* child : made->children())
            if (child->inherits("QQuickToolTip")) return child;
        return nullptr;
    };
    const auto tipShown = [&](bool shown) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (tip() && tip()->property("visible").toBool() == shown) return true;
        }
        return false;
    };
    EXPECT_EQ(tip(), nullptr);  // nothing made before the pointer comes
    s.root()->setProperty("hovered", true);
    ASSERT_TRUE(tipShown(true));
    EXPECT_EQ(tip()->property("text").toString(), "Play from here");
    s.root()->setProperty("hovered", false);
    EXPECT_TRUE(tipShown(false));
    s.root()->setProperty("hovered", true);  // the same tip again
    EXPECT_TRUE(tipShown(true));
    EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join("\n").toStdString();
}

// The strip above a transcript or notes, in a narrow pane: its text stops, with an ellipsis, short of
// its actions instead of running under them; given room, it is shown whole.
TEST(InfoStrip, ATextTooLongForTheStripEndsBeforeItsActions) {
    for (const int width : {200, 600}) {
        SCOPED_TRACE(width);
        OffscreenScene s(QStringLiteral("import QtQuick\nimport Miravo.Views\n"
                                        "Item { width: 640; height: 40\n"
                                        "  InfoStrip { objectName: \"strip\"; width: %1; symbol: \"text.quote\"\n"
                                        "    text: \"2 speakers \u00b7 24 s \u00b7 click a word to hear it\"\n"
                                        "    Item { implicitWidth: 26; implicitHeight: 24 } } }\n")
                             .arg(width),
                         {}, {});
        ASSERT_TRUE(s.loaded()) << s.problems().join("\n").toStdString();
        auto* text = qobject_cast<QQuickItem*>(s.find("infoStripText"));
        auto* actions = qobject_cast<QQuickItem*>(s.find("infoStripActions"));
        ASSERT_TRUE(text && actions);
        const qreal textEnd = text->mapToScene({text->width(), 0}).x();
        const qreal actionsStart = actions->mapToScene({0, 0}).x();
        EXPECT_LE(textEnd + 8, actionsStart + 0.5)
            << "the text runs to " << textEnd << ", the actions start at " << actionsStart;
        EXPECT_EQ(text->property("truncated").toBool(), width == 200);
        EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join("\n").toStdString();
    }
}

}  // namespace
}  // namespace paragraph_text
