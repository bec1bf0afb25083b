#pragma once

// A texture made of frame textures shown one at a time, each for its delay in milliseconds of the
// frame clock (g_clock). Every update takes the id and uniqueId of the frame it shows, so whatever
// binds or caches textures sees that frame. Threads: as Texture; the frame advance runs in update,
// on the render thread.
#include <framework/core/Timer.h>
#include <framework/graphics/Texture.h>
#include <vector>

class AnimatedTexture final : public Texture
{
public:
    // One frame texture per image (not smooth); delays pair with the frames, missing ones count 0.
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<int>& delays,
                    bool buildMipmaps = false, bool compress = false);
    ~AnimatedTexture() override;

    // The frames stay: an animation is never given new contents.
    void replace(const ImagePtr&) override {}
    // Advances at most one frame (time beyond the delay is not carried over), then updates the frame
    // shown.
    void update() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool buildHardwareMipmaps() override;
    bool isAnimatedTexture() const override { return true; }

    size_t getFrameCount() const { return m_frames.size(); }
    const TexturePtr& getFrame(size_t index) const { return m_frames[index]; }
    const std::vector<int>& getDelays() const { return m_delays; }
    uint32 getCurrentFrame() const { return m_currentFrame; }

private:
    std::vector<TexturePtr> m_frames;
    std::vector<int> m_delays;
    uint32 m_currentFrame = 0;
    MilliTimer m_frameTimer;
};
