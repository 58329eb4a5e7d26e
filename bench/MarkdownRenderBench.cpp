// markdown-render: a long answer turned into the Markdown view's rows (blocks, styled runs, note
// cards) against Qt's own Markdown reader on the same text.
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchReport.h"
#include "LorvanApp/ViewModels/Ask/MarkdownView.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"

namespace {

using LorvanApp::MarkdownDocument;
using LorvanCore::MeetingNoteLinks;

// Input shared by both benchmarks: the text goes to either reader, while the titles, keyed by
// meeting id, go to the Markdown view alone.
struct Sample {
    QString markdown;
    QVariantMap titles;
};

// 300 blocks (headings, paragraphs and bullet lists) with 50 note links, several title mentions and web
// links, over 200 known meetings.
const Sample& sample() {
    // Built on the first call and kept until exit, so both benchmarks read identical text. main
    // makes that first call before timing starts.
    static const Sample s = [] {
        Sample out;
        for (int i = 0; i < 200; ++i)
            out.titles.insert(QStringLiteral("m%1").arg(i), QStringLiteral("Project review number %1").arg(i));
        std::string text;
        int links = 0;
        // Blocks cycle by remainder of three: 0 is a heading, 1 a paragraph, 2 a nested bullet
        // list, giving 100 of each kind.
        for (int block = 0; block < 300; ++block) {
            switch (block % 3) {
            case 0: text += "## Section " + std::to_string(block) + " of the *answer*\n\n"; break;
            case 1:
                text += "The team **agreed** to ship on Monday after `review`, as Project review number " +
                        std::to_string(block % 200) + " showed";
                // Paragraph blocks with an odd number are 1, 7, 13 up to 295, exactly 50 of them,
                // so the cap and the parity test agree. Link ids step by four from m0 to m196 and
                // stay within the 200 known titles.
                if (links < 50 && block % 2 == 1) {
                    text += ", see [the notes](" + MeetingNoteLinks::url("m" + std::to_string(links * 4)) + ")";
                    ++links;
                }
                text += " and [the plan](https://plan.example.com/" + std::to_string(block) + ").\n\n";
                break;
            default:
                text += "- First point with _emphasis_ and more words to read\n  - A sub-point of it\n"
                        "- Second point, owner Ben, due Thursday\n\n";
            }
        }
        out.markdown = QString::fromStdString(text);
        return out;
    }();
    return s;
}

void BM_MarkdownView(benchmark::State& state) {
    const auto& s = sample();
    for (auto _ : state) {
        // A new document per pass, so no rows carry over from the pass before; its construction
        // and destruction are timed, as they are for Qt's reader below.
        MarkdownDocument document;
        document.setNoteTitles(s.titles);
        document.setNoteCards(true);
        document.setMarkdown(s.markdown);
        auto rows = document.rows();
        benchmark::DoNotOptimize(rows.size());
    }
}

void BM_QtMarkdown(benchmark::State& state) {
    const auto& s = sample();
    for (auto _ : state) {
        QTextDocument document;
        document.setMarkdown(s.markdown);
        benchmark::DoNotOptimize(document.blockCount());
    }
}

BENCHMARK(BM_MarkdownView)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_QtMarkdown)->MinTime(0.5)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

// The platform variable has to be set before the application object exists, because Qt picks its
// platform plugin while constructing it.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);  // Qt's reader lays text out with the application's fonts
    sample();
    const auto seconds = miravo::bench::runAll(argc, argv);
    // Both benchmarks must have run, since at() throws for a missing name.
    const double view = seconds.at("BM_MarkdownView");
    const double qt = seconds.at("BM_QtMarkdown");
    std::printf("Markdown view rows of a 300-block answer: %.2f ms; Qt's Markdown reader: %.2f ms\n", view * 1e3,
                qt * 1e3);
    // A view time of 6 ms against 4 ms for Qt prints 1.50, just meeting the goal.
    std::printf("markdown-render: %.2f ratio to Qt's Markdown reader (goal <= 1.5)\n", view / qt);
    return 0;
}
