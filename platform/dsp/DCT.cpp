/*
 * Computes the whole cosine table in the constructor, so that each output costs one dot product
 * with its row. The vector overload checks its input's length; the pointer ones leave lengths to
 * the caller.
 */
#include "platform/dsp/DCT.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/dsp/VectorOps.h"

namespace platform {

DCT::DCT(std::size_t n) : n_(n), table_(n * n) {
    if (n == 0) throw std::invalid_argument("DCT length must be positive");
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t t = 0; t < n; ++t)
            table_[k * n + t] = static_cast<float>(std::cos(std::numbers::pi * static_cast<double>(k) *
                                                            (static_cast<double>(t) + 0.5) / static_cast<double>(n)));
}

void DCT::transform(const float* in, float* out) const { transform(in, out, n_); }

void DCT::transform(const float* in, float* out, std::size_t outputs) const {
    // outputs must not exceed n_, or the rows run past the table; out must not overlap in, which
    // each row reads whole.
    for (std::size_t k = 0; k < outputs; ++k) out[k] = dot(table_.data() + k * n_, in, n_);
}

std::vector<float> DCT::transform(const std::vector<float>& in) const {
    if (in.size() != n_) throw std::invalid_argument("DCT input length does not match the transform");
    std::vector<float> out(n_);
    transform(in.data(), out.data());
    return out;
}

}  // namespace platform
