#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// One stored value of the user-defaults store, tagged with its kind so reads can tell a Boolean from
// an integer and bytes from text, as the platform's store does.
class DefaultsValue {
public:
    struct Bytes {
        std::string bytes;
        bool operator==(const Bytes&) const = default;
    };
    using Date = std::chrono::system_clock::time_point;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary>;

    // Values nest at most this deep (a value inside an array inside a dictionary is at depth 2).
    // Deeper values are refused when stored and read as damaged, so nothing recurses past it.
    static constexpr int kMaxDepth = 64;

    DefaultsValue() : value_(false) {}
    DefaultsValue(bool b) : value_(b) {}
    DefaultsValue(int i) : value_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(std::int64_t i) : value_(i) {}
    DefaultsValue(double d) : value_(d) {}
    DefaultsValue(std::string s) : value_(std::move(s)) {}
    DefaultsValue(const char* s) : value_(std::string(s)) {}
    DefaultsValue(Bytes b) : value_(std::move(b)) {}
    DefaultsValue(Date d) : value_(d) {}
    DefaultsValue(Array a) : value_(std::move(a)) {}
    DefaultsValue(Dictionary d) : value_(std::move(d)) {}

    DefaultsValue(const DefaultsValue&) = default;
    DefaultsValue(DefaultsValue&&) noexcept = default;
    DefaultsValue& operator=(const DefaultsValue&) = default;
    DefaultsValue& operator=(DefaultsValue&&) noexcept = default;
    // Takes nested values apart without recursion, so however deep a value is, releasing it cannot
    // overflow the stack.
    ~DefaultsValue();

    static DefaultsValue bytes(std::string raw) { return DefaultsValue(Bytes{std::move(raw)}); }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }
    const Storage& storage() const { return value_; }

    bool operator==(const DefaultsValue&) const = default;

    // How deeply containers nest (a scalar is 0), counted without recursion; stops counting past
    // `limit`, so a result above it only says "too deep".
    int depth(int limit = kMaxDepth) const;
    // Makes every text and dictionary key valid UTF-8 in place (invalid bytes become U+FFFD), as
    // the document stores them. Only for values within kMaxDepth.
    void repairText();

    // The document form: {"<kind>": value}, kinds bool, int, real, string, data (base64),
    // date (seconds since 1970), array, dict.
    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for anything that is not a tagged value, or nests deeper than
    // kMaxDepth.
    static DefaultsValue fromJSON(const nlohmann::json& j);

private:
    static DefaultsValue fromJSON(const nlohmann::json& j, int depth);

    Storage value_;
};

std::string base64Encode(std::string_view bytes);
// Nothing when the text is not base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace platform
