/*
 * Checks the flags of Extras against a table that pairs each key with its description, default and
 * member. One test walks the table on a fresh object, then compares the collected keys with the
 * full list, so a flag added to Extras needs a row here. The other passes unknown keys to the
 * global g_extras inside death-test children, which leaves this process untouched.
 */
#include <support/LogLines.h>
#include <framework/core/Extras.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Option
{
    const char* key;
    const char* description;
    bool defaultValue;
    // Pointer to member, so the test can read the atomic without the lookup by string; a key wired
    // to the wrong flag then fails.
    std::atomic<bool> Extras::*field;
};

// Keep the rows in ascending key order: they are compared with getAll() as an ordered vector.
const Option kOptions[] = {
    {"debugPathfinding", "Debug path finding", false, &Extras::debugPathfinding},
    {"debugPredictiveWalking", "Debug predictive walking", false, &Extras::debugPredictiveWalking},
    {"debugProxy", "Debug proxy", false, &Extras::debugProxy},
    {"debugRender", "Debug render", false, &Extras::debugRender},
    {"debugWalking", "Debug walking", false, &Extras::debugWalking},
    {"debugWidgets", "Debug widgets", false, &Extras::debugWidgets},
    {"disablePredictiveWalking", "Disable predictive walking", false, &Extras::disablePredictiveWalking},
    {"limitedPolling", "Limited polling", true, &Extras::limitedPolling},
    {"showPredictions", "Show predictions", false, &Extras::showPredictions},
};

TEST(ExtrasTest, FixedKeysWithDescriptionsDefaultsAndNativeFields)
{
    Extras extras;
    std::vector<std::string> keys;
    for (const Option& option : kOptions) {
        SCOPED_TRACE(option.key);
        keys.push_back(option.key);
        EXPECT_EQ(extras.getDescription(option.key), option.description);
        EXPECT_EQ(extras.get(option.key), option.defaultValue);

        extras.set(option.key, !option.defaultValue);
        EXPECT_EQ(extras.get(option.key), !option.defaultValue);
        EXPECT_EQ((extras.*option.field).load(), !option.defaultValue) << "native code reads the same flag";
    }
    EXPECT_EQ(extras.getAll(), keys) << "all keys, sorted";
}

TEST(ExtrasDeathTest, UnknownKeyIsFatal)
{
    // "DebugRender" differs from a real key only in case, so lookups must be case-sensitive.
    for (const char* key : {"nope", "DebugRender", ""}) {
        SCOPED_TRACE(key);
        // The log line goes to standard output; send it where the death test looks.
        EXPECT_EXIT(
            {
                logToStderr();
                g_extras.get(key);
            },
            testing::ExitedWithCode(255), std::string("FATAL ERROR: Invalid extraOptions key:") + key);
    }
    EXPECT_EXIT(
        {
            logToStderr();
            g_extras.set("debugrender", true);
        },
        testing::ExitedWithCode(255), "Invalid extraOptions key:debugrender");
}

} // namespace
