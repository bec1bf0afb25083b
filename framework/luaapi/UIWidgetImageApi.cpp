/*
 * Adds the image properties to the UIWidget class table it is given. Setters come first and
 * getters after them, and most properties appear in both groups; the exceptions are noted where
 * they occur.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetImage(UIWidgetTable& table)
{
    // The image can be supplied in three ways, as a QR code, a source or Base64 text, and none of
    // the three has a getter here.
    table.bind(LUA_MEMBER(UIWidget, setQRCode));
    table.bind(LUA_MEMBER(UIWidget, setImageSource));
    table.bind(LUA_MEMBER(UIWidget, setImageSourceBase64));
    table.bind(LUA_MEMBER(UIWidget, setImageClip));
    // Offset and size can be set per component or as a whole, and the getters offer the same
    // choice.
    table.bind(LUA_MEMBER(UIWidget, setImageOffsetX));
    table.bind(LUA_MEMBER(UIWidget, setImageOffsetY));
    table.bind(LUA_MEMBER(UIWidget, setImageOffset));
    table.bind(LUA_MEMBER(UIWidget, setImageWidth));
    table.bind(LUA_MEMBER(UIWidget, setImageHeight));
    table.bind(LUA_MEMBER(UIWidget, setImageSize));
    table.bind(LUA_MEMBER(UIWidget, setImageRect));
    table.bind(LUA_MEMBER(UIWidget, setImageColor));
    table.bind(LUA_MEMBER(UIWidget, setImageFixedRatio));
    // Write-only for scripts: the fixed ratio, smooth and auto-resize flags have queries, this one
    // does not.
    table.bind(LUA_MEMBER(UIWidget, setImageRepeated));
    table.bind(LUA_MEMBER(UIWidget, setImageSmooth));
    table.bind(LUA_MEMBER(UIWidget, setImageAutoResize));
    table.bind(LUA_MEMBER(UIWidget, setImageBorderTop));
    table.bind(LUA_MEMBER(UIWidget, setImageBorderRight));
    table.bind(LUA_MEMBER(UIWidget, setImageBorderBottom));
    table.bind(LUA_MEMBER(UIWidget, setImageBorderLeft));
    // Complements the four per-side setters. Reading works per side only, as no getImageBorder is
    // bound.
    table.bind(LUA_MEMBER(UIWidget, setImageBorder));
    table.bind(LUA_MEMBER(UIWidget, getImageClip));
    table.bind(LUA_MEMBER(UIWidget, getImageOffsetX));
    table.bind(LUA_MEMBER(UIWidget, getImageOffsetY));
    table.bind(LUA_MEMBER(UIWidget, getImageOffset));
    table.bind(LUA_MEMBER(UIWidget, getImageWidth));
    table.bind(LUA_MEMBER(UIWidget, getImageHeight));
    table.bind(LUA_MEMBER(UIWidget, getImageSize));
    table.bind(LUA_MEMBER(UIWidget, getImageRect));
    table.bind(LUA_MEMBER(UIWidget, getImageColor));
    table.bind(LUA_MEMBER(UIWidget, isImageFixedRatio));
    table.bind(LUA_MEMBER(UIWidget, isImageSmooth));
    table.bind(LUA_MEMBER(UIWidget, isImageAutoResize));
    table.bind(LUA_MEMBER(UIWidget, getImageBorderTop));
    table.bind(LUA_MEMBER(UIWidget, getImageBorderRight));
    table.bind(LUA_MEMBER(UIWidget, getImageBorderBottom));
    table.bind(LUA_MEMBER(UIWidget, getImageBorderLeft));
    // The texture's dimensions are separate from the image size above and have no setters.
    table.bind(LUA_MEMBER(UIWidget, getImageTextureWidth));
    table.bind(LUA_MEMBER(UIWidget, getImageTextureHeight));
}
