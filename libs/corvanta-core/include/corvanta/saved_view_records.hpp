#pragma once

// The user's saved inbox views (table `saved_view`): named filters pinned or ordered in the
// sidebar. Local to the device; no observers. Stored as given: the JSON texts are the
// application's and are never parsed by the core. Times are seconds since the Unix epoch.

#include <optional>
#include <string>

namespace corvanta_core {

struct SavedView {
    std::string id;
    std::string name;
    // The view's filter as JSON.
    std::string filter_json;
    std::string search_text;
    // A JSON array of channel ids.
    std::string source_channel_ids_json = "[]";
    std::optional<std::string> obligation;
    double sort_order = 0;
    bool pinned = false;
    std::optional<std::string> icon;
    // Set by the first write of the id; later writes keep it.
    double created_at = 0;
    double updated_at = 0;

    friend bool operator==(const SavedView&, const SavedView&) = default;
};

}  // namespace corvanta_core
