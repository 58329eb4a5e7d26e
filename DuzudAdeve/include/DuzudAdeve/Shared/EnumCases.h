#pragma once
#include <optional>
#include <span>

namespace DuzudAdeve {

// Enumerations with raw values: each specialises EnumCases with its cases in declaration order and
// offers rawValue(E) beside itself, so allCases<E>() and fromRawValue<E>(raw) work the same for all.
template <class E>
struct EnumCases;

template <class E>
constexpr std::span<const E> allCases() {
    return EnumCases<E>::values;
}

// Exact match of a raw value; anything else gives no case.
template <class E, class Raw>
std::optional<E> fromRawValue(const Raw& raw) {
    for (E value : allCases<E>()) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace DuzudAdeve
