#pragma once
#include <cstddef>
#include <vector>

namespace platform {

// Unnormalised DCT-II: C[k] = Σ_{t=0}^{n−1} x[t] · cos(π · k · (t + 0.5) / n), k = 0 … n−1.
// The cosine table is built once; transforms are a table product the compiler vectorises.
class DCT {
public:
    explicit DCT(std::size_t n);  // throws std::invalid_argument when n is 0
    std::size_t size() const { return n_; }
    void transform(const float* in, float* out) const;
    // C[0] … C[outputs − 1] only (outputs ≤ n), each the same to the bit as the whole transform's.
    void transform(const float* in, float* out, std::size_t outputs) const;
    std::vector<float> transform(const std::vector<float>& in) const;

private:
    std::size_t n_;
    std::vector<float> table_;  // n × n, row k holds cos(π k (t + 0.5) / n)
};

}  // namespace platform
