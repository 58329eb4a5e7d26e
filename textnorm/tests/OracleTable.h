#pragma once
// Reads the num2words tables the build writes (fixtures/make_number_oracle.py) and brings their readings
// to this library's form: hyphens become blanks, commas and the word "and" go.
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/testing/TestPaths.h"

namespace textnorm::testing {

inline std::vector<std::pair<std::string, std::string>> oracleRows(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::ifstream in(std::string(NUMBER_ORACLE) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

inline std::string plainReading(std::string reading) {
    for (char& c : reading)
        if (c == '-') c = ' ';
    std::istringstream words(reading);
    std::string word, out;
    while (words >> word) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        if (word == "and" || word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace textnorm::testing
