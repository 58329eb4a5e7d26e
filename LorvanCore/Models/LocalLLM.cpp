/*
 * Describes GGUF language models: two fixed entries, plus entries built from a pasted link, all in
 * the one struct that the JSON functions read and write. A fixed entry leaves explicitURL empty,
 * so downloadURL assembles its address from repo and fileName; a pasted entry stores its whole
 * address there and keeps just the host name in repo. The fixed list and the server address are
 * built on first use and then shared by reference for the rest of the run.
 */
#include "LorvanCore/Models/LocalLLM.h"

#include <cmath>
#include <cstdio>

#include "LorvanCore/Models/ModelFileName.h"
#include "LorvanCore/Models/ModelHubAddress.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, const LocalLLM& m) {
    j = nlohmann::json{{"id", m.id},
                       {"name", m.name},
                       {"repo", m.repo},
                       {"fileName", m.fileName},
                       {"sizeBytes", m.sizeBytes},
                       {"note", m.note},
                       {"strengths", m.strengths},
                       {"weaknesses", m.weaknesses}};
    platform::setOptional(j, "secondsPerDictation", m.secondsPerDictation);
    platform::setOptional(j, "memoryGB", m.memoryGB);
    platform::setOptional(j, "explicitURL", m.explicitURL);
}

void from_json(const nlohmann::json& j, LocalLLM& m) {
    m.id = j.at("id").get<std::string>();
    m.name = j.at("name").get<std::string>();
    m.repo = j.at("repo").get<std::string>();
    m.fileName = j.at("fileName").get<std::string>();
    m.sizeBytes = platform::json::integer(j, "sizeBytes");
    m.note = j.at("note").get<std::string>();
    platform::getOptional(j, "secondsPerDictation", m.secondsPerDictation);
    platform::getOptional(j, "memoryGB", m.memoryGB);
    m.strengths = j.at("strengths").get<std::vector<std::string>>();
    m.weaknesses = j.at("weaknesses").get<std::vector<std::string>>();
    platform::getOptional(j, "explicitURL", m.explicitURL);
}

std::optional<std::string> LocalLLM::downloadURL() const {
    std::string text =
        explicitURL ? *explicitURL
                    : std::string(ModelHubAddress::base) + "/" + repo + "/resolve/main/" + fileName + "?download=true";
    // Parsing serves as a check here; the caller gets the text as it was assembled or stored, not
    // a normalised form.
    if (!platform::URLComponents::parse(text)) return std::nullopt;
    return text;
}

std::string fileSizeDescription(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (std::llabs(bytes) < 1000) return std::to_string(bytes) + (std::llabs(bytes) == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // From 999.95 on, one decimal would round to 1000.0, so the value moves up a unit. The bound
    // on unit keeps the index inside units, so petabytes may run past 1000.
    while (std::fabs(value) >= 999.95 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // Kilobytes are whole; larger units keep one decimal unless it is zero.
    if (unit == 0) std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else if (std::fabs(value - std::round(value)) < 0.05)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string LocalLLM::sizeDescription() const {
    return fileSizeDescription(sizeBytes);
}

std::optional<LocalLLM> LocalLLM::fromLink(std::string_view input) {
    std::string text = platform::text::trimmed(input);
    if (text.empty()) return std::nullopt;
    auto url = platform::URLComponents::parse(text);
    if (!url || !url->scheme.starts_with("http")) return std::nullopt;
    // A hub page link such as ".../blob/main/m.gguf" becomes ".../resolve/main/m.gguf", the form
    // downloadURL builds for the fixed entries. The search resumes 9 characters on, past the
    // "/resolve/" just written.
    if (text.find(ModelHubAddress::host) != std::string::npos && text.find("/blob/") != std::string::npos) {
        for (auto at = text.find("/blob/"); at != std::string::npos; at = text.find("/blob/", at + 9)) {
            text.replace(at, 6, "/resolve/");
        }
        if (auto rewritten = platform::URLComponents::parse(text)) url = rewritten;
    }
    std::string fileName = url->lastPathComponent();
    if (auto q = fileName.find('?'); q != std::string::npos) fileName.erase(q);
    // The ending may be in either case, and isSafeModelFileName turns down names with a slash or
    // NUL.
    if (!platform::text::lowercased(fileName).ends_with(".gguf") || !isSafeModelFileName(fileName)) return std::nullopt;
    LocalLLM m;
    // The id depends on the file name alone, so two links to files of the same name give equal
    // ids.
    m.id = "custom-" + fileName;
    m.name = fileName;
    for (auto at = m.name.find(".gguf"); at != std::string::npos; at = m.name.find(".gguf", at)) m.name.erase(at, 5);
    m.repo = url->host.value_or("");
    m.fileName = fileName;
    // The link tells no size; sizeDescription shows this as "Zero KB".
    m.sizeBytes = 0;
    m.note = "Added by link. llama.cpp serves any GGUF build.";
    m.explicitURL = text;
    return m;
}

const std::vector<LocalLLM>& LocalLLMCatalog::builtIn() {
    using platform::PlatformWording;
    // Values are matched to LocalLLM's fields by position, so a field moved or inserted there
    // changes what the values here mean. The two numbers after the first note are
    // secondsPerDictation and memoryGB.
    static const std::vector<LocalLLM> entries{
        {"qwen2.5-7b-instruct-q4",
         "Qwen2.5 7B Instruct (Q4_K_M)",
         std::string(ModelHubAddress::ggufOwner) + "/Qwen2.5-7B-Instruct-GGUF",
         "Qwen2.5-7B-Instruct-Q4_K_M.gguf",
         4683073344,
         "Scored 8/8 on the format suite — the same result as a hosted 70B model, four times slower.",
         2.2,
         6.0,
         {"Matches a hosted 70B on the format suite", PlatformWording::apply("Nothing leaves this Mac"),
          "No token, no bill, works offline"},
         {"Four times slower than the hosted model", "Needs about 6 GB of memory while it runs",
          "Keeps a server process alive on port 8080"},
         std::nullopt},
        {"qwen2.5-3b-instruct-q4",
         "Qwen2.5 3B Instruct (Q4_K_M)",
         std::string(ModelHubAddress::ggufOwner) + "/Qwen2.5-3B-Instruct-GGUF",
         "Qwen2.5-3B-Instruct-Q4_K_M.gguf",
         1929903616,
         PlatformWording::apply("Not measured on the format suite. Try it if the 7B is too slow on this Mac."),
         std::nullopt,
         3.0,
         {"Half the memory of the 7B", PlatformWording::apply("Noticeably faster on an older Mac"),
          PlatformWording::apply("Nothing leaves this Mac")},
         {"Not measured on the format suite", "A smaller model formats less reliably",
          "Keeps a server process alive on port 8080"},
         std::nullopt},
    };
    return entries;
}

const std::string& LocalLLMCatalog::endpointURL() {
    static const std::string url = "http://localhost:" + std::to_string(port) + "/v1/chat/completions";
    return url;
}

}  // namespace LorvanCore
