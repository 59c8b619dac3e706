/*
 * Fills a template by one find-and-replace pass per map entry, building the result in a second
 * buffer that is then swapped in.
 */
#include "message_text/placeholders.hpp"

namespace corvanta_core::message_text {

std::string render_placeholders(std::string_view tmpl,
                                const std::map<std::string, std::string>& values) {
    std::string working(tmpl);
    std::string placeholder;
    std::string next;
    // A value put in by an earlier key is scanned by later passes: with a="{b}" and b="x", "{a}"
    // ends as "x".
    for (const auto& [name, value] : values) {
        // One character at a time: GCC 12 reports a false overflow for assign("{") at -O2.
        placeholder.clear();
        placeholder.push_back('{');
        placeholder.append(name);
        placeholder.push_back('}');
        std::size_t from = 0;
        std::size_t hit = working.find(placeholder, from);
        if (hit == std::string::npos) {
            continue;
        }
        next.clear();
        while (hit != std::string::npos) {
            next.append(working, from, hit - from).append(value);
            from = hit + placeholder.size();
            // The two braces keep the placeholder non-empty even for an empty name, so the search
            // moves forward.
            hit = working.find(placeholder, from);
        }
        next.append(working, from, std::string::npos);
        working.swap(next);
    }
    return working;
}

}  // namespace corvanta_core::message_text
