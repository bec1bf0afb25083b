// The painter's seven programs, each drawing one quad straight into a frame buffer (blending off, so
// the pixels are what the program wrote). Thresholds are tested with float textures, where 0.01,
// 0.02 and 0.9 are exact.
#include "graphics_test_support.h"

#include <array>
#include <framework/graphics/FrameBuffer.h>
#include <framework/graphics/ShaderProgram.h>

namespace {

using RGBA = std::array<int, 4>;

// A GL texture of its own, nearest filtering: 8-bit from bytes or 32-bit float from floats.
class RawTexture
{
public:
    // `texels` holds four floats per texel, row by row, so it needs at least width * height * 4
    // entries; GL reads that many without checking the vector. The 32-bit float format keeps a
    // value such as 0.01f as given instead of rounding it to a 255th.
    RawTexture(int width, int height, const std::vector<float>& texels) : m_size(width, height)
    {
        // Leaves the new texture bound, which is what makes the upload on the next line land in
        // it.
        create();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    RawTexture(int width, int height, const std::vector<uint8>& texels) : m_size(width, height)
    {
        create();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~RawTexture() { glDeleteTextures(1, &m_id); }
    GLuint id() const { return m_id; }
    Matrix3 matrix() const { return Texture::textureMatrix(m_size, false); }

private:
    // Generates the texture and binds it on the active unit. The constructors upload into that
    // binding and then clear it, so the unit ends up with no texture rather than its former one.
    void create()
    {
        glGenTextures(1, &m_id);
        glBindTexture(GL_TEXTURE_2D, m_id);
        // The default minifying filter reads mipmaps. The constructors upload level 0 alone, so
        // without this line the texture would be incomplete and would not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    GLuint m_id = 0;
    Size m_size;
};

struct Quad
{
    Rect dest;
    Rect src;                       // texture pixels
    std::vector<float> colors = {}; // four per vertex, for the batch program
};

// Each test sets the program's own uniforms (colour, offset, colour matrix), calls draw(), then
// compares row() with the expected bytes. draw() supplies the matrices and the GL state but none
// of those uniforms, so they have to be set before it.
class BuiltinPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        fb = g_framebuffers.createFrameBuffer();
        fb->setSmooth(false);
        // Eight columns leave untouched pixels beside every quad, so a test can also see where the
        // drawing stops. row() must not be asked for more than these eight.
        fb->resize(Size(8, 2));
    }
    void TearDown() override { fb.reset(); }

    static PainterShaderProgram* program(Painter::DefaultProgram which) { return g_painter->getDefaultProgram(which); }
    static bool floatTextures() { return GLEW_ARB_texture_float; }

    // Clears to `background`, then draws each quad with the program, the texture on `unit`.
    void draw(PainterShaderProgram* program, const std::vector<Quad>& quads, const RawTexture* texture = nullptr,
              GLenum unit = GL_TEXTURE0)
    {
        // Bound before the clear, so that the clear and the quads both go to the frame buffer.
        fb->bind();
        g_painter->clear(background);
        glDisable(GL_BLEND);
        program->bind();
        program->setProjectionMatrix(Painter::projectionFor(fb->getSize()));
        program->setTransformMatrix(kIdentity3);
        // The unit's own texture comes back afterwards: units 6 and 7 hold the atlas for good.
        GLint previous = 0;
        if (texture) {
            program->setTextureMatrix(texture->matrix());
            glActiveTexture(unit);
            // The query answers for the active unit, so it has to come after glActiveTexture(unit)
            // and before the bind that replaces the texture.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            glBindTexture(GL_TEXTURE_2D, texture->id());
            glActiveTexture(GL_TEXTURE0);
        }
        for (const Quad& quad : quads) {
            // Corners in triangle strip order: top left, top right, bottom left, bottom right.
            // Rect's right and bottom are inclusive, hence the + 1: Rect(0, 0, 2, 1) has right() 1
            // and spans x 0 to 2.
            const auto strip = [](const Rect& r) {
                const float x1 = float(r.left()), y1 = float(r.top());
                const float x2 = float(r.right() + 1), y2 = float(r.bottom() + 1);
                return std::vector<float>{x1, y1, x2, y1, x1, y2, x2, y2};
            };
            const std::vector<float> vertices = strip(quad.dest), texCoords = strip(quad.src);
            // The attributes point straight at the vectors' memory, so no array buffer may be
            // bound and the vectors must live until glDrawArrays. The position and texture
            // coordinate arrays are not enabled here; the draw relies on them being enabled
            // already.
            glVertexAttribPointer(PainterShaderProgram::VertexAttr, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
            glVertexAttribPointer(PainterShaderProgram::TexCoordAttr, 2, GL_FLOAT, GL_FALSE, 0, texCoords.data());
            if (!quad.colors.empty()) {
                glEnableVertexAttribArray(PainterShaderProgram::ColorAttr);
                glVertexAttribPointer(PainterShaderProgram::ColorAttr, 4, GL_FLOAT, GL_FALSE, 0, quad.colors.data());
            }
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Turned off after each quad, so that a following quad without colours does not read
            // the freed array of this one.
            glDisableVertexAttribArray(PainterShaderProgram::ColorAttr);
        }
        if (texture) {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, GLuint(previous));
            glActiveTexture(GL_TEXTURE0);
        }
        glEnable(GL_BLEND);
        ShaderProgram::release();
        fb->release();
        // The GL calls above bypass the painter, so its state is refreshed last, after blending,
        // the program and the frame buffer have been put back.
        g_painter->refreshState();
    }

    // The first row's pixels, left to right.
    std::vector<RGBA> row(int count)
    {
        const auto pixels = fb->readPixels();
        std::vector<RGBA> out;
        for (int x = 0; x < count; ++x) {
            // Red sits in the lowest byte and alpha in the highest: 0xff996633 unpacks to {51,
            // 102, 153, 255}.
            const uint32 p = pixels[size_t(x)];
            out.push_back({int(p & 0xff), int((p >> 8) & 0xff), int((p >> 16) & 0xff), int(p >> 24)});
        }
        return out;
    }

    FrameBufferPtr fb;
    Color background{0.2f, 0.2f, 0.2f, 1.0f};
};

// The bytes of `background`: 0.2 * 255 = 51. The two must change together.
const RGBA kBackground{51, 51, 51, 255};

// Repeats the colour for the four corners, 16 floats in all, so interpolation across the quad
// yields the same colour everywhere.
std::vector<float> colorsOf(const Color& c)
{
    std::vector<float> out;
    for (int i = 0; i < 4; ++i)
        out.insert(out.end(), {c.rF(), c.gF(), c.bF(), c.aF()});
    return out;
}

// The red texel keeps its 255 under a red factor of 1, while the green one drops to 255 * 0.2 =
// 51. The third pixel shows that the quad ends after two columns.
TEST_F(BuiltinPrograms, TexturedMultipliesTheTexelByTheColour)
{
    const RawTexture texture(2, 1, std::vector<uint8>{255, 0, 0, 255, 0, 255, 0, 255});
    PainterShaderProgram* textured = program(Painter::DrawTexturedProgram);
    textured->setColor(Color(1.0f, 0.2f, 1.0f, 1.0f));
    draw(textured, {{Rect(0, 0, 2, 1), Rect(0, 0, 2, 1)}}, &texture);
    EXPECT_EQ(row(3), (std::vector<RGBA>{{255, 0, 0, 255}, {0, 51, 0, 255}, kBackground}));
}

// The quad covers columns 1 and 2, so the background must survive on both sides. No texture is
// passed, which leaves the source rectangle without effect on the result.
TEST_F(BuiltinPrograms, SolidAndLineFillWithTheColour)
{
    for (const auto which : {Painter::DrawSolidColorProgram, Painter::DrawLineProgram}) {
        PainterShaderProgram* solid = program(which);
        solid->setColor(Color(0.2f, 0.4f, 0.6f, 1.0f));
        draw(solid, {{Rect(1, 0, 2, 1), Rect(0, 0, 1, 1)}});
        EXPECT_EQ(row(4), (std::vector<RGBA>{kBackground, {51, 102, 153, 255}, {51, 102, 153, 255}, kBackground}))
            << which;
    }
}

// Alpha 0.01 still counts as empty and 0.02 takes the colour. Empty texels are written as
// transparent black, not discarded, or the background would show there. Bytes could not hold the
// limit: 2 / 255 is below 0.01 and 3 / 255 above it.
TEST_F(BuiltinPrograms, SolidOnTextureSwitchesAboveAlphaOneHundredth)
{
    if (!floatTextures()) GTEST_SKIP() << "needs float textures";
    const RawTexture texture(3, 1, std::vector<float>{1, 1, 1, 0.01f, 1, 1, 1, 0.02f, 0, 0, 0, 0});
    PainterShaderProgram* silhouette = program(Painter::DrawSolidColorOnTextureProgram);
    silhouette->setColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    draw(silhouette, {{Rect(0, 0, 3, 1), Rect(0, 0, 3, 1)}}, &texture);
    EXPECT_EQ(row(3), (std::vector<RGBA>{{0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 0, 0}}));
}

TEST_F(BuiltinPrograms, OutfitLayersColourTheMaskedRegions)
{
    if (!floatTextures()) GTEST_SKIP() << "needs float textures";
    // Six sprite texels, their masks six texels further right.
    const std::vector<std::array<float, 4>> sprites = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                                       {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}};
    const std::vector<std::array<float, 4>> masks = {{1, 1, 0, 1}, {1, 0, 0, 1},          {0, 1, 0, 1},
                                                     {0, 0, 1, 1}, {0.9f, 0.9f, 0.9f, 1}, {1, 0, 0, 1}};
    std::vector<float> texels;
    // Sprites go in first, so the mask of sprite texel x lies at x + 6, the distance given to
    // setOffset below.
    for (const auto* part : {&sprites, &masks})
        for (const auto& texel : *part)
            texels.insert(texels.end(), texel.begin(), texel.end());
    const RawTexture texture(12, 1, texels);

    PainterShaderProgram* outfit = program(Painter::DrawOutfitLayersProgram);
    outfit->setOffset(Point(6, 0));
    // One colour per column: yellow mask, red, green, blue.
    outfit->setMatrixColor({0.2f, 0.4f, 0.6f, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    draw(outfit, {{Rect(0, 0, 6, 1), Rect(0, 0, 6, 1)}}, &texture);
    // The program belongs to the painter and outlives this test, so the offset goes back to zero
    // for whatever draws with it next.
    outfit->setOffset(Point(0, 0));
    EXPECT_EQ(row(6), (std::vector<RGBA>{{51, 102, 153, 255},
                                         {255, 0, 0, 255},
                                         {0, 255, 0, 255},
                                         {0, 0, 255, 255},
                                         {255, 255, 255, 255},
                                         kBackground}))
        << "a grey mask of 0.9 leaves the sprite, a transparent sprite is discarded";
}

// With fromCorners(-10, -10, -11, -11) the inclusive right edge gives -11 + 1 = -10, so all four
// corners share the coordinate -10 and the pixel is the plain vertex red, with nothing of the
// green atlas. At 0 the green texel is sampled and scaled to 51.
TEST_F(BuiltinPrograms, BatchTakesTheVertexColourLeftOfZero)
{
    const RawTexture atlas(1, 1, std::vector<uint8>{0, 255, 0, 255});
    draw(program(Painter::DrawNewProgram),
         {{Rect(0, 0, 1, 1), Rect::fromCorners(-10, -10, -11, -11), colorsOf(Color(1.0f, 0.0f, 0.0f, 1.0f))},
          // Every corner at texture coordinate 0: the atlas is sampled, tinted by the vertex colour.
          {Rect(1, 0, 1, 1), Rect::fromCorners(0, 0, -1, -1), colorsOf(Color(1.0f, 0.2f, 1.0f, 1.0f))}},
         &atlas, GL_TEXTURE6);
    EXPECT_EQ(row(3), (std::vector<RGBA>{{255, 0, 0, 255}, {0, 51, 0, 255}, kBackground}));
}

// The offset moves the quad on screen, not its texture coordinates: drawn at columns 0 and 1, it
// appears at 2 and 3.
TEST_F(BuiltinPrograms, TextIsShiftedByTheOffset)
{
    const RawTexture white(1, 1, std::vector<uint8>{255, 255, 255, 255});
    PainterShaderProgram* text = program(Painter::DrawTextProgram);
    text->setColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    text->setOffset(Point(2, 0));
    draw(text, {{Rect(0, 0, 2, 1), Rect(0, 0, 1, 1)}}, &white);
    text->setOffset(Point(0, 0));
    EXPECT_EQ(row(5), (std::vector<RGBA>{kBackground, kBackground, {0, 0, 255, 255}, {0, 0, 255, 255}, kBackground}));
}

} // namespace
