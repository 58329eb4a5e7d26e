#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve::ChatterboxAssets {

// The models root of both engines: `directory`, else the synthesizers' cache "Models" folder (created).
std::filesystem::path modelsRoot(const std::optional<std::filesystem::path>& directory);

// Fetches each of `files` missing under `repoDir` alone, in order, from the repository's "main" into a
// temporary file renamed into place; the first failure ends the walk (files written stay). `label` names the
// repository in the texts ("chatterbox-nano tokenizer/vocab.json").
void ensureSideFiles(Repo repo, const std::filesystem::path& repoDir, std::span<const std::string_view> files,
                     const std::string& label, const AppLogger& logger, std::stop_token stop);

// Runs `read`; when it fails, unless offline mode is on (logged, then passed on) or it was a
// cancellation, deletes `files`, fetches them again and runs `read` once more, whose failure is thrown.
void readWithRepair(const std::function<void()>& read, Repo repo, const std::filesystem::path& repoDir,
                    std::span<const std::string_view> files, const std::string& label, const AppLogger& logger,
                    std::stop_token stop);

}  // namespace DuzudAdeve::ChatterboxAssets
