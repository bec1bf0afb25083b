// The window's checks before it makes a cursor from a picture: loadable, 4 bytes per pixel, 32x32.
#include "window_test_support.h"

#include <framework/stdext/Logger.h>

#include <gtest/gtest.h>

namespace {

std::string lastLogLine()
{
    auto history = g_logger.getHistory();
    return history.empty() ? std::string() : history.back().message;
}

// The loader outlives the window, and a test's lambda may refer to its locals, so it must not stay
// installed after the test.
struct LoaderGuard
{
    ~LoaderGuard() { PlatformWindow::setImageLoader(nullptr); }
};

TEST(CursorLoad, PicturesThatCannotBecomeACursorAreRefusedWithTheirReason)
{
    RecordingWindow w;
    LoaderGuard guard;
    struct Case
    {
        const char* file;
        Size size;
        int bpp;
        std::string message;
    } cases[] = {
        {"rgb.png", Size(32, 32), 3, "ERROR: the cursor image must have 4 channels"},
        {"small.png", Size(16, 16), 4, "ERROR: the cursor image must have 32x32 dimension"},
        {"wide.png", Size(64, 32), 4, "ERROR: the cursor image must have 32x32 dimension"},
    };
    PlatformWindow::setImageLoader([&](const std::string& file, PlatformImage& out) {
        for (const auto& c : cases) {
            if (file == c.file) {
                out.size = c.size;
                out.bpp = c.bpp;
                // The byte count fits the stated size, 32 * 32 * 3 = 3072 for rgb.png, so only the
                // channels or dimensions can be at fault.
                out.pixels.assign(static_cast<size_t>(c.size.area() * c.bpp), 0);
                return true;
            }
        }
        return false;
    });
    for (const auto& c : cases) {
        EXPECT_EQ(w.window->loadMouseCursor(c.file, Point(0, 0)), -1) << c.file;
        EXPECT_EQ(lastLogLine(), c.message) << c.file;
    }

    EXPECT_EQ(w.window->loadMouseCursor("missing.png", Point(0, 0)), -1);
    EXPECT_NE(lastLogLine().find("unable to load cursor image file missing.png"), std::string::npos) << lastLogLine();

    // A picture whose bytes fall short of its size is refused rather than read past its end.
    PlatformImage shortImage;
    shortImage.size = Size(32, 32);
    shortImage.pixels.assign(100, 0);
    EXPECT_EQ(w.window->loadMouseCursor(shortImage, "short.png", Point(0, 0)), -1);
    EXPECT_EQ(w.window->cursorCount(), 0);
}

TEST(CursorLoad, ALoaderThatThrowsCountsAsUnloadable)
{
    RecordingWindow w;
    LoaderGuard guard;
    // The return type is spelled out because a body that only throws would be deduced as void.
    PlatformWindow::setImageLoader([](const std::string&, PlatformImage&) -> bool { throw std::runtime_error("bad"); });
    EXPECT_EQ(w.window->loadMouseCursor("boom.png", Point(1, 1)), -1);
    EXPECT_NE(lastLogLine().find("unable to load cursor image file boom.png"), std::string::npos);
}

} // namespace
