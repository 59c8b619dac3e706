/*
 * These tests check the choice of socket path by filling a `SocketPathInputs` by hand and
 * comparing the result of `socket_path_for` as text. The two folder questions are answered by
 * lambdas over table data, so those cases do not depend on the machine's users or folders. One
 * test goes through `default_socket_path` instead; it changes the environment of the test process
 * and has to put it back before it asserts anything. The file name is tested on its own and then
 * again as part of whole paths.
 */
#include "mcp/socket_path.hpp"

#include "base/hash.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstdlib>
#include <set>
#include <string>

namespace corvanta_core::mcp {
namespace {

namespace fs = std::filesystem;

// The 8 hex digits expected in the file name: 4 bytes of the digest at two digits each. It starts
// from the bundle text written in the table, so a wrong result of `bundle_path_of` cannot cancel
// itself out in the comparison.
std::string key_of(std::string_view bundle) {
    const auto digest = corvanta_base::hash::sha256(bundle);
    return corvanta_base::hash::hex_encode(std::span(digest).first(4));
}

// One row of the folder table. `private_folders` lists the paths for which the fake
// `private_folder` answers yes, and an `expected` without a value means that no path may come
// back.
struct PathCase {
    const char* name;
    std::optional<std::string> override_path;
    std::optional<std::string> home;
    std::set<std::string> private_folders;
    std::optional<std::string> expected;
};

TEST(SocketPath, FolderChoice) {
    const std::optional<std::string> none;
    const PathCase cases[] = {
        {"override wins over everything",
         "/tmp/x/s.sock",
         "/home/u",
         {"/run/user/1000"},
         "/tmp/x/s.sock"},
        {"relative override stays relative", "s.sock", "/home/u", {}, "s.sock"},
        {"override works without HOME", "/tmp/x/s.sock", none, {}, "/tmp/x/s.sock"},
        {"empty override is ignored", "", "/home/u", {}, "/home/u/.local/share/Corvanta/mcp.sock"},
        {"override that is not UTF-8 is ignored",
         std::string("/tmp/\xff.sock"),
         "/home/u",
         {},
         "/home/u/.local/share/Corvanta/mcp.sock"},
        {"no HOME, no override: no path", none, none, {"/run/user/1000"}, none},
        {"the user's private run folder",
         none,
         "/home/u",
         {"/run/user/1000"},
         "/run/user/1000/corvanta/mcp.sock"},
        {"another user's run folder does not count",
         none,
         "/home/u",
         {"/run/user/1001"},
         "/home/u/.local/share/Corvanta/mcp.sock"},
        {"no private run folder: the data folder",
         none,
         "/home/u",
         {},
         "/home/u/.local/share/Corvanta/mcp.sock"},
        {"HOME ending in a slash", none, "/home/u/", {}, "/home/u/.local/share/Corvanta/mcp.sock"},
        {"empty HOME gives a relative path", none, "", {}, ".local/share/Corvanta/mcp.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPathInputs in;
        in.override_path = c.override_path;
        in.home = c.home;
        in.uid = 1000;
        // Lies in no ".app" folder, so the computed file name is "mcp.sock" in these rows and they
        // differ by folder alone.
        in.executable = fs::path("/usr/bin/corvanta-desktop");
        // `present` stays unset here; these homes are short enough that the folder in /tmp does
        // not come into play. The lambda holds `c` by reference, which is fine because `in` dies
        // with the same loop pass.
        in.private_folder = [&](const fs::path& p) { return c.private_folders.contains(p); };
        const auto path = socket_path_for(in);
        if (c.expected) {
            ASSERT_TRUE(path.has_value());
            // Compares the text, not the paths: `fs::path` equality works component by component
            // and would accept a doubled slash, which the row with HOME ending in a slash is there
            // to catch.
            EXPECT_EQ(path->native(), *c.expected);
        } else {
            EXPECT_FALSE(path.has_value());
        }
    }
}

// A home folder so deep that "<home>/.local/share/Corvanta/mcp.sock" does not fit a socket's
// address: a short folder of the user's in /tmp, unless something not private is there first.
TEST(SocketPath, AHomeTooDeepForASocketGetsAShortPrivateFolder) {
    // 6 + 90 = 96 bytes of home, plus 31 for "/.local/share/Corvanta/mcp.sock", makes 127, above
    // the 107 that fit.
    const std::string deep_home = "/home/" + std::string(90, 'h');
    // `short_folder_present` and `short_folder_private` are separate because a folder that is not
    // there yet is acceptable, while one that is there without being private is not. In that last
    // case the long data folder path is still returned, although it cannot be bound.
    struct DeepCase {
        const char* name;
        std::string home;
        bool short_folder_present;
        bool short_folder_private;
        std::string expected;
    };
    const DeepCase cases[] = {
        {"short home stays in the data folder", "/home/u", false, false,
         "/home/u/.local/share/Corvanta/mcp.sock"},
        {"deep home, nothing in /tmp yet", deep_home, false, false,
         "/tmp/corvanta-mcp-1000/mcp.sock"},
        {"deep home, the user's private folder in /tmp", deep_home, true, true,
         "/tmp/corvanta-mcp-1000/mcp.sock"},
        {"deep home, someone else's name in /tmp", deep_home, true, false,
         deep_home + "/.local/share/Corvanta/mcp.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPathInputs in;
        in.home = c.home;
        in.uid = 1000;
        in.executable = fs::path("/usr/bin/corvanta-desktop");
        const fs::path short_folder = "/tmp/corvanta-mcp-1000";
        // Answers no for /run/user/1000 as well, so the choice moves past the run folder and
        // reaches the length check of the data folder path.
        in.private_folder = [&](const fs::path& p) {
            return p == short_folder && c.short_folder_private;
        };
        in.present = [&](const fs::path& p) { return p == short_folder && c.short_folder_present; };
        const auto path = socket_path_for(in);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->native(), c.expected);
        // Moving to /tmp is of use only if the result fits, so the short path is measured too.
        if (path->native().starts_with("/tmp/")) {
            EXPECT_TRUE(socket_path_fits(*path));
        }
    }
    // Confirms that the deep home really is over the limit; otherwise the rows above would not
    // exercise the fallback.
    EXPECT_FALSE(socket_path_fits(fs::path(deep_home) / ".local/share/Corvanta/mcp.sock"));
}

// An AI client starts the bridge with a bare environment (HOME, PATH, SHELL, TERM), while the
// application runs with the whole desktop session's: the XDG folders must not move the socket.
TEST(SocketPath, TheSessionsXdgFoldersDoNotMoveTheSocket) {
    // An array and not a pointer to a literal, because `mkdtemp` writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/corvanta-socket-path-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);  // ours, mode 0700
    const fs::path scratch = pattern;
    // Copies the value, since a pointer from `getenv` may stop being valid after the `setenv` and
    // `unsetenv` calls below. An unset variable is kept apart from an empty one so that `restore`
    // can bring back either state.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The override must be out of the way for both calls: it would win each time, and the two
    // paths would agree whatever the XDG variables did.
    const auto override_path = saved("CORVANTA_MCP_SOCKET");
    const auto runtime = saved("XDG_RUNTIME_DIR");
    const auto data_home = saved("XDG_DATA_HOME");
    ::unsetenv("CORVANTA_MCP_SOCKET");
    ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    // The XDG run folder now names an existing folder of ours with the mode 0700, so a rule that
    // consulted the variable would have an acceptable candidate and the two results would differ.
    const auto in_session = default_socket_path();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_DATA_HOME");
    const auto bare = default_socket_path();
    // Restoring comes before the checks because a failing ASSERT returns from the test at once and
    // would leave the changed environment to the tests that follow.
    restore("CORVANTA_MCP_SOCKET", override_path);
    restore("XDG_RUNTIME_DIR", runtime);
    restore("XDG_DATA_HOME", data_home);
    fs::remove_all(scratch);
    // HOME is taken from the machine running the test. Without it, and with the override removed,
    // neither call may give a path.
    if (std::getenv("HOME") == nullptr) {
        EXPECT_FALSE(in_session.has_value());
        EXPECT_FALSE(bare.has_value());
        return;
    }
    ASSERT_TRUE(in_session.has_value());
    // Which folder was chosen depends on the machine, so the test asks only that both environments
    // lead to the same one.
    EXPECT_EQ(in_session, bare);
}

// The rows cover the edges of the extension rule: the innermost of two nested bundles wins,
// "x..app" still ends in ".app", and the path's own last component counts, as in "/srv/Run.app".
TEST(SocketPath, FileNameFromTheInstallFolder) {
    struct Case {
        const char* executable;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/opt/Corvanta.app/Contents/MacOS/Corvanta", "/opt/Corvanta.app"},
        {"/opt/Outer.app/Inner.app/bin/corvanta", "/opt/Outer.app/Inner.app"},
        {"/opt/Tool.APP/bin/corvanta", std::nullopt},
        {"/opt/.app/bin/corvanta", std::nullopt},
        {"/opt/x.app.d/bin/corvanta", std::nullopt},
        {"/opt/x.apps/bin/corvanta", std::nullopt},
        {"/work/build/apps/corvanta-mcp-bridge", std::nullopt},
        {"relative/Name.app/bin/corvanta", "relative/Name.app"},
        {"/opt/x..app/corvanta", "/opt/x..app"},
        {"/srv/Run.app", "/srv/Run.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        const auto bundle = bundle_path_of(fs::path(c.executable));
        if (c.bundle) {
            ASSERT_TRUE(bundle.has_value());
            EXPECT_EQ(bundle->native(), *c.bundle);
            // The key is taken from the bundle path as spelled, so "relative/Name.app" is hashed
            // as a relative path and not made absolute first.
            EXPECT_EQ(socket_file_name(fs::path(c.executable)),
                      "mcp-" + key_of(*c.bundle) + ".sock");
        } else {
            EXPECT_FALSE(bundle.has_value());
            EXPECT_EQ(socket_file_name(fs::path(c.executable)), "mcp.sock");
        }
    }
    EXPECT_EQ(socket_file_name(std::nullopt), "mcp.sock");
}

TEST(SocketPath, ApplicationAndBridgeOfOneInstallShareTheSocket) {
    SocketPathInputs in;
    in.home = "/home/u";
    in.uid = 1000;
    in.executable = fs::path("/opt/Corvanta.app/bin/corvanta-desktop");
    const auto app = socket_path_for(in);
    in.executable = fs::path("/opt/Corvanta.app/bin/corvanta-mcp-bridge");
    const auto bridge = socket_path_for(in);
    // Same bundle name under another parent folder: the hash covers the whole path, so the socket
    // must differ.
    in.executable = fs::path("/srv/Corvanta.app/bin/corvanta-mcp-bridge");
    const auto other_install = socket_path_for(in);
    // Checks all three before they are dereferenced below.
    ASSERT_TRUE(app && bridge && other_install);
    EXPECT_EQ(*app, *bridge);
    EXPECT_NE(*app, *other_install);
    // The digits in the sample are placeholders; only the length counts, 4 + 8 + 5 = 17
    // characters.
    EXPECT_EQ(app->filename().native().size(), std::string("mcp-12345678.sock").size());
}

}  // namespace
}  // namespace corvanta_core::mcp
