// corvanta-cloud-dev: the cloud API of our own on a loopback port, for running the application
// on a machine that reaches no cloud service (the development build's Localhost environment).
// Accounts, devices, keys, connections and channels live in one SQLite file, so a restart
// keeps them. Beside the cloud API it serves the demo provider (mail, calendar, contacts and an
// issue tracker, seeded at first start; its state beside the cloud's), the device-sync relay
// and the model catalogue. It writes its addresses on standard output (first line
// "corvanta-cloud-dev: serving <url> (account <email>)", then "corvanta-cloud-dev: relay
// 127.0.0.1:<port>"), logs one line per request on standard error and runs until SIGINT,
// SIGTERM or SIGHUP.
//
//   corvanta-cloud-dev [--port N] [--state FILE] [--reset] [--email ADDRESS]
//                      [--password TEXT] [--totp CODE] [--relay-port N] [--models DIR]
//                      [--test-control] [demo provider options]
//
// Port 0 lets the kernel choose; the default is the Localhost environment's 8888 (the relay's
// 50051, the demo provider's 8889). The state
// file defaults to $XDG_DATA_HOME/Corvanta/corvanta-cloud-dev/cloud.sqlite (~/.local/share
// without XDG_DATA_HOME); --reset starts it afresh. --email and --password name the account
// made (or updated) at start, --totp gives it a two-step code. --test-control adds the routes
// tests use to have new mail delivered and the devices told to poll now
// (control/test_control.hpp); without it there are none.

#include <sys/stat.h>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_dev/cloud_state.hpp"
#include "cloud_dev/dev_cloud.hpp"
#include "control/test_control.hpp"
#include "demo/demo_provider.hpp"
#include "relay/cloud_dev_wiring.hpp"

namespace {

// What went wrong, for a person: a system error as "bind: Address already in use", without the
// source location Boost appends to its text.
std::string failure_text(const std::exception& e) {
    std::string text = e.what();
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&e)) {
        const std::string message = system->code().message();
        if (const std::size_t at = text.find(message); at != std::string::npos) {
            text.resize(at + message.size());
        }
    }
    return text;
}

struct CloudDevOptions {
    unsigned port = 8888;
    std::string email = "dev@corvanta.test";
    std::string password = "corvanta-dev";
    std::optional<std::string> totp;
    std::filesystem::path state;
    bool reset = false;
    bool test_control = false;
    corvanta_cloud_dev::RelayAndModelArguments relay_and_models;
    // A fixed port by default: the catalogue the application keeps names the provider's
    // address, which must hold across restarts of the program.
    corvanta_cloud_dev::demo::DemoProviderOptions demo{.port = 8889};
};

std::filesystem::path cloudDevDefaultState() {
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        data = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return data / "Corvanta" / "corvanta-cloud-dev" / "cloud.sqlite";
}

// The demo provider's state: its file with SQLite's files beside it, and the mailboxes of the
// other accounts (named as mailbox_state_file names them).
void remove_demo_state(const std::filesystem::path& file) {
    if (file.empty()) {
        return;
    }
    const std::string stem = file.stem().string() + "-";
    const std::string extension = file.extension().string();
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator at(file.parent_path(), error), end;
         !error && at != end; at.increment(error)) {
        const std::string name = at->path().filename().string();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string tail = extension + suffix;
            // The file itself, or the stem, a dash, 16 hex digits and the extension.
            if (name == file.filename().string() + suffix ||
                (name.size() == stem.size() + 16 + tail.size() && name.starts_with(stem) &&
                 name.ends_with(tail) &&
                 name.find_first_not_of("0123456789abcdef", stem.size()) == stem.size() + 16)) {
                found.push_back(at->path());
            }
        }
    }
    for (const auto& path : found) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

bool cloudDevParse(int argc, char** argv, CloudDevOptions& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--reset") {
            out.reset = true;
            continue;
        }
        if (arg == corvanta_cloud_dev::kTestControlOption) {
            out.test_control = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        switch (
            corvanta_cloud_dev::take_relay_or_model_argument(arg, value, out.relay_and_models)) {
            case corvanta_cloud_dev::ArgumentUse::Taken:
                continue;
            case corvanta_cloud_dev::ArgumentUse::Invalid:
                return false;
            case corvanta_cloud_dev::ArgumentUse::NotOurs:
                break;
        }
        if (const auto taken = corvanta_cloud_dev::demo::take_demo_option(arg, value, out.demo)) {
            if (!*taken) {
                return false;
            }
            continue;
        }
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
        } else if (arg == "--totp") {
            out.totp = value;
        } else if (arg == "--state") {
            out.state = value;
        } else {
            return false;
        }
    }
    if (out.state.empty()) {
        out.state = cloudDevDefaultState();
    }
    out.demo.account_email = out.email;
    if (out.demo.state_file.empty() && !out.state.empty()) {
        out.demo.state_file = out.state.parent_path() / "demo-provider.sqlite";
    }
    return !out.email.empty() && !out.password.empty() && !out.state.empty() &&
           (!out.totp || !out.totp->empty());
}

}  // namespace

int main(int argc, char** argv) {
    CloudDevOptions options;
    if (!cloudDevParse(argc, argv, options)) {
        std::cerr << "usage: corvanta-cloud-dev [--port N] [--state FILE] [--reset] "
                     "[--email ADDRESS] [--password TEXT] [--totp CODE] [--relay-port N] "
                     "[--models DIR] [--test-control] "
                  << corvanta_cloud_dev::demo::demo_options_usage() << "\n";
        return 2;
    }
    // Blocked before the server's threads start, so that only sigwait below sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // The state holds the account's secrets and its mail: every file made (the databases, their
    // write-ahead logs and shared-memory files) is the user's alone.
    ::umask(077);

    auto state = corvanta_cloud_dev::CloudState::open(options.state, options.reset);
    if (!state) {
        std::cerr << "corvanta-cloud-dev: cannot keep state: " << state.error() << "\n";
        return 1;
    }
    // The account of the command line: the demo provider's first mailbox (its timer's new mail,
    // the test control's deliveries) is its, and only it may drive the test control; every other
    // account gets a demo mailbox of its own address.
    std::string account_id;
    try {
        account_id = (*state)->seed_account(options.email, options.password, options.totp);
    } catch (const std::exception& e) {
        std::cerr << "corvanta-cloud-dev: cannot keep state: " << e.what() << "\n";
        return 1;
    }
    const std::filesystem::path relay_store = corvanta_cloud_dev::relay_store_beside(options.state);
    if (options.reset) {
        // A fresh start of the whole stand-in: the provider's mail and the relay's frames too.
        std::error_code ignored;
        remove_demo_state(options.demo.state_file);
        std::filesystem::remove(relay_store, ignored);
    }
    // The port being opened, named when that fails: the demo provider's first, then the cloud's.
    unsigned opening_port = options.demo.port;
    try {
        corvanta_cloud_dev::CloudState& kept = **state;
        const auto opening = std::chrono::steady_clock::now();
        corvanta_cloud_dev::demo::DemoProvider demo(options.demo);
        opening_port = options.port;
        // How long the demo state took to seed or load: seconds with a grown mailbox.
        std::cerr << "corvanta-cloud-dev: demo mailbox of " << demo.counts().messages
                  << " messages ready in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - opening)
                         .count()
                  << " ms" << std::endl;
        demo.set_token_check(
            [&kept](std::string_view bearer) { return kept.provider_token_valid(bearer); });
        // Each account's connection is answered from the mailbox of that account's address.
        demo.set_account_lookup([&kept](std::string_view bearer) -> std::optional<std::string> {
            auto account = kept.provider_token_account(bearer);
            return account ? std::optional<std::string>(account->email) : std::nullopt;
        });
        corvanta_cloud_dev::DevCloud cloud(kept, static_cast<std::uint16_t>(options.port),
                                           [&demo] { return demo.sources(); });
        const auto account_for_token =
            [&kept](std::string_view token) -> std::optional<std::string> {
            auto account = kept.account_for_token(token);
            return account ? std::optional<std::string>(account->id) : std::nullopt;
        };
        corvanta_cloud_dev::serve_models(cloud.http(), options.relay_and_models, account_for_token);
        std::cout << "corvanta-cloud-dev: serving " << cloud.base_url() << " (account "
                  << options.email << ")" << std::endl;
        // A device's frame on the relay is its last sync, as the account's device list shows.
        auto relay = corvanta_cloud_dev::serve_relay(
            options.relay_and_models, relay_store, account_for_token, std::cout,
            [&kept](std::string_view account, std::string_view device) {
                (void)kept.device_synced(account, device);
            });
        if (!relay) {
            std::cerr << "corvanta-cloud-dev: cannot serve the relay: " << relay.error() << "\n";
            return 1;
        }
        // Demo Mail pushes as a mail provider's watch does: each change of a mailbox (new mail
        // from its schedule, a send, a label change) reaches the devices of that mailbox's
        // account over the relay as the provider's webhook, so they sync it at once rather than
        // at the mailbox's next poll (five minutes). Quiet again before the relay goes.
        std::string mail_source;
        const corvanta_base::json::Value sources = demo.sources();
        if (const auto* listed = sources.if_array()) {
            for (const auto& source : *listed) {
                const auto* slug = source.if_object() ? source.if_object()->find("slug") : nullptr;
                const auto* id = source.if_object() ? source.if_object()->find("id") : nullptr;
                if (slug && slug->if_string() && *slug->if_string() == "demo-mail" && id &&
                    id->if_string()) {
                    mail_source = *id->if_string();
                }
            }
        }
        if (!mail_source.empty()) {
            demo.set_change_listener([&kept, &told = **relay, mail_source](
                                         const corvanta_cloud_dev::demo::MailboxChange& change) {
                const auto account = kept.account_by_email(change.address);
                if (!account) {
                    return;
                }
                const auto notice = corvanta_cloud_dev::tell_devices_provider_changed(
                    kept, told, account->id, {}, mail_source);
                const std::string what = change.arrived.empty() ? std::string("mailbox change")
                                                                : "new mail " + change.arrived;
                std::cerr << ("corvanta-cloud-dev: " + what + " pushed on " +
                              std::to_string(notice.channels) + " channel(s) to " +
                              std::to_string(notice.devices) + " device(s)\n")
                          << std::flush;
            });
        }
        struct QuietDemo {
            corvanta_cloud_dev::demo::DemoProvider& demo;
            ~QuietDemo() { demo.set_change_listener({}); }
        } quiet{demo};
        if (options.test_control) {
            corvanta_cloud_dev::install_test_control(cloud, kept, demo, **relay, account_id);
            std::cerr << "corvanta-cloud-dev: test control routes on" << std::endl;
        }
        // After the address lines: the run script shows the first lines of the merged output.
        std::cerr << "corvanta-cloud-dev: state in " << options.state.string() << ", demo provider "
                  << demo.base_url() << std::endl;
        int received = 0;
        sigwait(&stops, &received);
        std::cout << "corvanta-cloud-dev: stopped" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "corvanta-cloud-dev: cannot serve on port " << opening_port << ": "
                  << failure_text(e) << "\n";
        return 1;
    }
    return 0;
}
