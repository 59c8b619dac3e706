// The contact record: one row of the `contact` table, field for field in column order.
#pragma once

#include <optional>
#include <string>

namespace corvanta_core::storage::contact {

// A plain value whose one operation is comparison: an absent optional is distinct from an empty
// string, so "no value" and "blank" stay apart. The id, the two JSON texts, the two flags, the
// created and updated times and the status are not optional, so a default-constructed contact is
// active, neither favourite nor archived, and has an empty id and zero times. Members follow
// column order, so moving or inserting one shifts the meaning of code that fills the struct by
// position.
struct Contact {
    std::string id;
    std::optional<std::string> user_id;
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<std::string> middle_name;
    std::optional<std::string> nickname;
    std::optional<std::string> title;
    std::optional<std::string> company;
    std::optional<std::string> department;
    std::optional<std::string> job_title;
    std::optional<std::string> email;
    std::optional<std::string> email_secondary;
    std::optional<std::string> phone;
    std::optional<std::string> phone_mobile;
    std::optional<std::string> phone_work;
    std::optional<std::string> phone_home;
    std::optional<std::string> fax;
    std::optional<std::string> address_street;
    std::optional<std::string> address_city;
    std::optional<std::string> address_state;
    std::optional<std::string> address_zip;
    std::optional<std::string> address_country;
    std::optional<std::string> website;
    std::optional<std::string> linked_in;
    std::optional<std::string> twitter;
    std::optional<std::string> facebook;
    std::optional<std::string> instagram;
    std::optional<double> birthday;  // epoch seconds
    std::optional<double> anniversary;
    std::optional<std::string> relationship;
    std::string tags_json = "[]";    // JSON array of strings, kept as written
    std::string groups_json = "[]";  // JSON array of strings, kept as written
    bool is_favorite = false;
    bool is_archived = false;
    std::optional<double> last_contacted_at;
    std::optional<std::string> contact_frequency;
    std::optional<double> next_follow_up;
    std::optional<std::string> source;
    std::optional<std::string> referred_by;
    std::optional<std::string> notes;
    std::optional<std::string> avatar_url;
    double created_at = 0;  // epoch seconds
    double updated_at = 0;
    std::string status = "active";

    // Compares the JSON members as raw text, so "[]" and "[ ]" make two contacts differ although
    // both are empty arrays.
    bool operator==(const Contact&) const = default;
};

}  // namespace corvanta_core::storage::contact
