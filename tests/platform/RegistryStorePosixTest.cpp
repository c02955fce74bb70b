/*
 * Checks which path platform::RegistryStorePath picks from three environment variables, and that a
 * ScopedRegistryStore overrides them while it lives. Each row sets the variables through a
 * ScopedEnvironment, which restores them when the row ends, so rows do not affect one another.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets (or, with nullopt, removes) environment variables for one scope and puts back what
// was there.
class ScopedEnvironment
{
public:
    // Only the pointer to the name is kept, so it must outlive this object; string literals do.
    // The old value is copied before the change, since setenv may invalidate what getenv returned.
    void Set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        put(name, value);
    }
    ~ScopedEnvironment()
    {
        // Newest first, so a name set twice ends at its first value: x changed to 1 and then 2
        // goes back to 1, then x.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            put(it->first, it->second);
    }

private:
    static void put(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(RegistryStore, FollowsTheEnvironmentUnlessPlaced)
{
    const struct
    {
        const char* name;
        std::optional<std::string> own, xdg, home;
        std::string path;
    } rows[] = {
        {"named store", "store/r.ini", "xdg", "home", "store/r.ini"},
        {"empty name", "", "xdg", "home", "xdg/quorvantelix/registry.ini"},
        {"configuration home", std::nullopt, "xdg", "home", "xdg/quorvantelix/registry.ini"},
        {"home only", std::nullopt, std::nullopt, "home", "home/.config/quorvantelix/registry.ini"},
        {"nothing", std::nullopt, "", std::nullopt, "./quorvantelix/registry.ini"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnvironment env;
        env.Set("QUORVANTELIX_REGISTRY", row.own);
        env.Set("XDG_CONFIG_HOME", row.xdg);
        env.Set("HOME", row.home);
        EXPECT_EQ(platform::RegistryStorePath(), row.path);
        {
            const platform::ScopedRegistryStore outer("outer.ini");
            {
                const platform::ScopedRegistryStore inner("inner.ini");
                EXPECT_EQ(platform::RegistryStorePath(), "inner.ini");
            }
            EXPECT_EQ(platform::RegistryStorePath(), "outer.ini");
        }
        // With both scopes gone, the environment decides again.
        EXPECT_EQ(platform::RegistryStorePath(), row.path);
    }
}

} // namespace
