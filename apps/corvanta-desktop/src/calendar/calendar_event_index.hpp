#pragma once

#include <QDate>
#include <QList>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"

namespace corvanta::desktop {

// The events of a list grouped by the local days they touch, so that a view fetches one day's
// events with a single look-up. Built once per change of the list and never modified.
//
// Days are local dates, not instants: where clocks change at midnight a day starts at 01:00,
// and keys taken from instants would drift from one day to the next.
// The first and last local day an event is shown on: from the day of its start through the
// day of its end, where an all-day event's end at the start of a day belongs to the day
// before. None when the event has no local days or its last day precedes its first.
[[nodiscard]] std::optional<std::pair<QDate, QDate>> calendarEventDays(const CalendarEvent& event,
                                                                       const Calendar& calendar);

class CalendarEventIndex {
  public:
    // The most days one event is listed on.
    static constexpr int kMaxDaysPerEvent = 367;

    // One day's events, in order: handles to the index's own events, which are shared by every
    // day an event touches and by every copy of the index, and never modified.
    class DayEvents {
      public:
        class const_iterator {
          public:
            using iterator_category = std::random_access_iterator_tag;
            using iterator_concept = std::random_access_iterator_tag;
            using value_type = CalendarEvent;
            using difference_type = std::ptrdiff_t;
            using pointer = const CalendarEvent*;
            using reference = const CalendarEvent&;

            const_iterator() = default;
            explicit const_iterator(const CalendarEvent* const* at) : at_(at) {}
            reference operator*() const { return **at_; }
            pointer operator->() const { return *at_; }
            reference operator[](difference_type n) const { return *at_[n]; }
            const_iterator& operator++() { return ++at_, *this; }
            const_iterator operator++(int) { return const_iterator(at_++); }
            const_iterator& operator--() { return --at_, *this; }
            const_iterator operator--(int) { return const_iterator(at_--); }
            const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
            const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
            friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
            friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
            friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b) {
                return a.at_ - b.at_;
            }
            friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

          private:
            const CalendarEvent* const* at_ = nullptr;
        };
        using iterator = const_iterator;
        using value_type = CalendarEvent;
        using size_type = qsizetype;

        DayEvents() = default;

        [[nodiscard]] const_iterator begin() const { return const_iterator(events_.data()); }
        [[nodiscard]] const_iterator end() const {
            return const_iterator(events_.data() + events_.size());
        }
        [[nodiscard]] qsizetype size() const { return events_.size(); }
        [[nodiscard]] bool isEmpty() const { return events_.empty(); }
        [[nodiscard]] const CalendarEvent& at(qsizetype i) const {
            return *events_[static_cast<std::size_t>(i)];
        }
        [[nodiscard]] const CalendarEvent& operator[](qsizetype i) const { return at(i); }
        [[nodiscard]] const CalendarEvent& first() const { return *events_.front(); }
        [[nodiscard]] const CalendarEvent& last() const { return *events_.back(); }
        // A copy of the events, for callers that need a list of their own.
        [[nodiscard]] QList<CalendarEvent> toList() const { return {begin(), end()}; }

        friend bool operator==(const DayEvents& a, const DayEvents& b) {
            return std::ranges::equal(a, b);
        }

      private:
        friend class CalendarEventIndex;
        std::vector<const CalendarEvent*> events_;
    };

    CalendarEventIndex() = default;
    // Each event is listed on every local day from its start through its end, at most 367
    // days. A timed event that ends exactly at local midnight is also listed on that day; an
    // all-day event, held from local midnight to the next local midnight, ends on the day
    // before its end. An event whose end day precedes its start day is listed nowhere. Each
    // day's list is in ascending start time, equal starts in input order. The index keeps a
    // shared copy of `events` (no event is copied); days refer to it.
    CalendarEventIndex(QList<CalendarEvent> events, const Calendar& calendar);

    // Every event given, in input order, whether or not it is listed on a day.
    [[nodiscard]] const QList<CalendarEvent>& allEvents() const { return events_; }
    [[nodiscard]] const std::map<QDate, DayEvents>& eventsByDay() const { return eventsByDay_; }
    // The events of one local day; empty when none touches it.
    [[nodiscard]] const DayEvents& events(QDate day) const;

    // Same days with equal events in the same order.
    friend bool operator==(const CalendarEventIndex& a, const CalendarEventIndex& b) {
        return a.eventsByDay_ == b.eventsByDay_;
    }

  private:
    // Never modified after construction, so the handles in the days stay valid across copies
    // and moves of the index: a const QList never detaches from its shared storage.
    QList<CalendarEvent> events_;
    std::map<QDate, DayEvents> eventsByDay_;
};

}  // namespace corvanta::desktop
