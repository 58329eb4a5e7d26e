#include "LorvanCore/Sync/SyncLedger.h"

#include <nlohmann/json.hpp>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

namespace {

using nlohmann::json;

const json& required(const json& object, const char* key, json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(std::string("missing ") + key);
    const bool integerWanted = type == json::value_t::number_integer;
    if (integerWanted ? !found->is_number_integer() : found->type() != type)
        throw std::invalid_argument(std::string("wrong type of ") + key);
    return *found;
}

}  // namespace

std::string SyncLedger::document() const {
    // nlohmann's objects keep their keys sorted, as the document wants them.
    json meetingsJSON = json::object();
    for (const auto& [id, record] : meetings) {
        json objects = json::object();
        for (const auto& [name, object] : record.objects) {
            objects[name] = {{"etag", object.etag},
                             {"size", object.size},
                             {"source", object.source},
                             {"uploadedAt", formatInternetDate(std::chrono::floor<std::chrono::seconds>(object.uploadedAt))}};
        }
        json recordJSON = {{"objects", std::move(objects)}, {"removedLocally", record.removedLocally}};
        if (record.lastError) recordJSON["lastError"] = *record.lastError;
        meetingsJSON[id] = std::move(recordJSON);
    }
    return json{{"meetings", std::move(meetingsJSON)}, {"target", target}}.dump(2);
}

std::optional<SyncLedger> SyncLedger::parse(std::string_view document) {
    try {
        const json root = json::parse(document);
        if (!root.is_object()) return std::nullopt;
        SyncLedger ledger;
        ledger.target = required(root, "target", json::value_t::string).get<std::string>();
        for (const auto& [id, recordJSON] : required(root, "meetings", json::value_t::object).items()) {
            if (!recordJSON.is_object()) return std::nullopt;
            MeetingSyncRecord record;
            for (const auto& [name, objectJSON] : required(recordJSON, "objects", json::value_t::object).items()) {
                if (!objectJSON.is_object()) return std::nullopt;
                UploadedObject object;
                object.etag = required(objectJSON, "etag", json::value_t::string).get<std::string>();
                object.size = required(objectJSON, "size", json::value_t::number_integer).get<std::int64_t>();
                object.source = required(objectJSON, "source", json::value_t::string).get<std::string>();
                object.uploadedAt =
                    parseInternetDate(required(objectJSON, "uploadedAt", json::value_t::string).get<std::string>());
                record.objects.emplace(name, std::move(object));
            }
            for (const auto& name : required(recordJSON, "removedLocally", json::value_t::array)) {
                if (!name.is_string()) return std::nullopt;
                record.removedLocally.push_back(name.get<std::string>());
            }
            if (const auto error = recordJSON.find("lastError"); error != recordJSON.end()) {
                if (!error->is_string()) return std::nullopt;
                record.lastError = error->get<std::string>();
            }
            ledger.meetings.emplace(id, std::move(record));
        }
        return ledger;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SyncLedger SyncLedger::load(const std::filesystem::path& url, const std::string& target) {
    if (const auto bytes = platform::readFileContents(url)) {
        if (auto ledger = parse(*bytes); ledger && ledger->target == target) return *std::move(ledger);
    }
    return SyncLedger{target, {}};
}

void SyncLedger::save(const std::filesystem::path& url) const {
    std::error_code error;
    std::filesystem::create_directories(url.parent_path(), error);
    if (error) throw platform::PlatformError::fromErrno(error.value(), "create " + url.parent_path().string(), true);
    platform::writeFileAtomically(url, document());
}

}  // namespace LorvanCore
