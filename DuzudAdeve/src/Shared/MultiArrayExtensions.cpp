/*
 * Fills, copies and touches arrays through their own accessors.
 */
#include "DuzudAdeve/Shared/MultiArrayExtensions.h"

#include <cstring>
#include <vector>

namespace DuzudAdeve {

using platform::MultiArray;

void resetData(const MultiArray& array, double value) {
    array.fill(value);
}

// Equal layouts that are dense are moved as one block. Otherwise the values pass through a buffer
// of doubles, read in full before the first write, so overlapping arrays copy correctly. The
// source must hold at least destination.count() elements.
void copyData(const MultiArray& destination, const MultiArray& source) {
    if (source.dataType() == destination.dataType() && source.shape() == destination.shape() &&
        source.strides() == destination.strides() && destination.isDense()) {
        std::memmove(destination.data(), source.data(),
                     static_cast<std::size_t>(destination.count()) * platform::elementSize(destination.dataType()));
        return;
    }
    std::vector<double> values(static_cast<std::size_t>(destination.count()));
    for (std::int64_t i = 0; i < destination.count(); ++i) values[static_cast<std::size_t>(i)] = source.value(i);
    for (std::int64_t i = 0; i < destination.count(); ++i) destination.setValue(i, values[static_cast<std::size_t>(i)]);
}

void prefetchToNeuralEngine(const MultiArray& array) {
    if (array.count() < 1) return;
    // volatile keeps the compiler from dropping reads whose results are unused.
    volatile double first = array.value(0);
    volatile double last = array.value(array.count() - 1);
    (void)first;
    (void)last;
}

}  // namespace DuzudAdeve
