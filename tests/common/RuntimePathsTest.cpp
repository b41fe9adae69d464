#include "common/RuntimePaths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tarnel {
namespace {

// Sets or unsets HOME for one test and puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~HomeOverride()
    {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

TEST(RuntimePaths, FollowHomeAndFallBackToTmp)
{
    const std::string fixed = "/Library/Application Support/TXQ/mods/tarnel/runtime";
    struct Case {
        const char* home;
        std::string expectedHome;
    };
    const Case cases[] = {
        {"/home/ada", "/home/ada"},
        {nullptr, "/tmp"},
        {"", ""},  // set but empty is taken as it is
        {"/home/ada/", "/home/ada/"},  // no separator clean-up
    };
    for (const Case& c : cases) {
        HomeOverride home(c.home);
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        EXPECT_EQ(homeDir(), c.expectedHome);
        EXPECT_EQ(runtimeDir(), c.expectedHome + fixed);
        EXPECT_EQ(catalogPath(), c.expectedHome + fixed + "/plugins.json");
    }
}

}  // namespace
}  // namespace tarnel
