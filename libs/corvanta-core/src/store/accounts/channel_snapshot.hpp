#pragma once

// Decoding of channel snapshots received through device sync. The channel table is not a
// replicated table: another device sends a channel as the JSON form of its record, either an
// object or an array of the fourteen values in column order. The reader is lenient towards
// older or partial senders: every field with a column default may be left out and takes that
// default; only the identifier is required.

#include "base/json.hpp"
#include "store/accounts/channel.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta_core::store {

// The record of the channel table.
using Channel = Channel;

// Decodes a snapshot text. Object form: members in any order, unknown members ignored, a
// missing member takes its default ("id" is required; the four optional fields are absent).
// Array form: the values in column order; an array may end after "next_sync_at" (11 values),
// the remaining fields taking their defaults, and may hold at most 14 values. A value of another
// JSON type fails (null only for the optional fields; a JSON integer is accepted for a number).
// Every failure is a JSON reader error.
[[nodiscard]] std::expected<Channel, corvanta_base::json::JsonError> decode_channel_snapshot(
    std::string_view text);

}  // namespace corvanta_core::store
