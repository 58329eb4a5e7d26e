#pragma once
// The transducer behind the opaque handle; only C++17 units include this.
#include <fst/expanded-fst.h>
#include <fst/fst.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "textnorm/src/fst/engine/closures.h"
#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::fst {

namespace detail {

// The inflated OpenFst vector-format body and where each state's record starts in it. A record is the
// final weight, the arc count (64 bits) and the arcs as the library lays them out in memory, so the arcs
// are used where they lie: loading costs one pass over the records and no allocation per state or arc.
struct Body {
    std::unique_ptr<char[]> buffer;
    const char* data = nullptr;  // the body's first byte inside buffer, placed so that every arc is aligned
    std::size_t size = 0;
    std::vector<std::uint32_t> records;
};

class BodyFstImpl : public ::fst::internal::FstImpl<::fst::StdArc> {
public:
    using Arc = ::fst::StdArc;
    using StateId = Arc::StateId;
    using Weight = Arc::Weight;

    BodyFstImpl(std::shared_ptr<const Body> body, StateId start, std::uint64_t properties);

    StateId Start() const { return start_; }
    Weight Final(StateId s) const;
    StateId NumStates() const { return static_cast<StateId>(body_->records.size()); }
    std::size_t NumArcs(StateId s) const;
    // Counted when asked: composition against a grammar never asks for the grammar's counts.
    std::size_t NumInputEpsilons(StateId s) const;
    std::size_t NumOutputEpsilons(StateId s) const;
    const Arc* Arcs(StateId s) const {
        return reinterpret_cast<const Arc*>(body_->data + body_->records[s] + kRecordHead);
    }

    void InitStateIterator(::fst::StateIteratorData<Arc>* data) const {
        data->base = nullptr;
        data->nstates = NumStates();
    }
    void InitArcIterator(StateId s, ::fst::ArcIteratorData<Arc>* data) const {
        data->base = nullptr;
        data->arcs = Arcs(s);
        data->narcs = NumArcs(s);
        data->ref_count = nullptr;
    }

    static constexpr std::size_t kRecordHead = sizeof(float) + sizeof(std::int64_t);

private:
    std::shared_ptr<const Body> body_;
    StateId start_;
};

}  // namespace detail

// A read-only transducer over an inflated member, shared by every copy.
class BodyFst : public ::fst::ImplToExpandedFst<detail::BodyFstImpl> {
public:
    using Arc = ::fst::StdArc;
    using Impl = detail::BodyFstImpl;

    explicit BodyFst(std::shared_ptr<Impl> impl) : ::fst::ImplToExpandedFst<Impl>(std::move(impl)) {}
    BodyFst(const BodyFst& fst, bool /*safe*/ = false) : ::fst::ImplToExpandedFst<Impl>(fst.GetSharedImpl()) {}
    BodyFst* Copy(bool safe = false) const override { return new BodyFst(*this, safe); }
    const Impl& impl() const { return *GetImpl(); }

    void InitStateIterator(::fst::StateIteratorData<Arc>* data) const override { GetImpl()->InitStateIterator(data); }
    void InitArcIterator(Arc::StateId s, ::fst::ArcIteratorData<Arc>* data) const override {
        GetImpl()->InitArcIterator(s, data);
    }

private:
    using ::fst::ImplToFst<Impl, ::fst::ExpandedFst<Arc>>::GetImpl;
};

struct Grammar {
    Grammar(BodyFst f, std::uint64_t number)
        : fst(std::move(f)), closures(static_cast<std::size_t>(fst.NumStates())), id(number) {}
    BodyFst fst;
    detail::Closures closures;
    std::uint64_t id;
};

// Reads an OpenFst binary transducer that is already inflated (tests and the builder); the process ends
// as `load_gz` ends it on a body that is no vector transducer with standard arcs.
GrammarPtr load_body(std::string_view body);

}  // namespace textnorm::fst
