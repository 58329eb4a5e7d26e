#pragma once
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinPinyinDict.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The four-state word-position model that cuts runs of Chinese characters into words. States in the
// order begin, middle, end, single; natural-log probabilities.
class MandarinJiebaHmmTables {
public:
    using Row = std::array<double, 4>;
    using Emissions = std::unordered_map<std::string, Row, MandarinTextHash, std::equal_to<>>;
    static constexpr double unknownCharLogProb = -3.14e38;

    class LoadError : public platform::LocalizedError {
    public:
        enum class Kind { truncated, wrongSize };
        static LoadError truncated(const std::string& text);
        static LoadError wrongSize(const std::string& table, long long expected, long long actual);
        Kind kind() const { return kind_; }

    private:
        LoadError(Kind kind, const std::string& description) : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    struct Encoded {
        std::string start, trans, emit;
    };

    // Throws std::invalid_argument unless there are 4 start values and 4 rows of 4 transitions.
    MandarinJiebaHmmTables(std::vector<double> start, std::vector<std::vector<double>> trans, Emissions emit);
    // The three files jieba_hmm_start.bin (16 bytes), jieba_hmm_trans.bin (64) and jieba_hmm_emit.bin
    // (20-byte records): little-endian floats, throws LoadError.
    MandarinJiebaHmmTables(std::string_view startData, std::string_view transData, std::string_view emitData);
    static MandarinJiebaHmmTables load(const std::filesystem::path& directory);
    // The three files' bytes; parsing them gives these tables back up to float rounding.
    Encoded encoded() const;

    const Row& start() const { return start_; }
    const std::array<Row, 4>& trans() const { return trans_; }
    const Emissions& emit() const { return emit_; }

private:
    Row start_{};
    std::array<Row, 4> trans_{};
    Emissions emit_;
};

class MandarinJiebaHmm {
public:
    explicit MandarinJiebaHmm(MandarinJiebaHmmTables tables) : tables_(std::move(tables)) {}
    const MandarinJiebaHmmTables& tables() const { return tables_; }

private:
    friend struct MandarinJiebaHmmInternals;
    std::vector<std::string> segment(std::string_view text) const;
    // The same cut over characters already split: the words' lengths in characters.
    std::vector<std::size_t> cut(std::span<const std::string_view> chars) const;
    MandarinJiebaHmmTables tables_;
};

}  // namespace DuzudAdeve
