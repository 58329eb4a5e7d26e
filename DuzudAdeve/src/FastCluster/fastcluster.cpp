// Müllner's generic hierarchical clustering (2011) for the centroid method on vectors: each node keeps a
// nearest-neighbour candidate among lower-numbered active nodes, a binary min-heap orders the candidates,
// and a doubly linked list walks the active clusters. Distances are recomputed from the points and the
// stored centroids instead of being kept in an n × n matrix, so memory stays linear in n. The active
// nodes are also kept lane-interleaved in increasing order, eight to a block, so that the distances to
// eight of them read whole vectors instead of eight scattered coordinates; the blocks are closed up
// whenever a quarter of their lanes has been merged away, so a walk reads little that is not active.
#include "DuzudAdeve/FastCluster/fastcluster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

struct NanDistance {};

constexpr std::size_t lanes = 8;

constexpr std::size_t blocksAtOnce = 4;

// Squared distances from `target` to every lane of up to four blocks (block layout: coordinate l of lane
// k at l * lanes + k). Each sum runs over the coordinates in order with one fused multiply-add per
// coordinate (the rounding the dendrogram is defined with); the blocks run side by side so their sums
// overlap in the pipeline. NaN is left to the caller, which knows the lanes in use.
void blockSquaredDistancesPortable(const double* target, const double* const* blocks, std::size_t dim, double* out) {
    double s[blocksAtOnce * lanes] = {};
    for (std::size_t l = 0; l < dim; ++l) {
        const double x = target[l];
        for (std::size_t k = 0; k < blocksAtOnce; ++k)
            for (std::size_t m = 0; m < lanes; ++m) {
                const double d = x - blocks[k][l * lanes + m];
                s[k * lanes + m] = std::fma(d, d, s[k * lanes + m]);
            }
    }
    std::copy(s, s + blocksAtOnce * lanes, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with four doubles to a register: one fused multiply-add per coordinate and lane, as above.
__attribute__((target("avx2,fma"))) void blockSquaredDistancesAvx2(const double* target, const double* const* blocks,
                                                                   std::size_t dim, double* out) {
    __m256d s[2 * blocksAtOnce];
    for (auto& v : s) v = _mm256_setzero_pd();
    for (std::size_t l = 0; l < dim; ++l) {
        const __m256d x = _mm256_broadcast_sd(target + l);
        for (std::size_t k = 0; k < blocksAtOnce; ++k) {
            const double* r = blocks[k] + l * lanes;
            const __m256d low = _mm256_sub_pd(x, _mm256_loadu_pd(r));
            const __m256d high = _mm256_sub_pd(x, _mm256_loadu_pd(r + 4));
            s[2 * k] = _mm256_fmadd_pd(low, low, s[2 * k]);
            s[2 * k + 1] = _mm256_fmadd_pd(high, high, s[2 * k + 1]);
        }
    }
    for (std::size_t k = 0; k < 2 * blocksAtOnce; ++k) _mm256_storeu_pd(out + 4 * k, s[k]);
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

// `out` gets lanes × count distances; blocks past `count` are measured as the first and dropped.
void blockSquaredDistances(const double* target, const double* const* blocks, std::size_t count, std::size_t dim,
                           double* out) {
    const double* b[blocksAtOnce];
    for (std::size_t k = 0; k < blocksAtOnce; ++k) b[k] = k < count ? blocks[k] : blocks[0];
    double all[blocksAtOnce * lanes];
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        blockSquaredDistancesAvx2(target, b, dim, all);
    } else {
        blockSquaredDistancesPortable(target, b, dim, all);
    }
#else
    blockSquaredDistancesPortable(target, b, dim, all);
#endif
    std::copy(all, all + count * lanes, out);
}

constexpr std::size_t targetsAtOnce = 4;

// Squared distances from four targets to the eight lanes of one block, target t's in out[t * lanes ...],
// each sum as in blockSquaredDistances. Reading a block once for four targets keeps the first pass over
// all pairs from waiting on memory.
void tileSquaredDistancesPortable(const double* const* targets, const double* block, std::size_t dim, double* out) {
    double s[targetsAtOnce * lanes] = {};
    for (std::size_t l = 0; l < dim; ++l)
        for (std::size_t t = 0; t < targetsAtOnce; ++t) {
            const double x = targets[t][l];
            for (std::size_t m = 0; m < lanes; ++m) {
                const double d = x - block[l * lanes + m];
                s[t * lanes + m] = std::fma(d, d, s[t * lanes + m]);
            }
        }
    std::copy(s, s + targetsAtOnce * lanes, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void tileSquaredDistancesAvx2(const double* const* targets, const double* block,
                                                                  std::size_t dim, double* out) {
    __m256d s[2 * targetsAtOnce];
    for (auto& v : s) v = _mm256_setzero_pd();
    for (std::size_t l = 0; l < dim; ++l) {
        const __m256d low = _mm256_loadu_pd(block + l * lanes);
        const __m256d high = _mm256_loadu_pd(block + l * lanes + 4);
        for (std::size_t t = 0; t < targetsAtOnce; ++t) {
            const __m256d x = _mm256_broadcast_sd(targets[t] + l);
            const __m256d a = _mm256_sub_pd(x, low);
            const __m256d b = _mm256_sub_pd(x, high);
            s[2 * t] = _mm256_fmadd_pd(a, a, s[2 * t]);
            s[2 * t + 1] = _mm256_fmadd_pd(b, b, s[2 * t + 1]);
        }
    }
    for (std::size_t k = 0; k < 2 * targetsAtOnce; ++k) _mm256_storeu_pd(out + 4 * k, s[k]);
}
#endif

void tileSquaredDistances(const double* const* targets, const double* block, std::size_t dim, double* out) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        tileSquaredDistancesAvx2(targets, block, dim, out);
        return;
    }
#endif
    tileSquaredDistancesPortable(targets, block, dim, out);
}

// Wider than the routine's 32-bit node numbers, so 2n - 2 never overflows.
using Node = std::int64_t;

// The points and the centroids of the clusters made so far.
class CentroidDissimilarity {
public:
    CentroidDissimilarity(const double* points, std::size_t n, std::size_t dim)
        : points_(points),
          n_(n),
          dim_(dim),
          centroids_((n - 1) * dim, 0.0),
          clusterSizes_(2 * n - 1, 0.0),
          // Between two closings up a merge frees two slots and fills one, so the slots in use stay
          // below 8/7 of the points (plus one).
          blocked_((n + n / 4 + lanes) / lanes * lanes * dim, 0.0),
          slotNodes_(blocked_.size() / dim, -1),
          slotOf_(2 * n - 1, 0) {
        std::fill(clusterSizes_.begin(), clusterSizes_.begin() + static_cast<std::ptrdiff_t>(n), 1.0);
        for (std::size_t i = 0; i < n; ++i) append(static_cast<Node>(i), points + i * dim);
    }

    const double* row(Node node) const {
        const auto index = static_cast<std::size_t>(node);
        return index < n_ ? points_ + index * dim_ : centroids_.data() + (index - n_) * dim_;
    }

    std::size_t dim() const { return dim_; }

    // Slots of the active nodes in increasing node order; a merged node's slot holds -1 until the next
    // closing up. The block starting at a slot that is a multiple of eight.
    std::size_t slots() const { return slots_; }
    Node slotNode(std::size_t slot) const { return slotNodes_[slot]; }
    const double* block(std::size_t slot) const { return blocked_.data() + slot / lanes * lanes * dim_; }

    // Node `made` becomes the size-weighted mean of a and b, which must have been removed.
    void merge(Node a, Node b, Node made) {
        const double m1 = clusterSizes_[static_cast<std::size_t>(a)];
        const double m2 = clusterSizes_[static_cast<std::size_t>(b)];
        const double total = m1 + m2;
        const double* c1 = row(a);
        const double* c2 = row(b);
        double* c = centroids_.data() + (static_cast<std::size_t>(made) - n_) * dim_;
        for (std::size_t l = 0; l < dim_; ++l) c[l] = std::fma(c1[l], m1, c2[l] * m2) / total;
        clusterSizes_[static_cast<std::size_t>(made)] = total;
        if (4 * removed_ >= slots_) closeUp();
        append(made, c);
    }

    void remove(Node node) {
        slotNodes_[slotOf_[static_cast<std::size_t>(node)]] = -1;
        ++removed_;
    }

private:
    void append(Node node, const double* values) {
        if (slots_ == slotNodes_.size()) {  // not reached (see the constructor); grows by a quarter
            const std::size_t more = (slotNodes_.size() / 4 + lanes) / lanes * lanes;
            blocked_.resize(blocked_.size() + more * dim_, 0.0);
            slotNodes_.resize(slotNodes_.size() + more, -1);
        }
        const std::size_t slot = slots_++;
        store(slot, values);
        slotNodes_[slot] = node;
        slotOf_[static_cast<std::size_t>(node)] = slot;
    }

    void store(std::size_t slot, const double* values) {
        double* lane = blocked_.data() + slot / lanes * lanes * dim_ + slot % lanes;
        for (std::size_t l = 0; l < dim_; ++l) lane[l * lanes] = values[l];
    }

    // Moves the active nodes down over the freed slots, keeping their order.
    void closeUp() {
        std::size_t kept = 0;
        for (std::size_t slot = 0; slot < slots_; ++slot) {
            const Node node = slotNodes_[slot];
            if (node < 0) continue;
            if (kept != slot) {
                const double* from = blocked_.data() + slot / lanes * lanes * dim_ + slot % lanes;
                double* to = blocked_.data() + kept / lanes * lanes * dim_ + kept % lanes;
                for (std::size_t l = 0; l < dim_; ++l) to[l * lanes] = from[l * lanes];
                slotNodes_[kept] = node;
                slotOf_[static_cast<std::size_t>(node)] = kept;
            }
            ++kept;
        }
        std::fill(slotNodes_.begin() + static_cast<std::ptrdiff_t>(kept),
                  slotNodes_.begin() + static_cast<std::ptrdiff_t>(slots_), -1);
        slots_ = kept;
        removed_ = 0;
    }

    const double* points_;
    std::size_t n_;
    std::size_t dim_;
    std::vector<double> centroids_;     // node n + k in row k
    std::vector<double> clusterSizes_;  // 1 for points, 0 for nodes not yet made
    std::vector<double> blocked_;       // the active nodes, lane-interleaved by blocks of eight slots
    std::vector<Node> slotNodes_;       // node in each slot, -1 for none
    std::vector<std::size_t> slotOf_;   // slot of each active node
    std::size_t slots_ = 0;
    std::size_t removed_ = 0;  // slots freed since the last closing up
};

// Active nodes in increasing order; nodes are only ever removed.
class DoublyLinkedList {
public:
    explicit DoublyLinkedList(std::size_t size) : next_(size + 1), previous_(size + 1) {
        for (std::size_t i = 0; i < size; ++i) {
            next_[i] = static_cast<Node>(i + 1);
            previous_[i + 1] = static_cast<Node>(i);
        }
    }
    Node first() const { return first_; }
    Node next(Node node) const { return next_[static_cast<std::size_t>(node)]; }
    bool isInactive(Node node) const { return next_[static_cast<std::size_t>(node)] == 0; }
    void remove(Node node) {
        const auto i = static_cast<std::size_t>(node);
        if (node == first_) {
            first_ = next_[i];
        } else {
            next_[static_cast<std::size_t>(previous_[i])] = next_[i];
            previous_[static_cast<std::size_t>(next_[i])] = previous_[i];
        }
        next_[i] = 0;
    }

private:
    std::vector<Node> next_;
    std::vector<Node> previous_;
    Node first_ = 0;
};

// Min-heap of node numbers keyed by an outside array (the nodes' candidate distances).
class BinaryMinHeap {
public:
    BinaryMinHeap(double* keys, std::size_t capacity, std::size_t size)
        : keys_(keys), nodes_(capacity), positions_(capacity), size_(size) {
        for (std::size_t k = 0; k < size; ++k) {
            nodes_[k] = static_cast<Node>(k + 1);
            positions_[k + 1] = k;
        }
        for (std::size_t p = size / 2; p-- > 0;) siftDown(p);
    }

    Node top() const { return nodes_[0]; }

    void remove(Node node) {
        --size_;
        const std::size_t p = position(node);
        const Node moved = nodes_[size_];
        nodes_[p] = moved;
        positions_[static_cast<std::size_t>(moved)] = p;
        if (key(moved) <= key(node)) siftUp(p);
        else siftDown(p);
    }

    void replace(Node old, Node node, double value) {
        const std::size_t p = position(old);
        positions_[static_cast<std::size_t>(node)] = p;
        nodes_[p] = node;
        const bool smaller = value <= key(old);
        keys_[static_cast<std::size_t>(node)] = value;
        if (smaller) siftUp(p);
        else siftDown(p);
    }

    // After a node's key has grown.
    void keyIncreased(Node node, double value) {
        keys_[static_cast<std::size_t>(node)] = value;
        siftDown(position(node));
    }

private:
    double key(Node node) const { return keys_[static_cast<std::size_t>(node)]; }
    double keyAt(std::size_t p) const { return key(nodes_[p]); }
    std::size_t position(Node node) const { return positions_[static_cast<std::size_t>(node)]; }

    void swap(std::size_t a, std::size_t b) {
        std::swap(nodes_[a], nodes_[b]);
        positions_[static_cast<std::size_t>(nodes_[a])] = a;
        positions_[static_cast<std::size_t>(nodes_[b])] = b;
    }

    void siftDown(std::size_t p) {
        std::size_t j;
        while ((j = 2 * p + 1) < size_) {
            if (keyAt(j) >= keyAt(p)) {
                ++j;
                if (j >= size_ || keyAt(j) >= keyAt(p)) break;
            } else if (j + 1 < size_ && keyAt(j + 1) < keyAt(j)) {
                ++j;
            }
            swap(p, j);
            p = j;
        }
    }

    void siftUp(std::size_t p) {
        while (p > 0) {
            const std::size_t parent = (p - 1) / 2;
            if (!(keyAt(p) < keyAt(parent))) break;
            swap(p, parent);
            p = parent;
        }
    }

    double* keys_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> positions_;
    std::size_t size_;
};

struct Merge {
    Node node1;
    Node node2;
    double squaredDistance;
};

// Nearest active node below `limit` to `target`, walking the active nodes in increasing order; a later
// node replaces the candidate only when strictly closer.
void nearestLower(const CentroidDissimilarity& dissimilarity, Node target, Node limit, Node& nearest,
                  double& distance) {
    const double* targetRow = dissimilarity.row(target);
    const std::size_t dim = dissimilarity.dim();
    const std::size_t slots = dissimilarity.slots();
    bool first = true;
    const double* blocks[blocksAtOnce];
    double distances[blocksAtOnce * lanes];
    for (std::size_t s0 = 0; s0 < slots; s0 += blocksAtOnce * lanes) {
        const std::size_t count = std::min(blocksAtOnce * lanes, slots - s0);
        const std::size_t blockCount = (count + lanes - 1) / lanes;
        for (std::size_t k = 0; k < blockCount; ++k) blocks[k] = dissimilarity.block(s0 + k * lanes);
        blockSquaredDistances(targetRow, blocks, blockCount, dim, distances);
        for (std::size_t k = 0; k < count; ++k) {
            const Node node = dissimilarity.slotNode(s0 + k);
            if (node < 0) continue;
            if (node >= limit) return;
            const double value = distances[k];
            if (std::isnan(value)) throw NanDistance{};
            if (first || value < distance) {
                nearest = node;
                distance = value;
                first = false;
            }
        }
    }
}

void centroidLinkage(const double* data, std::size_t n, std::size_t dim, double* out) {
    CentroidDissimilarity dissimilarity(data, n, dim);
    DoublyLinkedList active(2 * n - 1);
    std::vector<Merge> merges;
    merges.reserve(n - 1);
    std::vector<Node> nearest(2 * n - 2);
    std::vector<double> nearestDistance(2 * n - 2);

    // Every point's nearest lower-numbered point; the lowest number wins a tie. Four targets at a time
    // share each block; a target past the last point repeats the last one and is dropped.
    const double* targets[targetsAtOnce];
    double distances[targetsAtOnce * lanes];
    for (std::size_t i0 = 1; i0 < n; i0 += targetsAtOnce) {
        const std::size_t targetCount = std::min(targetsAtOnce, n - i0);
        for (std::size_t t = 0; t < targetsAtOnce; ++t) targets[t] = data + std::min(i0 + t, n - 1) * dim;
        const std::size_t end = i0 + targetCount - 1;  // the last target's own number bounds the pairs
        for (std::size_t j0 = 0; j0 < end; j0 += lanes) {
            tileSquaredDistances(targets, dissimilarity.block(j0), dim, distances);
            for (std::size_t t = 0; t < targetCount; ++t) {
                const std::size_t i = i0 + t;
                const std::size_t count = j0 < i ? std::min(lanes, i - j0) : 0;
                for (std::size_t k = 0; k < count; ++k) {
                    const double value = distances[t * lanes + k];
                    if (std::isnan(value)) throw NanDistance{};
                    if (j0 + k == 0 || value < nearestDistance[i]) {
                        nearestDistance[i] = value;
                        nearest[i] = static_cast<Node>(j0 + k);
                    }
                }
            }
        }
    }
    BinaryMinHeap heap(nearestDistance.data(), 2 * n - 2, n - 1);

    const Node last = static_cast<Node>(2 * n - 2);
    for (Node i = static_cast<Node>(n); i <= last; ++i) {
        Node idx1 = heap.top();
        // A candidate that has been merged away only bounds the true distance from below: refresh it.
        while (active.isInactive(nearest[static_cast<std::size_t>(idx1)])) {
            auto& candidate = nearest[static_cast<std::size_t>(idx1)];
            double distance = 0;
            nearestLower(dissimilarity, idx1, idx1, candidate, distance);
            heap.keyIncreased(idx1, distance);
            idx1 = heap.top();
        }
        const Node idx2 = nearest[static_cast<std::size_t>(idx1)];
        active.remove(idx1);
        active.remove(idx2);
        dissimilarity.remove(idx1);
        dissimilarity.remove(idx2);
        merges.push_back({idx1, idx2, nearestDistance[static_cast<std::size_t>(idx1)]});
        if (i == last) break;

        dissimilarity.merge(idx1, idx2, i);
        auto& candidate = nearest[static_cast<std::size_t>(i)];
        double distance = 0;
        nearestLower(dissimilarity, i, i, candidate, distance);
        nearestDistance[static_cast<std::size_t>(i)] = distance;
        heap.remove(std::max(idx2, active.first()));
        heap.replace(idx1, i, distance);
    }

    // Sizes of merged nodes come from the rows already written.
    std::vector<double> rowsOut(4 * (n - 1));
    for (std::size_t k = 0; k < merges.size(); ++k) {
        const Node a = std::min(merges[k].node1, merges[k].node2);
        const Node b = std::max(merges[k].node1, merges[k].node2);
        const auto size = [&](Node node) {
            const auto index = static_cast<std::size_t>(node);
            return index < n ? 1.0 : rowsOut[4 * (index - n) + 3];
        };
        rowsOut[4 * k] = a;
        rowsOut[4 * k + 1] = b;
        rowsOut[4 * k + 2] = std::sqrt(merges[k].squaredDistance);
        rowsOut[4 * k + 3] = size(a) + size(b);
    }
    std::copy(rowsOut.begin(), rowsOut.end(), out);
}

}  // namespace

extern "C" int32_t fastcluster_compute_centroid_linkage(const double* data, uint64_t n, uint64_t dim, double* out,
                                                        uint64_t outCount) {
    if (data == nullptr || out == nullptr) return FASTCLUSTER_INVALID_ARGUMENT;
    if (n == 0) return FASTCLUSTER_OK;
    if (dim == 0) return FASTCLUSTER_INVALID_ARGUMENT;
    constexpr uint64_t limit = uint64_t{1} << 31;
    if (n >= limit || dim >= limit) return FASTCLUSTER_TOO_LARGE;
    if (outCount < 4 * (n - 1)) return FASTCLUSTER_OUTPUT_TOO_SHORT;
    if (n == 1) return FASTCLUSTER_OK;
    try {
        centroidLinkage(data, static_cast<std::size_t>(n), static_cast<std::size_t>(dim), out);
        return FASTCLUSTER_OK;
    } catch (const std::bad_alloc&) {
        return FASTCLUSTER_OUT_OF_MEMORY;
    } catch (const std::length_error&) {  // a table longer than memory can hold
        return FASTCLUSTER_OUT_OF_MEMORY;
    } catch (const NanDistance&) {
        return FASTCLUSTER_FAILED;
    } catch (const std::exception&) {
        return FASTCLUSTER_FAILED;
    } catch (...) {
        return FASTCLUSTER_UNKNOWN_FAILURE;
    }
}
