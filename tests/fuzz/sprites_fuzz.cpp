// Sprite files as the sprite manager reads them from disk. The first input byte switches features 18
// (U32 count), 56 (alpha bytes) and 118 (streamed reading); the rest is read as a classic file, as the
// records of an own-format file (each payload enciphered here, so the runs inside are what varies) and
// as a CWM archive. A load fails with a logged line or gives sprites of the file's size; decoding
// fails only with our exception; and the own format written from what was read reads back the same.
#include "FuzzWriteDir.h"

#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/session/Game.h>
#include <cstdint>
#include <cstdlib>
#include <framework/graphics/Image.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

// Sprites decoded per load: enough to reach every run of a small input.
constexpr int MaxDecoded = 64;

// Header value and count as they stand, then each (U16 size, payload) with the payload enciphered.
std::string ownFile(const std::string& input)
{
    std::string out = "ZUKX" + input.substr(0, 8);
    if (input.size() < 8) return out;
    uint64_t header = 0;
    for (int i = 0; i < 4; ++i)
        header |= uint64_t(uint8_t(input[i])) << (8 * i);
    size_t at = 8;
    for (uint64_t id = 1; at + 2 <= input.size(); ++id) {
        const size_t size = uint8_t(input[at]) | uint8_t(input[at + 1]) << 8;
        std::string payload = input.substr(at + 2, size);
        g_crypt.blockEncrypt(reinterpret_cast<uint8_t*>(payload.data()), int(payload.size()), id + header);
        out += input.substr(at, 2) + payload;
        at += 2 + payload.size();
    }
    return out;
}

// Transparent pixels lose their colour in a written file.
bool sameVisiblePixels(const ImagePtr& a, const ImagePtr& b)
{
    if (!a || !b) return !a && !b;
    if (a->getSize() != b->getSize()) return false;
    for (int i = 0; i < a->getPixelCount() * 4; i += 4) {
        const uint8_t* p = a->getPixelData() + i;
        const uint8_t* q = b->getPixelData() + i;
        if (p[3] != q[3] || (p[3] != 0 && (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]))) return false;
    }
    return true;
}

void decodeSome(SpriteManager& sprites, bool cwm)
{
    for (int id = -1; id <= std::min(sprites.getSpritesCount(), MaxDecoded) + 1; ++id) {
        try {
            const ImagePtr image = sprites.getSpriteImage(id);
            if (image && !cwm && (image->getWidth() != 32 || image->getHeight() != 32)) std::abort();
        } catch (const stdext::exception&) {
        }
    }
}

// What the own format keeps of the sprites read: the same pixels, for files small enough to rewrite.
void checkRewrite(SpriteManager& sprites)
{
    if (sprites.getSpritesCount() > MaxDecoded) return;
    try {
        sprites.encryptSprites("out.spr");
    } catch (const stdext::exception&) {
        return; // a sprite that does not decode
    }
    SpriteManager reread;
    if (!reread.loadSpr("/out")) std::abort();
    for (int id = 1; id <= sprites.getSpritesCount(); ++id)
        if (!sameVisiblePixels(sprites.getSpriteImage(id), reread.getSpriteImage(id))) std::abort();
}

void load(const std::string& name, const std::string& bytes, uint8_t flags, bool cwm)
{
    g_game.setFeature(Kav::GameSpritesU32, flags & 1);
    g_game.setFeature(Kav::GameSpritesAlphaChannel, flags & 2);
    g_game.setFeature(Kav::GameStreamDataFiles, flags & 4);
    if (!g_resources.writeFileContents(name + (cwm ? ".cwm" : ".spr"), bytes)) std::abort();
    if (!g_sprites.loadSpr("/" + name)) return;
    if (!g_sprites.isLoaded() || g_sprites.getSpriteSize() <= 0) std::abort();
    decodeSome(g_sprites, cwm);
    if (!cwm) checkRewrite(g_sprites);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzWriteDir("sprites", [] { g_sprites.terminate(); }), true);
    (void)ready;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    load("classic", file, flags, false);
    load("own", ownFile(file), flags, false);
    load("archive", file, flags, true);
    return 0;
}
