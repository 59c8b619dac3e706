#pragma once

// Weekly review snapshots: per week the reply debt first observed, the generated lede, and the
// claim that keeps two callers from generating the same week's lede at once. A lede is open
// (none stored and no claim within the last hour), claimed (a claim within the hour) or
// written. No observers.

#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

struct ReviewSnapshot {
    std::string week_key;
    // A stored value below zero reads as 0, one above the 32-bit range as its maximum.
    std::uint32_t reply_debt = 0;
    std::optional<std::string> lede;
    std::optional<double> lede_requested_at;
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const ReviewSnapshot&, const ReviewSnapshot&) = default;
};

// A claim older than this many seconds no longer blocks a new one.
inline constexpr double kLedeClaimSeconds = 3600;

class ReviewSnapshotRepository {
  public:
    explicit ReviewSnapshotRepository(std::shared_ptr<Database> db);

    // Absent when the week has no row.
    [[nodiscard]] DatabaseResult<std::optional<ReviewSnapshot>> get(
        std::string_view week_key) const;
    // Inserts the week's row on its first observation; an existing row is never changed.
    [[nodiscard]] DatabaseResult<> upsert_observation(std::string_view week_key,
                                                      std::uint32_t reply_debt, double now) const;
    // True when this caller now holds the claim: the week has a row, no lede, and no claim
    // newer than one hour.
    [[nodiscard]] DatabaseResult<bool> claim_lede(std::string_view week_key, double now) const;
    // Stores the trimmed lede (overwriting an earlier one, claim or not); a lede that trims to
    // nothing releases the claim instead and keeps a stored lede.
    [[nodiscard]] DatabaseResult<> save_lede(std::string_view week_key, std::string_view lede,
                                             double now) const;

  private:
    std::shared_ptr<Database> db_;
};

}  // namespace corvanta_core::store
