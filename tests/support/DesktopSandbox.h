#pragma once

#include "TempDir.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A desktop of the test's own, made of the process environment, which the code under test
// and every tool it starts read: a temporary configuration home, a GSettings backend (GIO's
// keyfile backend unless told otherwise) with the system's schemas or none, a PATH that
// holds only the tools the test offers, and a session bus address that leads nowhere, so
// nothing reaches the desktop of whoever runs the tests. GIO reads this environment once per
// process: code that uses GSettings runs in a fresh process (RunInFreshProcess, or a test
// case of its own, as CTest runs them) after the sandbox is made. POSIX only.
class DesktopSandbox
{
public:
    enum class Schemas { System, None };
    explicit DesktopSandbox(Schemas schemas = Schemas::System, std::string backend = "keyfile");
    ~DesktopSandbox();
    DesktopSandbox(const DesktopSandbox&) = delete;
    DesktopSandbox& operator=(const DesktopSandbox&) = delete;

    const std::string& root() const { return m_dir.path(); }
    std::string configHome() const { return m_dir.file("config"); }
    // The file of GIO's keyfile backend.
    std::string keyfile() const { return configHome() + "/glib-2.0/settings/keyfile"; }
    std::string kioslaverc() const { return configHome() + "/kioslaverc"; }

    // With Schemas::None: makes `xml` (a <schemalist>) the only schemas GIO finds, compiled
    // by the system's glib-compile-schemas.
    void UseOwnSchemas(const std::string& xml) const;
    // For the dconf backend: locks each key (a dconf path such as "/system/proxy/mode") as a
    // desktop's administrator does, in a read-only database of the sandbox's own (compiled by
    // dconf-cli's `dconf compile`) below the user's in a profile of its own (DCONF_PROFILE).
    void LockDconfKeys(const std::vector<std::string>& keys);
    // Puts the system's program `name` on this PATH; false when the system has none.
    bool OfferSystemTool(const std::string& name);
    // Puts a shell script on this PATH as `name`: it records its arguments and then runs
    // `body`, given the arguments as "$@".
    void OfferFakeTool(const std::string& name, const std::string& body);
    // The argument vectors the fake tool `name` was called with, in order.
    std::vector<std::vector<std::string>> Calls(const std::string& name) const;

    struct Run
    {
        int rc = -1; // exit status, -1 when it did not end by itself
        std::string out;
    };
    // The system's program `tool` on the PATH this process had before; empty when none.
    std::string SystemToolPath(const std::string& tool) const;
    // Runs the system's program `tool` (looked up on the PATH this process had before)
    // with this sandbox's environment, and `extraEnv` on top.
    Run RunSystemTool(const std::string& tool, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) const;
    // Runs `args` (a program by its full path, and its arguments) inside a session bus of
    // its own, with dbus-run-session; its exit status.
    int RunInSessionBus(const std::vector<std::string>& args) const;
    // `gsettings get SCHEMA KEY` through the system's gsettings, without its final newline;
    // the test fails when gsettings does.
    std::string Gsettings(const std::string& schema, const std::string& key) const;

private:
    void set(const char* name, const std::optional<std::string>& value);

    TempDir m_dir;
    std::string m_originalPath;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Runs `body` in a forked child, as an ordinary user when asked (see OrdinaryUser.h); the
// child's failed expectations are printed there and fail the current test here.
void RunInFreshProcess(const std::function<void()>& body, bool asOrdinaryUser = false);

} // namespace testsupport
