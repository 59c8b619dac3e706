// Recurring provider events as the calendar shows them, for the comparison with a reference
// reader (compare.py beside this file; the CalendarSeriesReference test). Standard input holds one
// JSON object with "cases", each a "name", a window ("window_start", "window_end", Unix ms) and
// "events": a series' master and its moved or cancelled occurrences, shaped as the provider's event
// listing gives them. Each case goes through the calendar catalogue's "event" mapping, the stored
// record and the desktop's expansion; the master then goes back out through "event_out", and the
// recurrence it writes comes in again as the next sync brings it. One JSON line per case on
// standard output: "name", "starts" (the shown starts in the window, Unix ms, ascending),
// "recurrence" (the lines written back) and "starts_again" (the shown starts after that second
// sync).

#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "calendar/recurrence_expansion.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/mapping.hpp"
#include "provider_sync/channel/entity_mapping.hpp"
#include "store/conversions/conversions.hpp"

namespace {

namespace json = corvanta_base::json;
namespace pc = corvanta_core::provider_config;
namespace channel = corvanta_core::provider_sync::channel;
using corvanta_base::json::Value;
using namespace corvanta::desktop;

constexpr std::string_view kChannelId = "6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f";

struct Fault {
    std::string what;
};

const Value* member(const Value& v, std::string_view name) {
    const json::Object* o = v.if_object();
    return o != nullptr ? o->find(name) : nullptr;
}

std::int64_t number(const Value& v, std::string_view name) {
    const Value* m = member(v, name);
    if (m != nullptr) {
        if (const auto* i = m->if_int()) {
            return *i;
        }
        if (const auto* d = m->if_float()) {
            return static_cast<std::int64_t>(*d);
        }
    }
    throw Fault{std::string("no number ") + std::string(name)};
}

pc::MappingContext context() {
    pc::MappingContext c;
    c.channel_id = std::string(kChannelId);
    c.channel_external_id = "demo@example.com";
    c.channel_name = "Demo Calendar";
    c.capability = "calendar";
    return c;
}

// The activities one sync of `events` leaves in the store, as the desktop reads them.
QList<Activity> synced(const pc::CapabilityConfig& catalogue, const json::Array& events) {
    const pc::TransformationConfig* mapping = catalogue.transformation("event");
    if (mapping == nullptr) {
        throw Fault{"the catalogue has no event mapping"};
    }
    const Value response = Value::object({{"items", Value(events)}, {"nextSyncToken", "t"}});
    const pc::MappingContext ctx = context();
    auto records = pc::apply_transformation(response, *mapping, ctx);
    if (!records) {
        throw Fault{"event mapping: " + records.error().message};
    }
    QList<Activity> out;
    const json::Array* list = records->if_array();
    if (list == nullptr) {
        throw Fault{"event mapping gave no list"};
    }
    for (const Value& record : *list) {
        const Value* id = member(record, "id");
        const channel::SavedEntity entity{"event", id && id->if_string() ? *id->if_string() : "",
                                          std::string(kChannelId), record};
        channel::MappedRecord mapped = channel::map_entity(entity, 1.7e9);
        auto* activity = std::get_if<corvanta_core::Activity>(&mapped);
        if (activity == nullptr) {
            throw Fault{"a record did not map to an activity"};
        }
        auto app = Conversions::appActivity(*activity, QTimeZone::utc());
        if (!app) {
            throw Fault{"a stored activity did not read back"};
        }
        out.append(std::move(*app));
    }
    return out;
}

json::Array shownStarts(const QList<Activity>& activities, std::int64_t from, std::int64_t to) {
    const DateInterval window{Instant{static_cast<double>(from) / 1000.0},
                              Instant{static_cast<double>(to) / 1000.0}};
    Calendar calendar;
    calendar.timeZone = QTimeZone::utc();
    calendar.firstWeekday = 2;
    std::vector<std::int64_t> starts;
    for (const Activity& a : CalendarRecurrenceExpansion::expand(window, activities, calendar)) {
        const auto ms =
            static_cast<std::int64_t>(std::llround(a.startTime.secondsSince1970 * 1000));
        if (ms >= from && ms < to) {
            starts.push_back(ms);
        }
    }
    std::ranges::sort(starts);
    json::Array out;
    for (const std::int64_t ms : starts) {
        out.emplace_back(ms);
    }
    return out;
}

// The recurrence the catalogue writes back for the series' master.
Value writtenRecurrence(const pc::CapabilityConfig& catalogue, const Activity& master) {
    const pc::TransformationConfig* mapping = catalogue.transformation("event_out");
    if (mapping == nullptr) {
        throw Fault{"the catalogue has no event_out mapping"};
    }
    const QByteArray text = QJsonDocument(master.providerEventPayload()).toJson();
    auto payload = json::parse(std::string_view(text.constData(), text.size()));
    if (!payload) {
        throw Fault{"the outgoing payload is not JSON"};
    }
    auto out = pc::apply_transformation(*payload, *mapping, context());
    if (!out) {
        throw Fault{"event_out mapping: " + out.error().message};
    }
    const Value* recurrence = member(*out, "recurrence");
    return recurrence != nullptr ? *recurrence : Value();
}

Value run(const pc::CapabilityConfig& catalogue, const Value& c) {
    const std::int64_t from = number(c, "window_start");
    const std::int64_t to = number(c, "window_end");
    const Value* events = member(c, "events");
    if (events == nullptr || events->if_array() == nullptr || events->if_array()->empty()) {
        throw Fault{"no events"};
    }
    json::Object line;
    const QList<Activity> first = synced(catalogue, *events->if_array());
    line.set("starts", shownStarts(first, from, to));
    // The master is the event without a series reference.
    const auto master = std::ranges::find_if(first, [](const Activity& a) {
        return !a.recurringEventId || a.recurringEventId->isEmpty();
    });
    if (master == first.end()) {
        throw Fault{"no master"};
    }
    Value recurrence = writtenRecurrence(catalogue, *master);
    line.set("recurrence", recurrence);
    // The provider keeps what it was sent; the next sync brings the master back with it.
    json::Array again = *events->if_array();
    for (Value& e : again) {
        if (member(e, "recurringEventId") == nullptr) {
            e.set("recurrence", recurrence);
        }
    }
    line.set("starts_again", shownStarts(synced(catalogue, again), from, to));
    return Value(std::move(line));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: series_dump CATALOGUE_JSON < cases.json\n";
        return 2;
    }
    std::string catalogueText;
    {
        std::FILE* f = std::fopen(argv[1], "rb");
        if (f == nullptr) {
            std::cerr << "cannot read " << argv[1] << "\n";
            return 2;
        }
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            catalogueText.append(buffer, n);
        }
        std::fclose(f);
    }
    const std::string mark = "@DEMO_BASE_URL@";
    for (std::size_t at = catalogueText.find(mark); at != std::string::npos;
         at = catalogueText.find(mark, at)) {
        catalogueText.replace(at, mark.size(), "http://127.0.0.1:9");
    }
    pc::ReadOptions options;
    options.allow_loopback_http = true;
    auto catalogue = pc::CapabilityConfig::deserialize(catalogueText, options);
    if (!catalogue) {
        std::cerr << "the catalogue does not read: " << catalogue.error().message << "\n";
        return 2;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    auto cases = json::parse(input);
    const Value* list = cases ? member(*cases, "cases") : nullptr;
    if (list == nullptr || list->if_array() == nullptr) {
        std::cerr << "standard input holds no cases\n";
        return 2;
    }
    for (const Value& c : *list->if_array()) {
        const Value* name = member(c, "name");
        Value line;
        try {
            line = run(*catalogue, c);
        } catch (const Fault& f) {
            line = Value::object({{"error", f.what}});
        }
        line.set("name", name != nullptr ? *name : Value());
        auto written = json::write_sorted(line);
        std::cout << (written ? *written : std::string("{\"error\":\"not writable\"}")) << "\n";
    }
    return 0;
}
