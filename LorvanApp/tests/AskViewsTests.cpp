/*
 * Checks the logic behind the ask views without drawing anything: Markdown turned into rows, cards
 * and links, chips wrapped into rows, and the models of the ask bar and the answer thread. The
 * Markdown and wrap tests call static rules with tables of cases or drive a MarkdownDocument. The
 * model tests share a fixture whose assistant stores its jobs unrun, so a sent question stays
 * pending, while showSample puts finished turns in place. Hooks given to a thread record what it
 * would open, seek or copy.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "LorvanApp/ViewModels/Ask/AskViews.h"
#include "LorvanApp/ViewModels/Ask/MarkdownView.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {
namespace ask_tests {

using namespace std::chrono_literals;
using LorvanCore::MarkdownBlock;
using LorvanCore::MeetingNoteLinks;
using Kind = MarkdownRows::Kind;
using Card = MarkdownRows::Card;

// Links to the two meetings that titles knows. The tables use "Z" for a meeting outside it, which
// must not become a card.
const std::string noteA = MeetingNoteLinks::url("A");
const std::string noteB = MeetingNoteLinks::url("B");
const MarkdownRows::Titles titles{{"A", "Weekly sync"}, {"B", "Design review"}};

// One row as the table states it: kind, marker shown, sub-item, text, single card, cards beneath.
struct Expect {
    Kind kind;
    std::string text;
    std::optional<Card> single = std::nullopt;
    std::vector<Card> cards = {};
    // marker and subItem are compared for items only and level for headings only, so other rows
    // can leave them at their defaults.
    bool marker = false;
    bool subItem = false;
    int level = 0;
};

// A row whose only link is a known meeting becomes one card: its text goes empty and the card
// carries the words. Otherwise the text stays and the cards follow beneath, labelled with the
// meeting titles.
TEST(MarkdownView, RowsTextsAndCardsByCase) {
    // Blocks given ready-made take precedence over the Markdown. Their heading has level 0, which
    // the row must report as 1.
    const std::vector<MarkdownBlock> givenBlocks{{MarkdownBlock::Heading{0, "Zero"}}, {MarkdownBlock::Paragraph{"Given"}}};
    struct Case {
        const char* name;
        std::string markdown;
        const std::vector<MarkdownBlock>* blocks;
        bool cards;
        std::vector<Expect> rows;
    };
    // For example, "See [the sync](A) for more" gives an empty text and a single card reading "See
    // the sync for more". Adding a web link to such a paragraph keeps the text and moves the
    // meeting to a card titled "Weekly sync" beneath it.
    const std::vector<Case> cases{
        {"empty text", "", nullptr, true, {}},
        {"given blocks win, level 0 is level 1", "# Ignored\n\nText", &givenBlocks, false,
         {{Kind::heading, "Zero", {}, {}, false, false, 1}, {Kind::paragraph, "Given"}}},
        {"deep headings share the second style", "### Three", nullptr, false, {{Kind::heading, "Three", {}, {}, false, false, 2}}},
        {"item and tab sub-item", "- one\n  - two", nullptr, false,
         {{Kind::item, "one", {}, {}, true, false}, {Kind::item, "two", {}, {}, true, true}}},
        {"what the reader rejects shows literally", "*not \xff read*", nullptr, false,
         {{Kind::paragraph, "*not \xff read*"}}},
        {"a paragraph that is only its link is one card", "[Catch-up](" + noteA + ")", nullptr, true,
         {{Kind::paragraph, "", Card{"A", "Catch-up"}}}},
        {"words around the one link label the card", "See [the sync](" + noteA + ") for more", nullptr, true,
         {{Kind::paragraph, "", Card{"A", "See the sync for more"}}}},
        {"an item of that kind has no marker", "- [Catch-up](" + noteA + ")\n- plain", nullptr, true,
         {{Kind::item, "", Card{"A", "Catch-up"}}, {Kind::item, "plain", {}, {}, true}}},
        {"a title mention counts as a link", "As decided in Weekly sync.", nullptr, true,
         {{Kind::paragraph, "", Card{"A", "As decided in Weekly sync."}}}},
        {"a web link keeps the text, the card beneath",
         "In [the sync](" + noteA + "), see [docs](https://docs.test).", nullptr, true,
         {{Kind::paragraph, "In the sync, see docs.", {}, {Card{"A", "Weekly sync"}}}}},
        {"two meetings give two cards in order", "[B](" + noteB + ") then [A](" + noteA + ")", nullptr, true,
         {{Kind::paragraph, "B then A", {}, {Card{"B", "Design review"}, Card{"A", "Weekly sync"}}}}},
        {"an unknown meeting is an ordinary link", "[Gone](" + MeetingNoteLinks::url("Z") + ")", nullptr, true,
         {{Kind::paragraph, "Gone"}}},
        {"an unknown link prevents the single card", "[Gone](" + MeetingNoteLinks::url("Z") + ") and [A](" + noteA + ")",
         nullptr, true, {{Kind::paragraph, "Gone and A", {}, {Card{"A", "Weekly sync"}}}}},
        {"cards off: nothing is a card, every item has its marker", "- [Catch-up](" + noteA + ")", nullptr, false,
         {{Kind::item, "Catch-up", {}, {}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = MarkdownRows::rows(c.markdown, c.blocks, titles, c.cards, true);
        // An assertion, because the loop indexes both lists by the same i.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].kind, c.rows[i].kind);
            EXPECT_EQ(rows[i].text.string(), c.rows[i].text);
            EXPECT_EQ(rows[i].single, c.rows[i].single);
            EXPECT_EQ(rows[i].cards, c.rows[i].cards);
            if (rows[i].kind == Kind::item) {
                EXPECT_EQ(rows[i].marker, c.rows[i].marker);
                EXPECT_EQ(rows[i].subItem, c.rows[i].subItem);
            }
            if (rows[i].kind == Kind::heading) {
                EXPECT_EQ(rows[i].level, c.rows[i].level);
            }
        }
    }
}

// Styled text must carry no address from the data: an href holds just a position in links, which
// the caller looks up again on a click.
TEST(MarkdownView, StyledTextEscapesTheDataAndNamesLinksByIndex) {
    std::vector<std::string> links;
    const auto text = MarkdownRows::inlineText("**a** <img src=\"http://127.0.0.1:1/x\"> [w](https://w.test) `c`", {});
    const QString styled = MarkdownRows::styledText(text, links);
    // Angle brackets and quotes from the input come out as entities, so the image tag is shown as
    // text, while the tags made from Markdown styles stay live.
    EXPECT_EQ(styled, QStringLiteral("<b>a</b> &lt;img src=&quot;http://127.0.0.1:1/x&quot;&gt; "
                                     "<a href=\"#0\">w</a> <tt>c</tt>"));
    EXPECT_EQ(links, std::vector<std::string>{"https://w.test"});

    MarkdownDocument document;
    document.setMarkdown(QStringLiteral("Intro\n\n- [w](https://w.test)\n  - sub"));
    const auto rows = document.rows();
    ASSERT_EQ(rows.size(), 3);
    // Top-level items and sub-items have different bullets, and the sub-item is indented by 20.
    EXPECT_EQ(rows[1].toMap()["marker"].toString(), QStringLiteral("\u2022"));
    EXPECT_EQ(rows[2].toMap()["marker"].toString(), QStringLiteral("\u25AA\uFE0E"));
    EXPECT_EQ(rows[2].toMap()["indent"].toDouble(), 20.0);
    EXPECT_EQ(rows[2].toMap()["plain"].toString(), QStringLiteral("sub"));
    EXPECT_EQ(document.link(QStringLiteral("#0")), QStringLiteral("https://w.test"));
    // An index beyond the list and a href that isn't of the "#n" form both give an empty string,
    // so a real address passed in directly is not followed.
    EXPECT_EQ(document.link(QStringLiteral("#9")), QString());
    EXPECT_EQ(document.link(QStringLiteral("https://w.test")), QString());
}

// Stops and hrefs are numbered differently, as a link with mixed styles takes one href per styled
// run but is a single stop.
TEST(MarkdownView, EachLinkIsOneKeyboardStopWithItsOwnMarkedText) {
    // A link split by a style is one stop; two links side by side are two.
    const auto text = MarkdownRows::inlineText("See [**the** plan](https://p.test)[docs](https://d.test) and [x](https://x.test).", {});
    // "the" in bold and " plan" are two runs with hrefs 0 and 1, so the first stop starts at 0 and
    // the next, docs, at 2. Runs are joined by being parts of one link, not by mere adjacency,
    // since docs follows with no space between.
    const auto stops = MarkdownRows::linkStops(text);
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0], (MarkdownRows::LinkStop{0, "the plan", "https://p.test"}));
    EXPECT_EQ(stops[1], (MarkdownRows::LinkStop{2, "docs", "https://d.test"}));
    EXPECT_EQ(stops[2], (MarkdownRows::LinkStop{3, "x", "https://x.test"}));
    std::vector<std::string> links;
    // The 1 is the place in the list of stops, not a href: stop 1 is docs, whose href is #2, and
    // it alone gets the bold and underline.
    EXPECT_EQ(MarkdownRows::styledText(text, links, 1),
              QStringLiteral("See <a href=\"#0\"><b>the</b></a><a href=\"#1\"> plan</a><a href=\"#2\"><b><u>docs</u></b></a> "
                             "and <a href=\"#3\">x</a>."));

    MarkdownDocument document;
    // The links lie in different paragraphs, so the numbering has to run on across rows for link()
    // to find b under #1.
    document.setMarkdown(QStringLiteral("[a](https://a.test)\n\nThen [b](https://b.test)."));
    const auto rows = document.rows();
    ASSERT_EQ(rows.size(), 2);
    const auto second = rows[1].toMap()["stops"].toList();
    ASSERT_EQ(second.size(), 1);
    // The second row's hrefs continue the document's numbering, in its marked text too.
    EXPECT_EQ(second[0].toMap()["href"].toString(), QStringLiteral("#1"));
    EXPECT_EQ(second[0].toMap()["title"].toString(), QStringLiteral("b"));
    EXPECT_EQ(second[0].toMap()["marked"].toString(), QStringLiteral("Then <a href=\"#1\"><b><u>b</u></b></a>."));
    EXPECT_EQ(document.link(QStringLiteral("#1")), QStringLiteral("https://b.test"));
}

// ---- Wrap layout ---------------------------------------------------------------------------------

TEST(WrapLayout, RowsAndSizesByWidth) {
    using Rows = std::vector<std::vector<std::size_t>>;
    // The differing heights show that a row is as tall as its tallest chip.
    const std::vector<AskRules::Size> chips{{50, 20}, {60, 24}, {70, 20}};
    struct Case {
        const char* name;
        std::vector<AskRules::Size> children;
        std::optional<double> width;
        Rows rows;
        AskRules::Size size;
    };
    // With spacing 6, width 120 holds 50 + 6 + 60 = 116, while the third chip would need 192 and
    // wraps. The heights are then 24 + 6 + 20 = 50. A given width is reported as it stands, even
    // with a chip of 200 in 100; without one the row's own 192 counts. No children still give one
    // empty row of height 0.
    const Case cases[] = {
        {"three chips in 120", chips, 120, {{0, 1}, {2}}, {120, 24 + 6 + 20}},
        {"exact fit stays", chips, 116, {{0, 1}, {2}}, {116, 50}},
        {"one short of the fit wraps", chips, 115, {{0}, {1}, {2}}, {115, 20 + 6 + 24 + 6 + 20}},
        {"wider than the width, alone", {{30, 10}, {200, 10}, {30, 10}}, 100, {{0}, {1}, {2}}, {100, 42}},
        {"width 0: a row each", chips, 0, {{0}, {1}, {2}}, {0, 76}},
        {"unspecified width: one row", chips, std::nullopt, {{0, 1, 2}}, {192, 24}},
        {"no children, a width", {}, 80, {{}}, {80, 0}},
        {"no children, no width", {}, std::nullopt, {{}}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        // The rows and the size come from separate calls with the same input, so both are checked
        // against one case.
        for (const auto& row : AskRules::wrapRows(c.children, c.width, 6)) rows.push_back(row.indices);
        EXPECT_EQ(rows, c.rows);
        const auto size = AskRules::wrapSize(c.children, c.width, 6);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
    }
}

// ---- Ask bar and thread --------------------------------------------------------------------------

// An assistant whose conversation the tests set; asking records the question (its job never runs).
class AskFixture : public ::testing::Test {
protected:
    // Qt allows one application object per process, so an existing one is reused. argc and argv
    // are static because QCoreApplication keeps referring to them for its lifetime.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ask-tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }
    // canAsk is read through this at call time, so a test can change the flag after the assistant
    // is built. Jobs are kept and not run, which leaves an asked question without an answer.
    MeetingAssistant::Environment environment() {
        MeetingAssistant::Environment e;
        e.canAsk = [this] { return canAsk; };
        e.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        e.userName = [] { return std::string("Ana"); };
        e.startJob = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        return e;
    }
    // Takes the sources before the error, as tests give them more often, while Turn itself holds
    // the error first; the return statement swaps them. Each turn gets a fresh random id.
    static MeetingAssistant::Turn turn(std::string question, std::optional<std::string> answer,
                                       std::vector<std::string> sources = {}, std::optional<std::string> error = {}) {
        return {platform::UUID::random(), std::move(question), std::move(answer), std::move(error), std::move(sources)};
    }

    // canAsk and jobs stand before assistant because its environment reaches both through this.
    // Members are built in order and destroyed in reverse, so both exist for as long as the
    // assistant does.
    bool canAsk = true;
    std::vector<std::function<void()>> jobs;
    MeetingAssistant assistant{environment(), [] { return LorvanCore::MeetingQuestions::Scope{}; }};
};

TEST_F(AskFixture, BarSendsTheDraftAsTypedOnlyWhenItHoldsTextAndNothingIsPending) {
    AskBarModel bar;
    bar.setAssistant(&assistant);
    QSignalSpy asked(&bar, &AskBarModel::asked);

    // empty() looks at the raw draft but canSend() needs more than white space, so three spaces
    // are neither empty nor sendable, and the refused send leaves them in place.
    bar.setDraft(QStringLiteral("   "));
    EXPECT_FALSE(bar.empty());  // white space hides the chips and "Chat"
    EXPECT_FALSE(bar.canSend());
    EXPECT_FALSE(bar.send());
    EXPECT_EQ(bar.draft(), QStringLiteral("   "));

    bar.setDraft(QStringLiteral("  What was decided?  "));
    EXPECT_TRUE(bar.canSend());
    // A successful send clears the draft and signals asked once. The question arrives without its
    // outer spaces.
    EXPECT_TRUE(bar.send());
    EXPECT_TRUE(bar.empty());
    EXPECT_EQ(asked.count(), 1);
    ASSERT_EQ(assistant.turns().size(), 1u);
    EXPECT_EQ(assistant.turns()[0].question, "What was decided?");
    // The job was stored and never run, so the assistant goes on asking, which the next part
    // relies on.
    EXPECT_TRUE(assistant.asking());

    bar.setDraft(QStringLiteral("And who?"));
    EXPECT_FALSE(bar.canSend());  // an answer is pending: Return keeps the text
    EXPECT_FALSE(bar.send());
    EXPECT_EQ(bar.draft(), QStringLiteral("And who?"));
    EXPECT_EQ(assistant.turns().size(), 1u);
}

TEST_F(AskFixture, SourceChipsLeaveOutTheMeetingsTheAnswerLinksOrNames) {
    const std::map<std::string, std::string> known{{"A", "Weekly sync"}, {"B", "Design review"}, {"C", "Planning"}};
    // A is left out for its link and C because its title "Planning" stands in the text, which
    // leaves B. Where nothing is named, the sources keep their given order and are not sorted.
    EXPECT_EQ(AskRules::sourceChips("Per [the sync](" + noteA + ") and Planning.", {"C", "A", "B"}, known),
              (std::vector<std::string>{"B"}));
    EXPECT_EQ(AskRules::sourceChips("Nothing named.", {"C", "A"}, known), (std::vector<std::string>{"C", "A"}));

    // B and GONE are both absent from names, so the hook returns nullopt for them.
    std::map<std::string, std::string> names{{"A", "Weekly sync"}, {"C", "Planning"}};
    AskThreadModel::Hooks hooks;
    hooks.sourceTitle = [&](const std::string& id) -> std::optional<std::string> {
        if (auto it = names.find(id); it != names.end()) return it->second;
        return std::nullopt;
    };
    AskThreadModel thread(assistant, hooks, true);
    thread.setTitles(known);
    assistant.showSample({turn("q", "See [B](" + noteB + ").", {"A", "B", "GONE", "C"})}, false);
    const auto chips = thread.sources(0);
    ASSERT_EQ(chips.size(), 2);  // B is linked, GONE names no meeting
    EXPECT_EQ(chips[0].toMap()["id"], QStringLiteral("A"));
    EXPECT_EQ(chips[1].toMap()["title"], QStringLiteral("Planning"));

    // No sourceTitle hook means no titles to show, so even sources the answer leaves out give no
    // chips.
    AskThreadModel withoutTitles(assistant, {}, true);
    EXPECT_TRUE(withoutTitles.sources(0).isEmpty());
}

// openLink returns the name of the route taken, and the hooks record the call it made, so a case
// checks both the decision and its effect.
TEST_F(AskFixture, LinksGoToTheirPlaceAndEverythingElseIsDropped) {
    std::vector<std::string> calls;
    AskThreadModel::Hooks hooks;
    hooks.openSource = [&](const std::string& id) { calls.push_back("open " + id); };
    hooks.seek = [&](double s) { calls.push_back("seek " + std::to_string(static_cast<int>(s))); };
    hooks.openWeb = [&](const std::string& url) { calls.push_back("web " + url); };
    AskThreadModel thread(assistant, hooks, false);
    thread.setTitles({{"A", "Weekly sync"}});
    struct Case {
        std::string url;
        const char* route;
        const char* call;
    };
    const Case cases[] = {
        {noteA, "open", "open A"},
        {MeetingNoteLinks::timeURL(75), "seek", "seek 75"},
        {"https://docs.test/a", "browser", "web https://docs.test/a"},
        {"http://docs.test/a", "browser", "web http://docs.test/a"},
        {"mailto:ana@example.com", "dropped", nullptr},
        {MeetingNoteLinks::url("Z"), "dropped", nullptr},
        {"HTTPS://docs.test", "dropped", nullptr},
        {"docs.test/a", "dropped", nullptr},
        {"javascript:alert(1)", "dropped", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The cases share one thread and one list, so earlier calls are removed first.
        calls.clear();
        EXPECT_EQ(thread.openLink(QString::fromStdString(c.url)), QString::fromLatin1(c.route));
        EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }

    // Without seeking a time link is still handled (it does nothing) and time stamps stay text.
    AskThreadModel meetingless(assistant, {}, false);
    EXPECT_EQ(meetingless.openLink(QString::fromStdString(MeetingNoteLinks::timeURL(3))), QStringLiteral("seek"));
    // Both threads read the same assistant, so one sample shows the difference: 1:05 is 60 + 5 =
    // 65 seconds, and it becomes a link only in the thread that has a seek hook.
    assistant.showSample({turn("q", "At [1:05] they agreed.")}, false);
    EXPECT_EQ(meetingless.answerText(0), QStringLiteral("At [1:05] they agreed."));
    EXPECT_EQ(thread.answerText(0),
              QString::fromStdString("At [1:05](" + MeetingNoteLinks::timeURL(65) + ") they agreed."));
}

TEST_F(AskFixture, FollowUpsLeaveOutWhatWasAskedAndCopyResetsAfterTheFirstCopy) {
    // The virtual clock moves only when advanced, so the reset of the copied mark can be tested to
    // the millisecond without waiting.
    platform::VirtualClock clock;
    QStringList clipboard;
    AskThreadModel::Hooks hooks;
    hooks.putOnClipboard = [&](const QString& text) { clipboard << text; };
    hooks.timers = &clock.timers();
    // Posted jobs run at once, so the mark is already cleared when advance() returns.
    hooks.postToMain = [](std::function<void()> job) { job(); };
    AskThreadModel thread(assistant, hooks, true);

    const auto first = thread.followUps();
    ASSERT_EQ(first.size(), 3);
    // The first suggestion is asked in capitals. It must still disappear, and another takes its
    // place, so the count stays at three.
    std::vector<MeetingAssistant::Turn> turns{turn(first.front().toUpper().toStdString(), "Done.")};
    assistant.showSample(turns, false);
    EXPECT_FALSE(thread.followUps().contains(first.front()));  // asked in other letters counts
    EXPECT_EQ(thread.followUps().size(), 3);
    // Everything asked: no chips left, which the thread still shows under "Ask next".
    for (const auto& question : LorvanCore::MeetingQuestionPrompt::librarySuggestions())
        turns.push_back(turn(question, "Done."));
    // The three first offered are added to the library's suggestions, so the list must be empty
    // even if one of them came from elsewhere.
    for (const auto& question : first) turns.push_back(turn(question.toStdString(), "Done."));
    assistant.showSample(turns, false);
    EXPECT_TRUE(thread.followUps().isEmpty());

    assistant.showSample({turn("q", "At [1:05] **they** agreed.")}, false);
    // Copied marks are kept by turn id. The id is read after showSample, since turn() draws a new
    // one for each sample.
    const QString id = QString::fromStdString(assistant.turns()[0].id.uuidString());
    thread.copyAnswer(0);
    // The copies are at 0 and 1000 ms. The mark is still there at 1599 and gone at 1600, so the
    // second copy doesn't restart the delay; if it did, the mark would last until 2600.
    clock.advance(1000ms);
    thread.copyAnswer(0);
    EXPECT_TRUE(thread.copied().contains(id));
    clock.advance(599ms);
    EXPECT_TRUE(thread.copied().contains(id));
    clock.advance(1ms);
    EXPECT_FALSE(thread.copied().contains(id));  // 1.6 s after the first of the two copies
    // Both copies reach the clipboard, as the answer's own Markdown with the time stamp and the
    // asterisks unchanged.
    EXPECT_EQ(clipboard, (QStringList{"At [1:05] **they** agreed.", "At [1:05] **they** agreed."}));
}

}  // namespace ask_tests
}  // namespace LorvanApp
