// The calendar's expansion of provider rules, and the stepping of the application's own rules,
// against python-dateutil's rrule, over seeded tables of random rules and starts in zones with
// daylight saving, half-hour offsets and years past 2038 (recurrence_reference_cases.py, run
// with the test tools' Python).

#include "planning/recurrence.hpp"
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
    // The calendar's first weekday (1 = Sunday ... 7 = Saturday); own rules only.
    std::int32_t first_weekday = 2;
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

// `kind` is the table: "rfc", "own" or "weekno".
std::vector<ReferenceCase> reference_cases(int count, int seed, const std::string& kind) {
    const std::string command = std::string(CORVANTA_TEST_PYTHON) + " " +
                                CORVANTA_RECURRENCE_REFERENCE + " " + std::to_string(count) + " " +
                                std::to_string(seed) + " " + kind;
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
        if (f.size() != 6 && f.size() != 7) {
            continue;
        }
        ReferenceCase c{f[0], std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), f[4], {}};
        if (f.size() == 7) {
            c.first_weekday = static_cast<std::int32_t>(std::stoi(f[6]));
        }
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

using Expansion = std::expected<std::vector<std::int64_t>, RecurrenceTextError>;

std::string describe(const Expansion& got) {
    return got ? joined(*got) : got.error().display();
}

// The number of cases on which `expand` gives dateutil's starts; the first ten that do not are
// reported.
template <typename Expand>
std::size_t agreeing(const std::vector<ReferenceCase>& cases, const char* table, Expand expand) {
    std::size_t agree = 0;
    std::size_t shown = 0;
    for (const auto& c : cases) {
        const Expansion got = expand(c);
        if (got && *got == c.expected) {
            ++agree;
            continue;
        }
        if (shown++ < 10) {
            ADD_FAILURE() << c.zone << " start " << c.start << " window " << c.window_start << ".."
                          << c.window_end << " first weekday " << c.first_weekday << " " << c.rule
                          << "\n  expected " << joined(c.expected) << "\n  got      "
                          << describe(got);
        }
    }
    std::printf("recurrence reference, %s: %zu of %zu cases agree\n", table, agree, cases.size());
    return agree;
}

Expansion by_text(const ReferenceCase& c) {
    return recurrence_text_occurrences(c.rule, c.start, c.window_start, c.window_end, c.zone);
}

Expansion by_own_stepping(const ReferenceCase& c) {
    const auto rule = parse_recurrence_rule(c.rule);
    if (!rule || !rule->reprints_faithfully()) {
        RecurrenceTextError e;
        e.kind = RecurrenceTextErrorKind::Unreadable;
        e.message = "not one of the application's own rules";
        return std::unexpected(e);
    }
    return recurrence_occurrences(*rule, c.start, c.window_start, c.window_end, c.zone,
                                  c.first_weekday);
}

TEST(RecurrenceReference, AgreesWithDateutilOnRandomRules) {
    const auto cases = reference_cases(5000, 126, "rfc");
    ASSERT_EQ(cases.size(), 5000U) << "the reference script did not run";
    EXPECT_EQ(agreeing(cases, "provider rules", by_text), cases.size());
}

// Plain BYDAY under every frequency, with COUNT, UNTIL and INTERVAL, as the application steps
// its own rules.
TEST(RecurrenceReference, OwnRulesAgreeWithDateutil) {
    const auto cases = reference_cases(3000, 138, "own");
    ASSERT_EQ(cases.size(), 3000U) << "the reference script did not run";
    EXPECT_EQ(agreeing(cases, "own rules", by_own_stepping), cases.size());
}

// Yearly week numbers, the weeks at a year's ends included, with INTERVAL and WKST.
TEST(RecurrenceReference, WeekNumbersAgreeWithDateutil) {
    const auto cases = reference_cases(1000, 138, "weekno");
    ASSERT_EQ(cases.size(), 1000U) << "the reference script did not run";
    EXPECT_EQ(agreeing(cases, "week numbers", by_text), cases.size());
}

}  // namespace
}  // namespace corvanta_core::planning
