#pragma once
// The transducer behind the opaque handle; only C++17 units include this.
#include <fst/vector-fst.h>

#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::fst {

struct Grammar {
    ::fst::StdVectorFst fst;
};

}  // namespace textnorm::fst
