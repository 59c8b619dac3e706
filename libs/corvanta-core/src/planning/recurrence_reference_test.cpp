// The calendar's expansion of provider rules against python-dateutil's rrule, over a seeded
// table of random rules and starts in zones with daylight saving, half-hour offsets and years
// past 2038 (recurrence_reference_cases.py, run with the test tools' Python).

#include "planning/recurrence_rfc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

struct ReferenceCase {
    std::string zone;
    std::int64_t start = 0;
    std::int64_t window_start = 0;
    std::int64_t window_end = 0;
    std::string rule;
    std::vector<std::int64_t> expected;
};

std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(line);
    while (std::getline(in, item, sep)) {
        out.push_back(item);
    }
    if (!line.empty() && line.back() == sep) {
        out.emplace_back();
    }
    return out;
}

std::vector<ReferenceCase> reference_cases(int count, int seed) {
    const std::string command = std::string(CORVANTA_TEST_PYTHON) + " " +
                                CORVANTA_RECURRENCE_REFERENCE + " " + std::to_string(count) + " " +
                                std::to_string(seed);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<ReferenceCase> cases;
    if (!pipe) {
        return cases;
    }
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        line += buffer;
        if (line.empty() || line.back() != '\n') {
            continue;
        }
        line.pop_back();
        const auto f = fields(line, '\t');
        line.clear();
        if (f.size() != 6) {
            continue;
        }
        ReferenceCase c{f[0], std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), f[4], {}};
        for (const auto& ms : fields(f[5], ',')) {
            if (!ms.empty()) {
                c.expected.push_back(std::stoll(ms));
            }
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string joined(const std::vector<std::int64_t>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size() && i < 12; ++i) {
        out += (i == 0 ? "" : ",") + std::to_string(v[i]);
    }
    return v.size() > 12 ? out + ",..." : out;
}

TEST(RecurrenceReference, AgreesWithDateutilOnRandomRules) {
    const auto cases = reference_cases(5000, 126);
    ASSERT_EQ(cases.size(), 5000U) << "the reference script did not run";
    std::size_t agree = 0;
    std::size_t shown = 0;
    for (const auto& c : cases) {
        auto got =
            recurrence_text_occurrences(c.rule, c.start, c.window_start, c.window_end, c.zone);
        if (got && *got == c.expected) {
            ++agree;
            continue;
        }
        if (shown++ < 10) {
            ADD_FAILURE() << c.zone << " start " << c.start << " window " << c.window_start << ".."
                          << c.window_end << " " << c.rule << "\n  expected " << joined(c.expected)
                          << "\n  got      " << (got ? joined(*got) : got.error().display());
        }
    }
    std::printf("recurrence reference: %zu of %zu cases agree\n", agree, cases.size());
    EXPECT_EQ(agree, cases.size());
}

}  // namespace
}  // namespace corvanta_core::planning
