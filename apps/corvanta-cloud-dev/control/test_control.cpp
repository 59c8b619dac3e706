/*
 * Adds three POST routes through which a test drives the demo provider and the relay by hand. The
 * handlers share one order: compare the caller's account with the owner, read the JSON body, check
 * its members, then act, so a refused request changes nothing. They keep the provider, the state
 * and the relay by reference, so those must outlive the routes. Telling the devices is a function
 * of its own, which queries the matching channels and then notifies through the relay.
 */
#include "control/test_control.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace corvanta_cloud_dev {
namespace {

namespace json = corvanta_base::json;
using json::Value;

// The request's JSON object; an empty body reads as an empty object, anything else that is no
// object as none.
std::optional<json::Object> body_of(const FakeRequest& r) {
    if (r.body.empty()) {
        return json::Object{};
    }
    auto parsed = json::parse(r.body);
    // Broken JSON and valid JSON of another type, such as [], end alike, so a caller has one check
    // to make before its 400.
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return *parsed->if_object();
}

// An optional text member: absent or null gives an empty text; false when it is another type.
bool text_member(const json::Object& o, std::string_view name, std::string& out) {
    const Value* v = o.find(name);
    if (v == nullptr || v->is_null()) {
        // Leaves out as it was, so a caller has to pass an empty string for "absent" to read as
        // empty.
        return true;
    }
    if (!v->is_string()) {
        return false;
    }
    out = *v->if_string();
    return true;
}

FakeResponse invalid(std::string message) {
    return DevCloud::error(400, std::move(message), "invalid_body");
}

FakeResponse not_the_owner() {
    return DevCloud::error(
        403, "The test control serves only the account this cloud was started for", "forbidden");
}

}  // namespace

ProviderChangeNotice tell_devices_provider_changed(CloudState& state, relay::DevRelay& relay,
                                                   std::string_view account,
                                                   std::string_view capability,
                                                   std::string_view source) {
    // An empty argument switches its own condition off, because '' = '' holds for each row. The
    // account id is selected too, since with no account given the rows can belong to several.
    const std::vector<Row> channels = state.query(
        "SELECT h.id, h.capability, h.connection_id, c.account_id FROM channels h JOIN "
        "connections c ON c.id = h.connection_id WHERE (?1 = '' OR c.account_id = ?1) AND "
        "c.status = 'active' AND h.enabled = 1 AND (?2 = '' OR h.capability = ?2) AND "
        "(?3 = '' OR c.source_id = ?3) ORDER BY h.id",
        {std::string(account), std::string(capability), std::string(source)});
    ProviderChangeNotice notice;
    notice.channels = static_cast<std::int64_t>(channels.size());
    for (const Row& channel : channels) {
        const auto payload = json::write_ordered(
            Value::object({{"notification_type", "webhook"},
                           {"data_id", channel.at("id").value_or("")},
                           {"connection_id", channel.at("connection_id").value_or("")},
                           {"capability", channel.at("capability").value_or("")}}));
        if (payload) {
            // The largest reach of a single notice, not the sum, so a device told of several
            // channels is not counted again: reaches of 2, 2 and 1 give 2, not 5.
            notice.devices =
                std::max(notice.devices, static_cast<std::int64_t>(relay.notify(
                                             channel.at("account_id").value_or(""), *payload)));
        }
    }
    return notice;
}

void install_test_control(DevCloud& cloud, CloudState& state, demo::DemoProvider& demo,
                          relay::DevRelay& relay, std::string owner_account_id) {
    cloud.route(
        "POST", "/test-control/deliver",
        [&demo, owner = owner_account_id](const FakeRequest& r, const AccountRef& account) {
            // Checked before the body is read, so another account gets the 403 even when its body
            // is malformed.
            if (account.id != owner) {
                return not_the_owner();
            }
            const auto body = body_of(r);
            std::string kind;
            if (!body || !text_member(*body, "kind", kind)) {
                return invalid("\"kind\" must be text");
            }
            // Stays Any when "kind" is absent, null or an empty text; another unknown word is
            // refused below.
            demo::ArrivalKind chosen = demo::ArrivalKind::Any;
            if (kind == "conversation") {
                chosen = demo::ArrivalKind::Conversation;
            } else if (kind == "newsletter") {
                chosen = demo::ArrivalKind::Newsletter;
            } else if (!kind.empty()) {
                return invalid("\"kind\" is \"conversation\" or \"newsletter\"");
            }
            return FakeResponse::json(Value::object({{"id", demo.deliver_new_mail(chosen)}}));
        });
    cloud.route(
        "POST", "/test-control/provider-failure",
        [&demo, owner = owner_account_id](const FakeRequest& r, const AccountRef& account) {
            if (account.id != owner) {
                return not_the_owner();
            }
            const auto body = body_of(r);
            std::string path;
            // The test for the slash also refuses an absent or null path, which text_member leaves
            // empty.
            if (!body || !text_member(*body, "path", path) || !path.starts_with('/')) {
                return invalid("\"path\" must be a path of the demo provider");
            }
            std::optional<int> status;
            // Without a status the optional stays empty, which lifts the failure. 400 and 599
            // pass, 399 and 600 do not, and a text such as "500" is refused because if_int gives
            // null. After this check the cast to int loses nothing.
            if (const Value* given = body->find("status"); given != nullptr && !given->is_null()) {
                const std::int64_t* code = given->if_int();
                if (code == nullptr || *code < 400 || *code > 599) {
                    return invalid("\"status\" must be an HTTP error status (400 to 599)");
                }
                status = static_cast<int>(*code);
            }
            demo.set_failure(path, status);
            return FakeResponse::json(
                Value::object({{"path", path}, {"status", status ? Value(*status) : Value()}}));
        });
    // The last route moves the owner id that the two above copied, so a route added after this one
    // would find owner_account_id moved from.
    cloud.route("POST", "/test-control/poll",
                [&state, &relay, owner = std::move(owner_account_id)](const FakeRequest& r,
                                                                      const AccountRef& account) {
                    if (account.id != owner) {
                        return not_the_owner();
                    }
                    const auto body = body_of(r);
                    std::string capability;
                    if (!body || !text_member(*body, "capability", capability)) {
                        return invalid("\"capability\" must be text");
                    }
                    // An empty id means every account to tell_devices_provider_changed, and it
                    // would pass the owner check if the owner id were empty as well, so it has to
                    // stop here.
                    if (account.id.empty()) {
                        return invalid("no account");
                    }
                    const ProviderChangeNotice notice =
                        tell_devices_provider_changed(state, relay, account.id, capability);
                    return FakeResponse::json(Value::object(
                        {{"channels", notice.channels}, {"devices", notice.devices}}));
                });
}

}  // namespace corvanta_cloud_dev
