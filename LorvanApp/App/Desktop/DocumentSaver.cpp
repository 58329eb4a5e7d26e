/*
 * Asks the user where an export goes, then writes it there. The save step fills a dialog request
 * and hands over a callback, which builds the document once a path has come back and passes it to
 * the write step. Markdown goes straight to an atomic file write, while the PDF route prints HTML
 * into a temporary sibling, checks its end and renames it. Failures travel up as exceptions until
 * the callback turns them into an alert.
 */
#include "LorvanApp/App/Desktop/DocumentSaver.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <stdexcept>
#include <system_error>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/AtomicFile.h"

namespace LorvanApp {

namespace fs = std::filesystem;

namespace {
constexpr double marginTop = 54, marginSide = 60;
}

void DocumentSaver::save(const std::string& name, Format format, bool offersTranscript,
                         std::function<Document(bool)> document, SaveDialogs& dialogs,
                         platform::UserDefaults& defaults) {
    using LorvanCore::MeetingExport;
    SaveDialogs::Request request;
    request.title = "Export as " + std::string(MeetingExport::title(format));
    request.fileName = MeetingExport::fileName(name, format);
    request.extension = std::string(MeetingExport::fileExtension(format));
    request.offersTranscript = offersTranscript;
    // Ticked unless the last export said otherwise; a stored value of another kind counts as absent.
    const auto stored = defaults.object(includeTranscriptKey);
    const bool* remembered = stored ? stored->get<bool>() : nullptr;
    request.transcriptTicked = !remembered || *remembered;
    dialogs.save(request, [format, offersTranscript, document = std::move(document), &dialogs,
                           &defaults](std::optional<SaveDialogs::Answer> answer) {
        if (!answer) return;
        // An export that never offered the box leaves the transcript out, whatever the answer
        // carries, and the remembered state stays untouched. The state is stored before the write,
        // so it is kept even when the write fails.
        const bool include = offersTranscript && answer->includeTranscript;
        if (offersTranscript) defaults.set(includeTranscriptKey, include);
        // Building the document is inside the block too, so a failure there reaches the user in
        // the same way as a failed write.
        try {
            write(document(include), format, answer->path);
        } catch (const std::exception& e) {
            dialogs.alert(failed, e.what());
        }
    });
}

void DocumentSaver::write(const Document& document, Format format, const fs::path& path) {
    using LorvanCore::MeetingExport;
    if (format == Format::markdown)
        platform::writeFileAtomically(path, MeetingExport::markdown(document), platform::NewFileAccess::shared);
    else pdf(MeetingExport::html(document), path, paper(usMeasurement()));
    if (!fs::exists(path)) throw std::runtime_error("The file was not written.");
}

DocumentSaver::Paper DocumentSaver::paper(bool usMeasurement) {
    // In points, 72 to the inch: 8.5 by 11 inches gives 612 by 792.
    return usMeasurement ? Paper{612, 792} : Paper{595, 842};
}

bool DocumentSaver::usMeasurement() {
    // Only the US system counts; a British locale, which Qt reports as ImperialUKSystem, gets A4.
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem;
}

void DocumentSaver::pdf(const std::string& html, const fs::path& path, const Paper& paper) {
    const fs::path temporary = platform::temporarySibling(path);
    bool printed = false;
    {
        QPdfWriter writer(QString::fromStdString(temporary.string()));
        writer.setResolution(72);  // one device unit a point
        writer.setPageSize(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point));
        writer.setPageMargins(QMarginsF(marginSide, marginTop, marginSide, marginTop), QPageLayout::Point);
        QTextDocument text;
        text.setHtml(QString::fromStdString(html));
        // The content laid out to the printable width and flowing over as many pages as it needs.
        const QRectF printable = writer.pageLayout().paintRectPoints();
        // On US Letter the margins leave 612 - 2 * 60 = 492 points of width and 792 - 2 * 54 = 684
        // of height for each page.
        text.setPageSize(printable.size());
        text.print(&writer);
        printed = true;
    }
    // Complete only when the writer got to the end: a PDF ends with its end-of-file marker.
    const auto written = platform::readFileContents(temporary);
    // The marker is five characters long, so a distance of at most 8 from its start to the end of
    // the file allows three trailing bytes, such as a line break.
    const bool complete = printed && written && written->rfind("%%EOF") != std::string::npos &&
                          written->size() - written->rfind("%%EOF") <= 8;
    std::error_code error;
    if (!complete) {
        fs::remove(temporary, error);
        throw std::runtime_error("The PDF could not be written to " + path.parent_path().string() + ".");
    }
    fs::rename(temporary, path, error);
    if (error) {
        // A second error code keeps the rename's own error intact for the throw below.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::system_error(error, "The PDF could not be put in place");
    }
}

}  // namespace LorvanApp
