// libFuzzer target: placeholder rendering never crashes; with no placeholder of a key in the
// template the text comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "message_text/placeholders.hpp"
#include "message_text/weekday.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Layout: template, then "\n"-separated key=value lines.
    const std::size_t nl = input.find('\n');
    // With no line feed, nl is npos and substr(0, npos) takes the whole input as the template,
    // while the map stays empty.
    const std::string_view tmpl = input.substr(0, nl);
    std::map<std::string, std::string> values;
    std::string_view rest =
        nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const std::size_t eq = line.find('=');
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A line without "="
        // becomes a key with an empty value, and a repeated key keeps its last value.
        values[std::string(line.substr(0, eq))] =
            eq == std::string_view::npos ? "" : std::string(line.substr(eq + 1));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const std::string out = corvanta_core::message_text::render_placeholders(tmpl, values);
    bool any = false;
    for (const auto& [k, v] : values) {
        // Looking in the original template is enough: if no key occurs there, no value is ever
        // inserted that could bring in another placeholder.
        any = any || tmpl.find("{" + k + "}") != std::string_view::npos;
    }
    if (!any && out != tmpl) {
        std::abort();
    }

    // The same raw bytes, line feeds included, also check that a word with a code has an index
    // too.
    if (const auto code = corvanta_core::message_text::weekday_code(input)) {
        if (code->size() != 2 || !corvanta_core::message_text::weekday_index(input)) {
            std::abort();
        }
    }
    return 0;
}
