/*
 * Turns instants into wall times and back, with the date library vetting the zone name and ICU
 * supplying the offsets. The constructor settles zone_ once, and a null zone_ stands for UTC, so
 * each public conversion tests it before offset_from_local dereferences it unchecked. Both
 * wall-to-instant conversions subtract that offset and differ in how they treat a gap.
 */
#include "planning/recurrence_zone.hpp"

#include "planning/calendar.hpp"
#include "planning/recurrence.hpp"

#include <date/tz.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <string>

namespace corvanta_core::planning::detail {
namespace {

// Whether the system's zone database knows the exact name (aliases included): the names the
// dates maths accept, compared case-sensitively.
bool known_zone_name(std::string_view tz_id) noexcept {
    if (tz_id.empty()) {
        return false;
    }
    try {
        return date::locate_zone(tz_id) != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace

RecurrenceZone::RecurrenceZone(std::string_view tz_id) {
    if (!known_zone_name(tz_id)) {
        return;
    }
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(tz_id.data(), static_cast<std::int32_t>(tz_id.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // ICU answers a name it lacks with its unknown zone, not null, so both are turned down and
    // zone_ stays null.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        return;
    }
    // Ownership passes to zone_ if the cast succeeds; otherwise zone deletes the object and the
    // conversions work in UTC.
    if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get())) {
        zone.release();
        zone_.reset(basic);
    }
}

RecurrenceZone::~RecurrenceZone() = default;

std::int64_t RecurrenceZone::to_local(std::int64_t epoch_ms) const noexcept {
    if (epoch_ms < kMinMillis || epoch_ms > kMaxMillis) {
        epoch_ms = 0;
    }
    if (!zone_) {
        return epoch_ms;
    }
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(static_cast<UDate>(epoch_ms), false, raw, dst, status);
    if (U_FAILURE(status)) {
        return epoch_ms;
    }
    const std::int64_t local = epoch_ms + raw + dst;
    return local < kMinMillis || local > kMaxMillis ? 0 : local;
}

std::int64_t RecurrenceZone::offset_from_local(std::int64_t local_ms) const noexcept {
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With a gap at 02:00 where the offset goes from +1 h to +2 h, 02:30 reads +1 h, which makes
    // the instant 01:30 UTC.
    zone_->getOffsetFromLocal(static_cast<UDate>(local_ms), UCAL_TZ_LOCAL_FORMER,
                              UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    return U_FAILURE(status) ? 0 : std::int64_t{raw} + dst;
}

std::int64_t RecurrenceZone::to_instant_shifted(std::int64_t local_ms) const noexcept {
    if (!zone_) {
        return local_ms;
    }
    return local_ms - offset_from_local(local_ms);
}

std::int64_t RecurrenceZone::to_instant_first_after_gap(std::int64_t local_ms) const noexcept {
    if (!zone_) {
        return local_ms;
    }
    // A wall time exists if its instant converts back to it: an ordinary time returns at probe 0,
    // while 02:30 in a gap ending at 03:00 returns at probe 30.
    for (int probe = 0; probe <= kMaxGapProbeMinutes; ++probe) {
        const std::int64_t wall = local_ms + std::int64_t{probe} * 60'000;
        const std::int64_t instant = wall - offset_from_local(wall);
        if (to_local(instant) == wall) {
            return instant;
        }
    }
    return local_ms;
}

}  // namespace corvanta_core::planning::detail
