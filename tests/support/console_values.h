// Reading numbers back out of the console lines a command wrote.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

// The numbers after the first line that begins with LABEL (commas, colons
// and words between them passed over).
inline std::vector<double> values_after(const std::vector<std::string>& out, const std::string& label) {
    for (const auto& l : out) {
        if (l.rfind(label, 0) != 0) continue;
        std::string rest = l.substr(label.size());
        for (char& ch : rest)
            if (ch == ',' || ch == ':' || std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
        std::istringstream in(rest);
        std::vector<double> v;
        double x;
        while (in >> x) v.push_back(x);
        return v;
    }
    return {};
}

// A maximum the peak search reported: its rate, width and setting.
struct SearchMax {
    float cps, width, tth, om, chi, phi;
};

// The peaks among the maxima the search wrote: a reflection is seen from
// the grid points about it, so the strongest of each group of neighbours
// stands for it.  Strongest first.
inline std::vector<SearchMax> search_peaks(const std::vector<std::string>& found) {
    std::vector<SearchMax> maxima;
    for (const auto& l : found) {
        SearchMax m{};
        if (std::sscanf(l.c_str(), " Max of%f cps, width =%f at: %f%f%f%f", &m.cps, &m.width, &m.tth, &m.om, &m.chi,
                        &m.phi) == 6)
            maxima.push_back(m);
    }
    std::sort(maxima.begin(), maxima.end(), [](const SearchMax& a, const SearchMax& b) { return a.cps > b.cps; });
    std::vector<SearchMax> peaks;
    for (const SearchMax& m : maxima) {
        bool seen = false;
        for (const SearchMax& p : peaks)
            seen |= std::fabs(m.phi - p.phi) < 2.0f && std::fabs(m.chi - p.chi) < 10.0f && std::fabs(m.tth - p.tth) < 1.5f;
        if (!seen) peaks.push_back(m);
    }
    return peaks;
}

}  // namespace kelvor::test
