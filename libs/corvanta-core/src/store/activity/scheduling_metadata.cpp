#include "store/activity/scheduling_metadata.hpp"

#include "base/json.hpp"
#include "base/rfc3339.hpp"
#include "base/text.hpp"

#include <iterator>
#include <utility>
#include <vector>

namespace corvanta_core::store {

namespace {

namespace json = corvanta_base::json;

struct BlockSpan {
    std::size_t begin;     // first byte of the marker
    std::size_t json;      // first byte after the marker
    std::size_t json_end;  // first byte of the terminator
    std::size_t end;       // first byte after the terminator
};

// The block that cleaning removes: the first marker with the first terminator after it.
std::optional<BlockSpan> locate(std::string_view text) {
    const std::size_t begin = text.find(kMarker);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t json_begin = begin + kMarker.size();
    const std::size_t terminator = text.find(kTerminator, json_begin);
    if (terminator == std::string_view::npos) {
        return std::nullopt;
    }
    return BlockSpan{begin, json_begin, terminator, terminator + kTerminator.size()};
}

// A text key: string, or null for absent; anything else fails.
bool read_text(const json::Value& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (const auto* s = value.if_string()) {
        out = *s;
        return true;
    }
    return false;
}

constexpr std::string_view kKeys[] = {"schedulingType", "timeframe", "dueDate",
                                      "scheduledSlotAssigned"};

std::optional<SchedulingMetadata> decode(std::string_view body) {
    // Other keys are skipped whatever their values hold; a known key given twice fails.
    auto parsed = json::parse_record(body, kKeys);
    if (!parsed) {
        return std::nullopt;
    }
    SchedulingMetadata out;
    if (const auto* object = parsed->if_object()) {
        for (const auto& [key, value] : *object) {
            if (key == "schedulingType") {
                if (!read_text(value, out.schedulingType)) {
                    return std::nullopt;
                }
            } else if (key == "timeframe") {
                if (!read_text(value, out.timeframe)) {
                    return std::nullopt;
                }
            } else if (key == "dueDate") {
                if (!read_text(value, out.dueDate)) {
                    return std::nullopt;
                }
            } else if (key == "scheduledSlotAssigned") {
                const bool* flag = value.if_bool();
                if (flag == nullptr) {
                    return std::nullopt;
                }
                out.scheduledSlotAssigned = *flag;
            }
        }
        return out;
    }
    if (const auto* array = parsed->if_array()) {
        if (array->size() < 3 || array->size() > 4) {
            return std::nullopt;
        }
        if (!read_text((*array)[0], out.schedulingType) || !read_text((*array)[1], out.timeframe) ||
            !read_text((*array)[2], out.dueDate)) {
            return std::nullopt;
        }
        if (array->size() == 4) {
            const bool* flag = (*array)[3].if_bool();
            if (flag == nullptr) {
                return std::nullopt;
            }
            out.scheduledSlotAssigned = *flag;
        }
        return out;
    }
    return std::nullopt;
}

// Every start of `needle` in `text`, in order.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle) {
    std::vector<std::size_t> out;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        out.push_back(at);
    }
    return out;
}

// The last well-formed block: each marker with the first terminator after it, from the last
// marker back, until one decodes. So a marker that the user's text left open, or a block that
// does not read, never hides the block written after it.
std::optional<SchedulingMetadata> read_last_block(std::string_view text) {
    const std::vector<std::size_t> markers = occurrences(text, kMarker);
    const std::vector<std::size_t> terminators = occurrences(text, kTerminator);
    // Walking the markers backwards, the first terminator after each one only moves back.
    auto terminator = terminators.end();
    for (auto marker = markers.rbegin(); marker != markers.rend(); ++marker) {
        const std::size_t json_begin = *marker + kMarker.size();
        while (terminator != terminators.begin() && *std::prev(terminator) >= json_begin) {
            --terminator;
        }
        if (terminator == terminators.end()) {
            continue;  // no terminator after this marker
        }
        if (auto block = decode(text.substr(json_begin, *terminator - json_begin))) {
            return block;
        }
    }
    return std::nullopt;
}

// Breaks every marker of the user's text that no terminator follows (a space after "<!--"), so
// that it cannot pair with the terminator of the block written after it. A marker with a
// terminator after it is left alone: it is a block of the text itself.
std::string neutralise_unterminated_markers(std::string text) {
    const std::size_t last_terminator = text.rfind(kTerminator);
    // A marker cannot overlap a terminator, so every marker after the last one is open.
    std::size_t at = text.find(
        kMarker, last_terminator == std::string::npos ? 0 : last_terminator + kTerminator.size());
    if (at == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t copied = 0;
    while (at != std::string::npos) {
        const std::size_t split = at + std::string_view("<!--").size();
        out.append(text, copied, split - copied);
        out.push_back(' ');
        copied = split;
        at = text.find(kMarker, at + kMarker.size());
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::optional<std::int64_t> due_millis(const std::optional<std::string>& due) {
    if (!due) {
        return std::nullopt;
    }
    auto parsed = corvanta_base::rfc3339::parse(*due);
    if (!parsed) {
        return std::nullopt;
    }
    // Whole seconds × 1000 + nanoseconds ÷ 1,000,000 (truncated).
    return parsed->seconds * 1000 + parsed->nanos / 1000000;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The calendar range of the date library the format was defined with: years -262143 to 262142.
constexpr std::int64_t kMinDay = days_from_civil(-262143, 1, 1);
constexpr std::int64_t kMaxDay = days_from_civil(262142, 12, 31);

std::optional<std::string> format_due(std::int64_t epoch_ms) {
    const std::int64_t seconds = epoch_ms / 1000 - ((epoch_ms % 1000 < 0) ? 1 : 0);
    const std::int64_t day = seconds / 86400 - ((seconds % 86400 < 0) ? 1 : 0);
    if (day < kMinDay || day > kMaxDay) {
        return std::nullopt;
    }
    return corvanta_base::rfc3339::format_seconds(seconds);
}

std::string write_json(const SchedulingMetadata& metadata) {
    json::Object object;
    if (metadata.schedulingType) {
        object.set("schedulingType", *metadata.schedulingType);
    }
    if (metadata.timeframe) {
        object.set("timeframe", *metadata.timeframe);
    }
    if (metadata.dueDate) {
        object.set("dueDate", *metadata.dueDate);
    }
    if (metadata.scheduledSlotAssigned) {
        object.set("scheduledSlotAssigned", true);
    }
    auto written = json::write_ordered(json::Value(std::move(object)));
    if (!written) {
        return "{}";
    }
    return std::move(*written);
}

}  // namespace

SchedulingMetadata parse_metadata_block(const std::optional<std::string>& description) {
    if (!description) {
        return {};
    }
    return read_last_block(*description).value_or(SchedulingMetadata{});
}

ActivitySchedulingMetadata parse_scheduling_metadata(
    const std::optional<std::string>& description) {
    SchedulingMetadata block = parse_metadata_block(description);
    ActivitySchedulingMetadata out;
    out.scheduling_type = std::move(block.schedulingType);
    out.timeframe = std::move(block.timeframe);
    out.due_date_epoch_ms = due_millis(block.dueDate);
    out.scheduled_slot_assigned = block.scheduledSlotAssigned;
    return out;
}

std::string clean_scheduling_description(std::string_view text) {
    auto span = locate(text);
    if (!span) {
        return std::string(text);
    }
    std::string joined(text.substr(0, span->begin));
    joined += text.substr(span->end);
    return std::string(corvanta_base::text::trim_unicode_whitespace(joined));
}

std::optional<std::string> encode_metadata_block(const std::optional<std::string>& description,
                                                 const SchedulingMetadata& metadata) {
    std::string out = neutralise_unterminated_markers(
        clean_scheduling_description(description.value_or(std::string())));
    out += "\n\n";
    out += kMarker;
    out += write_json(metadata);
    out += kTerminator;
    if (corvanta_base::text::trim_unicode_whitespace(out).empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> encode_scheduling_metadata(const std::optional<std::string>& description,
                                                      const ActivitySchedulingMetadata& metadata) {
    SchedulingMetadata block;
    block.schedulingType = metadata.scheduling_type;
    block.timeframe = metadata.timeframe;
    if (metadata.due_date_epoch_ms) {
        block.dueDate = format_due(*metadata.due_date_epoch_ms);
    }
    block.scheduledSlotAssigned = metadata.scheduled_slot_assigned;
    return encode_metadata_block(description, block);
}

std::optional<double> metadata_due_seconds(const std::optional<std::string>& description) {
    SchedulingMetadata block = parse_metadata_block(description);
    if (!block.dueDate) {
        return std::nullopt;
    }
    auto parsed = corvanta_base::rfc3339::parse(*block.dueDate);
    if (!parsed) {
        return std::nullopt;
    }
    return static_cast<double>(parsed->seconds);
}

}  // namespace corvanta_core::store
