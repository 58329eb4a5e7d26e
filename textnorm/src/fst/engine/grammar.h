#pragma once
// A loaded grammar as the rest of the library sees it: an opaque handle. The transducer library's headers
// compile only as C++17, so its types stay inside the units that load and apply grammars.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textnorm::fst {

struct Grammar;
using GrammarPtr = std::shared_ptr<const Grammar>;

// Inflates one gzip member and reads the transducer in it. A member that is no valid gzip or no
// vector/standard transducer is a build defect: the process ends with a message on standard error.
GrammarPtr load_gz(std::string_view bytes);

// A number no other grammar loaded in this process has, for caches of what a grammar reads.
std::uint64_t identity(const Grammar& grammar);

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
// the whole text or that path writes nothing. Of two paths of equal weight, the one that leaves the other
// by an earlier arc is taken.
std::optional<std::string> apply(const Grammar& grammar, std::string_view text);

// The least-weight path over a text read a part at a time, handed over as it is settled: where every path
// still open goes through one state, what the best path writes before it is the same whatever follows,
// so memory holds only the paths since the last such place. A zero byte of the text is stepped over.
class Reader {
public:
    // The settled bytes from `offset` on were written by the path where it read the text's byte at
    // `position` (the text's end, for what it writes at the end).
    struct Run {
        std::size_t position;
        std::size_t offset;
    };

    explicit Reader(const Grammar& grammar);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads on. False once no path reads the text so far: nothing more is read or handed over.
    bool read(std::string_view bytes);
    // Appends the bytes settled since the last call to `bytes`, and where each run of them was written.
    void take_settled(std::string& bytes, std::vector<Run>& runs);
    // Ends the text here and appends the rest of the least-weight path; false when no path ends here.
    bool finish(std::string& bytes, std::vector<Run>& runs);
    // Bytes read so far.
    std::size_t position() const;
    // Where the last settled run ends: the last place where one state alone was open.
    std::size_t settled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
}  // namespace engine

}  // namespace textnorm::fst
