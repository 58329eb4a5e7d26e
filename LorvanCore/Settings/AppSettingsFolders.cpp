/*
 * Works out where the application keeps its data and creates folders as they are asked for.
 * applicationSupport is the root for recordings, transcripts, the sync ledger and the default
 * models folder, and calling it may also move an earlier folder into place. An existing models
 * folder named by the environment or found beside the installed build takes precedence over that
 * default.
 */
#include <cstdlib>
#include <system_error>

#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Folders.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

// The entry itself is examined, without following a link, so a link whose target is gone still
// counts as existing. A failed lookup counts as absent.
bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// Failures are not the caller's: it gets the location and meets the problem at its own file work.
void createFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) Log::app().error("could not create " + path.string() + ": " + ec.message());
}

}  // namespace

fs::path AppSettings::applicationSupport() {
    fs::path base = platform::folders::dataHome();
    fs::path folder = base / "Miravo";
    if (!existsAt(folder) && AppBundle::runsFromApplicationBundle()) {
        fs::path earlier = base / "Lorvan";
        if (existsAt(earlier)) {
            std::error_code ec;
            fs::rename(earlier, folder, ec);
            if (ec) Log::file("could not move " + earlier.string() + ": " + ec.message());
            else Log::file("moved " + earlier.string() + " to " + folder.string());
        }
    }
    // Creation comes after the move: if the new folder already existed, the check above would skip
    // the earlier one.
    createFolder(folder);
    return folder;
}

namespace {

// The models folder named by the environment or beside the installed build, when it exists.
std::optional<fs::path> givenModelsFolder() {
    if (const char* override = std::getenv("LORVAN_MODELS_DIR"); override && *override && existsAt(override)) {
        return fs::path(override);
    }
    if (auto prefix = AppBundle::installedPrefix()) {
        fs::path bundle = prefix->lexically_normal();
        // A trailing slash leaves an empty last component: /opt/App/ first becomes /opt/App, so
        // the folder sought is /opt/Models and not /opt/App/Models.
        if (!bundle.has_filename()) bundle = bundle.parent_path();
        fs::path beside = bundle.parent_path() / "Models";
        if (existsAt(beside)) return beside;
    }
    return std::nullopt;
}

}  // namespace

fs::path AppSettings::modelsDirectory() {
    if (auto given = givenModelsFolder()) return *given;
    fs::path folder = applicationSupport() / "Models";
    createFolder(folder);
    return folder;
}

// Answers without creating or moving anything, unlike modelsDirectory().
fs::path AppSettings::modelsLocation() {
    if (auto given = givenModelsFolder()) return *given;
    fs::path base = platform::folders::dataHome();
    fs::path earlier = base / "Lorvan";
    // Where modelsDirectory() would find the models today: an earlier installation's folder is
    // still where it was until the application moves it.
    if (!existsAt(base / "Miravo") && AppBundle::runsFromApplicationBundle() && existsAt(earlier)) {
        return earlier / "Models";
    }
    return base / "Miravo" / "Models";
}

fs::path AppSettings::recordingsDirectory() {
    fs::path folder = applicationSupport() / "Recordings";
    createFolder(folder);
    return folder;
}

fs::path AppSettings::transcriptsDirectory() {
    fs::path folder = applicationSupport() / "Transcripts";
    createFolder(folder);
    return folder;
}

fs::path AppSettings::syncLedgerURL() {
    // The Sync folder is not created here, only the root above it.
    return applicationSupport() / "Sync" / "ledger.json";
}

fs::path AppSettings::storageCacheDirectory() {
    fs::path folder = platform::folders::cacheHome() / "Miravo" / "Storage";
    createFolder(folder);
    return folder;
}

fs::path AppSettings::modelURL(const std::string& fileName) const {
    // Goes through modelsDirectory(), so asking for a path can create the folder; whether the file
    // exists is not checked.
    return modelsDirectory() / fileName;
}

fs::path AppSettings::modelURL(WhisperModel model) const {
    return modelsDirectory() / WhisperModels::rawValue(model);
}

}  // namespace LorvanCore
