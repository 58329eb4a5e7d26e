// The option scorer's model from the hub, a compiled bundle or a model package (compiled from a copy
// with its symbolic links resolved when it holds any), and its front door.
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsFamily.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ASR/CuaS1Forms/CuaS1FormsInternals.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

// "x.mlpackage/" names the folder "x.mlpackage".
fs::path withoutTrailingSeparator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // The bare root "/" has no relative part and would be its own parent, so it ends the trimming
    // and comes back unchanged.
    return path;
}

}  // namespace

// Only a root that is set is checked; an unset one is valid and leaves the choice to fromHub. A
// relative root would mean a different folder whenever the working directory changed.
void CuaS1FormsConfig::validate() const {
    if (modelsRoot && !modelsRoot->is_absolute())
        throw ASRError::invalidConfiguration("cuaS1FormsConfig.modelsRoot must be an absolute path, got \"" +
                                             modelsRoot->string() + "\"");
}

// One walk over the folder decides the outcome: the first symbolic link found triggers a full
// copy, and a folder without links is used in place. The caller owns temporaryDirectory when it is
// set and must delete it after use.
CuaS1FormsPackage CuaS1FormsPackage::prepare(const fs::path& url, const fs::path& temporaryRoot) {
    const fs::path given = withoutTrailingSeparator(url);
    // Links in the package's own path are resolved here, so they alone never cause a copy. A path
    // that does not exist throws.
    const fs::path root = fs::canonical(given);
    std::error_code error;
    fs::recursive_directory_iterator walk(root, error);
    // A root that cannot be opened as a directory is passed on as it is; the failure is not
    // reported at this point.
    if (error) return {root, std::nullopt};
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) throw fs::filesystem_error("Cannot read the package", root, error);
        if (!walk->is_symlink()) continue;
        const fs::path temporary = temporaryRoot / platform::UUID::random().uuidString();
        // The copy takes its name from the given path, not the resolved one. If "a/x.mlpackage" is
        // a link to "b/data", the copy is still called "x.mlpackage" and keeps its extension.
        const fs::path destination = temporary / given.filename();
        fs::create_directories(temporary);
        try {
            // The ancestors start empty because copyResolvingLinks adds the root itself before it
            // goes down.
            copyResolvingLinks(root, destination, {});
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(temporary, ignored);
            throw;
        }
        return {destination, temporary};
    }
    // A failed increment turns the iterator into the end iterator, so a walk cut short leaves the
    // loop like a finished one. Without this check a half-read folder would pass as free of links.
    if (error) throw fs::filesystem_error("Cannot read the package", root, error);
    return {root, std::nullopt};
}

// Recursive copy in which each entry is resolved before it is looked at, so a link to a file
// becomes a file and a link to a folder becomes a folder. The parent of the target must already
// exist.
void CuaS1FormsPackage::copyResolvingLinks(const fs::path& from, const fs::path& to,
                                           const std::set<std::string>& ancestors) {
    // A dangling link makes canonical throw, which fails the whole copy instead of leaving a gap
    // in it.
    const fs::path resolved = fs::canonical(from);
    if (!fs::is_directory(resolved)) {
        fs::copy_file(resolved, to);
        return;
    }
    // Only the folders on the current path count, not all those seen so far. Two sibling links to
    // one folder are therefore copied twice, while a link to an enclosing folder would recurse
    // without end and is refused.
    if (ancestors.contains(resolved.string()))
        throw CuaS1FormsError::invalidModel("Package contains a symbolic-link cycle");
    fs::create_directory(to);
    // Each level extends its own copy of the set, so siblings do not see each other's folders.
    auto below = ancestors;
    below.insert(resolved.string());
    for (const auto& entry : fs::directory_iterator(resolved)) {
        copyResolvingLinks(entry.path(), to / entry.path().filename(), below);
    }
}

fs::path CuaS1FormsModels::temporaryRoot() { return platform::folders::cacheHome() / "DuzudAdeve"; }

std::optional<fs::path> CuaS1FormsModels::localPath(const std::string& location) {
    // Text without "://" is taken whole as a path, so plain relative paths work too.
    if (location.find("://") == std::string::npos) return fs::path(location);
    const auto components = platform::URLComponents::parse(location);
    if (!components || components->scheme != "file") return std::nullopt;
    if (components->host && !components->host->empty() && *components->host != "localhost") return std::nullopt;
    return fs::path(components->path);
}

CuaS1FormsModels::Model CuaS1FormsModels::fromHub(const CuaS1FormsConfig& config,
                                                  const DownloadProgressHandler& progressHandler) {
    const fs::path directory = config.modelsRoot.value_or(MLModelConfigurationUtils::defaultModelsDirectory());
    const std::string name(ModelNames::CuaS1Forms::modelFile);
    auto models = ModelHub::loadModels(Repo::cuaS1Forms, {name}, directory, config.computeUnits, std::nullopt,
                                       DownloadConfig::standard(), progressHandler);
    const auto found = models.find(name);
    // An entry holding a null model counts as missing, so the returned pointer is never null.
    if (found == models.end() || !found->second)
        throw CuaS1FormsError::invalidModel("Downloaded model is missing " + name);
    return found->second;
}

CuaS1FormsModels::Model CuaS1FormsModels::fromLocation(const std::string& location,
                                                       platform::ComputeUnits computeUnits) {
    const auto local = localPath(location);
    if (!local) throw CuaS1FormsError::invalidModel("A local file URL is required");
    // Without this step "x.mlpackage/" would have an empty extension and be refused below.
    const fs::path path = withoutTrailingSeparator(*local);
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    const auto extension = path.extension();
    if (extension == ".mlpackage") {
        const auto package = CuaS1FormsPackage::prepare(path, temporaryRoot());
        // The resolved copy lives only until its model is loaded, whatever the outcome.
        const platform::folders::RemovedOnExit copy{package.temporaryDirectory.value_or(fs::path())};
        // The returned model is built before the local `copy` is destroyed, so the folder exists
        // for the whole load.
        return platform::loadCompiledModel(package.url, configuration);
    }
    // A compiled bundle is loaded from where it lies, without the link check.
    if (extension == ".mlmodelc") return platform::loadModel(path, configuration);
    throw CuaS1FormsError::invalidModel("Expected a .mlpackage or .mlmodelc URL");
}

std::unique_ptr<CuaS1FormsManager> CuaS1FormsManager::load(const CuaS1FormsConfig& config,
                                                           const DownloadProgressHandler& progressHandler) {
    return std::make_unique<CuaS1FormsManager>(CuaS1FormsModels::fromHub(config, progressHandler));
}

std::unique_ptr<CuaS1FormsManager> CuaS1FormsManager::loadFrom(const std::string& location,
                                                               platform::ComputeUnits computeUnits) {
    return std::make_unique<CuaS1FormsManager>(CuaS1FormsModels::fromLocation(location, computeUnits));
}

// The configuration is checked first, so a bad one fails before the hub is asked for anything.
std::unique_ptr<CuaS1FormsManager> makeCuaS1FormsFamily(const CuaS1FormsFamilyOptions& options) {
    options.config.validate();
    return CuaS1FormsManager::load(options.config, options.progressHandler);
}

}  // namespace DuzudAdeve
