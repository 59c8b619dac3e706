#include "calendar/recurrence_expansion.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <corvanta/recurrence.hpp>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "models/calendar/recurrence_rule.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::CalendarRecurrenceExpansion {

namespace {

using Status = Activity::Status;

bool isEmpty(const std::optional<QString>& text) {
    return !text || text->isEmpty();
}
bool isMaster(const Activity& a) {
    return !isEmpty(a.recurrenceRule) && isEmpty(a.recurringEventId);
}
bool isInstance(const Activity& a) {
    return !isEmpty(a.recurringEventId);
}

// Instances filed by the series they name: channel and series reference.
using ParentKey = std::pair<std::optional<QUuid>, QString>;
using KnownStarts = std::map<ParentKey, QList<Instant>>;

struct Slot {
    const Activity* master = nullptr;
    Instant start;
    double duration = 0.0;
};

// Milliseconds since 1970, halves away from zero; none when not representable.
std::optional<std::int64_t> toMilliseconds(Instant t) {
    const double ms = std::round(t.secondsSince1970 * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

bool sameWholeSecond(Instant a, Instant b) {
    return std::floor(a.secondsSince1970) == std::floor(b.secondsSince1970);
}

// The zone a series steps in.
QByteArray seriesZone(const Activity& master, const Calendar& calendar) {
    if (!master.isAllDay && !isEmpty(master.timezone)) {
        const QByteArray id = master.timezone->toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(id)) {
            return id;
        }
    }
    return calendar.timeZone.id();
}

KnownStarts fileInstances(const QList<Activity>& activities) {
    KnownStarts known;
    for (const auto& a : activities) {
        if (!a.originalStartTime) {
            continue;
        }
        if (auto reference = a.normalizedRecurringEventId()) {
            known[{a.channelId, *reference}].append(*a.originalStartTime);
        }
    }
    return known;
}

QList<Slot> seriesSlots(const QList<Activity>& activities, DateInterval window,
                        const Calendar& calendar) {
    QList<Slot> result;
    const KnownStarts known = fileInstances(activities);
    const auto windowStart = toMilliseconds(window.start);
    const auto windowEnd = toMilliseconds(window.end);
    if (!windowStart || !windowEnd) {
        return result;
    }
    for (const auto& master : activities) {
        if (!isMaster(master)) {
            continue;
        }
        auto parsed = corvanta_core::parse_recurrence_rule(master.recurrenceRule->toStdString());
        if (!parsed) {
            continue;
        }
        auto rule = RecurrenceRule::fromComponents(*parsed);
        if (!rule) {
            continue;
        }
        auto components = rule->coreComponents();
        auto seriesStart = toMilliseconds(master.startTime);
        if (!components || !seriesStart) {
            continue;
        }
        const QByteArray zone = seriesZone(master, calendar);
        const auto starts = corvanta_core::recurrence_occurrences(
            *components, *seriesStart, *windowStart, *windowEnd,
            std::string_view(zone.constData(), static_cast<std::size_t>(zone.size())),
            static_cast<std::int32_t>(calendar.firstWeekday));
        const double duration =
            std::max(0.0, master.endTime.secondsSince1970 - master.startTime.secondsSince1970);

        QList<Instant> instanceStarts;
        if (auto it = known.find({master.channelId, uuidLower(master.id)}); it != known.end()) {
            instanceStarts += it->second;
        }
        if (auto reference = master.providerEventId()) {
            if (auto it = known.find({master.channelId, *reference}); it != known.end()) {
                instanceStarts += it->second;
            }
        }
        for (const std::int64_t ms : starts) {
            const Instant start{static_cast<double>(ms) / 1000.0};
            const bool suppressed = std::ranges::any_of(
                instanceStarts, [&](Instant s) { return sameWholeSecond(s, start); });
            if (!suppressed) {
                result.append({&master, start, duration});
            }
        }
    }
    return result;
}

const QByteArray& runKey() {
    static const QByteArray key = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        return bytes;
    }();
    return key;
}

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// SHA-256 states that have absorbed the run key's inner and outer HMAC pads, so that an id
// costs two compressions instead of re-keying. Built once; only read afterwards.
struct KeyedPads {
    MdContext inner;
    MdContext outer;
};

MdContext padState(const QByteArray& key, unsigned char pad) {
    constexpr int kBlock = 64;  // SHA-256's block; the run key is shorter
    std::array<unsigned char, kBlock> block{};
    std::memcpy(block.data(), key.constData(), static_cast<std::size_t>(key.size()));
    for (auto& byte : block) {
        byte ^= pad;
    }
    MdContext context(EVP_MD_CTX_new());
    const bool absorbed = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
                          EVP_DigestUpdate(context.get(), block.data(), block.size()) == 1;
    OPENSSL_cleanse(block.data(), block.size());
    return absorbed ? std::move(context) : nullptr;
}

const KeyedPads& keyedPads() {
    static const KeyedPads pads{padState(runKey(), 0x36), padState(runKey(), 0x5c)};
    return pads;
}

// The master's 16 id bytes followed by the start's seconds since 2001 as big-endian bits.
using IdMessage = std::array<unsigned char, 24>;

IdMessage idMessage(const QUuid& masterId, Instant start) {
    IdMessage message{};
    const QByteArray masterBytes = masterId.toRfc4122();
    std::memcpy(message.data(), masterBytes.constData(), 16);
    double seconds = start.secondsSince2001();
    if (seconds == 0.0) {
        seconds = 0.0;  // negative zero hashes as positive zero
    }
    const auto bits = std::bit_cast<quint64>(seconds);
    for (int i = 0; i < 8; ++i) {
        message[static_cast<std::size_t>(16 + i)] =
            static_cast<unsigned char>((bits >> (56 - 8 * i)) & 0xff);
    }
    return message;
}

// Computes occurrence ids with one working digest state, reused from id to id.
class OccurrenceIdHasher {
  public:
    QUuid operator()(const QUuid& masterId, Instant start) {
        const IdMessage message = idMessage(masterId, start);
        std::array<unsigned char, 16> id{};
        std::memcpy(id.data(), message.data(), 8);
        if (!keyedMac(message, id)) {
            const QByteArray mac = QMessageAuthenticationCode::hash(
                QByteArray(reinterpret_cast<const char*>(message.data()), message.size()), runKey(),
                QCryptographicHash::Sha256);
            std::memcpy(id.data() + 8, mac.constData(), 8);
        }
        return QUuid::fromRfc4122(
            QByteArrayView(reinterpret_cast<const char*>(id.data()), id.size()));
    }

  private:
    // The HMAC's first 8 bytes into id[8..16); false when the digest could not be computed.
    bool keyedMac(const IdMessage& message, std::array<unsigned char, 16>& id) {
        const KeyedPads& pads = keyedPads();
        if (!pads.inner || !pads.outer || !work_) {
            return false;
        }
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_MD_CTX_copy_ex(work_.get(), pads.inner.get()) != 1 ||
            EVP_DigestUpdate(work_.get(), message.data(), message.size()) != 1 ||
            EVP_DigestFinal_ex(work_.get(), digest.data(), &length) != 1 ||
            EVP_MD_CTX_copy_ex(work_.get(), pads.outer.get()) != 1 ||
            EVP_DigestUpdate(work_.get(), digest.data(), length) != 1 ||
            EVP_DigestFinal_ex(work_.get(), digest.data(), &length) != 1 || length < 8) {
            return false;
        }
        std::memcpy(id.data() + 8, digest.data(), 8);
        return true;
    }

    MdContext work_{EVP_MD_CTX_new()};
};

}  // namespace

QUuid occurrenceId(const Activity& master, Instant start) {
    return OccurrenceIdHasher{}(master.id, start);
}

QList<Activity> recurringCandidates(const QList<Activity>& activities) {
    QList<Activity> result;
    for (const auto& a : activities) {
        if (a.status == Status::deleted || a.type == Activity::ActivityType::reminder ||
            !a.isTimedCalendarItem()) {
            continue;
        }
        const bool openMaster =
            isMaster(a) && a.status != Status::completed && a.status != Status::cancelled;
        if (openMaster || isInstance(a)) {
            result.append(a);
        }
    }
    return result;
}

QList<Occurrence> occurrences(const QList<Activity>& activities, DateInterval window,
                              const Calendar& calendar) {
    const QList<Slot> seriesStarts = seriesSlots(activities, window, calendar);
    QList<Occurrence> result;
    result.reserve(seriesStarts.size());
    OccurrenceIdHasher occurrenceIdOf;
    // Slots come master by master: each master is converted once and copied per occurrence.
    const Activity* master = nullptr;
    CalendarEvent masterEvent;
    std::shared_ptr<const Activity> shared;
    for (const Slot& slot : seriesStarts) {
        if (slot.master != master) {
            master = slot.master;
            masterEvent = CalendarEvent(*master);
            masterEvent.isRecurring = true;
            shared = std::make_shared<const Activity>(*master);
        }
        Occurrence& occurrence = result.emplace_back(masterEvent, shared);
        occurrence.event.id = occurrenceIdOf(master->id, slot.start);
        occurrence.event.startTime = slot.start;
        occurrence.event.endTime = {slot.start.secondsSince1970 + slot.duration};
    }
    return result;
}

QList<Activity> expand(DateInterval window, const QList<Activity>& activities,
                       const Calendar& calendar) {
    QList<Activity> result;
    for (const auto& a : activities) {
        const bool shown = !isMaster(a) && a.type == Activity::ActivityType::event &&
                           a.status != Status::completed && a.status != Status::cancelled &&
                           a.status != Status::deleted && a.isTimedCalendarItem() &&
                           a.recurrenceStatus != QStringLiteral("cancelled");
        if (shown) {
            result.append(a);
        }
    }
    const QList<Activity> candidates = recurringCandidates(activities);
    for (const Slot& slot : seriesSlots(candidates, window, calendar)) {
        Activity copy = *slot.master;
        copy.startTime = slot.start;
        copy.endTime = {slot.start.secondsSince1970 + slot.duration};
        result.append(std::move(copy));
    }
    return result;
}

}  // namespace corvanta::desktop::CalendarRecurrenceExpansion
