#pragma once
// The grammar pipeline behind a small header for the benchmarks, which may not include src/.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::testing {

// The language's classifier grammar applied by the library's engine.
std::optional<std::string> classify(std::string_view language, std::string_view text);
// The same through the transducer library's own composition and shortest path (the reference).
std::optional<std::string> classifyByReference(std::string_view language, std::string_view text);
// The whole written-to-spoken pipeline of the language.
std::string normalize(std::string_view language, std::string_view text);
// The language's compressed members (classifier, verbalizer and post-processing where there is one)
// inflated by zlib alone, each whole into a buffer of its own; returns their decompressed size in bytes,
// 0 on a failure.
std::size_t inflateMembers(std::string_view language);

}  // namespace textnorm::testing
