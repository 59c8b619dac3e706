#include "assist/quick_reply_recovery.hpp"

#include <QMetaType>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

std::optional<QString> textAt(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.cend() || it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return it->toString();
}

}  // namespace

QVariantMap QuickReplyRecovery::userInfo() const {
    return {{QStringLiteral("type"), QLatin1String(kType)},
            {QStringLiteral("messageId"), uuidUpper(messageId)},
            {QStringLiteral("draftText"), draftText},
            {QStringLiteral("failure"), failure}};
}

QString QuickReplyRecovery::requestIdentifier() const {
    return QStringLiteral("corvanta.reply-recovery.") + uuidUpper(messageId);
}

std::optional<QuickReplyRecovery> QuickReplyRecovery::fromUserInfo(const QVariantMap& userInfo) {
    const std::optional<QString> type = textAt(userInfo, "type");
    const std::optional<QString> id = textAt(userInfo, "messageId");
    const std::optional<QString> draft = textAt(userInfo, "draftText");
    const std::optional<QString> failure = textAt(userInfo, "failure");
    if (type != QLatin1String(kType) || !id || !draft || !failure) {
        return std::nullopt;
    }
    const std::optional<QUuid> messageId = parseUuid(*id);
    if (!messageId) {
        return std::nullopt;
    }
    return QuickReplyRecovery{*messageId, *draft, *failure};
}

}  // namespace corvanta::desktop
