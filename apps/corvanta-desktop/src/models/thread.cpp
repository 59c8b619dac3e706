/*
 * Converts obligation statuses to and from their exact texts through one table, so both directions
 * stay in step; a text outside the table gives no value.
 */
#include "models/thread.hpp"

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

constexpr raw::RawTable<ObligationStatus, 3> kObligations{{
    {ObligationStatus::needsReply, "needs_reply"},
    {ObligationStatus::awaitingThem, "awaiting_them"},
    {ObligationStatus::none, "none"},
}};

}  // namespace

QString toText(ObligationStatus v) {
    return raw::rawOf(kObligations, v);
}
std::optional<ObligationStatus> obligationStatusFromText(const QString& text) {
    return raw::fromRaw(kObligations, text);
}

}  // namespace corvanta::desktop
