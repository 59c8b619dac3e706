#pragma once

// What a drag of an activity or an activity group carries, the data types that name it, and the
// rule by which a drop target picks one of several offered kinds.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>
#include <expected>
#include <optional>

namespace corvanta::desktop {

inline constexpr QLatin1StringView activityContentType{"com.corvanta.activity"};
inline constexpr QLatin1StringView activityGroupContentType{"com.corvanta.activity-group"};
inline constexpr QLatin1StringView messageContentType{"com.corvanta.message"};

// A dragged activity: exactly {"activityId":"<UPPER-CASE UUID>"} on the wire.
struct ActivityTransfer {
    QUuid activityId;
};

// A dragged activity group: exactly {"groupId":"<UPPER-CASE UUID>"} on the wire.
struct ActivityGroupTransfer {
    QUuid groupId;
};

// Why dropped bytes were not a transfer record: the source's load error, or bad bytes.
struct TransferDecodeError {
    QString description;
};

[[nodiscard]] QByteArray transferBytes(const ActivityTransfer& transfer);
[[nodiscard]] QByteArray transferBytes(const ActivityGroupTransfer& transfer);

// The readers: a JSON object whose member (other members ignored) is a 36-character UUID text in
// either case; braces, other lengths, a missing member or bytes that are not JSON fail, as does
// a reported load error (passed through).
[[nodiscard]] std::expected<ActivityTransfer, TransferDecodeError> decodeActivityTransfer(
    const std::optional<QByteArray>& bytes, const std::optional<QString>& loadError = {});
[[nodiscard]] std::expected<ActivityGroupTransfer, TransferDecodeError> decodeActivityGroupTransfer(
    const std::optional<QByteArray>& bytes, const std::optional<QString>& loadError = {});

// The kinds a drop may carry, in priority order.
enum class ActivityDropPayloadKind : unsigned {
    group = 1,
    activity = 2,
    sidebarMessage = 4,
    legacyMessage = 8
};

// A set of kinds.
class ActivityDropKinds {
  public:
    constexpr ActivityDropKinds() = default;
    constexpr ActivityDropKinds(std::initializer_list<ActivityDropPayloadKind> kinds) {
        for (const auto k : kinds) {
            bits_ |= static_cast<unsigned>(k);
        }
    }
    constexpr void insert(ActivityDropPayloadKind k) { bits_ |= static_cast<unsigned>(k); }
    [[nodiscard]] constexpr bool contains(ActivityDropPayloadKind k) const {
        return (bits_ & static_cast<unsigned>(k)) != 0;
    }

  private:
    unsigned bits_ = 0;
};

// The first of group, activity, sidebar message, legacy message that is both offered and
// accepted; none when no kind is in both.
[[nodiscard]] std::optional<ActivityDropPayloadKind> resolveDropPayloadKind(
    ActivityDropKinds available, ActivityDropKinds accepted);

}  // namespace corvanta::desktop
