// The entry point of a shared test program: `<program> <test> [Qt Test arguments...]` runs the
// test file named <test> (its base name, e.g. "inbox_screen_test") with the remaining arguments.

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "test_program.hpp"

namespace corvanta::desktop::testing {
namespace {

struct Registered {
    std::string_view name;
    TestEntry entry;
};

std::vector<Registered>& registry() {
    static std::vector<Registered> tests;
    return tests;
}

std::string_view baseName(std::string_view file) {
    if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    if (const auto dot = file.find('.'); dot != std::string_view::npos) {
        file = file.substr(0, dot);
    }
    return file;
}

}  // namespace

bool registerTestEntry(const char* file, TestEntry entry) {
    registry().push_back({baseName(file), entry});
    return true;
}

}  // namespace corvanta::desktop::testing

int main(int argc, char* argv[]) {
    using corvanta::desktop::testing::registry;
    const std::string_view wanted = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    for (const auto& test : registry()) {
        if (test.name == wanted) {
            // The test sees the program as argv[0] and every argument after its name.
            std::vector<char*> args{argv[0]};
            args.insert(args.end(), argv + 2, argv + argc);
            args.push_back(nullptr);
            return test.entry(argc - 1, args.data());
        }
    }
    std::fprintf(
        stderr, "usage: %s <test> [Qt Test arguments]\n%s test \"%.*s\"; this program runs:\n",
        argv[0], wanted.empty() ? "no" : "no such", static_cast<int>(wanted.size()), wanted.data());
    for (const auto& test : registry()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(test.name.size()), test.name.data());
    }
    return 2;
}
