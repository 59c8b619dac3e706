/*
 * Converts the core's sender statistics and unsubscribe targets into Qt value types and works out
 * what is shown from them. Conversion is where bad input is dropped: a URL that cannot be used
 * becomes absent, and a bad channel id discards the whole target. The preferred method is then
 * chosen from the channels that remain, and its variant type selects the confirmation sentence.
 */
#include "assist/sender_items.hpp"

#include <algorithm>
#include <cmath>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

std::optional<QUrl> url(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QUrl parsed(QString::fromStdString(*text), QUrl::StrictMode);
    // Text without a scheme, such as "list.example/u", can parse as a valid relative URL, so
    // validity alone is not enough for a link to be opened.
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

// Merges the lambdas into one visitor. std::visit needs a call for every alternative, so a new
// unsubscribe method without its own sentence fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

int SenderStatItem::unreadPercent() const {
    // Without this, 0 divided by 0 would give NaN, and converting that to int is undefined.
    if (total == 0) {
        return 0;
    }
    // Dividing as doubles keeps the fraction: 3 of 8 gives 37.5 and rounds to 38, where integer
    // division would give 0.
    return static_cast<int>(
        std::round(static_cast<double>(unread) / static_cast<double>(total) * 100.0));
}

QString explanation(const SenderUnsubscribeMethod& method) {
    return std::visit(
        Overloaded{
            [](const SenderUnsubscribeOneClick&) {
                return QStringLiteral(
                    "Corvanta will send the standard unsubscribe request, archive this "
                    "sender's messages, and keep future ones out of your inbox.");
            },
            [](const SenderUnsubscribeMailto&) {
                return QStringLiteral(
                    "Corvanta will open a pre-filled unsubscribe message for you to send, "
                    "archive this sender's messages, and keep future ones out of your inbox.");
            },
            [](const SenderUnsubscribeBrowser&) {
                return QStringLiteral(
                    "Corvanta will open the sender's unsubscribe page, archive their messages, "
                    "and keep future ones out of your inbox.");
            },
        },
        method);
}

std::optional<SenderUnsubscribeMethod> SenderUnsubscribeTargetItem::preferredMethod() const {
    if (oneClickURL) {
        return SenderUnsubscribeOneClick{*oneClickURL};
    }
    if (mailto) {
        return *mailto;
    }
    if (browseURL) {
        return SenderUnsubscribeBrowser{*browseURL};
    }
    return std::nullopt;
}

QList<SenderStatItem> senderStatItems(const QList<corvanta_core::SenderStat>& stats) {
    QList<SenderStatItem> out;
    out.reserve(stats.size());
    for (const auto& s : stats) {
        // Filled by position, so the order must follow the fields of SenderStatItem; swapping
        // total and unread would still compile.
        out.append({QString::fromStdString(s.email), QString::fromStdString(s.name), s.total,
                    s.unread, Instant{s.last_at}, s.replied, s.has_unsubscribe});
    }
    // The address decides only between equal totals. It is compared by character code, not by
    // locale, so upper-case letters sort before lower-case ones.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.total != b.total) {
            return a.total > b.total;
        }
        return a.email < b.email;
    });
    return out;
}

std::optional<SenderUnsubscribeTargetItem> senderUnsubscribeTargetItem(
    const std::optional<corvanta_core::SenderUnsubscribeTarget>& target) {
    if (!target) {
        return std::nullopt;
    }
    const auto channel = parseUuid(std::string_view(target->channel_id));
    if (!channel) {
        return std::nullopt;
    }
    SenderUnsubscribeTargetItem item;
    item.channelId = *channel;
    item.oneClickURL = url(target->one_click_url);
    item.browseURL = url(target->browse_url);
    // The address alone decides whether there is a mail-to method; a subject or body without one
    // is ignored, and a missing subject or body becomes empty.
    if (target->mailto_to) {
        item.mailto = SenderUnsubscribeMailto{
            QString::fromStdString(*target->mailto_to),
            QString::fromStdString(target->mailto_subject.value_or(std::string())),
            QString::fromStdString(target->mailto_body.value_or(std::string()))};
    }
    return item;
}

}  // namespace corvanta::desktop
