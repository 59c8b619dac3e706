#pragma once

// Change sets of the replicated tables, as device sync carries them between the user's
// devices.
//
// Change-set text: a compact JSON array with one object per recorded change, members in
// ascending order: "cid" (column), "cl" (causal length), "cv" (column version), "dv" (database
// version), "pk" (packed primary key, standard Base64), "seq" (sequence within the version),
// "sid" (site id, standard Base64), "tbl" (table), "val" (value, typed by "vt") and "vt" ("n"
// null, "i" integer, "f" real, "t" text, "b" bytes in Base64).

#include <cstdint>
#include <string>

namespace corvanta_core {

// This device's changes after a watermark.
struct ChangesetExtraction {
    // The change set: a non-empty JSON array.
    std::string data_json;
    // The highest database version among the changes: the caller's next watermark.
    std::int64_t new_version = 0;

    friend bool operator==(const ChangesetExtraction&, const ChangesetExtraction&) = default;
};

}  // namespace corvanta_core
