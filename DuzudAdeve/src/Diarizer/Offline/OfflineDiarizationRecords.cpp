/*
 * Stores rows of varying width in one flat value buffer and counts speaker clusters in a VBx
 * result. The end offset of each row marks where the next begins, so appending must extend values_
 * and ends_ together. The two counts read different evidence: cluster weights in pi, or the
 * winning column of each gamma row.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"

#include <algorithm>
#include <set>

namespace DuzudAdeve {

FrameRows::FrameRows(const std::vector<std::vector<float>>& rows) {
    std::size_t values = 0;
    for (const auto& row : rows) values += row.size();
    reserve(rows.size(), values);
    for (const auto& row : rows) push_back(row);
}

FrameRows::FrameRows(std::size_t count, std::size_t width, float value) : values_(count * width, value) {
    ends_.reserve(count);
    // Offsets are cumulative: two rows of width 3 give ends 3 and 6.
    for (std::size_t row = 1; row <= count; ++row) ends_.push_back(row * width);
}

void FrameRows::reserve(std::size_t rows, std::size_t values) {
    ends_.reserve(rows);
    values_.reserve(values);
}

void FrameRows::push_back(std::span<const float> row) {
    values_.insert(values_.end(), row.begin(), row.end());
    ends_.push_back(values_.size());
}

// The returned span points into values_, so a later append that reallocates invalidates it; fill
// the row first.
std::span<float> FrameRows::appendRow(std::size_t width) {
    values_.resize(values_.size() + width, 0.0f);
    ends_.push_back(values_.size());
    return {values_.data() + values_.size() - width, width};
}

bool operator==(const FrameRows& table, const std::vector<std::vector<float>>& rows) {
    if (table.size() != rows.size()) return false;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!std::ranges::equal(table[r], rows[r])) return false;
    return true;
}

int VBxOutput::activeClusterCount() const {
    if (pi.empty()) return numClusters;
    int count = 0;
    for (double weight : pi)
        if (weight > activeClusterEpsilon) ++count;
    return count;
}

// Counts distinct winners, with ties going to the lower column. Rows {0.9, 0.1}, {0.8, 0.2} and
// {0.3, 0.7} win 0, 0 and 1, giving 2.
int VBxOutput::assignedClusterCount() const {
    std::set<std::size_t> labels;
    for (const auto& row : gamma) {
        if (row.empty()) continue;
        std::size_t best = 0;
        for (std::size_t s = 1; s < row.size(); ++s)
            if (row[s] > row[best]) best = s;
        labels.insert(best);
    }
    return labels.empty() ? activeClusterCount() : static_cast<int>(labels.size());
}

}  // namespace DuzudAdeve
