#include "LorvanCore/Sync/SyncLedger.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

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

// The byte after the UTF-8 sequence that starts at `at`; throws for one that is not well formed, as the
// generic writer does.
std::size_t sequenceEnd(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    unsigned low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        throw std::invalid_argument("invalid UTF-8 byte at index " + std::to_string(at));
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            throw std::invalid_argument("invalid UTF-8 byte at index " + std::to_string(at + i));
    }
    return at + length;
}

// A JSON string as nlohmann's dump writes it: UTF-8 kept, the control characters escaped (the short
// forms where JSON has them, else \u00xx in lower case).
void appendString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i = sequenceEnd(text, i);
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text.substr(plain, i - plain));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        }
        plain = ++i;
    }
    out.append(text.substr(plain));
    out += '"';
}

}  // namespace

std::string SyncLedger::document() const {
    std::string out;
    out.reserve(64 + meetings.size() * 1024);
    out += "{\n  \"meetings\": {";
    bool firstMeeting = true;
    for (const auto& [id, record] : meetings) {
        out += firstMeeting ? "\n    " : ",\n    ";
        firstMeeting = false;
        appendString(out, id);
        out += ": {\n";
        if (record.lastError) {
            out += "      \"lastError\": ";
            appendString(out, *record.lastError);
            out += ",\n";
        }
        out += "      \"objects\": {";
        bool firstObject = true;
        for (const auto& [name, object] : record.objects) {
            out += firstObject ? "\n        " : ",\n        ";
            firstObject = false;
            appendString(out, name);
            out += ": {\n          \"etag\": ";
            appendString(out, object.etag);
            out += ",\n          \"size\": ";
            out += std::to_string(object.size);
            out += ",\n          \"source\": ";
            appendString(out, object.source);
            out += ",\n          \"uploadedAt\": ";
            appendString(out, formatInternetDate(std::chrono::floor<std::chrono::seconds>(object.uploadedAt)));
            out += "\n        }";
        }
        out += firstObject ? "}" : "\n      }";
        out += ",\n      \"removedLocally\": [";
        bool firstName = true;
        for (const auto& name : record.removedLocally) {
            out += firstName ? "\n        " : ",\n        ";
            firstName = false;
            appendString(out, name);
        }
        out += firstName ? "]" : "\n      ]";
        out += "\n    }";
    }
    out += firstMeeting ? "}" : "\n  }";
    out += ",\n  \"target\": ";
    appendString(out, target);
    out += "\n}";
    return out;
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
