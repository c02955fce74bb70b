/*
 * Builds a private desktop out of environment variables and temporary folders, and runs programs
 * inside it. The constructor keeps the old PATH for finding system tools, then points the
 * variables at its own folders through set(), which logs each old value for the destructor to put
 * back. Tools reach the sandbox's PATH as symlinks or as generated scripts in its bin folder. A
 * script appends its arguments to a record file that Calls() later parses. RunSystemTool is the
 * common route for starting real programs, and its children inherit the changed environment.
 */
#include "DesktopSandbox.h"

#include "OrdinaryUser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Returns the first executable match in a colon-separated list, or an empty string. Empty entries
// are skipped, though a shell would read them as the current folder.
std::string findIn(const std::string& path, const std::string& name)
{
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Written by a fake tool after the arguments of one call, and used by Calls() to tell where that
// call ends.
constexpr char kEndOfCall[] = "--end-of-call--";

} // namespace

DesktopSandbox::DesktopSandbox(Schemas schemas, std::string backend)
{
    // Read before PATH is replaced below, since findIn needs the real folders to locate system
    // programs.
    const char* path = std::getenv("PATH");
    m_originalPath = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (const char* sub : {"config", "data", "nodata", "bin", "run"})
        std::filesystem::create_directory(m_dir.file(sub));
    ::chmod(m_dir.file("run").c_str(), 0700);

    set("XDG_CONFIG_HOME", configHome());
    set("XDG_DATA_HOME", m_dir.file("data"));
    // With None, GIO is sent to an empty folder that UseOwnSchemas can fill later. Otherwise an
    // existing value is left alone, and only an unset or empty one gets the two usual folders.
    if (schemas == Schemas::None) {
        set("XDG_DATA_DIRS", m_dir.file("nodata"));
    } else if (const char* d = std::getenv("XDG_DATA_DIRS"); !d || !*d) {
        set("XDG_DATA_DIRS", std::string("/usr/local/share:/usr/share"));
    }
    set("GSETTINGS_SCHEMA_DIR", std::nullopt);
    set("GSETTINGS_BACKEND", backend);
    set("XDG_RUNTIME_DIR", m_dir.file("run"));
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.file("no-bus"));
    set("PATH", m_dir.file("bin"));
}

DesktopSandbox::~DesktopSandbox()
{
    // Undone newest first, so a variable that was set twice ends with its oldest value: after A to
    // B to C, the log holds A, B, and the walk restores B, then A.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void DesktopSandbox::set(const char* name, const std::optional<std::string>& value)
{
    // The old value is copied into the log before setenv, which may invalidate the pointer getenv
    // returned. An unset variable is logged as nullopt, so it is later removed rather than set to
    // an empty string.
    const char* old = std::getenv(name);
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void DesktopSandbox::UseOwnSchemas(const std::string& xml) const
{
    // This lies under the folder XDG_DATA_DIRS names only with Schemas::None; with System, GIO is
    // not pointed here.
    const std::string dir = m_dir.file("nodata/glib-2.0/schemas");
    std::filesystem::create_directories(dir);
    WriteFileBytes(dir + "/test.gschema.xml", xml);
    EXPECT_EQ(RunSystemTool("glib-compile-schemas", {dir}).rc, 0) << xml;
}

void DesktopSandbox::LockDconfKeys(const std::vector<std::string>& keys)
{
    const std::string source = m_dir.file("dconf-locks.d");
    std::filesystem::create_directories(source + "/locks");
    std::string locks;
    for (const std::string& key : keys)
        locks += key + "\n";
    WriteFileBytes(source + "/locks/locked", locks);
    const std::string db = m_dir.file("locked.db");
    // A failed ASSERT returns from this method at once, so DCONF_PROFILE is changed only once the
    // database exists.
    ASSERT_EQ(RunSystemTool("dconf", {"compile", db, source}).rc, 0)
        << "dconf compile failed (scripts/bootstrap installs dconf-cli)";
    // The order of the lines matters to dconf: the first is the writable user database, and the
    // locks in the one below it keep the user's values for those keys from counting.
    WriteFileBytes(m_dir.file("dconf-profile"), "user-db:user\nfile-db:" + db + "\n");
    set("DCONF_PROFILE", m_dir.file("dconf-profile"));
}

bool DesktopSandbox::OfferSystemTool(const std::string& name)
{
    const std::string target = findIn(m_originalPath, name);
    if (target.empty())
        return false;
    // create_symlink throws when the name is already taken, so a tool is offered once per sandbox
    // and not after a fake of the same name.
    std::filesystem::create_symlink(target, m_dir.file("bin/" + name));
    return true;
}

void DesktopSandbox::OfferFakeTool(const std::string& name, const std::string& body)
{
    const std::string script = m_dir.file("bin/" + name);
    const std::string record = m_dir.file("calls-" + name);
    // Each argument goes on a line of its own, then the marker. A call with the arguments "set"
    // and "mode" appends three lines: set, mode, marker. Recording comes before `body`, so a body
    // that exits early or fails is still counted.
    WriteFileBytes(script, "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                               record +
                               "'\n"
                               "echo '" +
                               kEndOfCall + "' >> '" + record + "'\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
}

std::vector<std::vector<std::string>> DesktopSandbox::Calls(const std::string& name) const
{
    std::vector<std::vector<std::string>> calls;
    std::stringstream lines(ReadFileBytes(m_dir.file("calls-" + name)));
    std::vector<std::string> call;
    for (std::string line; std::getline(lines, line);) {
        if (line == kEndOfCall) {
            calls.push_back(std::move(call));
            // A moved-from vector has no promised content, so it is emptied before the next call
            // is collected. A call without arguments yields an empty vector, not a missing entry.
            call.clear();
        } else {
            call.push_back(line);
        }
    }
    return calls;
}

std::string DesktopSandbox::SystemToolPath(const std::string& tool) const
{
    return findIn(m_originalPath, tool);
}

DesktopSandbox::Run DesktopSandbox::RunSystemTool(
    const std::string& tool, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& extraEnv) const
{
    Run run;
    const std::string program = SystemToolPath(tool);
    if (program.empty()) {
        ADD_FAILURE() << tool << " is not installed (scripts/bootstrap installs it)";
        return run;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        // Set after the fork, so the extra variables touch only the child and need no entry in
        // m_saved.
        for (const auto& [name, value] : extraEnv)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    // Read to the end before waiting: a child that fills the pipe would block, and waitpid would
    // then never return. The end is seen only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // A child killed by a signal leaves rc at -1, while a failed exec shows up as 127.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.rc = WEXITSTATUS(status);
    return run;
}

int DesktopSandbox::RunInSessionBus(const std::vector<std::string>& args) const
{
    // This PATH holds only the offered tools: the bus daemon is named.
    const std::string daemon = SystemToolPath("dbus-daemon");
    EXPECT_FALSE(daemon.empty()) << "dbus-daemon is not installed (scripts/bootstrap installs it)";
    std::vector<std::string> all = {"--dbus-daemon=" + daemon, "--"};
    all.insert(all.end(), args.begin(), args.end());
    return RunSystemTool("dbus-run-session", all).rc;
}

std::string DesktopSandbox::Gsettings(const std::string& schema, const std::string& key) const
{
    Run r = RunSystemTool("gsettings", {"get", schema, key});
    EXPECT_EQ(r.rc, 0) << "gsettings get " << schema << " " << key;
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

void RunInFreshProcess(const std::function<void()>& body, bool asOrdinaryUser)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's exit status carries the result: 0 passed, 1 had failed expectations, 3 could
        // not become an ordinary user and so never ran `body`.
        int rc = 3;
        if (!asOrdinaryUser || BecomeOrdinaryUser()) {
            body();
            rc = ::testing::Test::HasFailure() ? 1 : 0;
        }
        // _exit skips the stdio cleanup, so the failure messages must be flushed by hand or they
        // could be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the scenario failed in its own process (its failures are above)";
}

} // namespace testsupport
