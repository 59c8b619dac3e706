/*
 * Turns calendar events into plain variant lists and maps that QML week, month, agenda and day
 * views can show. The models read events from a CalendarEventSet and take dates, widths and limits
 * through setters; a change to either ends in inputsChanged, and the getters work out their
 * results afresh when called. The month model also answers that signal itself, pushing its cells
 * into a list model that reports just the differences. Layout functions supply the days and
 * geometry, while the code here adds display text, accessibility text and fallbacks for absent
 * values.
 */
#include "calendar/views/calendar_view_models.hpp"

#include <QLocale>
#include <QQmlEngine>
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "calendar/views/layout/calendar_view_layout.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"
#include "ui/theme.hpp"

// Declared by hand at global scope, because inside the namespace the declaration would name a
// different function and fail to link.
void qml_register_types_Corvanta_CalendarViews();

namespace corvanta::desktop {

// The QML types are registered once per process, however many engines are set up, while installUi
// runs for each engine passed in.
void installCalendarViews(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_CalendarViews(); });
    installUi(engine);
}

namespace {

QString shortTime(Instant t) {
    return formatDate(DateText::shortTime, t);
}

// Instants hold seconds as a double and QDateTime holds whole milliseconds. Rounding, rather than
// truncating, keeps a product that lands just below a whole millisecond from losing one on the way
// back.
QDateTime toDateTime(Instant t) {
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(t.secondsSince1970 * 1000.0)));
}

Instant toInstant(const QDateTime& t) {
    return Instant{static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0};
}

QStringList idsOf(const QList<CalendarEvent>& events) {
    QStringList ids;
    for (const auto& event : events) {
        ids.append(eventIdText(event));
    }
    return ids;
}

}  // namespace

// ---- CalendarEventSet ----

void CalendarEventSet::setEvents(QList<CalendarEvent> events, CalendarEventIndex index) {
    // The list and its index are both replaced before the signal, so a listener never sees new
    // events beside an old index. The signal goes out even when the new events equal the old ones.
    events_ = std::move(events);
    index_ = std::move(index);
    emit changed();
}

// Looks through the flat list first and then through the per-day index, so an event that is
// present in the index alone is still found. The result is a copy, which stays usable after the
// set is refilled.
std::optional<CalendarEvent> CalendarEventSet::find(const QUuid& id) const {
    for (const auto& event : events_) {
        if (event.id == id) {
            return event;
        }
    }
    for (const auto& [day, list] : index_.eventsByDay()) {
        for (const auto& event : list) {
            if (event.id == id) {
                return event;
            }
        }
    }
    return std::nullopt;
}

// ---- CalendarViewModel ----

CalendarViewModel::CalendarViewModel(QObject* parent)
    : QObject(parent),
      currentDate_(QDateTime::currentDateTime()),
      now_(QDateTime::currentDateTime()) {}

void CalendarViewModel::setEvents(CalendarEventSet* events) {
    if (events_ == events) {
        return;
    }
    // The old set is disconnected first; otherwise its later changes would still refresh this
    // model. Passing null is allowed and leaves the model with no events.
    if (events_ != nullptr) {
        disconnect(events_, nullptr, this, nullptr);
    }
    events_ = events;
    if (events_ != nullptr) {
        connect(events_, &CalendarEventSet::changed, this, &CalendarViewModel::inputsChanged);
    }
    emit inputsChanged();
}

void CalendarViewModel::setCurrentDate(const QDateTime& date) {
    // An invalid date is ignored and the previous one kept. QDateTime compares moments, so the
    // same moment written in another time zone does not count as a change.
    if (date.isValid() && date != currentDate_) {
        currentDate_ = date;
        emit inputsChanged();
    }
}

// The models take the present from this value, not from the clock, so today's marks and the now
// lines move only when it is set again.
void CalendarViewModel::setNow(const QDateTime& now) {
    if (now.isValid() && now != now_) {
        now_ = now;
        emit inputsChanged();
    }
}

void CalendarViewModel::setFirstWeekday(int weekday) {
    if (weekday != firstWeekday_) {
        firstWeekday_ = weekday;
        emit inputsChanged();
    }
}

Calendar CalendarViewModel::calendar() const {
    Calendar c = Calendar::current();
    // Only 1 to 7 overrides the weekday that Calendar::current() gives. Another value, such as 0,
    // is stored by the setter but leaves the current calendar's own first weekday in force.
    if (firstWeekday_ >= 1 && firstWeekday_ <= 7) {
        c.firstWeekday = firstWeekday_;
    }
    return c;
}

Instant CalendarViewModel::currentInstant() const {
    return toInstant(currentDate_);
}

Instant CalendarViewModel::nowInstant() const {
    return toInstant(now_);
}

QString CalendarViewModel::timeRangeText(const QDateTime& start, const QDateTime& end) {
    return shortTime(toInstant(start)) + QStringLiteral("\u2013") + shortTime(toInstant(end));
}

QList<CalendarEvent> CalendarViewModel::allEvents() const {
    return events_ != nullptr ? events_->events() : QList<CalendarEvent>{};
}

const CalendarEventIndex& CalendarViewModel::eventIndex() const {
    // A reference is returned, so the case without an event set needs an empty index that outlives
    // the call.
    static const CalendarEventIndex none;
    return events_ != nullptr ? events_->index() : none;
}

QDateTime CalendarViewModel::dateTimeOf(QDate day) const {
    // Asks for the start of the day rather than 00:00, because a daylight-saving change can skip
    // midnight in some time zones, and the day then begins at a later time.
    return day.startOfDay(calendar().timeZone);
}

// ---- WeekViewModel ----

void WeekViewModel::setDayColumnWidth(double width) {
    // The width feeds blockColumns alone, but the change goes out through the same signal as the
    // other inputs, so listeners cannot tell that just the geometry moved.
    if (width != dayColumnWidth_) {
        dayColumnWidth_ = width;
        emit inputsChanged();
    }
}

QVariantList WeekViewModel::days() const {
    const Calendar cal = calendar();
    // The calendar may give no day for the present, and then no column is marked as today.
    const auto today = cal.date(nowInstant());
    const QLocale locale;
    QVariantList out;
    for (const QDate day : weekDays(currentInstant(), cal)) {
        out.append(QVariantMap{
            {QStringLiteral("date"), dateTimeOf(day)},
            {QStringLiteral("weekday"), locale.dayName(day.dayOfWeek(), QLocale::ShortFormat)},
            {QStringLiteral("dayNumber"), day.day()},
            {QStringLiteral("isToday"), today && *today == day},
        });
    }
    return out;
}

// Derived from the same days and all-day events as allDayColumns, so the row height and the chips
// placed in it follow the same input.
double WeekViewModel::allDayRowHeight() const {
    return weekAllDayRowHeight(
        weekAllDayEvents(weekDays(currentInstant(), calendar()), eventIndex()));
}

QVariantList WeekViewModel::allDayColumns() const {
    const auto days = weekDays(currentInstant(), calendar());
    const auto allDay = weekAllDayEvents(days, eventIndex());
    QVariantList out;
    for (const QDate day : days) {
        QVariantList chips;
        // A day without all-day events still gets an empty list, which keeps position i here on
        // the same day as position i in days and blockColumns.
        if (auto it = allDay.find(day); it != allDay.end()) {
            for (const auto& event : it->second) {
                chips.append(QVariantMap{
                    {QStringLiteral("id"), eventIdText(event)},
                    {QStringLiteral("title"), event.title},
                    {QStringLiteral("color"), event.color},
                    {QStringLiteral("accessibleName"), event.title + QStringLiteral(", all day")},
                });
            }
        }
        // The QVariant wrapper adds the chips as one nested entry. Appending the bare list would
        // splice its items in, so a day with two chips would take up two columns.
        out.append(QVariant(chips));
    }
    return out;
}

// Works out the timed blocks of each day, with the overlap group each block belongs to. Blocks of
// a group are separate entries that share a group size, and the text depends on whether the block
// is the top one.
QVariantList WeekViewModel::blockColumns() const {
    const Calendar cal = calendar();
    QVariantList out;
    for (const QDate day : weekDays(currentInstant(), cal)) {
        QVariantList column;
        for (const auto& block : weekBlocks(eventIndex(), day, dayColumnWidth_, cal)) {
            const auto& event = block.positioned.event;
            const qsizetype n = block.groupSize();
            // In a group of three, the top block gets the badge "+2" and a name starting "3
            // overlapping events", while the two below get no badge and are hidden from
            // accessibility. A block on its own keeps its plain name and the hint about opening
            // details.
            const bool grouped = n >= 2;
            // Kept out of the numbered patterns below: the count is filled in first and this text
            // is joined on afterwards, so a title containing "%1" is left as it is.
            const QString times = event.title + QStringLiteral(", ") + shortTime(event.startTime) +
                                  QStringLiteral(" to ") + shortTime(event.endTime);
            column.append(QVariantMap{
                {QStringLiteral("id"), eventIdText(event)},
                {QStringLiteral("title"), event.title},
                {QStringLiteral("startText"), shortTime(event.startTime)},
                {QStringLiteral("color"), event.color},
                {QStringLiteral("x"), block.x},
                {QStringLiteral("y"), block.y},
                {QStringLiteral("width"), block.width},
                {QStringLiteral("height"), block.height},
                {QStringLiteral("stackIndex"), static_cast<int>(block.positioned.stackIndex)},
                {QStringLiteral("groupSize"), static_cast<int>(n)},
                {QStringLiteral("groupIds"), idsOf(block.positioned.groupEvents)},
                {QStringLiteral("badge"),
                 grouped && block.isTop() ? QStringLiteral("+%1").arg(n - 1) : QString()},
                {QStringLiteral("badgeName"), QStringLiteral("%1 overlapping events").arg(n)},
                {QStringLiteral("accessibleName"),
                 grouped ? QStringLiteral("%1 overlapping events, ").arg(n) + times : times},
                {QStringLiteral("accessibleHint"),
                 grouped ? QStringLiteral("Shows all %1 overlapping events").arg(n)
                         : QStringLiteral("Opens the event details")},
                {QStringLiteral("accessibleHidden"), grouped && !block.isTop()},
            });
        }
        out.append(QVariant(column));
    }
    return out;
}

QVariantMap WeekViewModel::nowLine() const {
    const Calendar cal = calendar();
    // The qualified name is needed because this method hides the free function of the same name.
    // The fallback zeros are also possible real values, so "visible" has to be checked before the
    // other two are used.
    const auto line =
        corvanta::desktop::nowLine(weekDays(currentInstant(), cal), nowInstant(), cal);
    return {
        {QStringLiteral("visible"), line.has_value()},
        {QStringLiteral("dayIndex"), line ? static_cast<int>(line->dayIndex) : 0},
        {QStringLiteral("y"), line ? line->y : 0.0},
    };
}

int WeekViewModel::scrollHour() const {
    const Calendar cal = calendar();
    // -1 means that there is no hour to scroll to, which keeps that case apart from hour 0.
    return autoScrollHour(weekDays(currentInstant(), cal), nowInstant(), cal).value_or(-1);
}

// Takes id texts, such as the groupIds of a block, and looks the events up again, so the rows show
// what the set holds now. Text that is not a UUID and ids that are no longer present are dropped
// without an error.
QVariantMap WeekViewModel::overlapSelection(const QStringList& eventIds) const {
    QList<CalendarEvent> group;
    for (const QString& text : eventIds) {
        if (const auto id = parseUuid(text); id && events() != nullptr) {
            if (auto event = events()->find(*id)) {
                group.append(*event);
            }
        }
    }
    const WeekOverlapSelection selection(group);
    QVariantList rows;
    for (const auto& event : selection.events) {
        const QString range = timeRangeText(toDateTime(event.startTime), toDateTime(event.endTime));
        rows.append(QVariantMap{
            {QStringLiteral("id"), eventIdText(event)},
            {QStringLiteral("title"), event.title},
            {QStringLiteral("timeRange"), range},
            {QStringLiteral("calendarName"), event.details->calendarName.value_or(QString())},
            {QStringLiteral("location"), event.details->location.value_or(QString())},
            {QStringLiteral("color"), event.color},
            {QStringLiteral("accessibleName"), event.title + QStringLiteral(", ") + range},
        });
    }
    // When none of the ids led to an event, the header falls back to today's date and the rows are
    // empty.
    const Instant headerDay =
        selection.events.isEmpty() ? nowInstant() : selection.events.first().startTime;
    return {
        {QStringLiteral("id"), uuidUpper(selection.id)},
        {QStringLiteral("headerDate"), formatDate(DateText::weekdayMonthDay, headerDay)},
        {QStringLiteral("rows"), rows},
    };
}

// ---- MonthCellModel ----

namespace {

// The members of a cell's map (MonthViewModel::cells), one role each; a blank slot has the
// first alone.
constexpr std::array<const char*, 12> kCellRoles{
    "blank",          "date",          "dayNumber", "identifier", "isToday",      "isSelected",
    "accessibleName", "dayButtonName", "chips",     "overflow",   "overflowText", "overflowName"};

}  // namespace

int MonthCellModel::rowCount(const QModelIndex& parent) const {
    // The cells form a flat list, so a valid parent, which would be a cell itself, has no
    // children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MonthCellModel::data(const QModelIndex& index, int role) const {
    // Roles count up from Qt::UserRole in the order of kCellRoles, so UserRole + 2 reads
    // "dayNumber". A member that a blank slot lacks comes back as an invalid value, just as an
    // unknown role does.
    const int member = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= rows_.size() || member < 0 ||
        member >= static_cast<int>(kCellRoles.size())) {
        return {};
    }
    return rows_.at(index.row()).value(QLatin1String(kCellRoles.at(member)));
}

QHash<int, QByteArray> MonthCellModel::roleNames() const {
    QHash<int, QByteArray> names;
    // Uses the same offsets as data, so reordering kCellRoles changes both together.
    for (std::size_t i = 0; i < kCellRoles.size(); ++i) {
        names.insert(Qt::UserRole + static_cast<int>(i), QByteArray(kCellRoles.at(i)));
    }
    return names;
}

// Updates the rows by position instead of resetting the model, so a view can keep its existing
// delegates. Going from 42 cells to 35 removes rows 35 to 41 and compares the rest; going back
// compares 35 rows and inserts 35 to 41.
void MonthCellModel::setCells(const QVariantList& cells) {
    const auto count = static_cast<int>(cells.size());
    // Surplus rows go first, so that the comparison below never reads past the end of the new
    // cells.
    if (count < rows_.size()) {
        beginRemoveRows({}, count, static_cast<int>(rows_.size()) - 1);
        rows_.resize(count);
        endRemoveRows();
    }
    for (int row = 0; row < rows_.size(); ++row) {
        QVariantMap cell = cells.at(row).toMap();
        QList<int> changed;
        // Only members listed in kCellRoles are compared, so a new member of a cell's map must be
        // added there too or its changes go unnoticed. When a slot turns from blank to a day, its
        // missing members compare as invalid values and the filled ones are reported.
        for (std::size_t i = 0; i < kCellRoles.size(); ++i) {
            const QLatin1String key(kCellRoles.at(i));
            if (rows_.at(row).value(key) != cell.value(key)) {
                changed.append(Qt::UserRole + static_cast<int>(i));
            }
        }
        if (!changed.isEmpty()) {
            // The row is replaced before the signal, because views read the new values while
            // handling it.
            rows_[row] = std::move(cell);
            emit dataChanged(index(row), index(row), changed);
        }
    }
    if (count > rows_.size()) {
        beginInsertRows({}, static_cast<int>(rows_.size()), count - 1);
        for (auto i = rows_.size(); i < count; ++i) {
            rows_.append(cells.at(i).toMap());
        }
        endInsertRows();
    }
}

// ---- MonthViewModel ----

MonthViewModel::MonthViewModel(QObject* parent) : CalendarViewModel(parent) {
    // Connected in the constructor, so the cells are refreshed before slots that are connected to
    // the signal later on are called.
    connect(this, &CalendarViewModel::inputsChanged, this,
            [this] { cellModel_.setCells(cells()); });
    // The connection alone would leave the list empty until the first change.
    cellModel_.setCells(cells());
}

void MonthViewModel::setMaxVisibleEvents(int count) {
    // A negative limit counts as 0, so -1 after 0 is no change and sends no signal.
    count = std::max(count, 0);
    if (count != maxVisibleEvents_) {
        maxVisibleEvents_ = count;
        emit inputsChanged();
    }
}

QVariantList MonthViewModel::weekdaySymbols() const {
    const Calendar cal = calendar();
    const QLocale locale;
    // Today's column is found by comparing names, so this one must use the same locale and short
    // form as the symbols. The mark shows today's weekday whichever month is on display.
    const auto today = cal.date(nowInstant());
    const QString todaySymbol =
        today ? locale.dayName(today->dayOfWeek(), QLocale::ShortFormat) : QString();
    QVariantList out;
    for (const QString& symbol : monthWeekdaySymbols(cal, locale)) {
        out.append(QVariantMap{{QStringLiteral("text"), symbol},
                               {QStringLiteral("isToday"), symbol == todaySymbol}});
    }
    return out;
}

// Gives one entry per grid slot, blank ones included, so the position of a cell is the slot number
// that selectDay and selectOverflow expect.
QVariantList MonthViewModel::cells() const {
    const Calendar cal = calendar();
    const auto today = cal.date(nowInstant());
    // Until a day has been selected the date is invalid, and no cell is marked as selected.
    const auto selected =
        selectedDate_.isValid() ? cal.date(toInstant(selectedDate_)) : std::nullopt;
    QVariantList out;
    for (const auto& slot : monthGridDays(currentInstant(), cal)) {
        if (!slot) {
            out.append(QVariantMap{{QStringLiteral("blank"), true}});
            continue;
        }
        const QDate day = *slot;
        const auto& events = eventIndex().events(day);
        const bool isToday = today && *today == day;
        const QString fullDate = formatDate(DateText::fullDate, toInstant(dateTimeOf(day)));
        const auto overflow = monthOverflow(events.size(), maxVisibleEvents_);
        QVariantList chips;
        // The visible count is used as an index bound, so it must not exceed the number of events
        // on the day.
        for (qsizetype i = 0; i < overflow.visible; ++i) {
            const auto& event = events.at(i);
            const QString time = event.isAllDay ? QString() : shortTime(event.startTime);
            chips.append(QVariantMap{
                {QStringLiteral("id"), eventIdText(event)},
                {QStringLiteral("title"), event.title},
                {QStringLiteral("timeText"), time},
                {QStringLiteral("color"), event.color},
                {QStringLiteral("accessibleName"), event.isAllDay
                                                       ? event.title + QStringLiteral(", all day")
                                                       : event.title + QStringLiteral(", ") + time},
            });
        }
        // The overflow texts are filled in even when nothing is hidden, as "+0 more", so the
        // "overflow" number is what tells whether there is anything to show.
        out.append(QVariantMap{
            {QStringLiteral("blank"), false},
            {QStringLiteral("date"), dateTimeOf(day)},
            {QStringLiteral("dayNumber"), day.day()},
            {QStringLiteral("identifier"), monthDayIdentifier(day)},
            {QStringLiteral("isToday"), isToday},
            {QStringLiteral("isSelected"), selected && *selected == day},
            {QStringLiteral("accessibleName"),
             monthDayAccessibilityLabel(fullDate, isToday, events.size())},
            {QStringLiteral("dayButtonName"), QStringLiteral("Open ") + fullDate},
            {QStringLiteral("chips"), chips},
            {QStringLiteral("overflow"), static_cast<int>(overflow.hidden)},
            {QStringLiteral("overflowText"), QStringLiteral("+%1 more").arg(overflow.hidden)},
            {QStringLiteral("overflowName"), QStringLiteral("%1 more events").arg(overflow.hidden)},
        });
    }
    return out;
}

// Returns the start of the chosen day. A slot that is blank or outside the grid gives an invalid
// date and leaves the selection alone, and the displayed month is not changed in either case.
QDateTime MonthViewModel::selectDay(int slot) {
    const auto gridSlots = monthGridDays(currentInstant(), calendar());
    if (slot < 0 || slot >= gridSlots.size() || !gridSlots.at(slot)) {
        return {};
    }
    selectedDate_ = dateTimeOf(*gridSlots.at(slot));
    emit inputsChanged();
    return selectedDate_;
}

QDateTime MonthViewModel::selectOverflow(int slot) {
    const Calendar cal = calendar();
    const auto gridSlots = monthGridDays(currentInstant(), cal);
    if (slot < 0 || slot >= gridSlots.size() || !gridSlots.at(slot)) {
        return {};
    }
    const auto& events = eventIndex().events(*gridSlots.at(slot));
    if (events.isEmpty()) {
        return {};
    }
    // The day selected is the one the first event starts on, which need not be the cell's own. If
    // the first event listed under the 12th began on the 10th at 09:00, the 10th becomes selected
    // and 09:00 that day is returned.
    const Instant start = events.first().startTime;
    const auto startDay = cal.date(start);
    if (!startDay) {
        return {};
    }
    selectedDate_ = dateTimeOf(*startDay);
    emit inputsChanged();
    return toDateTime(start);
}

// ---- AgendaViewModel ----

AgendaViewModel::AgendaViewModel(QObject* parent) : CalendarViewModel(parent) {
    // Channels and connections are needed to name the provider behind an event. Both start as
    // empty lists, so until results arrive events appear without a source; each new result then
    // triggers inputsChanged and the agenda can be read again.
    channels_ = std::make_unique<LiveQuery<QList<Channel>>>(
        changes::channelsUpdated, LiveQueryBase::Filter{}, QList<Channel>{},
        [](const LiveQuery<QList<Channel>>::Deliver& deliver) {
            deliver(DataManager::shared().channels(std::nullopt, std::nullopt));
        });
    connections_ = std::make_unique<LiveQuery<QList<Connection>>>(
        changes::connectionsUpdated, LiveQueryBase::Filter{}, QList<Connection>{},
        [](const LiveQuery<QList<Connection>>::Deliver& deliver) {
            deliver(DataManager::shared().connections(std::nullopt, {}));
        });
    connect(channels_.get(), &LiveQueryBase::resultChanged, this,
            &CalendarViewModel::inputsChanged);
    connect(connections_.get(), &LiveQueryBase::resultChanged, this,
            &CalendarViewModel::inputsChanged);
}

AgendaViewModel::~AgendaViewModel() = default;

namespace {

// The provider of an event's calendar: its channel among `channels`, then that channel's
// connection among `connections`; none when either is missing.
const Source* eventSource(const CalendarEvent& event, const QList<Channel>& channels,
                          const QList<Connection>& connections) {
    if (!event.calendarId) {
        return nullptr;
    }
    const auto channel = std::ranges::find(channels, *event.calendarId, &Channel::id);
    if (channel == channels.end()) {
        return nullptr;
    }
    const auto connection = std::ranges::find(connections, channel->connectionId, &Connection::id);
    // The pointer leads into the connections list, so it must not be used after that list has
    // changed or gone.
    return connection == connections.end() ? nullptr : &connection->source;
}

QVariant logoOf(const Source& source) {
    // Without a logo the value is invalid, which QML sees as undefined rather than as an empty
    // map.
    if (!source.logo) {
        return {};
    }
    return QVariantMap{{QStringLiteral("format"), source.logo->format},
                       {QStringLiteral("content"), source.logo->content}};
}

}  // namespace

// Builds the sections from the present moment, not from the current date that the other views
// follow, so setCurrentDate does not move the agenda.
QVariantList AgendaViewModel::days() const {
    const Calendar cal = calendar();
    const auto today = cal.date(nowInstant());
    QVariantList out;
    for (const auto& section : agendaDays(allEvents(), nowInstant(), cal)) {
        const QString date =
            formatDate(DateText::weekdayMonthDay, toInstant(dateTimeOf(section.day)));
        // If today is the 10th, the sections for the 10th and 11th get the "Today" and "Tomorrow"
        // prefixes and the accent, while the 12th keeps its plain date.
        QString title = date;
        bool accent = false;
        if (today && section.day == *today) {
            title = QStringLiteral("Today, ") + date;
            accent = true;
        } else if (today && section.day == today->addDays(1)) {
            title = QStringLiteral("Tomorrow, ") + date;
            accent = true;
        }
        QVariantList events;
        for (const auto& event : section.events) {
            // A missing attendee list and an empty one both count as 0, so neither sets
            // "hasAttendees".
            const qsizetype attendees =
                event.details->attendees ? event.details->attendees->size() : 0;
            // The source is looked up only for events with a calendar name; without one
            // "hasSource" is false even if the channel is known.
            const Source* source =
                event.details->calendarName
                    ? eventSource(event, channels_->result(), connections_->result())
                    : nullptr;
            // The "has" members keep an absent calendar name or location apart from an empty one,
            // since both end up as empty text in the value itself.
            events.append(QVariantMap{
                {QStringLiteral("hasSource"), source != nullptr},
                {QStringLiteral("sourceName"), source ? source->name : QString()},
                {QStringLiteral("sourceSlug"), source ? source->slug : QString()},
                {QStringLiteral("sourceLogo"), source ? logoOf(*source) : QVariant()},
                {QStringLiteral("id"), eventIdText(event)},
                {QStringLiteral("title"), event.title},
                {QStringLiteral("isAllDay"), event.isAllDay},
                {QStringLiteral("timeText"),
                 shortTime(event.startTime) + QStringLiteral(" - ") + shortTime(event.endTime)},
                {QStringLiteral("durationText"), event.durationText()},
                {QStringLiteral("hasCalendar"), event.details->calendarName.has_value()},
                {QStringLiteral("calendarName"), event.details->calendarName.value_or(QString())},
                {QStringLiteral("hasLocation"), event.details->location.has_value()},
                {QStringLiteral("location"), event.details->location.value_or(QString())},
                {QStringLiteral("hasAttendees"), attendees > 0},
                {QStringLiteral("attendeeText"), attendeeCountText(attendees)},
                {QStringLiteral("color"), event.color},
                {QStringLiteral("accessibleName"), agendaAccessibilityLabel(event)},
            });
        }
        out.append(QVariantMap{
            {QStringLiteral("date"), dateTimeOf(section.day)},
            {QStringLiteral("title"), title},
            {QStringLiteral("isAccent"), accent},
            {QStringLiteral("summary"), agendaDaySummary(section.events)},
            {QStringLiteral("events"), events},
        });
    }
    return out;
}

// ---- DayViewModel ----

void DayViewModel::setEventAreaWidth(double width) {
    if (width != eventAreaWidth_) {
        eventAreaWidth_ = width;
        emit inputsChanged();
    }
}

// Filters the full event list for the current date instead of reading the per-day index as the
// week and month models do. allDayChips and blocks both start from this list and split it on
// isAllDay, so an event lands in exactly one of them.
QList<CalendarEvent> DayViewModel::eventsOfDay() const {
    const Calendar cal = calendar();
    const auto day = cal.date(currentInstant());
    return day ? dayViewEvents(allEvents(), *day, cal) : QList<CalendarEvent>{};
}

QVariantList DayViewModel::allDayChips() const {
    QVariantList out;
    for (const auto& event : eventsOfDay()) {
        if (event.isAllDay) {
            out.append(QVariantMap{
                {QStringLiteral("id"), eventIdText(event)},
                {QStringLiteral("title"), event.title},
                {QStringLiteral("color"), event.color},
                {QStringLiteral("accessibleName"), event.title + QStringLiteral(", all day")},
            });
        }
    }
    return out;
}

QVariantList DayViewModel::blocks() const {
    const Calendar cal = calendar();
    const auto day = cal.date(currentInstant());
    if (!day) {
        return {};
    }
    // All-day events are left out before the layout runs, so they cannot take up width among the
    // timed blocks.
    QList<CalendarEvent> timed;
    for (const auto& event : eventsOfDay()) {
        if (!event.isAllDay) {
            timed.append(event);
        }
    }
    QVariantList out;
    for (const auto& block : dayBlocks(timed, *day, eventAreaWidth_, cal)) {
        const auto& event = block.positioned.event;
        QString label = event.title + QStringLiteral(", ") + shortTime(event.startTime) +
                        QStringLiteral(" to ") + shortTime(event.endTime);
        // The place is added last and only when there is one, giving for instance "Review, 09:00
        // to 10:00, at Room 4".
        if (event.details->location) {
            label += QStringLiteral(", at ") + *event.details->location;
        }
        out.append(QVariantMap{
            {QStringLiteral("id"), eventIdText(event)},
            {QStringLiteral("title"), event.title},
            {QStringLiteral("timeText"),
             shortTime(event.startTime) + QStringLiteral(" - ") + shortTime(event.endTime)},
            {QStringLiteral("hasLocation"), event.details->location.has_value()},
            {QStringLiteral("location"), event.details->location.value_or(QString())},
            {QStringLiteral("description"), event.details->description.value_or(QString())},
            {QStringLiteral("color"), event.color},
            {QStringLiteral("x"), block.x},
            {QStringLiteral("y"), block.y},
            {QStringLiteral("width"), block.width},
            {QStringLiteral("height"), block.height},
            {QStringLiteral("accessibleName"), label},
        });
    }
    return out;
}

QVariantMap DayViewModel::nowLine() const {
    const Calendar cal = calendar();
    const auto day = cal.date(currentInstant());
    // The list holds a single day, so the result needs no day index, unlike the week's now line.
    const auto line = day ? corvanta::desktop::nowLine({*day}, nowInstant(), cal) : std::nullopt;
    return {{QStringLiteral("visible"), line.has_value()},
            {QStringLiteral("y"), line ? line->y : 0.0}};
}

int DayViewModel::scrollHour() const {
    const Calendar cal = calendar();
    const auto day = cal.date(currentInstant());
    // A date that yields no day and a day with no hour to scroll to both give -1.
    return day ? autoScrollHour({*day}, nowInstant(), cal).value_or(-1) : -1;
}

}  // namespace corvanta::desktop

#include "moc_calendar_view_models.cpp"
