#pragma once

// Synced preferences: the account's roaming settings, small named values grouped by namespace
// that follow the user to every device (table `synced_pref`, replicated). A delete is a
// tombstone (value "null", status "deleted") so that it travels and converges like any other
// change; a later active write revives the row.

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

struct SyncedPref {
    // The preference's group (`namespace` is a keyword). With `key`, the row's key; neither may
    // be blank (empty after trimming Unicode white space). Both are stored untrimmed.
    std::string namespace_;
    std::string key;
    // One JSON value (object, array, string, number, true, false or null), stored as written.
    std::string value = "null";
    // The writer's time of the change, stored as given: a write with an older time than the
    // stored row still replaces it.
    double updated_at = 0;
    // "active", or "deleted" for a tombstone.
    std::string status = "active";

    friend bool operator==(const SyncedPref&, const SyncedPref&) = default;
};

// Listed by namespace, then key. Each present field is an equality constraint (AND); an empty
// filter lists every row, tombstones included.
struct SyncedPrefFilter {
    std::optional<std::string> namespace_;
    std::optional<std::string> status;
};

// Receives the complete current list for its filter, once when it subscribes and after every
// write to the table (in any namespace).
class SyncedPrefObserver {
  public:
    virtual ~SyncedPrefObserver() = default;
    virtual void on_change(std::vector<SyncedPref> snapshot) = 0;
};

}  // namespace corvanta_core
