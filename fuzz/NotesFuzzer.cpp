// Notes and links: a meeting's Markdown notes as blocks, sections, previews and the export's Markdown
// and HTML, its bracketed times made links, and note and time links read back.
#include <cstdint>
#include <map>

#include "LorvanCore/Export/MeetingExport.h"
#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Notes/NotePresentation.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/AttributedText.h"

using namespace LorvanCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzzinput::text(data, size);
    MarkdownBlock::hasContent(MarkdownBlock::parse(text));
    MarkdownBlock::sections(text);
    MarkdownBlock::isEmptyMarker(text);
    NotePresentation::preview(text);
    MeetingNoteLinks::linkingTimes(text);
    MeetingNoteLinks::id(text, {"m1", "abc"});
    MeetingNoteLinks::seconds(text);

    MeetingExport::Document document{.title = std::string(text.substr(0, 64)), .notes = std::string(text)};
    MeetingExport::markdown(document);
    MeetingExport::html(document);
    MeetingExport::fileName(text, MeetingExport::Format::pdf);

    const platform::AttributedText note(text, text.size() % 2 ? std::optional<std::string>("miravo://note?id=m1")
                                                               : std::nullopt);
    MeetingNoteLinks::referencedIDs(note, {"m1"});
    MeetingNoteLinks::annotate(note, {{"m1", "Budget review"}, {"m2", std::string(text.substr(0, 16))}});
    return 0;
}
