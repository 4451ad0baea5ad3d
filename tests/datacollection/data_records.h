// The records of a reflection data file as the tests read them back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::test {

// A record of the data file: its R line, its S lines and their counts.
struct DataRecord {
    std::string r;
    std::vector<std::string> s;
    std::vector<int64_t> counts;
    int seq() const { return std::stoi(r.substr(1, 6)); }
    std::array<int, 3> hkl() const {
        return {std::stoi(r.substr(7, 4)), std::stoi(r.substr(11, 4)), std::stoi(r.substr(15, 4))};
    }
    int points() const { return std::stoi(r.substr(69, 4)); }
    int standard() const { return std::stoi(r.substr(93, 4)); }
    char code() const { return r[97]; }
};

// The records of the file's lines, header lines skipped.
inline std::vector<DataRecord> data_records(const std::vector<std::string>& lines) {
    std::vector<DataRecord> out;
    for (const std::string& l : lines) {
        if (l.empty()) continue;
        if (l[0] == 'R') out.push_back({l, {}, {}});
        if (l[0] == 'S' && !out.empty()) {
            out.back().s.push_back(l);
            for (size_t p = 1; p + 8 <= l.size(); p += 8) out.back().counts.push_back(std::stoll(l.substr(p, 8)));
        }
    }
    return out;
}

}  // namespace kelvor::test
