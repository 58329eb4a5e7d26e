/*
 * Updates a meeting's structured record by sending a text model the earlier items and the newest
 * turns, then turning its JSON reply into items. update joins the steps: instructions and input
 * build the request, and parse checks the reply against the turn ids the model was shown. The
 * parsed items replace the earlier ones instead of being merged with them, so an item the model
 * leaves out of a usable reply is gone. A reply without a usable item leaves the earlier record in
 * place.
 */
#include "LorvanCore/Prompts/MeetingStateExtractor.h"

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {

namespace {

// The keys in this JSON shape are the ones parse looks up. Renaming one on one side only makes
// parse drop items or lose their assignees.
constexpr std::string_view stateInstructions =
    R"text(You maintain a structured record of a meeting that is still going on.

You are given the record so far and the newest part of the transcript.
Return the complete updated record, not only the changes.

Rules:
- Revise what you already wrote when the new transcript contradicts or
  refines it. Keep what still holds, unchanged.
- Record only what was actually said. Never infer a decision that was
  discussed but not settled, and never invent an owner for a task.
  If nobody took it, leave the assignee out.
- An open question is one the participants raised and did not answer,
  or a point they explicitly deferred — never something that is merely
  unclear to you as a reader. A transcript missing context is not a
  question the meeting had.
- Every item must cite the turn ids it came from.
- Keep each item to one sentence.

Answer with JSON only, in this shape:
{"items": [{"kind": "summary|decision|openQuestion|topic",
            "text": "...", "sources": ["turn-id"]},
           {"kind": "actionItem", "text": "...", "assignee": "Name",
            "sources": ["turn-id"]}]}
Only an action item has an assignee, and only when a person was named;
otherwise leave the field out rather than writing "none".)text";

}  // namespace

std::vector<MeetingStateItem> MeetingStateExtractor::update(const std::vector<MeetingStateItem>& previous,
                                                            const std::vector<TurnRecord>& newTurns,
                                                            const SpeakerName& speakerName,
                                                            TranscriptionLanguage language, std::optional<Date> heldOn,
                                                            std::stop_token stop,
                                                            const std::optional<std::string>& timeZoneID) const {
    if (newTurns.empty()) return previous;
    const std::string reply =
        model_->complete(instructions(language, heldOn, timeZoneID), input(previous, newTurns, speakerName), stop);
    // Ids cited by earlier items count as known too, because the model reads them in the record
    // and repeats them for items it keeps. With the new turns alone, an item resting on t1 would
    // lose its source once only t9 is new, and parse would drop it.
    std::set<std::string> known;
    for (const auto& turn : newTurns) known.insert(turn.id);
    for (const auto& item : previous) known.insert(item.sourceTurnIDs.begin(), item.sourceTurnIDs.end());
    auto items = parse(reply, known);
    // No items can mean a malformed reply as well as an empty list, so the model cannot clear the
    // record by answering with nothing.
    return items.empty() ? previous : items;
}

std::string MeetingStateExtractor::instructions(TranscriptionLanguage language, std::optional<Date> heldOn,
                                                const std::optional<std::string>& timeZoneID) {
    std::string text(stateInstructions);
    // The record's instructions are English, so the date is too, whatever the meeting's language.
    if (heldOn) text += SummaryPrompt::datingClause(*heldOn, TranscriptionLanguage::english, timeZoneID);
    // The instructions are in English, so the language of the items has to be named separately.
    switch (language) {
        case TranscriptionLanguage::english:
            text += "\n\nWrite the item text in English.";
            break;
        case TranscriptionLanguage::german:
            text += "\n\nWrite the item text in German.";
            break;
        case TranscriptionLanguage::automatic:
            text += "\n\nWrite the item text in the language the meeting is being held in.";
            break;
    }
    return text;
}

std::string MeetingStateExtractor::input(const std::vector<MeetingStateItem>& previous,
                                         const std::vector<TurnRecord>& newTurns, const SpeakerName& speakerName) {
    std::string text;
    if (previous.empty()) {
        text += "RECORD SO FAR: (empty, the meeting has just started)\n\n";
    } else {
        text += "RECORD SO FAR:\n";
        // An item becomes a line such as "- decision: Ship on Friday (sources: t3, t7)". The ids
        // are written out so that the model can cite them again.
        for (const auto& item : previous) {
            text += "- ";
            text += MeetingStateItem::rawValue(item.kind);
            if (item.kind == MeetingStateItem::Kind::actionItem)
                if (auto name = MeetingStateItem::named(item.assignee)) text += " [" + *name + "]";
            text += ": " + item.text + " (sources: ";
            for (std::size_t i = 0; i < item.sourceTurnIDs.size(); ++i) text += (i ? ", " : "") + item.sourceTurnIDs[i];
            text += ")\n";
        }
        text += "\n";
    }
    text += "NEW TRANSCRIPT:\n";
    // The id stands in front of its turn because the model must cite it and parse compares ids
    // exactly. speakerName is called for each turn; an empty function would throw
    // std::bad_function_call here.
    for (const auto& turn : newTurns)
        text += "[" + turn.id + "] " + speakerName(turn.speakerID) + ": " + turn.displayText() + "\n";
    return text;
}

// Works at two levels: a reply of the wrong overall shape gives no items, while a faulty item in a
// well-formed list is skipped on its own.
std::vector<MeetingStateItem> MeetingStateExtractor::parse(std::string_view reply,
                                                           const std::set<std::string>& knownTurnIDs) {
    const auto json = PromptText::braced(PromptText::trimmedView(reply));
    if (!json) return {};
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next test catches syntax errors as well.
    const auto root = nlohmann::json::parse(*json, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return {};
    const auto found = root.find("items");
    if (found == root.end() || !found->is_array()) return {};
    // One element that is not an object rejects the whole reply, even when the items before it are
    // sound; update then keeps the earlier record.
    for (const auto& element : *found)
        if (!element.is_object()) return {};

    std::vector<MeetingStateItem> items;
    for (const auto& element : *found) {
        // The cap counts accepted items, so skipped elements do not use it up.
        if (items.size() == maxItems) break;
        const auto kindField = element.find("kind");
        if (kindField == element.end() || !kindField->is_string()) continue;
        const auto kind = MeetingStateItem::kindFromRawValue(kindField->get_ref<const std::string&>());
        if (!kind) continue;
        const auto textField = element.find("text");
        if (textField == element.end() || !textField->is_string()) continue;
        // A view into the string held by root, which lives until the function returns; the item
        // gets its own copy further down.
        const auto text = PromptText::trimmedView(textField->get_ref<const std::string&>());
        if (text.empty()) continue;
        std::vector<std::string> sources;
        if (const auto field = element.find("sources"); field != element.end() && field->is_array()) {
            // One entry that is not a string voids the whole list, while an unknown id is only
            // left out: ["t1", 7] gives no source, and ["t1", "x"] gives t1 when x is unknown.
            bool allStrings = true;
            for (const auto& source : *field) allStrings = allStrings && source.is_string();
            if (allStrings)
                for (const auto& source : *field)
                    if (knownTurnIDs.contains(source.get_ref<const std::string&>()))
                        sources.push_back(source.get<std::string>());
        }
        // An item must cite at least one known turn, which keeps items with invented ids out of
        // the record.
        if (sources.empty()) continue;
        MeetingStateItem item;
        // Each parsed item gets a new id, even one the model carried over unchanged, so ids cannot
        // be used to follow an item from one update to the next.
        item.id = platform::UUID::random().uuidString();
        item.kind = *kind;
        item.text = std::string(text);
        item.sourceTurnIDs = std::move(sources);
        // An assignee given for another kind is ignored, in line with the instructions.
        if (*kind == MeetingStateItem::Kind::actionItem)
            if (const auto field = element.find("assignee"); field != element.end() && field->is_string())
                item.assignee = MeetingStateItem::named(field->get<std::string>());
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace LorvanCore
