/*
 * Builds sample conversations and Markdown notes and appends them as previews of two QML scenes.
 * `add` asks `Samples::make` for an assistant and a thread model in a given state, then puts a
 * pointer to that model into the preview's properties. The turns are ready-made and a started job
 * is dropped, so no question is answered here. The object has to outlive the drawing of the
 * previews it added.
 */
#include "LorvanApp/Previews/AskPreviews.h"

#include <QVariant>

#include <list>

#include "LorvanApp/ViewModels/Ask/AskViews.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"

namespace LorvanApp {

using LorvanCore::MeetingNoteLinks;

namespace {

// The one table of meetings behind the samples: the source hook, the thread's titles and the
// note's cards all read it. An id used in a turn or a link needs an entry here, or the hook finds
// no title for it.
const std::map<std::string, std::string> titles{{"m1", "Weekly product sync"},
                                                {"m2", "Design review: onboarding"},
                                                {"m3", "Customer call with Northwind"},
                                                {"m4", "Planning for the beta"}};

// A turn's state lies in what is left out: neither answer nor error is a question still waiting,
// an error without an answer is one that failed.
MeetingAssistant::Turn turn(const char* question, std::optional<std::string> answer,
                            std::vector<std::string> sources = {}, std::optional<std::string> error = {}) {
    return {platform::UUID::random(), question, std::move(answer), std::move(error), std::move(sources)};
}

QStringList list(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& item : items) out << QString::fromStdString(item);
    return out;
}

}  // namespace

struct AskPreviews::Samples {
    struct Conversation {
        std::unique_ptr<MeetingAssistant> assistant;
        // Declared after the assistant, so it is destroyed first, while the assistant it was built
        // on still exists.
        std::unique_ptr<AskThreadModel> thread;
    };
    std::list<Conversation> conversations;

    AskThreadModel& make(bool canAsk, std::vector<MeetingAssistant::Turn> turns, bool asking) {
        MeetingAssistant::Environment environment;
        environment.canAsk = [canAsk] { return canAsk; };
        environment.endpoints = [] { return LorvanCore::NotesModel::Endpoints{}; };
        environment.userName = [] { return std::string("Ana Preview"); };
        // The job is taken and never run, so a sample stays in the state it was given.
        environment.startJob = [](std::function<void()>) {};
        auto& c = conversations.emplace_back();
        c.assistant = std::make_unique<MeetingAssistant>(environment, [] { return LorvanCore::MeetingQuestions::Scope{}; });
        AskThreadModel::Hooks hooks;
        hooks.sourceTitle = [](const std::string& id) -> std::optional<std::string> {
            if (auto it = titles.find(id); it != titles.end()) return it->second;
            return std::nullopt;
        };
        c.thread = std::make_unique<AskThreadModel>(*c.assistant, hooks, true);
        c.thread->setTitles(titles);
        c.assistant->showSample(std::move(turns), asking);
        return *c.thread;
    }
};

AskPreviews::AskPreviews() : samples_(std::make_unique<Samples>()) {}
// Defined here, where `Samples` is complete: the unique_ptr cannot delete a type that is only
// declared, as it is in the header.
AskPreviews::~AskPreviews() = default;

void AskPreviews::add(std::vector<Preview>& previews) {
    const QStringList suggestions = list(LorvanCore::MeetingQuestionPrompt::librarySuggestions());
    const std::string answer =
        "Three things were settled this week:\n\n"
        "- The beta ships to forty more teams on **Monday**, as agreed in [the product sync](" +
        MeetingNoteLinks::url("m1") + ").\n"
        "- The calendar import keeps its old screen until the fix lands; see the "
        "[import notes](https://docs.example.com/import).\n"
        "  - Ben owns the fix, due *Thursday*.\n"
        "- [Design review: onboarding](" + MeetingNoteLinks::url("m2") + ")\n\n"
        "Nobody discussed the pricing page, so that is still open. Raw text such as <img src=\"x\"> stays text.";
    const auto add = [&](const char* name, AskThreadModel& thread, QStringList bar, bool chat = false) {
        // The variant carries a bare pointer to the thread; `samples_` keeps ownership.
        previews.push_back({name, "AskScene",
                            {{"thread", QVariant::fromValue(&thread)},
                             {"suggestions", suggestions},
                             {"barSuggestions", bar},
                             {"offersChat", chat}},
                            "Miravo.Previews"});
    };
    add("Ask-empty", samples_->make(true, {}, false), suggestions);
    add("Ask-pending", samples_->make(true, {turn("What was decided this week?", std::nullopt)}, true), {});
    // The answer links m1 and m2, while m3 and m4 are sources it never links, so the picture has
    // both kinds. The sources are also out of id order.
    add("Ask-answered",
        samples_->make(true, {turn("What was decided this week?", answer, {"m1", "m3", "m4", "m2"})}, false), {}, true);
    add("Ask-failed",
        samples_->make(true,
                       {turn("Who owns the import fix?", "Ben owns it.", {"m1"}),
                        turn("And the pricing page?", std::nullopt, {},
                             "The text model did not answer within 150 seconds. Check that it is running.")},
                       false),
        {});
    // `canAsk` is false here, and the turn fails with the assistant's own text, so the picture
    // follows that wording when it changes.
    add("Ask-no-model",
        samples_->make(false, {turn("What happened last week?", std::nullopt, {}, std::string(MeetingAssistant::chooseModel))},
                       false),
        suggestions);

    // The same titles with keys and values as QStrings, in the map type QML reads as an object.
    const QVariantMap noteTitles = [] {
        QVariantMap map;
        for (const auto& [id, title] : titles) map.insert(QString::fromStdString(id), QString::fromStdString(title));
        return map;
    }();
    const QString note = QString::fromStdString(
        "# Week of 8 December\n\nA short week with **three** meetings and one *open* question.\n\n"
        "## Decisions\n\n- Ship the beta on Monday.\n  - Forty more teams.\n- Keep the `old importer` for now.\n\n"
        "## Meetings\n\n- [Weekly product sync](" + MeetingNoteLinks::url("m1") + ")\n"
        "- Customer call with Northwind raised the import problem again, see [the ticket](https://t.example.com/42).\n");
    previews.push_back({"Markdown-document", "MarkdownScene", {{"markdown", note}, {"noteTitles", noteTitles}},
                        "Miravo.Previews"});
    // The same note and titles as the preview before, so the two differ by `documentStyle` and
    // `lit` alone.
    previews.push_back({"Markdown-compact-lit",
                        "MarkdownScene",
                        {{"markdown", note}, {"noteTitles", noteTitles}, {"documentStyle", false}, {"lit", true}},
                        "Miravo.Previews"});
}

}  // namespace LorvanApp
