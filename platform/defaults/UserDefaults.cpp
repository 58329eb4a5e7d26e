#include "platform/defaults/UserDefaults.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Folders.h"
#include "platform/log/SystemLog.h"

namespace platform {

namespace {

const SystemLog& log() {
    static const SystemLog log("app.miravo.mac", "defaults");
    return log;
}

std::string numberText(double d) {
    std::ostringstream s;
    s.precision(17);
    s << d;
    return s.str();
}

}  // namespace

bool textAsBoolean(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

UserDefaults::UserDefaults(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), folder_(std::move(folder)) {
    values_ = readDocument(documentPath(), true).value_or(Dictionary{});
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults& store = []() -> UserDefaults& {
        static UserDefaults s("app.miravo.mac", defaultFolder());
        s.isStandard_ = true;
        return s;
    }();
    return store;
}

std::filesystem::path UserDefaults::defaultFolder() { return folders::configHome() / "Miravo"; }

std::filesystem::path UserDefaults::documentPath() const { return folder_ / (domain_ + ".json"); }

std::optional<UserDefaults::Dictionary> UserDefaults::readDocument(const std::filesystem::path& path,
                                                                   bool setAsideWhenCorrupt) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno != ENOENT) log().error("could not read " + path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto document = nlohmann::json::parse(text.str());
        if (!document.is_object()) throw std::invalid_argument("the document is not an object");
        Dictionary values;
        for (const auto& [key, value] : document.items()) values.emplace(key, DefaultsValue::fromJSON(value));
        return values;
    } catch (const std::exception& e) {
        log().error("settings document " + path.string() + " is damaged (" + e.what() + "); starting from defaults");
        if (setAsideWhenCorrupt) {
            std::error_code ec;
            auto aside = path;
            aside += ".corrupt";
            std::filesystem::rename(path, aside, ec);
            if (ec) log().error("could not set " + path.string() + " aside: " + ec.message());
        }
        return std::nullopt;
    }
}

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool UserDefaults::boolean(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto b = v->get<bool>()) return *b;
    if (auto i = v->get<std::int64_t>()) return *i != 0;
    if (auto d = v->get<double>()) return *d != 0.0;
    if (auto s = v->get<std::string>()) return textAsBoolean(*s);
    return false;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto s = v->get<std::string>()) return *s;
    if (auto b = v->get<bool>()) return *b ? "1" : "0";
    if (auto i = v->get<std::int64_t>()) return std::to_string(*i);
    if (auto d = v->get<double>()) return numberText(*d);
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto i = v->get<std::int64_t>()) return *i;
    if (auto b = v->get<bool>()) return *b ? 1 : 0;
    if (auto d = v->get<double>()) return static_cast<std::int64_t>(*d);
    if (auto s = v->get<std::string>()) {
        try {
            return static_cast<std::int64_t>(std::stoll(*s));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto b = v->get<DefaultsValue::Bytes>()) return b->bytes;
    return std::nullopt;
}

std::optional<UserDefaults::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto d = v->get<Dictionary>()) return *d;
    return std::nullopt;
}

std::optional<DefaultsValue::Date> UserDefaults::date(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto d = v->get<DefaultsValue::Date>()) return *d;
    return std::nullopt;
}

void UserDefaults::set(const std::string& key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(key, std::move(value));
    dirty_ = true;
    writeLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    dirty_ = true;
    writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return !dirty_ || writeLocked();
}

bool UserDefaults::writeLocked() {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : values_) document[key] = value.toJSON();
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        writeFileAtomically(documentPath(), document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
        dirty_ = false;
        return true;
    } catch (const std::exception& e) {
        log().error("could not save the settings of " + domain_ + ": " + e.what());
        return false;
    }
}

std::optional<UserDefaults::Dictionary> UserDefaults::persistentDomain(const std::string& name) const {
    if (name == domain_) return dictionaryRepresentation();
    return readDocument(folder_ / (name + ".json"), false);
}

UserDefaults::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace platform
