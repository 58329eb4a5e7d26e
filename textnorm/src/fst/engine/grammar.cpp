#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/internals.h"

namespace textnorm::fst {

namespace internals {
namespace {
std::atomic<std::size_t> load_counter{0};
}
void count_load() { load_counter.fetch_add(1, std::memory_order_relaxed); }
std::size_t loads() { return load_counter.load(std::memory_order_relaxed); }
}  // namespace internals

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Inflates exactly one gzip member (header parsed, CRC and length of the trailer checked by zlib).
std::optional<std::string> inflate_member(std::string_view bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated member
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace

GrammarPtr load_gz(std::string_view bytes) {
    const auto body = inflate_member(bytes);
    if (!body) fail("bundled grammar is valid gzip");
    std::istringstream in(*body);
    ::fst::FstReadOptions options("bundled grammar");
    ::fst::FstHeader header;
    if (!header.Read(in, options.source) || header.FstType() != "vector" ||
        header.ArcType() != ::fst::StdArc::Type() || header.Version() < 2)
        fail("bundled grammar is valid OpenFST binary");
    options.header = &header;
    std::unique_ptr<::fst::StdVectorFst> read(::fst::StdVectorFst::Read(in, options));
    if (!read) fail("bundled grammar is valid OpenFST binary");
    auto grammar = std::make_shared<Grammar>();
    grammar->fst = std::move(*read);
    internals::count_load();
    return grammar;
}

GrammarShape shape(const Grammar& grammar) {
    const auto& f = grammar.fst;
    GrammarShape s;
    s.states = static_cast<std::size_t>(f.NumStates());
    s.has_start = f.Start() != ::fst::kNoStateId;
    s.labels_are_bytes = true;
    s.input_sorted = true;
    for (int state = 0; state < f.NumStates(); ++state) {
        int previous = 0;
        for (::fst::ArcIterator<::fst::StdVectorFst> it(f, state); !it.Done(); it.Next()) {
            const auto& arc = it.Value();
            ++s.arcs;
            if (arc.ilabel < 0 || arc.ilabel > 255 || arc.olabel < 0 || arc.olabel > 255) s.labels_are_bytes = false;
            if (arc.ilabel < previous) s.input_sorted = false;
            previous = arc.ilabel;
        }
    }
    return s;
}

}  // namespace textnorm::fst
