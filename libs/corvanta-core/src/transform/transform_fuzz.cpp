// libFuzzer target for the transform registry: the first byte picks a registered transform, the
// rest is read as JSON and run through it, once without arguments and once with the value
// itself as the argument (so parameter objects are fuzzed too). A transform must never change
// its input, must fail only where it is allowed to (and then never as an unknown name), and its
// result must be writable JSON whose text form is available.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "transform/transform.hpp"

namespace json = corvanta_base::json;
namespace tf = corvanta_core::transform;

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool may_fail(std::string_view name) {
    return name == "contains" || name == "not_contains" || name == "base64_decode" ||
           name == "unix_ms_to_date" || name == "parse_email_addresses" || name == "parse_datetime";
}

void run(std::string_view name, std::span<const tf::Value> args, const tf::Value& input) {
    const tf::Value before = input;
    const auto result = tf::apply(name, args, input);
    check(input == before);
    if (!result) {
        check(may_fail(name));
        check(result.error().kind != tf::TransformError::Kind::UnknownTransform);
        check(!result.error().display().empty());
        return;
    }
    check(json::write_sorted(*result).has_value());
    (void)tf::value_to_text(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto names = tf::transform_names();
    const std::string_view name = names[data[0] % names.size()];
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!value) {
        return 0;
    }
    run(name, {}, *value);
    const tf::Value args[] = {*value};
    run(name, args, *value);
    return 0;
}
