/*
 * Turns a bundled grammar, gzipped or plain, into a transducer that is read straight out of one
 * buffer. Both loaders first put the body at an offset that aligns its arcs; the header is then
 * checked and the offset of every state's record noted, and only after that is the transducer
 * built over the buffer. The accessors look a state up through those offsets and check nothing
 * themselves, so they depend on the indexing having succeeded. Data that fails a check ends the
 * process instead of returning an error.
 */
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/internals.h"

namespace textnorm::fst {

namespace internals {
namespace {
std::atomic<std::size_t> load_counter{0};
}
// Relaxed order is enough: the number stands alone, and no other data is published through it.
void count_load() { load_counter.fetch_add(1, std::memory_order_relaxed); }
std::size_t loads() { return load_counter.load(std::memory_order_relaxed); }
}  // namespace internals

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The header of an acceptable body: magic number, the two type names with their lengths ("vector",
// "standard"), version, flags, properties, start state, state and arc counts.
constexpr std::int32_t kMagicNumber = 2125659606;
// The sum is 66. As record heads and arcs are multiples of four bytes and 66 % 4 is 2, kPlacement
// comes to 2, which puts the first record at buffer offset 68.
constexpr std::size_t kHeaderSize = 4 + 4 + 6 + 4 + 8 + 4 + 4 + 8 + 8 + 8 + 8;
// Where the body starts in its buffer so that the first state's arcs, and with them every arc (each record
// is a multiple of four bytes long), sit on the arcs' alignment.
constexpr std::size_t kPlacement =
    (alignof(::fst::StdArc) - (kHeaderSize + detail::BodyFstImpl::kRecordHead) % alignof(::fst::StdArc)) %
    alignof(::fst::StdArc);
static_assert(sizeof(::fst::StdArc) == 16 && alignof(::fst::StdArc) == 4, "arcs are laid out as in the file");

// `data` points kPlacement bytes into `buffer`, so it stays valid when the buffer's ownership
// moves on but must not outlive it.
struct Placed {
    std::unique_ptr<char[]> buffer;
    char* data = nullptr;
};

Placed place(std::size_t size) {
    Placed placed;
    placed.buffer.reset(new char[size + kPlacement]);
    placed.data = placed.buffer.get() + kPlacement;
    return placed;
}

// Inflates exactly one gzip member (header parsed, CRC and length of the trailer checked by zlib) straight
// into its placed buffer, sized by the length the trailer records.
std::optional<detail::Body> inflate_member(std::string_view bytes) {
    // 18 bytes is the smallest gzip member, a 10-byte header and an 8-byte trailer, so the trailer
    // read below stays in bounds. The upper limit keeps the cast to avail_in from cutting the
    // length.
    if (bytes.size() < 18 || bytes.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
    // Little-endian: bytes 00 10 00 00 give 4096. The top byte is widened before its shift, since
    // 0x80 << 24 would not fit an int.
    const std::size_t size = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<std::size_t>(tail[3]) << 24;
    // Deflate shrinks by at most about 1032 to 1: a larger recorded length is a damaged trailer.
    if (size / 1032 > bytes.size()) return std::nullopt;
    Placed placed = place(size);
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib accept a gzip wrapper only, not a zlib one.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(placed.data);
    z.avail_out = static_cast<uInt>(size);
    const int status = inflate(&z, Z_FINISH);
    // All three must hold: the stream ended with its checksum matched, no input is left over (a
    // second member would leave some), and the output fills the buffer exactly.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == size;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    detail::Body body;
    body.buffer = std::move(placed.buffer);
    body.data = placed.data;
    body.size = size;
    return body;
}

template <class T>
T read_at(const char* p) {
    // Copied rather than dereferenced because fields can be misaligned: the 8-byte start state at
    // 42 lands at buffer offset 44.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Checks the header and indexes the state records; false when the body is no vector transducer with
// standard arcs, version 2 or later, without symbol tables.
bool index_states(detail::Body& body, detail::BodyFstImpl::StateId& start, std::uint64_t& properties) {
    const char* p = body.data;
    // This comes before any field is read, as the fixed offsets below reach up to kHeaderSize. The
    // upper limit lets record offsets fit in 32 bits.
    if (body.size < kHeaderSize || body.size > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto name = [&](std::size_t at, std::string_view expected) {
        return read_at<std::int32_t>(p + at) == static_cast<std::int32_t>(expected.size()) &&
               std::string_view(p + at + 4, expected.size()) == expected;
    };
    if (read_at<std::int32_t>(p) != kMagicNumber || !name(4, "vector") ||
        !name(14, ::fst::StdArc::Type()))
        return false;
    const auto version = read_at<std::int32_t>(p + 26);
    const auto flags = read_at<std::int32_t>(p + 30);
    properties = read_at<std::uint64_t>(p + 34);
    start = static_cast<detail::BodyFstImpl::StateId>(read_at<std::int64_t>(p + 42));
    const auto states = read_at<std::int64_t>(p + 50);
    if (version < 2 || (flags & (::fst::FstHeader::HAS_ISYMBOLS | ::fst::FstHeader::HAS_OSYMBOLS)) != 0) return false;
    // A count of kNoStateId means the writer left it unknown. Any other count is bounded by what
    // the body could hold, so a damaged one can't cause a huge reserve.
    if (states != ::fst::kNoStateId && (states < 0 || static_cast<std::uint64_t>(states) > body.size / detail::BodyFstImpl::kRecordHead))
        return false;
    constexpr std::size_t kHead = detail::BodyFstImpl::kRecordHead;
    if (states != ::fst::kNoStateId) body.records.reserve(static_cast<std::size_t>(states));
    std::size_t at = kHeaderSize;
    // With a known count the walk stops after that many records, otherwise at the end of the body.
    // A first state with two arcs puts the second record at 66 + kHead + 32.
    while (states == ::fst::kNoStateId ? at < body.size : body.records.size() < static_cast<std::size_t>(states)) {
        if (body.size - at < kHead) return false;
        const auto arcs = read_at<std::int64_t>(p + at + sizeof(float));
        // Dividing the space left, instead of multiplying the arc count, avoids overflow. It also
        // keeps `at` within the body, so the subtraction above can't wrap.
        if (arcs < 0 || static_cast<std::uint64_t>(arcs) > (body.size - at - kHead) / sizeof(::fst::StdArc)) return false;
        body.records.push_back(static_cast<std::uint32_t>(at));
        at += kHead + static_cast<std::size_t>(arcs) * sizeof(::fst::StdArc);
    }
    if (start != ::fst::kNoStateId && (start < 0 || static_cast<std::size_t>(start) >= body.records.size())) return false;
    return true;
}

GrammarPtr read_body(detail::Body body) {
    detail::BodyFstImpl::StateId start = ::fst::kNoStateId;
    std::uint64_t properties = 0;
    if (!index_states(body, start, properties)) fail("bundled grammar is valid OpenFST binary");
    auto impl = std::make_shared<detail::BodyFstImpl>(std::make_shared<const detail::Body>(std::move(body)), start,
                                                        properties);
    // fetch_add returns the value before the addition, so the first grammar gets 1. Concurrent
    // loads still get different numbers.
    static std::atomic<std::uint64_t> loaded{0};
    auto grammar = std::make_shared<Grammar>(BodyFst(std::move(impl)), loaded.fetch_add(1, std::memory_order_relaxed) + 1);
    internals::count_load();
    return grammar;
}

}  // namespace

namespace detail {

BodyFstImpl::BodyFstImpl(std::shared_ptr<const Body> body, StateId start, std::uint64_t properties)
    : body_(std::move(body)), start_(start) {
    SetType("vector-body");
    // The properties the file records, less mutability: this transducer is only ever read.
    SetProperties((properties & ~::fst::kMutable) | ::fst::kExpanded);
}

// A record starts with the final weight, followed by the 64-bit arc count and then the arcs. `s`
// must be a valid state.
BodyFstImpl::Weight BodyFstImpl::Final(StateId s) const {
    return Weight(read_at<float>(body_->data + body_->records[s]));
}

std::size_t BodyFstImpl::NumArcs(StateId s) const {
    return static_cast<std::size_t>(read_at<std::int64_t>(body_->data + body_->records[s] + sizeof(float)));
}

// Label 0 is epsilon. The arcs are scanned on each call, so the cost grows with the state's arc
// count and no arc order is assumed.
std::size_t BodyFstImpl::NumInputEpsilons(StateId s) const {
    const Arc* arcs = Arcs(s);
    return static_cast<std::size_t>(std::count_if(arcs, arcs + NumArcs(s), [](const Arc& a) { return a.ilabel == 0; }));
}

std::size_t BodyFstImpl::NumOutputEpsilons(StateId s) const {
    const Arc* arcs = Arcs(s);
    return static_cast<std::size_t>(std::count_if(arcs, arcs + NumArcs(s), [](const Arc& a) { return a.olabel == 0; }));
}

}  // namespace detail

GrammarPtr load_gz(std::string_view bytes) {
    auto body = inflate_member(bytes);
    if (!body) fail("bundled grammar is valid gzip");
    return read_body(std::move(*body));
}

// The bytes are copied because the caller's view need not have the placement the arcs require; it
// can go away once this returns.
GrammarPtr load_body(std::string_view bytes) {
    Placed placed = place(bytes.size());
    std::memcpy(placed.data, bytes.data(), bytes.size());
    detail::Body body;
    body.buffer = std::move(placed.buffer);
    body.data = placed.data;
    body.size = bytes.size();
    return read_body(std::move(body));
}

std::uint64_t identity(const Grammar& grammar) { return grammar.id; }

GrammarShape shape(const Grammar& grammar) {
    const auto& f = grammar.fst;
    GrammarShape s;
    s.states = static_cast<std::size_t>(f.NumStates());
    s.has_start = f.Start() != ::fst::kNoStateId;
    s.labels_are_bytes = true;
    s.input_sorted = true;
    for (int state = 0; state < f.NumStates(); ++state) {
        // Order is judged within each state, starting from 0. Labels 0, 97, 97 count as sorted,
        // 97, 0 do not, and a negative first label clears both flags.
        int previous = 0;
        for (::fst::ArcIterator<BodyFst> it(f, state); !it.Done(); it.Next()) {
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
