#pragma once
#include <cstddef>

// Counts the bytes that operator new holds in this test program, so a test can bound what a piece
// of code keeps alive at its peak, exactly and independently of the allocator and the sanitizers.
namespace allocation {

// Starts a measurement: the peak is counted from what is live now.
void resetPeak();
// The most bytes live at once since resetPeak(), beyond those live at that moment.
std::size_t peakSinceReset();

}  // namespace allocation
