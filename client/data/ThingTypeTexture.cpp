// The phase textures of a thing type, with each frame's geometry, and the whole-type image of the
// export and the double-size cut-out.
#include <client/data/SpriteManager.h>
#include <client/data/ThingType.h>
#include <cstring>
#include <framework/core/Clock.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// Sizes come from data files (cells, patterns, phases) and the sprite size of the sprite file: past
// 64M pixels (256 MB) an image is refused rather than allocated.
constexpr int64 kMaxImagePixels = int64(1) << 26;

// True for a zero or negative side too, so callers need only this one test before they allocate.
bool imageTooLarge(int64 width, int64 height)
{
    // Each side is bounded before the product is formed: two sides of at most 2^26 multiply to at
    // most 2^52, which cannot overflow int64.
    return width <= 0 || height <= 0 || width > kMaxImagePixels || height > kMaxImagePixels ||
           width * height > kMaxImagePixels;
}

// The smallest power of two not below the value: 3 gives 4, 4 stays 4, and anything up to 1 gives
// 1.
int nextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}

// Tests the alpha byte, the fourth of a pixel's four. The caller keeps x and y inside the image;
// nothing is checked here.
bool visiblePixel(const Image& image, int x, int y)
{
    return image.getPixelData()[(size_t(y) * image.getWidth() + x) * 4 + 3] != 0;
}

} // namespace

// --- phase textures ---

int ThingType::layerSlots() const
{
    // A creature with 4 layers gets 2 slots, an item with 4 layers gets 1. buildTexture sizes its
    // frame tables by this count.
    return m_category == ThingCategory::Creature && m_layers > 1 ? 2 : 1;
}

// The grid is counted in sprite cells, not pixels, with both sides powers of two and at most
// spriteSize. The smallest area that holds all frames wins. For six 1x1 frames and 32-pixel
// sprites, 1x8 is found first, then 2x4 replaces it: the same area, but a smaller sum of sides.
Size ThingType::textureGridSize(int width, int height, int frames, int spriteSize)
{
    const int w0 = nextPowerOfTwo(width), h0 = nextPowerOfTwo(height);
    // Every frame counts with its sides rounded up, so a 3x1 frame needs 4 cells.
    const int64 need = int64(w0) * h0 * frames;
    Size best(spriteSize, spriteSize);
    bool found = false;
    // Starting at the rounded frame size means a grid found here is at least one frame wide and
    // high. If none is large enough, the spriteSize x spriteSize start value is returned.
    for (int w = w0; w <= spriteSize; w *= 2)
        for (int h = h0; h <= spriteSize; h *= 2) {
            const int64 area = int64(w) * h;
            if (area < need) continue;
            const int64 bestArea = int64(best.width()) * best.height();
            if (!found || area < bestArea || (area == bestArea && w + h < best.width() + best.height())) {
                best = Size(w, h);
                found = true;
            }
        }
    return best;
}

// Builds a phase on first use and keeps it. The result is an empty pointer for a phase out of
// range or one that could not be built. It is a reference into the phase list, so it must not be
// held across unloadTextures.
const TexturePtr& ThingType::getTexture(int animationPhase)
{
    static const TexturePtr none;
    m_lastUse = wholeSeconds(g_clock.seconds());
    if (animationPhase < 0 || animationPhase >= m_animationPhases) return none;
    Extras& more = extras();
    // Textures made from an earlier generation of sprites are dropped for all phases at once. This
    // comes before the resize because unloading empties the list.
    if (more.texturesLoaded && more.texturesSprites != g_sprites.getGeneration()) unloadTextures();
    std::vector<PhaseTexture>& phases = more.phaseTextures;
    if (phases.size() < size_t(m_animationPhases)) phases.resize(m_animationPhases);
    PhaseTexture& phase = phases[animationPhase];
    // A refused phase is remembered with its sprite size, so it is not tried and logged again at
    // each call, yet gets another try once the sprite size changes.
    if (!phase.texture && phase.refusedAtSpriteSize != g_sprites.getSpriteSize()) buildTexture(animationPhase);
    return phases[animationPhase].texture;
}

// Expects m_extras to exist and its phaseTextures to reach this phase, which getTexture sees to.
// On an early return the phase's texture stays empty.
void ThingType::buildTexture(int phase)
{
    const int spriteSize = g_sprites.getSpriteSize();
    const int width = getWidth(), height = getHeight(), slots = layerSlots();
    const int64 frames = int64(slots) * m_numPatternX * m_numPatternY * m_numPatternZ;
    if (spriteSize < 1 || width < 1 || height < 1 || frames < 1) return;
    // The grid holds at most S x S cells; more frames than that only come from a corrupt record.
    if (frames > int64(spriteSize) * spriteSize) {
        g_logger.error(stdext::format("thing type %d: phase %d has %s frames, more than a texture holds", int(m_id),
                                      phase, std::to_string(frames)));
        m_extras->phaseTextures[phase].refusedAtSpriteSize = spriteSize;
        return;
    }

    const std::string& customImage = getCustomImage();
    // A custom image stands for phase 0 alone; later phases are drawn from their sprites.
    const bool useCustomImage = phase == 0 && !customImage.empty();
    const Size grid = textureGridSize(width, height, int(frames), spriteSize);
    ImagePtr image = useCustomImage ? Image::load(customImage) : nullptr;
    if (image && !g_graphics.fitsTexture(image->getWidth(), image->getHeight())) {
        // Shown as a custom image that does not load: blank.
        g_logger.error(stdext::format("thing type %d: the image '%s' is %dx%d pixels, too large", int(m_id),
                                      customImage, image->getWidth(), image->getHeight()));
        image = nullptr;
    }
    if (!image) {
        const int64 pixelsWide = int64(grid.width()) * spriteSize, pixelsHigh = int64(grid.height()) * spriteSize;
        // Checked before the image is allocated and while the sizes are still 64-bit, so the
        // narrowing to int below loses nothing.
        if (imageTooLarge(pixelsWide, pixelsHigh) || !g_graphics.fitsTexture(pixelsWide, pixelsHigh)) {
            g_logger.error(stdext::format("thing type %d: the texture of phase %d would be %dx%d pixels, too large",
                                          int(m_id), phase, int(pixelsWide), int(pixelsHigh)));
            m_extras->phaseTextures[phase].refusedAtSpriteSize = spriteSize;
            return;
        }
        image = ImagePtr(new Image(Size(int(pixelsWide), int(pixelsHigh)), 4));
    }

    FrameTables& tables = m_extras->phaseTextures[phase].frames;
    tables.visible.assign(frames, Rect());
    tables.cells.assign(frames, Rect());
    tables.offsets.assign(frames, Point());
    // More cells than the grid is wide (a fall-back grid of S x S) still put one frame in a row.
    const int framesPerRow = std::max(1, grid.width() / width);
    const int frameWidth = width * spriteSize, frameHeight = height * spriteSize;
    // A creature's layers 0 and 1 each have a frame of their own (its other layers none); any other
    // type's layers are drawn over each other into one frame. Each frame is scanned once, when whole.
    const int frameSlots = std::min(slots, int(m_layers));
    // With two slots, slot 0 draws layer 0 and slot 1 draws layer 1; with one slot, the loop below
    // runs through all layers.
    const int layersPerSlot = slots == 2 ? 1 : int(m_layers);
    // A sprite the file cannot give (cut short, or not deciphering) stays blank: the error would
    // otherwise leave every frame that shows this type unrecorded, at each try anew.
    const auto cellImage = [&](int w, int h, int l, int x, int y, int z) -> ImagePtr {
        try {
            return spriteImageAt(w, h, l, x, y, z, phase);
        } catch (const stdext::exception& e) {
            // Looking the id up again stays in range: spriteImageAt returns null for an index
            // outside the list before it asks g_sprites for the image.
            g_logger.error(stdext::format("thing type %d: sprite %d of phase %d cannot be read: %s", int(m_id),
                                          m_spritesIndex[spriteIndex(w, h, l, x, y, z, phase)], phase, e.what()));
            return nullptr;
        }
    };
    for (int z = 0; z < m_numPatternZ; ++z)
        for (int y = 0; y < m_numPatternY; ++y)
            for (int x = 0; x < m_numPatternX; ++x)
                for (int slot = 0; slot < frameSlots; ++slot) {
                    const int frame = frameIndex(slot, x, y, z);
                    // Frames fill the grid row by row. With 2x1 frames of 32-pixel sprites in a
                    // grid 4 cells wide, a row holds 2 frames, so frame 5 is in column 1 of row 2,
                    // at pixel (64, 64).
                    const int fx = (frame % framesPerRow) * frameWidth;
                    const int fy = (frame / framesPerRow) * frameHeight;
                    // Tests the flag rather than the image: a custom image that failed to load
                    // leaves the blank canvas blank instead of falling back to the sprites.
                    if (!useCustomImage)
                        for (int l = slot; l < slot + layersPerSlot; ++l)
                            for (int h = 0; h < height; ++h)
                                for (int w = 0; w < width; ++w)
                                    image->blit(
                                        Point(fx + (width - w - 1) * spriteSize, fy + (height - h - 1) * spriteSize),
                                        cellImage(w, h, l, x, y, z));
                    // The corners start crossed over, so the first visible pixel sets all four. In
                    // a frame without one they stay crossed, and its offset is the frame size less
                    // one.
                    int x1 = fx + frameWidth - 1, y1 = fy + frameHeight - 1, x2 = fx, y2 = fy;
                    // A custom image may be smaller than the frames laid over it; the scan stops
                    // at its edge.
                    const int endX = std::min(fx + frameWidth, image->getWidth());
                    const int endY = std::min(fy + frameHeight, image->getHeight());
                    for (int py = fy; py < endY; ++py)
                        for (int px = fx; px < endX; ++px)
                            if (visiblePixel(*image, px, py)) {
                                x1 = std::min(x1, px);
                                y1 = std::min(y1, py);
                                x2 = std::max(x2, px);
                                y2 = std::max(y2, py);
                            }
                    tables.visible[frame] = Rect::fromCorners(x1, y1, x2, y2);
                    tables.cells[frame] = Rect::fromCorners(fx, fy, fx + frameWidth - 1, fy + frameHeight - 1);
                    // Relative to the frame, unlike the two rectangles above, which are in texture
                    // pixels.
                    tables.offsets[frame] = Point(x1 - fx, y1 - fy);
                }

    // Set last, once the tables are filled: a texture that is present is what makes getTexture
    // skip the build.
    m_extras->phaseTextures[phase].texture = TexturePtr(new Texture(image, false, false, true));
    m_extras->texturesLoaded = true;
    m_extras->texturesSprites = g_sprites.getGeneration();
    // Raised here and in unloadTextures, so the number changes whenever a texture is made or
    // dropped.
    ++s_textureGeneration;
}

ImagePtr ThingType::spriteImageAt(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    const int index = spriteIndex(w, h, layer, xPattern, yPattern, zPattern, phase);
    // The negative test comes first, since the cast would turn a negative index into a huge one.
    if (index < 0 || size_t(index) >= m_spritesIndex.size()) return nullptr;
    return g_sprites.getSpriteImage(m_spritesIndex[index]);
}

void ThingType::unloadTextures()
{
    // Sized again by the next getTexture.
    if (!m_extras) return;
    // Swapping with a temporary releases the memory, which clear() would keep. The frame tables
    // and remembered refusals go with it.
    std::vector<PhaseTexture>().swap(m_extras->phaseTextures);
    m_extras->texturesLoaded = false;
    ++s_textureGeneration;
}

// Builds the phase's texture if needed, as the size comes from its scanned pixels; 0 when there is
// none.
int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    if (m_null || !getTexture(animationPhase)) return 0;
    const FrameTables& tables = builtPhase(animationPhase).frames;
    const int frame = frameIndex(layer, xPattern, yPattern, zPattern);
    if (frame < 0 || size_t(frame) >= tables.cells.size()) return 0;
    const Rect& cell = tables.cells[frame];
    const Point& offset = tables.offsets[frame];
    // The larger distance from the first visible column or row to the cell's far edge: in a 64x64
    // cell with offset (20, 10), the larger of 44 and 54, so 54.
    return std::max(cell.width() - offset.x, cell.height() - offset.y);
}

// --- export and double-size cut-out ---

void ThingType::checkExportable() const
{
    // Both users of the export layout run these checks before they allocate or load an image.
    if (m_null) stdext::throw_exception("cannot export null thingtype");
    if (m_spritesIndex.empty()) stdext::throw_exception("cannot export thingtype without sprites");
}

// Columns go by x pattern within layer, rows by y pattern within phase within z pattern. For a 1x1
// type with 32-pixel sprites, 4 x patterns, 1 y pattern and 3 phases, layer 1, x pattern 2, phase
// 2, z pattern 1 lands at (192, 160). The size computed in exportImage must match this layout.
Point ThingType::exportPosition(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    const int s = g_sprites.getSpriteSize(), width = getWidth(), height = getHeight();
    return Point(s * (width * (xPattern + m_numPatternX * layer) + width - w - 1),
                 s * (height * (yPattern + m_numPatternY * (phase + m_animationPhases * zPattern)) + height - h - 1));
}

template<typename F> void ThingType::forEachSprite(F visit) const
{
    for (int l = 0; l < m_layers; ++l)
        for (int z = 0; z < m_numPatternZ; ++z)
            for (int y = 0; y < m_numPatternY; ++y)
                for (int x = 0; x < m_numPatternX; ++x)
                    for (int phase = 0; phase < m_animationPhases; ++phase)
                        for (int h = 0; h < getHeight(); ++h)
                            for (int w = 0; w < getWidth(); ++w)
                                visit(w, h, l, x, y, z, phase);
}

void ThingType::exportImage(const std::string& file)
{
    checkExportable();
    const int64 s = g_sprites.getSpriteSize();
    const int64 width = int64(m_layers) * getWidth() * s * m_numPatternX;
    const int64 height = int64(m_animationPhases) * getHeight() * s * m_numPatternY * m_numPatternZ;
    if (imageTooLarge(width, height))
        stdext::throw_exception(stdext::format("cannot export thingtype as an image of %sx%s pixels",
                                               std::to_string(width), std::to_string(height)));
    const ImagePtr image(new Image(Size(int(width), int(height)), 4));
    forEachSprite([&](int w, int h, int l, int x, int y, int z, int phase) {
        // A sprite that throws ends the export here, before any file is written.
        image->blit(exportPosition(w, h, l, x, y, z, phase), spriteImageAt(w, h, l, x, y, z, phase));
    });
    image->savePNG(file);
}

// Reads an image laid out as exportImage writes it, but at twice the scale. Entries are added to
// the map or replaced; what else it holds stays.
void ThingType::cutDoubleSizeSprites(std::map<int, ImagePtr>& sprites, const std::string& file)
{
    checkExportable();
    ImagePtr source;
    try {
        source = Image::loadPNG(file);
    } catch (const stdext::exception&) {
        // A file that cannot be opened is missing like one that does not decode.
    }
    if (!source) stdext::throw_exception(stdext::format("can't load image from %s", file));
    forEachSprite([&](int w, int h, int l, int x, int y, int z, int phase) {
        const int index = spriteIndex(w, h, l, x, y, z, phase);
        // The same bounds test as in spriteImageAt, made here because the id itself is needed as
        // the map key.
        if (index < 0 || size_t(index) >= m_spritesIndex.size()) return;
        const ImagePtr sprite = g_sprites.getSpriteImage(m_spritesIndex[index]);
        if (!sprite) return;
        const ImagePtr doubled(new Image(Size(sprite->getWidth() * 2, sprite->getHeight() * 2), 4));
        const Point at = exportPosition(w, h, l, x, y, z, phase), from(at.x * 2, at.y * 2);
        // Rows of the source that the image holds; the rest stays transparent.
        for (int row = 0; row < doubled->getHeight(); ++row) {
            const int sy = from.y + row;
            if (sy < 0 || sy >= source->getHeight()) continue;
            const int first = std::max(0, -from.x);
            // Clips to the source's right edge: with a source 400 pixels wide and a 64-pixel cut
            // starting at 384, only 16 columns are copied.
            const int last = std::min(doubled->getWidth(), source->getWidth() - from.x);
            // Without this, a cut wholly beyond the edge would give a negative count, which
            // becomes huge as a size_t.
            if (first >= last) continue;
            std::memcpy(doubled->getPixelData() + (size_t(row) * doubled->getWidth() + first) * 4,
                        source->getPixelData() + (size_t(sy) * source->getWidth() + from.x + first) * 4,
                        size_t(last - first) * 4);
        }
        // A sprite id used in several places keeps the cut of the last place visited, so the loop
        // order of forEachSprite decides which one wins.
        sprites[m_spritesIndex[index]] = doubled;
    });
}
