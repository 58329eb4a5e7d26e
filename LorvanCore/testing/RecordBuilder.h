#pragma once
#include <utility>

namespace LorvanCore::testing {

// What the builders of test records share: each setter of `Builder` returns a changed copy, so a test
// keeps the common part of its records once and derives each record from it, and a builder converts
// to its record wherever one is expected.
template <class Builder, class Record>
class RecordBuilder {
public:
    operator Record() const { return record_; }

protected:
    template <class Field>
    Builder with(Field Record::*field, Field value) const {
        Builder copy = static_cast<const Builder&>(*this);
        static_cast<RecordBuilder&>(copy).record_.*field = std::move(value);
        return copy;
    }

    Record record_;
};

}  // namespace LorvanCore::testing
