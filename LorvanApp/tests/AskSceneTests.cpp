/*
 * Renders small QML scenes offscreen and checks what needs a real scene: row breaking, network
 * silence, hover fill and keyboard focus. Tests wrap a QML body with the shared imports, load it
 * into an OffscreenScene, assert that it loaded, and then look up items by objectName or through
 * the root. Positions and pixels are read after a grab, and key presses go to the scene's window.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/ViewModels/Ask/AskViews.h"

namespace {

using LorvanApp::AskRules;
using LorvanApp::AskThreadModel;
using LorvanApp::MeetingAssistant;
using LorvanApp::OffscreenScene;

// Puts the imports in front of the body, so a test states just its root item. The body must hold
// exactly one root object, as a QML document does.
QString scene(const QString& body) {
    return "import QtQuick\nimport Miravo.Design\nimport Miravo.ViewModels\nimport Miravo.Views\n" + body + "\n";
}

// The chip rows lean on Qt Quick's Flow: it must break rows exactly as the wrap rule does.
TEST(WrapLayoutScene, FlowBreaksRowsAsTheWrapRuleDoes) {
    struct Case {
        std::vector<double> widths;
        double width;  // negative: none given
    };
    // With spacing 6 the first two chips need 50 + 6 + 60 = 116, so 116 keeps them together and
    // 115 parts them. The fourth case has a chip wider than the row, and the last two tell a width
    // of 0 from no width at all.
    const Case cases[] = {{{50, 60, 70}, 120}, {{50, 60, 70}, 116}, {{50, 60, 70}, 115}, {{30, 200, 30}, 100},
                          {{50, 60, 70}, 0},   {{50, 60, 70}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        QStringList widths;
        std::vector<AskRules::Size> sizes;
        for (double w : c.widths) {
            widths << QString::number(w);
            sizes.push_back({w, 20});
        }
        // A negative width leaves the property out of the QML altogether, so Flow falls back to
        // its implicit width; the rule gets nullopt for the same case below.
        OffscreenScene view(scene(QStringLiteral(
                                "Item { implicitWidth: 400; implicitHeight: 300\n"
                                " Flow { objectName: \"flow\"; spacing: 6; %1\n"
                                "  Repeater { model: [%2]; Rectangle { required property int index; required property var modelData;"
                                " objectName: \"c\" + index; width: modelData; height: 20 } } } }")
                                    .arg(c.width >= 0 ? QStringLiteral("width: %1").arg(c.width) : QString(),
                                         widths.join(','))),
                            {}, {});
        ASSERT_TRUE(view.loaded()) << view.problems().join('\n').toStdString();
        // Positioners place their items when the window is polished, so the positions are read
        // after a grab.
        view.grab();
        std::vector<std::vector<std::size_t>> flowRows;
        std::vector<double> rowTops;
        auto children = view.find("flow")->childItems();
        // The Repeater is itself a child item of the Flow. It has no objectName, which is how it
        // is told from the rectangles.
        children.removeIf([](QQuickItem* item) { return item->objectName().isEmpty(); });
        ASSERT_EQ(children.size(), qsizetype(c.widths.size()));
        // Sorting by the number after the "c" makes a child's position in the list equal its index
        // in widths, whatever order the Repeater inserted them in.
        std::sort(children.begin(), children.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->objectName().mid(1).toInt() < b->objectName().mid(1).toInt(); });
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            // A new y starts a new row. Comparing with the last top is enough because the children
            // are visited in index order and Flow fills its rows from the top down.
            if (rowTops.empty() || children[qsizetype(i)]->y() != rowTops.back()) {
                flowRows.emplace_back();
                rowTops.push_back(children[qsizetype(i)]->y());
            }
            flowRows.back().push_back(i);
        }
        std::vector<std::vector<std::size_t>> ruleRows;
        for (const auto& row : AskRules::wrapRows(sizes, c.width >= 0 ? std::optional<double>(c.width) : std::nullopt, 6))
            ruleRows.push_back(row.indices);
        EXPECT_EQ(flowRows, ruleRows);
        // Rows are 6 apart, as chips on a row are.
        if (rowTops.size() > 1) {
            // The first row is 20 high and the gap is 6, so the second starts at 26.
            EXPECT_EQ(rowTops[1], 26);
        }
    }
}

// An answer is model output over what meeting participants said: raw HTML in it is text, and no image
// it names is ever fetched.
TEST(AskScene, AnAnswerWithHtmlAndImagesLoadsNothing) {
    // Port 0 lets the system pick a free port, so parallel runs don't collide. A connection counts
    // as a request even if nothing is sent over it.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied until it
        // returns null.
        while (auto* socket = server.nextPendingConnection()) {
            ++requests;
            socket->close();
        }
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.serverPort());

    MeetingAssistant::Environment environment;
    environment.canAsk = [] { return true; };
    environment.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
    environment.userName = [] { return std::string("Ana"); };
    environment.startJob = [](std::function<void()>) {};
    MeetingAssistant assistant(environment, [] { return LorvanCore::MeetingQuestions::Scope{}; });
    AskThreadModel thread(assistant, {}, true);
    // Image addresses appear in three forms: an HTML tag within a paragraph, Markdown image
    // syntax, and an HTML tag as a block of its own. The list item adds styling and a link in raw
    // HTML. All of them point at the counting server.
    const std::string answer = "Look: <img src=\"" + base + "/x\"> and ![chart](" + base + "/y.png)\n\n" +
                               "<img src=\"" + base + "/block\">\n\n- <b>bold?</b> <a href=\"" + base + "/a\">a</a>";
    assistant.showSample({{platform::UUID::random(), "q", answer, std::nullopt, {}}}, false);

    OffscreenScene view(scene(QStringLiteral("Item { id: root; required property AskThreadModel thread\n"
                                             " implicitWidth: 500; implicitHeight: 500\n"
                                             " AskThread { anchors.fill: parent; model: root.thread } }")),
                        {{"thread", QVariant::fromValue(&thread)}}, {});
    ASSERT_TRUE(view.loaded()) << view.problems().join('\n').toStdString();
    view.grab();
    // Image loads are asynchronous and the server reports connections through the event loop, so
    // zero requests means something only after events have run for a while. The second grab
    // renders whatever changed in that time.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view.grab();
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(view.problems().isEmpty()) << view.problems().join('\n').toStdString();
}

// Two cards with the same text and width differ just in the preview hover flag, so a difference in
// their fill comes from the hover state.
TEST(AskScene, APreviewHoverLightsACardWithoutAPointer) {
    OffscreenScene view(scene(QStringLiteral("Item { implicitWidth: 300; implicitHeight: 160\n"
                                             " Column { y: 20; MeetingNoteCard { objectName: \"plain\"; width: 300; text: \"Weekly sync\" }\n"
                                             " MeetingNoteCard { objectName: \"lit\"; width: 300; text: \"Weekly sync\";"
                                             " PreviewEnvironment.hover: true } } }")),
                        {}, {});
    ASSERT_TRUE(view.loaded()) << view.problems().join('\n').toStdString();
    const QImage image = view.grab();
    // The lit property is checked apart from the pixels, so a failure tells a wrong state from a
    // wrong drawing.
    EXPECT_FALSE(view.find("plain")->property("lit").toBool());
    EXPECT_TRUE(view.find("lit")->property("lit").toBool());
    const auto plain = view.sceneRect(view.find("plain"));
    const auto lit = view.sceneRect(view.find("lit"));
    // The fill differs near the card's right edge, left of the arrow.
    EXPECT_NE(image.pixel(int(plain.right() - 40), int(plain.center().y())),
              image.pixel(int(lit.right() - 40), int(lit.center().y())));
}

// The keyboard reaches each link of a Markdown text in turn and follows it with Return or Space.
TEST(AskScene, TabReachesEachLinkAndReturnFollowsIt) {
    OffscreenScene view(scene(QStringLiteral(
                            "Item { id: root; implicitWidth: 400; implicitHeight: 120; property string followed\n"
                            " MarkdownView { width: 400; markdown: \"See [a](https://a.test) and [b](https://b.test).\"\n"
                            "  onLinkActivated: url => root.followed = url } }")),
                        {}, {});
    ASSERT_TRUE(view.loaded()) << view.problems().join('\n').toStdString();
    // Key events follow the window's active focus, so the window is activated and the root focused
    // before the first Tab. The first Tab then reaches link a and the second link b.
    view.window().requestActivate();
    view.root()->forceActiveFocus();
    QTest::keyClick(&view.window(), Qt::Key_Tab);
    QTest::keyClick(&view.window(), Qt::Key_Tab);
    auto* focused = view.window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    // A missing accessible interface gives an empty name, so the comparison fails instead of
    // dereferencing null.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(focused) ? QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name)
                                                             : QString(),
              QStringLiteral("b"));
    QTest::keyClick(&view.window(), Qt::Key_Return);
    EXPECT_EQ(view.root()->property("followed").toString(), QStringLiteral("https://b.test"));
    // Backtab steps from b to a, and Space must then replace the address that Return left in
    // followed.
    QTest::keyClick(&view.window(), Qt::Key_Backtab);
    QTest::keyClick(&view.window(), Qt::Key_Space);
    EXPECT_EQ(view.root()->property("followed").toString(), QStringLiteral("https://a.test"));
}

}  // namespace
