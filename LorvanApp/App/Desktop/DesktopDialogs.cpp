/*
 * Turns the export's and the vault's requests into platform dialog calls and passes each answer on
 * through the caller's callback, so nothing is held here between the question and its answer.
 */
#include "LorvanApp/App/Desktop/DesktopDialogs.h"

#include "platform/dialogs/Dialogs.h"

namespace LorvanApp {

SaveDialogs& DesktopSaveDialogs::shared() {
    static DesktopSaveDialogs dialogs;
    return dialogs;
}

void DesktopSaveDialogs::save(const Request& request, Answered answered) {
    platform::Dialogs::Save save;
    save.title = request.title;
    save.fileName = request.fileName;
    save.extension = request.extension;
    if (request.offersTranscript) save.checkBox = "Include the transcript";
    save.ticked = request.transcriptTicked;
    platform::Dialogs::save(save, [answered = std::move(answered)](std::optional<platform::Dialogs::Saved> saved) {
        // An empty optional is handed on as nullopt, so a caller has to tell that case from an
        // Answer, which carries the chosen path together with the final state of the check box.
        if (!saved) return answered(std::nullopt);
        answered(Answer{saved->path, saved->ticked});
    });
}

void DesktopSaveDialogs::alert(const std::string& message, const std::string& detail) {
    platform::Dialogs::alert(message, detail);
}

FolderChooser& DesktopFolderChooser::shared() {
    static DesktopFolderChooser chooser;
    return chooser;
}

void DesktopFolderChooser::chooseFolder(const Request& request, Answered answered) {
    platform::Dialogs::chooseFolder({request.prompt, request.message, request.start}, std::move(answered));
}

}  // namespace LorvanApp
