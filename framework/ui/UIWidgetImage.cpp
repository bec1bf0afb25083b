// The widget's image: its three sources (file, Base64, QR code), its style keys and its drawing, whose
// coordinates are built once per change and handed to the recorded items by sharing.
#include <algorithm>
#include <cmath>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/DrawQueueItem.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/UIStyleKeys.h>
#include <framework/ui/UIWidget.h>
#include <sstream>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Coordinates of the four modes

// The whole texture cropped to the destination's aspect ratio, centred.
Rect fixedRatioSource(const Size& dest, const Size& texture)
{
    const int64 w = dest.width(), h = dest.height(), tw = texture.width(), th = texture.height();
    if (w == 0 || h == 0) return Rect(0, 0, texture.width(), texture.height());
    const int64 g = th * w / h; // the texture width that matches at full height
    if (tw < g) {
        const int64 f = h * tw / w;
        if (f < th) {
            const int64 a = (th - f) >> 1;
            return Rect::fromCorners(0, int(a), int(tw - 1), int(a + f - 1));
        }
        return Rect::fromCorners(0, 0, int(tw - 1), int(f - 1));
    }
    if (tw > g) {
        const int64 b = (tw - g) >> 1;
        return Rect::fromCorners(int(b), 0, int(b + g - 1), int(th - 1));
    }
    return Rect(0, 0, texture.width(), texture.height());
}

// A rectangle in 64 bits: image borders and offsets may be anywhere in the int range.
struct WideRect
{
    int64 x1, y1, x2, y2;
    int64 width() const { return x2 - x1 + 1; }
    int64 height() const { return y2 - y1 + 1; }
    Rect clamped() const { return UILayout::clampRect(x1, y1, x2, y2); }
};

// The rectangle of the size at (x, y).
Rect sized(int64 x, int64 y, int64 width, int64 height)
{
    return UILayout::clampRect(x, y, x + width - 1, y + height - 1);
}

// Nine parts of the source, each tiled into its place; parts without room add nothing, nor do tiles
// outside the area.
void addNineSlice(QuadBuffer& coords, const Rect& d, const Rect& s, int64 t, int64 r, int64 b, int64 l,
                  const Rect& area)
{
    const int64 sx1 = s.left(), sy1 = s.top(), sx2 = s.right(), sy2 = s.bottom();
    const WideRect topLeft{sx1, sy1, sx1 + l - 1, sy1 + t - 1};
    const WideRect topRight{sx2 - r + 1, sy1, sx2, sy1 + t - 1};
    const WideRect bottomLeft{sx1, sy2 - b + 1, sx1 + l - 1, sy2};
    const WideRect bottomRight{sx2 - r + 1, sy2 - b + 1, sx2, sy2};
    const WideRect top{sx1 + l, sy1, sx2 - r, sy1 + t - 1};
    const WideRect bottom{sx1 + l, sy2 - b + 1, sx2 - r, sy2};
    const WideRect left{sx1, sy1 + t, sx1 + l - 1, sy2 - b};
    const WideRect right{sx2 - r + 1, sy1 + t, sx2, sy2 - b};
    const WideRect center{sx1 + l, sy1 + t, sx2 - r, sy2 - b};
    const int64 x = d.left(), y = d.top();
    const int64 q = int64(d.right()) - x + 1 - l - r;  // inner width
    const int64 p = int64(d.bottom()) - y + 1 - t - b; // inner height

    coords.addRepeatedRects(UILayout::clampRect(x + l, y + t, int64(d.right()) - r, int64(d.bottom()) - b),
                            center.clamped(), area);
    coords.addRepeatedRects(sized(x, y, topLeft.width(), topLeft.height()), topLeft.clamped(), area);
    coords.addRepeatedRects(sized(x + topLeft.width(), y, q, top.height()), top.clamped(), area);
    coords.addRepeatedRects(sized(x + topLeft.width() + q, y, topRight.width(), topRight.height()), topRight.clamped(),
                            area);
    coords.addRepeatedRects(sized(x, y + topLeft.height(), left.width(), p), left.clamped(), area);
    coords.addRepeatedRects(sized(x + left.width() + q, y + topRight.height(), right.width(), p), right.clamped(),
                            area);
    coords.addRepeatedRects(sized(x, y + topLeft.height() + p, bottomLeft.width(), bottomLeft.height()),
                            bottomLeft.clamped(), area);
    coords.addRepeatedRects(sized(x + bottomLeft.width(), y + top.height() + p, q, bottom.height()), bottom.clamped(),
                            area);
    coords.addRepeatedRects(
        sized(x + bottomLeft.width() + q, y + topRight.height() + p, bottomRight.width(), bottomRight.height()),
        bottomRight.clamped(), area);
}

// The picture size in a PNG header; false when the data has no header to read.
bool pngSize(const std::string& data, int64& width, int64& height)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (data.size() < 24 || data.compare(0, 8, signature, 8) != 0 || data.compare(12, 4, "IHDR") != 0) return false;
    const auto be32 = [&](size_t at) {
        int64 v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<uint8>(data[at + i]);
        return v;
    };
    width = be32(16);
    height = be32(20);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Sources

void UIWidget::setImageTexture(const TexturePtr& texture)
{
    m_imageTexture = texture;
    drawChanged();
    if (texture) {
        const bool widthValid = m_rect.right() >= m_rect.left();
        const bool heightValid = m_rect.bottom() >= m_rect.top();
        // A side keeps its corners; a new one stops at the end of the int range.
        const Size old = getSize();
        Size size = old;
        if (m_imageAutoResize) {
            size = texture->getSize();
        } else if (!widthValid) {
            size = Size(texture->getWidth(), heightValid ? size.height() : texture->getHeight());
        } else if (!heightValid) {
            size.setHeight(texture->getHeight());
        }
        if (size != old) {
            const int right = size.width() == old.width() ? m_rect.right() : endOf(m_rect.left(), size.width());
            const int bottom = size.height() == old.height() ? m_rect.bottom() : endOf(m_rect.top(), size.height());
            setRect(Rect::fromCorners(m_rect.left(), m_rect.top(), right, bottom));
        }
    }
    m_imageMustRecache = true;
}

void UIWidget::setImageSource(const std::string& source)
{
    setImageTexture(source.empty() ? nullptr : g_textures.getTexture(source));
}

void UIWidget::setImageSourceBase64(const std::string& data)
{
    if (data.empty() || data.size() % 4 != 0) {
        setImageTexture(nullptr);
        return;
    }
    const std::string png = g_crypt.base64Decode(data);
    // Script data may come from anywhere: an oversized picture is refused here, before it is decoded
    // and long before the texture's size check, which would end the program.
    int64 width = 0, height = 0;
    if (pngSize(png, width, height) && !g_graphics.fitsTexture(width, height)) {
        g_logger.error("unable to load base64 image: too large");
        setImageTexture(nullptr);
        return;
    }
    std::istringstream in(png);
    TexturePtr texture;
    try {
        texture = g_textures.loadTexture(in, "base64");
        if (!texture) g_logger.error("unable to load base64 image: no PNG data");
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("unable to load base64 image: %s", e.what()));
    }
    setImageTexture(texture);
}

void UIWidget::setQRCode(const std::string& code, int border)
{
    // The quiet zone is bounded so that the picture stays a texture the device can take.
    const int max = g_graphics.getMaxTextureSize();
    const ImagePtr image = border >= 0 && border <= max / 2 ? Image::fromQRCode(code, border) : nullptr;
    TexturePtr texture;
    if (image && image->getWidth() <= max) {
        texture = stdext::make_shared_object<Texture>(image);
        // Made once for this widget: not worth a place in the atlas.
        texture->setCacheable(false);
    } else {
        g_logger.error(stdext::format("unable to create QR code for widget '%s'", m_id));
    }
    setImageTexture(texture);
}

void UIWidget::setImageBorder(int border)
{
    m_imageBorder = Sides{border, border, border, border};
    recacheBorderedImage();
}

int UIWidget::getImageTextureWidth() const
{
    return m_imageTexture ? m_imageTexture->getWidth() : 0;
}

int UIWidget::getImageTextureHeight() const
{
    return m_imageTexture ? m_imageTexture->getHeight() : 0;
}

// ---------------------------------------------------------------------------------------------------
// Style keys

void UIWidget::parseImageStyle(const ZUMLNodePtr& styleNode)
{
    static const UIStyleKeys keys = {
        UI_STYLE_KEY("qr", w.setQRCode(n->value(), 1)),
        UI_STYLE_KEY("qr-code", w.setQRCode(n->value(), 1)),
        UI_STYLE_KEY("image-source", w.setImageSource(stdext::resolve_path(n->value(), n->source()))),
        UI_STYLE_KEY("image-source-base64", w.setImageSourceBase64(n->value())),
        UI_STYLE_KEY("image-offset-x", w.setImageOffsetX(n->value<int>())),
        UI_STYLE_KEY("image-offset-y", w.setImageOffsetY(n->value<int>())),
        UI_STYLE_KEY("image-offset", w.setImageOffset(n->value<Point>())),
        UI_STYLE_KEY("image-width", w.setImageWidth(n->value<int>())),
        UI_STYLE_KEY("image-height", w.setImageHeight(n->value<int>())),
        UI_STYLE_KEY("image-size", w.setImageSize(n->value<Size>())),
        UI_STYLE_KEY("image-rect", w.setImageRect(n->value<Rect>())),
        UI_STYLE_KEY("image-clip", w.setImageClip(n->value<Rect>())),
        UI_STYLE_KEY("image-fixed-ratio", w.setImageFixedRatio(n->value<bool>())),
        UI_STYLE_KEY("image-repeated", w.setImageRepeated(n->value<bool>())),
        UI_STYLE_KEY("image-smooth", w.setImageSmooth(n->value<bool>())),
        UI_STYLE_KEY("image-color", w.setImageColor(n->value<Color>())),
        UI_STYLE_KEY("image-border-top", w.setImageBorderTop(n->value<int>())),
        UI_STYLE_KEY("image-border-right", w.setImageBorderRight(n->value<int>())),
        UI_STYLE_KEY("image-border-bottom", w.setImageBorderBottom(n->value<int>())),
        UI_STYLE_KEY("image-border-left", w.setImageBorderLeft(n->value<int>())),
        UI_STYLE_KEY("image-border", w.setImageBorder(n->value<int>())),
        UI_STYLE_KEY("image-auto-resize", w.setImageAutoResize(n->value<bool>())),
        UI_STYLE_KEY("image-shader", w.setImageShader(n->value())),
    };
    applyStyleKeys(*this, styleNode, keys);
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid()) return;
    const bool tiled = m_imageBordered || (m_imageRepeated && !m_imageFixedRatio);
    const Rect area = tiled ? reachableScreenArea() : Rect();
    if (m_imageMustRecache || screenCoords != m_imageCachedScreenCoords || area != m_imageCachedArea ||
        m_imageTexture->getSize() != m_imageCachedTextureSize)
        buildImageCoords(screenCoords, area);
    // Marks the texture only when the value changes.
    m_imageTexture->setSmooth(m_imageSmooth);
    // The item's copy shares the buffers and marks them cached: the next rebuild takes fresh ones.
    DrawQueueItemTextureCoords* item =
        m_imageShader.empty()
            ? new DrawQueueItemTextureCoords(*m_imageCoords, m_imageTexture, m_imageColor)
            : new DrawQueueItemImageWithShader(*m_imageCoords, m_imageTexture, m_imageColor, m_imageShader);
    // Another widget showing the texture may set it otherwise before the frame is drawn.
    item->setSmooth(m_imageSmooth);
    g_drawQueue->add(item);
}

Rect UIWidget::reachableScreenArea() const
{
    const Size window = g_window.getSize();
    if (window.width() < 1 || window.height() < 1) return Rect();
    // The rotation of each widget from this one up to the root, about its centre, is what the painter
    // applies to this drawing, the innermost first: undoing them from the root down, each turns the
    // area back and takes the bounding box, widened for the rounding of the painter's float matrices.
    std::vector<const UIWidget*> turned;
    for (const UIWidget* w = this; w; w = w->m_parent.get())
        turned.push_back(w);
    Rect area(Point(0, 0), window);
    for (auto it = turned.rbegin(); it != turned.rend(); ++it) {
        const UIWidget* w = *it;
        if (w->m_rotation >= -0.1f && w->m_rotation <= 0.1f) continue;
        const double a = -double(w->m_rotation * 0.017453293f);
        if (!std::isfinite(a)) continue; // such a turn shows nothing at all
        const double cx = double((int64(w->m_rect.left()) + w->m_rect.right()) / 2);
        const double cy = double((int64(w->m_rect.top()) + w->m_rect.bottom()) / 2);
        double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
        for (const double x : {double(area.left()), double(area.right()) + 1}) {
            for (const double y : {double(area.top()), double(area.bottom()) + 1}) {
                const double px = cx + std::cos(a) * (x - cx) - std::sin(a) * (y - cy);
                const double py = cy + std::sin(a) * (x - cx) + std::cos(a) * (y - cy);
                x1 = std::min(x1, px), y1 = std::min(y1, py), x2 = std::max(x2, px), y2 = std::max(y2, py);
            }
        }
        const double margin = 2 + 1e-5 * (std::abs(cx) + std::abs(cy) + (x2 - x1) + (y2 - y1));
        const auto pixel = [](double v) { return int(std::clamp(v, double(INT32_MIN / 2), double(INT32_MAX / 2))); };
        area = Rect::fromCorners(pixel(std::floor(x1 - margin)), pixel(std::floor(y1 - margin)),
                                 pixel(std::ceil(x2 + margin)), pixel(std::ceil(y2 + margin)));
    }
    return area;
}

void UIWidget::buildImageCoords(const Rect& screenCoords, const Rect& area)
{
    if (!m_imageCoords) m_imageCoords = std::make_unique<QuadBuffer>();
    QuadBuffer& coords = *m_imageCoords;
    // A recorded item may still be drawn from the old arrays: never write into them.
    if (coords.isCached()) coords.detach(true);
    coords.clear();
    m_imageCachedScreenCoords = screenCoords;
    m_imageCachedArea = area;
    m_imageCachedTextureSize = m_imageTexture->getSize();
    m_imageMustRecache = false;
    ++m_imageRebuilds;

    const Rect dest = placedIn(m_imageRect, screenCoords);
    const Size texture = m_imageTexture->getSize();
    const Rect src = m_imageClip.isValid() ? m_imageClip : Rect(0, 0, texture.width(), texture.height());

    if (m_imageBordered) {
        const Sides& b = m_imageBorder;
        addNineSlice(coords, dest, src, b.top, b.right, b.bottom, b.left, area);
    } else if (m_imageFixedRatio) {
        coords.addRect(dest, fixedRatioSource(dest.size(), texture));
    } else if (m_imageRepeated) {
        coords.addRepeatedRects(dest, src, area);
    } else {
        coords.addRect(dest, src);
    }
}
