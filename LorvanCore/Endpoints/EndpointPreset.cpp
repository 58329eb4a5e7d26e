/*
 * Holds two fixed tables of ready-made endpoints, one for text models and one for speech, and
 * finds rows by id or by host. Each table is built on the first call and handed out by reference,
 * so a returned row stays valid while the program runs. Lookups by id always yield a row, because
 * an unknown id falls back to the table's last one. Both tables have a row with the id "custom",
 * so the caller must choose the lookup that fits the kind of endpoint.
 */
#include "LorvanCore/Endpoints/EndpointPreset.h"

#include "platform/foundation/PlatformWording.h"

namespace LorvanCore {

namespace {
constexpr const char* kOpenAIKeys = "https://platform.openai.com/api-keys";
}

const std::vector<EndpointPreset>& EndpointPreset::all() {
    using platform::PlatformWording;
    // Rows are filled by position: id, name, url, model, format, note, tokenURL, notesModel.
    // Reordering the text members of the struct would still compile but put the values in the
    // wrong fields. The "custom" row must stay last, because custom() takes the back of this
    // table.
    static const std::vector<EndpointPreset> presets{
        {"openai", "OpenAI", "https://api.openai.com/v1/chat/completions", "gpt-5", CloudAPIFormat::openAICompatible,
         "Needs an API key, billed per use.", kOpenAIKeys, std::nullopt},
        {"anthropic", "Anthropic", "https://api.anthropic.com/v1/messages", "claude-sonnet-5",
         CloudAPIFormat::anthropic, "Needs an API key, billed per use.", "https://console.anthropic.com/settings/keys",
         std::nullopt},
        {"vantora", "VANTORA AI Model Serving", "https://inference.eu-central-1.vantora.ai/v1/chat/completions",
         "cortecs/Llama-3.3-70B-Instruct-FP8-Dynamic", CloudAPIFormat::openAICompatible,
         "Open-weight models hosted in the EU. Needs an auth token from the VANTORA portal. The region in the URL can "
         "be changed.",
         "https://docs.vantora.ai/model-serving/auth-tokens", "openai/gpt-oss-120b"},
        {"openrouter", "OpenRouter", "https://openrouter.ai/api/v1/chat/completions", "anthropic/claude-sonnet-4.5",
         CloudAPIFormat::openAICompatible, "One key for many providers.", "https://openrouter.ai/keys", std::nullopt},
        {"ollama", "Ollama (local)", "http://localhost:11434/v1/chat/completions", "llama3.1",
         CloudAPIFormat::openAICompatible,
         PlatformWording::apply("A model running on this Mac. No token needed, and nothing leaves the machine."),
         std::nullopt, std::nullopt},
        {"llamacpp", "llama.cpp (local)", "http://localhost:8080/v1/chat/completions", "local",
         CloudAPIFormat::openAICompatible,
         PlatformWording::apply("A model running on this Mac via `llama-server`. No token, nothing leaves the machine. "
                                "Start it with: llama-server -hf <repo> --port 8080"),
         std::nullopt, std::nullopt},
        {"custom", "Custom endpoint", "", "", CloudAPIFormat::openAICompatible,
         "Any endpoint speaking one of the two formats — a self-hosted server, a provider not listed here, or a "
         "local Ollama or llama.cpp.",
         std::nullopt, std::nullopt},
    };
    return presets;
}

const std::vector<EndpointPreset>& EndpointPreset::speechAll() {
    using platform::PlatformWording;
    // The same positional layout as the text table, and here too "custom" must stay last, since
    // speechPreset falls back to the final row. No row names a notes model.
    static const std::vector<EndpointPreset> presets{
        {"openai-audio", "OpenAI", "https://api.openai.com/v1/audio/transcriptions", "whisper-1",
         CloudAPIFormat::openAICompatible, "Billed per minute of audio. Your recording is uploaded.", kOpenAIKeys,
         std::nullopt},
        {"groq-audio", "Groq", "https://api.groq.com/openai/v1/audio/transcriptions", "whisper-large-v3-turbo",
         CloudAPIFormat::openAICompatible, "Large-v3-turbo, hosted. Fast, and your recording is uploaded.",
         "https://console.groq.com/keys", std::nullopt},
        {"whispercpp-server", "Whisper server you run", "http://localhost:8081/v1/audio/transcriptions", "whisper-1",
         CloudAPIFormat::openAICompatible,
         PlatformWording::apply("whisper.cpp's own server, or any OpenAI-compatible one — on this Mac or on a machine "
                                "you control. Start it with: whisper-server --port 8081"),
         std::nullopt, std::nullopt},
        {"custom", "Custom endpoint", "", "", CloudAPIFormat::openAICompatible,
         "Any endpoint accepting a multipart POST with the audio as `file` and answering with JSON holding `text`.",
         std::nullopt, std::nullopt},
    };
    return presets;
}

const EndpointPreset& EndpointPreset::custom() {
    return all().back();
}

const EndpointPreset& EndpointPreset::preset(const std::string& id) {
    for (const auto& p : all()) {
        // The first match wins, so an id must be unique within its table. Saved endpoints carry
        // these ids, so renaming one makes the old id resolve to the custom row.
        if (p.id == id) return p;
    }
    return custom();
}

const EndpointPreset& EndpointPreset::speechPreset(const std::string& id) {
    for (const auto& p : speechAll()) {
        if (p.id == id) return p;
    }
    return speechAll().back();
}

std::optional<std::string> EndpointPreset::notesModelForURL(const std::string& forURL) {
    auto host = hostOfURL(forURL);
    for (const auto& p : all()) {
        // Rows without a notes model are skipped before hosts are compared. This also keeps the
        // custom row out: its empty URL could otherwise equal a forURL without a host, as two
        // empty optionals compare equal. A row that gets a notes model therefore needs a URL with
        // a host.
        if (!p.notesModel) continue;
        if (hostOfURL(p.url) == host) return p.notesModel;
    }
    return std::nullopt;
}

}  // namespace LorvanCore
