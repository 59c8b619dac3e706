#include "mcp/peer_check.hpp"

#include "base/hash.hpp"
#include "base/temp_dir_testutil.hpp"
#include "mcp/handshake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace fs = std::filesystem;
using corvanta_base::testutil::TempDir;
using Args = std::vector<std::string>;

std::string self_exe() {
    auto path = executable_path_of_pid(::getpid());
    return path.value_or("");
}

// Both ends of a connected socket pair; the peer of either end is this process.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

// Everything one end of a pipe receives until every writer has closed (at most ten seconds).
std::string read_all_peer(int fd) {
    std::string out;
    char buffer[512];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10'000) <= 0) {
            return out;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

TEST(PeerIdentityForms, UnsignedAndUnknownIdentities) {
    struct Case {
        std::string path;
        std::string display_name;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/agent", "agent"},
        {"/opt/Agent App/agent-cli", "agent-cli"},
        {"agent", "agent"},
        {"/usr/bin/", "/usr/bin/"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const PeerIdentity p = PeerIdentity::unsigned_program(c.path);
        EXPECT_EQ(p.display_name, c.display_name) << c.path;
        EXPECT_EQ(p.identifier, "path:" + c.path);
        EXPECT_EQ(p.confidence, IdentityConfidence::Unsigned);
        EXPECT_EQ(p.detail, "Unsigned program at " + c.path);
        EXPECT_TRUE(p.approvable());
    }
    const PeerIdentity unknown = PeerIdentity::unknown();
    EXPECT_EQ(unknown, (PeerIdentity{"Unidentified program", "unknown", IdentityConfidence::Unknown,
                                     "Corvanta could not determine what program this is."}));
    EXPECT_FALSE(unknown.approvable());
    EXPECT_EQ(parse_confidence("Verified"), IdentityConfidence::Unknown);
}

TEST(BridgePath, IsTheBuiltBridgeInTheBuildTreeAndTheOneNextToAnInstalledProgram) {
    TempDir tree("corvanta-build");
    fs::create_directories(tree.path() / "build" / "app");
    fs::create_directory_symlink(tree.path() / "build", tree.path() / "link");
    const fs::path built = tree.path() / "build" / "bridge" / "corvanta-mcp-bridge";
    const BridgeLocations where{tree.path() / "build", built};
    struct Case {
        std::string name;
        fs::path self;
        BridgeLocations where;
        fs::path bridge;
    };
    const std::vector<Case> cases = {
        {"in the build tree", tree.path() / "build" / "app" / "corvanta-desktop", where, built},
        {"in the build tree through a link", tree.path() / "link" / "app" / "corvanta-desktop",
         where, built},
        {"installed", "/usr/bin/corvanta-desktop", where, "/usr/bin/corvanta-mcp-bridge"},
        {"a folder whose name only starts like the build tree's",
         tree.path() / "build-old" / "corvanta-desktop", where,
         tree.path() / "build-old" / "corvanta-mcp-bridge"},
        {"a build without the bridge", tree.path() / "build" / "app" / "corvanta-desktop",
         BridgeLocations{tree.path() / "build", std::nullopt},
         tree.path() / "build" / "app" / "corvanta-mcp-bridge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge_path_for(c.self, c.where), c.bridge);
    }

    // This test program runs from the build tree: it gets the bridge the build made.
    const fs::path self = self_exe();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(expected_bridge_path(ProcRoot{}, BridgeLocations{self.parent_path(), built}), built);
    EXPECT_EQ(expected_bridge_path(ProcRoot{}, BridgeLocations{}),
              self.parent_path() / "corvanta-mcp-bridge");
    TempDir empty("corvanta-proc");
    EXPECT_EQ(expected_bridge_path(ProcRoot{empty.path()}), std::nullopt);
}

// A connected peer (this very process) checked against its own executable.
TEST(VerifyPeer, AcceptsTheBridgeFileUnderAnyNameThatResolvesToIt) {
    SocketPair pair;
    const std::string self = self_exe();
    TempDir dir("corvanta-bridge");
    const fs::path link = dir.path() / "corvanta-mcp-bridge";
    fs::create_symlink(self, link);
    const fs::path linked_dir = dir.path() / "app";
    fs::create_directory_symlink(fs::path(self).parent_path(), linked_dir);

    for (const fs::path& expected : {fs::path(self), link, linked_dir / fs::path(self).filename(),
                                     fs::path(fs::path(self).parent_path().string() + "//./" +
                                              fs::path(self).filename().string())}) {
        auto verified = verify_peer_is_bridge(pair.fd[0], expected);
        EXPECT_TRUE(verified) << expected << ": " << verified.error().display();
    }
}

TEST(VerifyPeer, RefusesAnotherProgramOrAnythingThatIsNotAConnectedSocket) {
    SocketPair pair;
    const std::string self = self_exe();
    TempDir dir("corvanta-bridge");
    const std::string missing = dir.file("corvanta-mcp-bridge");

    for (const std::string& expected : {std::string("/usr/bin/env"), missing}) {
        auto verified = verify_peer_is_bridge(pair.fd[0], expected);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().kind, PeerErrorKind::NotBridge);
        EXPECT_EQ(verified.error().display(),
                  "the connecting process is not Corvanta's MCP bridge: expected " + expected +
                      ", got " + self);
    }

    int pipe_fd[2];
    ASSERT_EQ(::pipe(pipe_fd), 0);
    auto not_socket = verify_peer_is_bridge(pipe_fd[0], self);
    ::close(pipe_fd[0]);
    ::close(pipe_fd[1]);
    ASSERT_FALSE(not_socket);
    EXPECT_EQ(not_socket.error().kind, PeerErrorKind::Unidentified);
    EXPECT_THAT(
        not_socket.error().display(),
        ::testing::StartsWith("could not identify the connecting process: SO_PEERCRED failed: "));
}

TEST(VerifyPeer, RefusesAProcessOfAnotherUserWhateverItRuns) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "running a peer under another uid needs root";
    }
    constexpr uid_t kNobody = 65534;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // An abstract address: no file whose permissions the other user would need.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = "corvanta-peer-check-" + std::to_string(::getpid());
    std::copy(name.begin(), name.end(), addr.sun_path + 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
            ::_exit(3);
        }
        char c = 0;
        (void)::read(s, &c, 1);  // until the server closes
        ::_exit(0);
    }
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10'000), 1);
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    // Even the path of this very test binary does not help a process of another user.
    auto verified = verify_peer_is_bridge(connection, self_exe());
    ::close(connection);
    ::close(listener);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().display(),
              "the connecting process is not Corvanta's MCP bridge: it runs as uid 65534, this "
              "server as uid 0");
}

// A prepared process table: <root>/<pid>/exe links and <root>/<pid>/cgroup files.
class FakeProc {
  public:
    FakeProc() {
        fs::create_directories(app_);
        std::ofstream(bridge_) << "bridge";
        std::ofstream(other_) << "other";
    }
    void exe(pid_t pid, const fs::path& target) {
        fs::create_directories(dir(pid));
        fs::create_symlink(target, dir(pid) / "exe");
    }
    void cgroup(pid_t pid, const std::string& text) {
        fs::create_directories(dir(pid));
        std::ofstream(dir(pid) / "cgroup") << text;
    }
    [[nodiscard]] ProcRoot root() const { return ProcRoot{proc_}; }
    [[nodiscard]] fs::path dir(pid_t pid) const { return proc_ / std::to_string(pid); }

    TempDir temp{"corvanta-proc"};
    fs::path proc_ = temp.path() / "proc";
    fs::path app_ = temp.path() / "app";
    fs::path bridge_ = app_ / "corvanta-mcp-bridge";
    fs::path other_ = app_ / "other";
};

TEST(CheckPeerProcess, UserFirstThenPathThenTheFileItRuns) {
    FakeProc proc;
    const fs::path gone = proc.app_ / "gone";
    proc.exe(41, proc.bridge_);
    proc.exe(42, proc.other_);
    proc.exe(43, proc.app_ / "." / "corvanta-mcp-bridge");
    proc.exe(44, gone);
    proc.exe(45, proc.app_ / "bad\xff");
    const fs::path expected_gone = gone;
    fs::create_directory_symlink(proc.app_, proc.temp.path() / "linked");
    const fs::path through_link = proc.temp.path() / "linked" / "corvanta-mcp-bridge";

    struct Case {
        PeerCredentials peer;
        uid_t ours;
        fs::path expected;
        std::string refusal;  // empty: accepted
    };
    const std::string not_bridge = "the connecting process is not Corvanta's MCP bridge: ";
    const std::string unidentified = "could not identify the connecting process: ";
    const std::vector<Case> cases = {
        {{41, 1000}, 1000, proc.bridge_, ""},
        {{43, 1000}, 1000, proc.bridge_, ""},
        {{41, 1000}, 1000, through_link, ""},
        // Another user is refused before its process is looked at at all.
        {{41, 1001},
         1000,
         proc.bridge_,
         not_bridge + "it runs as uid 1001, this server as uid 1000"},
        {{0, 0}, 1000, proc.bridge_, not_bridge + "it runs as uid 0, this server as uid 1000"},
        {{0, 1000}, 1000, proc.bridge_, unidentified + "the kernel reported no process id for it"},
        {{77, 1000},
         1000,
         proc.bridge_,
         unidentified + "could not read the executable path of pid 77"},
        {{45, 1000},
         1000,
         proc.bridge_,
         unidentified + "could not read the executable path of pid 45"},
        {{42, 1000},
         1000,
         proc.bridge_,
         not_bridge + "expected " + proc.bridge_.string() + ", got " + proc.other_.string()},
        // The path names the bridge, but there is no file behind it to compare.
        {{44, 1000},
         1000,
         expected_gone,
         unidentified + "could not read the executable of pid 44: No such file or directory (os "
                        "error 2)"},
    };
    for (const Case& c : cases) {
        auto checked = check_peer_process(c.peer, c.ours, c.expected, proc.root());
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << c.peer.pid << ": " << checked.error().display();
        } else {
            ASSERT_FALSE(checked) << c.peer.pid;
            EXPECT_EQ(checked.error().display(), c.refusal);
        }
    }
}

TEST(IdentifyParent, NamesTheParentByPathUnlessItWasAdoptedOrLeft) {
    FakeProc proc;
    proc.exe(50, "/usr/bin/agent");
    proc.cgroup(50, "0::/user.slice/user-1000.slice/user@1000.service/app.slice/agent.scope\n");
    proc.exe(51, "/usr/lib/systemd/systemd");
    proc.cgroup(51, "0::/user.slice/user-1000.slice/user@1000.service/init.scope\n");
    proc.exe(52, "/usr/lib/systemd/systemd");
    proc.cgroup(52, "12:pids:/\n1:name=systemd:/init.scope\n0::/init.scope\n");
    proc.exe(53, "/opt/tool");  // no cgroup file: nothing says it is a service manager
    proc.cgroup(54, "0::/\n");  // no executable link
    proc.exe(1, "/sbin/init");  // readable, and in no service manager's group

    struct Case {
        std::vector<pid_t> parents;  // what successive parent-pid readings return
        PeerIdentity identity;
    };
    const std::vector<Case> cases = {
        {{50, 50}, PeerIdentity::unsigned_program("/usr/bin/agent")},
        {{53, 53}, PeerIdentity::unsigned_program("/opt/tool")},
        // Adopted by init, by a pid outside our namespace, or by a service manager.
        {{1, 1}, PeerIdentity::unknown()},
        {{0, 0}, PeerIdentity::unknown()},
        {{51, 51}, PeerIdentity::unknown()},
        {{52, 52}, PeerIdentity::unknown()},
        {{54, 54}, PeerIdentity::unknown()},
        // The parent exited while its executable was read.
        {{50, 1}, PeerIdentity::unknown()},
        {{50, 51}, PeerIdentity::unknown()},
    };
    for (const Case& c : cases) {
        std::size_t call = 0;
        const auto parent = [&] { return c.parents[std::min(call++, c.parents.size() - 1)]; };
        EXPECT_EQ(identify_parent_in(parent, proc.root()), c.identity) << c.parents[0];
    }
}

TEST(IdentifyProgram, AnInterpreterIsNamedByWhatItRuns) {
    const std::string python = "/usr/bin/python3.11";
    const std::optional<fs::path> cwd = fs::path("/home/ada/work");
    const auto script = [&](const std::string& file) {
        return PeerIdentity{fs::path(file).filename().string() + " (python3.11)",
                            "script:[\"/usr/bin/python3.11\",\"file\",\"" + file + "\"]",
                            IdentityConfidence::Unsigned,
                            "Unsigned program at /usr/bin/python3.11 running the script " + file};
    };
    const std::string code_digest = corvanta_base::hash::sha256_hex("import agent");
    const PeerIdentity code{
        "python3.11 (code on its command line)",
        "script:[\"/usr/bin/python3.11\",\"code\",\"" + code_digest + "\"]",
        IdentityConfidence::Unsigned,
        "Unsigned program at /usr/bin/python3.11 running code given on its command line (SHA-256 " +
            code_digest.substr(0, 16) + "\u2026)"};
    const PeerIdentity stdin_run{
        "python3.11 (standard input)", "script:[\"/usr/bin/python3.11\",\"stdin\"]",
        IdentityConfidence::Unsigned,
        "Unsigned program at /usr/bin/python3.11 running what it reads from its standard input or "
        "is typed into it; Corvanta cannot tell which program that is"};
    const PeerIdentity module{"mcp_agent.cli (python3.11 -m)",
                              "script:[\"/usr/bin/python3.11\",\"module\",\"mcp_agent.cli\","
                              "\"/home/ada/work\"]",
                              IdentityConfidence::Unsigned,
                              "Unsigned program at /usr/bin/python3.11 running the module "
                              "mcp_agent.cli from /home/ada/work"};

    struct Case {
        std::string path;
        std::vector<std::string> argv;
        PeerIdentity identity;
    };
    const std::vector<Case> cases = {
        {python, {"python3.11", "agent.py"}, script("/home/ada/work/agent.py")},
        {python,
         {"python3", "./tools/../agent.py", "--verbose"},
         script("/home/ada/work/agent.py")},
        {python, {"python3", "/opt/other.py", "agent.py"}, script("/opt/other.py")},
        // Options before the script, grouped or with a value of their own.
        {python,
         {"python3", "-u", "-B", "-W", "ignore", "-X", "dev", "agent.py"},
         script("/home/ada/work/agent.py")},
        {python,
         {"python3", "-uWignore", "-Xdev", "--", "agent.py"},
         script("/home/ada/work/agent.py")},
        {python,
         {"python3", "--check-hash-based-pycs", "never", "agent.py"},
         script("/home/ada/work/agent.py")},
        {python, {"python3", "-m", "mcp_agent.cli", "x.py"}, module},
        {python, {"python3", "-um", "mcp_agent.cli"}, module},
        {python, {"python3", "-mmcp_agent.cli"}, module},
        {python, {"python3", "-c", "import agent", "x.py"}, code},
        {python, {"python3", "-Bcimport agent"}, code},
        {python, {"python3"}, stdin_run},
        {python, {"python3", "-", "agent.py"}, stdin_run},
        {python, {"python3", "-i"}, stdin_run},
        // Not told what it runs: nothing to approve.
        {python, {"python3", "-c"}, PeerIdentity::unknown()},
        {python, {"python3", "-m"}, PeerIdentity::unknown()},
        {python, {}, PeerIdentity::unknown()},
        {python, {"python3", "bad\xff.py"}, PeerIdentity::unknown()},
        // Node and the shells.
        {"/usr/bin/node",
         {"node", "--require", "./hook.js", "server.mjs"},
         PeerIdentity{
             "server.mjs (node)",
             "script:[\"/usr/bin/node\",\"file\",\"/home/ada/work/server.mjs\"]",
             IdentityConfidence::Unsigned,
             "Unsigned program at /usr/bin/node running the script /home/ada/work/server.mjs"}},
        {"/usr/bin/node",
         {"node", "--eval=import agent"},
         PeerIdentity{"node (code on its command line)",
                      "script:[\"/usr/bin/node\",\"code\",\"" + code_digest + "\"]",
                      IdentityConfidence::Unsigned,
                      "Unsigned program at /usr/bin/node running code given on its command line "
                      "(SHA-256 " +
                          code_digest.substr(0, 16) + "\u2026)"}},
        {"/usr/bin/bash",
         {"bash", "-o", "pipefail", "run.sh", "arg"},
         PeerIdentity{
             "run.sh (bash)", "script:[\"/usr/bin/bash\",\"file\",\"/home/ada/work/run.sh\"]",
             IdentityConfidence::Unsigned,
             "Unsigned program at /usr/bin/bash running the script /home/ada/work/run.sh"}},
        {"/usr/bin/bash",
         {"bash", "-lc", "import agent", "name"},
         PeerIdentity{"bash (code on its command line)",
                      "script:[\"/usr/bin/bash\",\"code\",\"" + code_digest + "\"]",
                      IdentityConfidence::Unsigned,
                      "Unsigned program at /usr/bin/bash running code given on its command line "
                      "(SHA-256 " +
                          code_digest.substr(0, 16) + "\u2026)"}},
        {"/bin/dash",
         {"sh", "-s", "run.sh"},
         PeerIdentity{"dash (standard input)", "script:[\"/bin/dash\",\"stdin\"]",
                      IdentityConfidence::Unsigned,
                      "Unsigned program at /bin/dash running what it reads from its standard input "
                      "or is typed into it; Corvanta cannot tell which program that is"}},
        // Any other program keeps the identity of its path alone, whatever its arguments.
        {"/usr/bin/agent",
         {"agent", "script.py"},
         PeerIdentity::unsigned_program("/usr/bin/agent")},
        {"/usr/bin/python3-agent",
         {"python3-agent", "x.py"},
         PeerIdentity::unsigned_program("/usr/bin/python3-agent")},
    };
    for (const Case& c : cases) {
        const auto argv = c.argv.empty() ? std::nullopt : std::optional(c.argv);
        EXPECT_EQ(identify_program(c.path, argv, cwd), c.identity)
            << c.path << " " << (c.argv.size() > 1 ? c.argv[1] : "");
    }
    // A relative script needs the directory it is relative to.
    EXPECT_EQ(identify_program(python, Args{"python3", "agent.py"}, std::nullopt),
              PeerIdentity::unknown());
    EXPECT_EQ(identify_program(python, Args{"python3", "/opt/agent.py"}, std::nullopt),
              script("/opt/agent.py"));
}

TEST(IdentifyParent, ReadsAnInterpretersArgumentsAndDirectory) {
    FakeProc proc;
    proc.exe(60, "/usr/bin/python3.11");
    constexpr char kArgs[] = "python3\0-u\0agent.py\0--flag";
    std::ofstream(proc.dir(60) / "cmdline", std::ios::binary) << std::string(kArgs, sizeof kArgs);
    fs::create_directory_symlink("/home/ada/work", proc.dir(60) / "cwd");
    proc.exe(61, "/usr/bin/python3.11");  // arguments gone: it is exiting
    std::ofstream(proc.dir(61) / "cmdline");

    const auto identify = [&](pid_t pid) {
        return identify_parent_in([pid] { return pid; }, proc.root());
    };
    const PeerIdentity agent = identify(60);
    EXPECT_EQ(agent.display_name, "agent.py (python3.11)");
    EXPECT_EQ(agent.detail,
              "Unsigned program at /usr/bin/python3.11 running the script /home/ada/work/agent.py");
    EXPECT_EQ(identify(61), PeerIdentity::unknown());
}

// Two scripts of one interpreter, as real processes: each is its own program.
TEST(IdentifyParent, TwoScriptsOfOneShellAreTwoPrograms) {
    TempDir dir("corvanta-scripts");
    for (const char* name : {"one.sh", "two.sh"}) {
        std::ofstream(dir.path() / name) << "read line\n";
    }
    struct Running {
        pid_t pid = -1;
        int input = -1;
    };
    const auto start = [&](const char* script) {
        int in[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            if (::chdir(dir.path().c_str()) == 0) {
                ::execl("/bin/sh", "sh", script, static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(in[0]);
        // Until it runs the shell (a forked copy still runs this test program).
        for (int i = 0; i < 5000; ++i) {
            const auto argv = command_line_of_pid(pid);
            if (argv && argv->size() == 2 && (*argv)[1] == script) {
                break;
            }
            ::usleep(1000);
        }
        return Running{pid, in[1]};
    };
    const Running one = start("one.sh");
    const Running two = start("./two.sh");
    const PeerIdentity first = identify_parent_in([&] { return one.pid; }, ProcRoot{});
    const PeerIdentity second = identify_parent_in([&] { return two.pid; }, ProcRoot{});
    for (const Running& r : {one, two}) {
        ::close(r.input);
        int status = 0;
        ::waitpid(r.pid, &status, 0);
    }
    const std::string shell = fs::canonical("/bin/sh").filename().string();
    const std::string where = fs::canonical(dir.path()).string();
    EXPECT_EQ(first.display_name, "one.sh (" + shell + ")");
    EXPECT_THAT(first.detail, ::testing::EndsWith(" running the script " + where + "/one.sh"));
    EXPECT_EQ(second.display_name, "two.sh (" + shell + ")");
    EXPECT_THAT(second.detail, ::testing::EndsWith(" running the script " + where + "/two.sh"));
    EXPECT_NE(first.identifier, second.identifier);
    EXPECT_TRUE(first.approvable());
    EXPECT_TRUE(second.approvable());
}

// Runs `child` in a forked process and returns what it wrote to the given descriptor.
template <class F>
std::string run_forked(F child) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        child(out[1]);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text = read_all_peer(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(IdentifyParent, AChildNamesThisTestProgram) {
    const std::string line = run_forked(
        [](int fd) { write_all(fd, BridgeHandshake::create(identify_parent()).to_line()); });
    auto handshake = BridgeHandshake::parse(line);
    ASSERT_TRUE(handshake) << line;
    EXPECT_EQ(handshake->client, PeerIdentity::unsigned_program(self_exe()));
}

TEST(IdentifyParent, AChildWhoseParentExitedIsUnknown) {
    // In a pid namespace of its own the adopting process is its init (pid 1), whichever
    // subreapers the machine running the test has.
    const std::string line = run_forked([](int fd) {
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
            write_all(fd, "skip");
            return;
        }
        const pid_t init = ::fork();
        if (init != 0) {
            int status = 0;
            ::waitpid(init, &status, 0);
            return;
        }
        if (::fork() == 0) {      // the AI client, which starts the bridge and leaves
            if (::fork() == 0) {  // the bridge
                for (int i = 0; i < 5000 && ::getppid() != 1; ++i) {
                    ::usleep(1000);
                }
                write_all(fd, BridgeHandshake::create(identify_parent()).to_line());
            }
            ::_exit(0);
        }
        while (::wait(nullptr) > 0) {  // the namespace's init reaps everyone
        }
        ::_exit(0);
    });
    if (line == "skip") {
        GTEST_SKIP() << "no pid namespace can be made here";
    }
    auto handshake = BridgeHandshake::parse(line);
    ASSERT_TRUE(handshake) << line;
    EXPECT_EQ(handshake->client, PeerIdentity::unknown());
}

}  // namespace
}  // namespace corvanta_core::mcp
