// The text editor against the real X clipboard: keys typed into the running program paste what xclip
// put on the clipboard, and copy back what xclip then reads.
#include "e2e_support.h"

#include <array>
#include <cstdio>

using namespace e2e;

namespace {

// What the command printed, or empty when it failed.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    return pclose(pipe) == 0 ? out : std::string();
}

} // namespace

TEST_F(ClientRun, TextEditPastesFromAndCopiesToTheXClipboard)
{
    if (!haveTool("xdotool") || !haveTool("xclip")) GTEST_SKIP() << "xdotool and xclip are needed";
    script("init.lua", R"lua(
APP_NAME = "e2eedit"
local edit = UITextEdit.create()
edit:setId("edit")
edit:setRect({ x = 20, y = 20, width = 300, height = 20 })
g_ui.getRootWidget():addChild(edit)
edit:focus()
edit:setText("abc")
edit:setCursorPos(-1)
edit.onTextChange = function(self, text) g_logger.info("text [" .. text .. "]") end
edit.onKeyPress = function(self, key, modifiers) g_logger.info("key " .. key .. " " .. modifiers) end
g_app.onRun = function() g_logger.info("running") end
)lua");
    start({});
    ASSERT_TRUE(waitForLog("e2eedit", "running")) << output();
    ASSERT_EQ(std::system("printf ' pasted' | xclip -selection clipboard -i"), 0);
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window).c_str()), 0);
    // Control held apart from the letter, so the program sees it down when the letter comes.
    const auto ctrlKey = [](const std::string& letter) {
        return std::system(("xdotool keydown ctrl sleep 0.2 key " + letter + " sleep 0.2 keyup ctrl").c_str());
    };
    ASSERT_EQ(ctrlKey("v"), 0);
    ASSERT_TRUE(waitForLog("e2eedit", "text [abc pasted]", 20)) << log("e2eedit");

    // Taking the clipboard back also ends the xclip that served it.
    ASSERT_EQ(ctrlKey("a"), 0);
    ASSERT_EQ(ctrlKey("c"), 0);
    std::string copied;
    for (int i = 0; i < 100 && copied != "abc pasted"; ++i) {
        copied = commandOutput("timeout 5 xclip -selection clipboard -o");
        if (copied != "abc pasted") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(copied, "abc pasted") << log("e2eedit");
    kill(pid, SIGTERM);
    EXPECT_EQ(finish(), 0) << output();
}
