#pragma once

// The development cloud's control routes for tests, off unless the program is started with
// --test-control. A test that needs new mail or a fresh poll asks for it instead of waiting on
// the demo provider's timer and the application's poll interval. Like every route of the cloud
// they are served on 127.0.0.1 only and need a bearer token, and only that of the account the
// cloud was started for (whose mail the demo provider serves): another account's token is
// answered 403 "forbidden".
//
//   POST /test-control/deliver  {"kind": "conversation" | "newsletter"}  (the kind optional)
//       the demo provider delivers one new message now (the next arrival of that kind):
//       200 {"id": "<message id>"}
//   POST /test-control/poll     {"capability": "<slug>"}  (optional: every capability)
//       tells the account's devices, over the relay, that the provider changed on each enabled
//       channel (of that capability), as the cloud passes on a provider's webhook: a device
//       then syncs those channels at once rather than at its next poll.
//       200 {"channels": <count>, "devices": <devices reached>}
//   POST /test-control/provider-failure  {"path": "<demo provider path>", "status": 500}
//       from now on the demo provider answers requests for that path and the paths under it
//       (the query aside) with that error status and changes nothing; "status" absent or null
//       answers them as before again: 200 {"path": ..., "status": <status or null>}
//
// Without the option the routes do not exist (404 "route_not_found", as for any route the
// cloud does not have).

#include <cstdint>
#include <string_view>

#include "cloud_dev/dev_cloud.hpp"
#include "demo/demo_provider.hpp"
#include "relay/dev_relay.hpp"

#include <string>

namespace corvanta_cloud_dev {

inline constexpr std::string_view kTestControlOption = "--test-control";

void install_test_control(DevCloud& cloud, CloudState& state, demo::DemoProvider& demo,
                          relay::DevRelay& relay, std::string owner_account_id);

// How many channels a provider change named, and the most devices of an account told of one.
struct ProviderChangeNotice {
    std::int64_t channels = 0;
    std::int64_t devices = 0;
};

// Tells the devices over the relay, as the cloud passes on a provider's webhook, that the
// provider changed on each enabled channel of an active connection: of `account` (empty: every
// account), of that `capability` and of that `source` id (each empty: any). The poll route
// above and the demo provider's own new mail (main.cpp) both go through here.
ProviderChangeNotice tell_devices_provider_changed(CloudState& state, relay::DevRelay& relay,
                                                   std::string_view account,
                                                   std::string_view capability,
                                                   std::string_view source = {});

}  // namespace corvanta_cloud_dev
