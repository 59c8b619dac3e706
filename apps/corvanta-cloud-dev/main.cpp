// corvanta-cloud-dev: the cloud API of our own on a loopback port, for running the application
// on a machine that reaches no cloud service (the development build's Localhost environment).
// It serves the core's fake cloud with one development account and that account's profile
// (GET /account/me, which gives the application the user id its account database is opened
// for), writes one line with its address on standard output and runs until SIGINT, SIGTERM or
// SIGHUP.
//
//   corvanta-cloud-dev [--port N] [--email ADDRESS] [--password TEXT]
//
// Port 0 lets the kernel choose; the default is the Localhost environment's 8888.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "cloud/fake_cloud_server_testutil.hpp"

namespace {

// The development account's user id.
constexpr const char* kCloudDevUserId = "00000000-0000-4000-8000-0000000000de";

struct CloudDevOptions {
    unsigned port = 8888;
    std::string email = "dev@corvanta.test";
    std::string password = "corvanta-dev";
};

bool cloudDevParse(int argc, char** argv, CloudDevOptions& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port > 65535) {
                return false;
            }
            out.port = static_cast<unsigned>(port);
        } else if (arg == "--email") {
            out.email = value;
        } else if (arg == "--password") {
            out.password = value;
        } else {
            return false;
        }
    }
    return !out.email.empty() && !out.password.empty();
}

}  // namespace

int main(int argc, char** argv) {
    CloudDevOptions options;
    if (!cloudDevParse(argc, argv, options)) {
        std::cerr << "usage: corvanta-cloud-dev [--port N] [--email ADDRESS] [--password TEXT]\n";
        return 2;
    }
    // Blocked before the server's threads start, so that only sigwait below sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    try {
        corvanta_core::cloud::testing::FakeCloudServer server(
            static_cast<std::uint16_t>(options.port));
        server.add_account({options.email, options.password, "dev-access-token",
                            "dev-refresh-token", std::nullopt});
        server.set_refresh_grant("dev-refresh-token", "dev-access-token", "dev-refresh-token");
        server.set_registration("00000000-0000-4000-8000-00000000d0e5", std::nullopt);
        server.set_sources(corvanta_base::json::Value::array());
        server.set_connections(corvanta_base::json::Value::array());
        server.set_devices(corvanta_base::json::Value::array());
        // Answered only with the signed-in account's bearer token, as every other route.
        server.http().on("GET", "/account/me", [email = options.email](const auto&) {
            using corvanta_base::json::Value;
            return corvanta_core::cloud::testing::FakeResponse::json(
                Value::object({{"id", kCloudDevUserId},
                               {"email", email},
                               {"first_name", Value()},
                               {"last_name", Value()}}));
        });
        std::cout << "corvanta-cloud-dev: serving " << server.base_url() << " (account "
                  << options.email << ")" << std::endl;
        int received = 0;
        sigwait(&stops, &received);
        std::cout << "corvanta-cloud-dev: stopped" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "corvanta-cloud-dev: cannot serve on port " << options.port << ": " << e.what()
                  << "\n";
        return 1;
    }
    return 0;
}
