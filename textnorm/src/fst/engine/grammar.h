#pragma once
// A loaded grammar as the rest of the library sees it: an opaque handle. The transducer library's headers
// compile only as C++17, so its types stay inside the units that load and apply grammars.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::fst {

struct Grammar;
using GrammarPtr = std::shared_ptr<const Grammar>;

// Inflates one gzip member and reads the transducer in it. A member that is no valid gzip or no
// vector/standard transducer is a build defect: the process ends with a message on standard error.
GrammarPtr load_gz(std::string_view bytes);

// Size of a grammar, for tests and the manifest.
struct GrammarShape {
    std::size_t states = 0;
    std::size_t arcs = 0;
    bool has_start = false;
    bool labels_are_bytes = false;  // every label at most 255
    bool input_sorted = false;      // every state's arcs sorted by input label
};
GrammarShape shape(const Grammar& grammar);

namespace engine {
// The output of the least-weight path of `grammar` over `text`, or none when the grammar has no path for
// the whole text or that path writes nothing.
std::optional<std::string> apply(const Grammar& grammar, std::string_view text);
}  // namespace engine

}  // namespace textnorm::fst
