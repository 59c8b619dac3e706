#pragma once

// The time zone the recurrence date maths step in: wall time of an instant and the instant of
// a wall time, by an IANA zone's rules for every year of the calendar range (later years follow
// the zone's standing daylight-saving rule, not its last listed change).

#include <unicode/basictz.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace corvanta_core::planning::detail {

class RecurrenceZone {
  public:
    // The zone of an exact IANA name (aliases included); UTC for an unknown or empty name.
    explicit RecurrenceZone(std::string_view tz_id);
    ~RecurrenceZone();
    RecurrenceZone(const RecurrenceZone&) = delete;
    RecurrenceZone& operator=(const RecurrenceZone&) = delete;

    // Local wall time (milliseconds on the local time line) of an instant. An instant outside
    // the calendar range is taken as the Unix epoch.
    [[nodiscard]] std::int64_t to_local(std::int64_t epoch_ms) const noexcept;

    // The instant of a wall time: the earlier one when the time occurs twice; a time inside a
    // gap is read with the offset in force before the gap, so it lands as far past the gap's end
    // as it was past its start (02:30 in a one-hour gap at 02:00 gives 03:30).
    [[nodiscard]] std::int64_t to_instant_shifted(std::int64_t local_ms) const noexcept;

    // The instant of a wall time: the earlier one when the time occurs twice; a time inside a
    // gap moves forward a minute at a time (seconds kept) to the first that exists (02:30 in a
    // one-hour gap at 02:00 gives 03:00); failing that, the wall time is read as UTC.
    [[nodiscard]] std::int64_t to_instant_first_after_gap(std::int64_t local_ms) const noexcept;

  private:
    // The offset, in milliseconds, for a wall time read with the offset before a change.
    [[nodiscard]] std::int64_t offset_from_local(std::int64_t local_ms) const noexcept;

    std::unique_ptr<icu::BasicTimeZone> zone_;
};

}  // namespace corvanta_core::planning::detail
