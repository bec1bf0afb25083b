/*
 * Plays several frame textures as if they were one: update picks the frame by the clock and
 * borrows its GL id and unique id, while the setters pass each setting on to the frames and
 * remember it here. The frames own the GL textures; this object only points at one of them.
 */
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Image.h>

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<int>& delays,
                                 bool buildMipmaps, bool compress)
    : Texture(size, false, false), m_delays(delays)
{
    m_animated = true;
    m_frames.reserve(frames.size());
    for (const ImagePtr& image : frames)
        m_frames.emplace_back(new Texture(image, buildMipmaps, compress, false));
    // Pairs a delay with each frame, so update can index both lists with m_currentFrame: three
    // frames with delays {100} get {100, 0, 0}, and surplus delays are dropped.
    m_delays.resize(m_frames.size(), 0);
    m_uniqueId = 0;
    m_hasMipmaps = buildMipmaps;
    m_frameTimer.restart();
    m_transformMatrix = textureMatrix(getSize(), m_upsideDown);
}

AnimatedTexture::~AnimatedTexture()
{
    // The id is the shown frame's: that frame deletes it, and it must not be deleted twice.
    m_id = 0;
    m_frames.clear();
    m_delays.clear();
}

void AnimatedTexture::update()
{
    if (m_frames.empty()) return;
    if (m_delays[m_currentFrame] <= m_frameTimer.ticksElapsed()) {
        m_frameTimer.restart();
        m_currentFrame = (m_currentFrame + 1) % m_frames.size();
    }
    const TexturePtr& frame = m_frames[m_currentFrame];
    frame->update();
    m_id = frame->getId();
    m_uniqueId = frame->getUniqueId();
}

void AnimatedTexture::setSmooth(bool smooth)
{
    for (const TexturePtr& frame : m_frames)
        frame->setSmooth(smooth);
    m_smooth = smooth;
}

void AnimatedTexture::setRepeat(bool repeat)
{
    for (const TexturePtr& frame : m_frames)
        frame->setRepeat(repeat);
    m_repeat = repeat;
}

bool AnimatedTexture::buildHardwareMipmaps()
{
    for (const TexturePtr& frame : m_frames)
        frame->buildHardwareMipmaps();
    m_hasMipmaps = true;
    return true;
}
