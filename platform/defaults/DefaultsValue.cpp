/*
 * Converts typed values to and from tagged JSON, with base64 for raw bytes, and measures, repairs
 * and releases nested values. toJSON writes one single-key object per value and fromJSON accepts
 * only that shape, checking depth as it descends. toJSON, fromJSON and repairText recurse once per
 * container level, so they depend on the kMaxDepth limit; depth and the destructor use work lists
 * instead. A caller can therefore measure a value with depth before passing it to the recursive
 * methods.
 */
#include "platform/defaults/DefaultsValue.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/Text.h"

namespace platform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gathers the call operators of several lambdas in one object, so that std::visit can call the one
// for the held kind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 up from sign-extending over their
        // neighbours.
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left. For "M" (0x4D) the top bits give 19 and 16, so the output is
        // "TQ=="; "Ma" gives "TWE=".
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding is accepted only in the last two places of the last group. Elsewhere '='
            // reaches value(), which returns -1 and refuses the text.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Nothing but more padding may follow padding: "TQ=A" is refused.
            if (padding > 0) return std::nullopt;
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // "TQ==" gives 19 and 16, n = 0x4D0000, and two paddings leave just the byte 0x4D.
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

nlohmann::json DefaultsValue::toJSON() const {
    using nlohmann::json;
    return std::visit(Overloaded{
                          [](bool b) {
                              return json{{"bool", b}};
                          },
                          [](std::int64_t i) {
                              return json{{"int", i}};
                          },
                          [](double d) {
                              return json{{"real", d}};
                          },
                          [](const std::string& s) {
                              return json{{"string", s}};
                          },
                          [](const Bytes& b) {
                              return json{{"data", base64Encode(b.bytes)}};
                          },
                          [](const Date& d) {
                              double seconds = std::chrono::duration<double>(d.time_since_epoch()).count();
                              return json{{"date", seconds}};
                          },
                          [](const Array& a) {
                              json items = json::array();
                              for (const auto& v : a) items.push_back(v.toJSON());
                              return json{{"array", items}};
                          },
                          [](const Dictionary& d) {
                              json items = json::object();
                              for (const auto& [k, v] : d) items[k] = v.toJSON();
                              return json{{"dict", items}};
                          },
                      },
                      value_);
}

DefaultsValue DefaultsValue::fromJSON(const nlohmann::json& j) {
    return fromJSON(j, 0);
}

DefaultsValue DefaultsValue::fromJSON(const nlohmann::json& j, int depth) {
    if (!j.is_object() || j.size() != 1) throw std::invalid_argument("a stored value is not tagged");
    auto first = j.begin();
    const std::string kind = first.key();
    const nlohmann::json& v = first.value();
    if (kind == "bool" && v.is_boolean()) return DefaultsValue(v.get<bool>());
    if (kind == "int" && v.is_number_integer()) return DefaultsValue(v.get<std::int64_t>());
    // Whole numbers are accepted as real, so {"real": 3} reads as 3.0, while {"int": 3.5} matches
    // no branch and throws at the end.
    if (kind == "real" && v.is_number()) return DefaultsValue(v.get<double>());
    if (kind == "string" && v.is_string()) return DefaultsValue(v.get<std::string>());
    if (kind == "data" && v.is_string()) {
        auto raw = base64Decode(v.get<std::string>());
        if (!raw) throw std::invalid_argument("stored bytes are not base64");
        return DefaultsValue::bytes(std::move(*raw));
    }
    if (kind == "date" && v.is_number()) {
        const auto date = clockTime(std::chrono::duration<double>(v.get<double>()));
        if (!date) throw std::invalid_argument("a stored date is outside the years a clock holds");
        return DefaultsValue(*date);
    }
    // Checked before any child is decoded. Containers are accepted at depths 0 to 63, so at most
    // 64 nest and a scalar may sit at depth 64.
    if ((kind == "array" || kind == "dict") && depth >= kMaxDepth) {
        throw std::invalid_argument("a stored value nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    if (kind == "array" && v.is_array()) {
        Array a;
        a.reserve(v.size());
        for (const auto& item : v) a.push_back(fromJSON(item, depth + 1));
        return DefaultsValue(std::move(a));
    }
    if (kind == "dict" && v.is_object()) {
        Dictionary d;
        for (const auto& [k, item] : v.items()) d.emplace(k, fromJSON(item, depth + 1));
        return DefaultsValue(std::move(d));
    }
    throw std::invalid_argument("a stored value has an unknown kind: " + kind);
}

namespace {

// Looks at the kind alone: an empty array counts as a container.
bool holdsContainer(const DefaultsValue& v) {
    return v.is<DefaultsValue::Array>() || v.is<DefaultsValue::Dictionary>();
}

}  // namespace

DefaultsValue::~DefaultsValue() {
    // Children that hold no containers of their own are released by the containers' destructors;
    // only nested containers are moved onto a work list, each emptied before it is released.
    std::vector<DefaultsValue> pending;
    // Moving a child out leaves an emptied container in its place. For [[[1]]] the list receives
    // [[1]], then [1]; the 1 goes with its own array.
    auto detach = [&pending](Storage& storage) {
        if (auto* a = std::get_if<Array>(&storage)) {
            for (auto& child : *a)
                if (holdsContainer(child)) pending.push_back(std::move(child));
        } else if (auto* d = std::get_if<Dictionary>(&storage)) {
            for (auto& [key, child] : *d)
                if (holdsContainer(child)) pending.push_back(std::move(child));
        }
    };
    detach(value_);
    while (!pending.empty()) {
        // Taken off the list before detach runs, since detach pushes to the same vector and could
        // reallocate it under a reference.
        DefaultsValue last = std::move(pending.back());
        pending.pop_back();
        detach(last.value_);
        // `last` now holds only emptied containers and scalars: its release does not nest.
    }
}

int DefaultsValue::depth(int limit) const {
    // Breadth-first, one level at a time, so the count needs no recursion.
    std::vector<const DefaultsValue*> level{this};
    int depth = 0;
    while (depth <= limit) {
        std::vector<const DefaultsValue*> next;
        for (const auto* v : level) {
            if (const auto* a = v->get<Array>()) {
                for (const auto& child : *a) next.push_back(&child);
            } else if (const auto* d = v->get<Dictionary>()) {
                for (const auto& [key, child] : *d) next.push_back(&child);
            }
        }
        bool nestsFurther = false;
        for (const auto* v : level) nestsFurther = nestsFurther || holdsContainer(*v);
        // No container at this level means the count is done: 5 returns 0, [] and [5] return 1.
        if (!nestsFurther) return depth;
        ++depth;
        level = std::move(next);
    }
    // Reached with limit + 1, so 200 levels under a limit of 64 return 65.
    return depth;
}

void DefaultsValue::repairText() {
    if (auto* s = std::get_if<std::string>(&value_)) {
        if (!text::isValidUTF8(*s)) *s = text::withValidUTF8(*s);
    } else if (auto* a = std::get_if<Array>(&value_)) {
        for (auto& v : *a) v.repairText();
    } else if (auto* d = std::get_if<Dictionary>(&value_)) {
        bool keysValid = true;
        for (auto& [k, v] : *d) {
            v.repairText();
            // Once one bad key is found the remaining keys need no check, but the loop goes on to
            // repair their values.
            keysValid = keysValid && text::isValidUTF8(k);
        }
        if (keysValid) return;
        Dictionary repaired;
        // Map keys cannot be edited in place, so a new map is built. Two keys that repair to the
        // same text become one entry, and the later in key order wins.
        for (auto& [k, v] : *d) repaired.insert_or_assign(text::withValidUTF8(k), std::move(v));
        *d = std::move(repaired);
    }
}

}  // namespace platform
