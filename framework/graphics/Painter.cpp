/*
 * Holds the drawing state (resolution, matrices, colour, blending, clip, texture and shader
 * program) and passes the parts GL must know on to it. The setters for blending, clip and texture
 * compare with the cached value and skip GL when nothing changes, so code that alters these GL
 * settings directly must have them sent again with refreshState. Nested drawing brackets its
 * changes with saveState or saveAndResetState and restoreSavedState, while the transform has an
 * additional stack of its own.
 */
#include <algorithm>
#include <cmath>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/PainterShaders.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>
#include <framework/platform/PlatformWindow.h>
#include <framework/stdext/Logger.h>

Painter* g_painter = nullptr;

namespace {

// The clip that resetState and fresh saved slots use to mean no clipping.
const Rect kNoClip{0, 0, 0, 0};

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    // Column-major: element (row r, column c) sits at c * 3 + r.
    Matrix3 out{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            float sum = 0;
            // Computes a * b. For column vectors this applies b first and then a, which the
            // transform methods below rely on.
            for (int k = 0; k < 3; ++k)
                sum += a[k * 3 + r] * b[c * 3 + k];
            out[c * 3 + r] = sum;
        }
    return out;
}

} // namespace

Painter::Painter()
{
    for (PainterState& state : m_savedStates)
        state.clipRect = kNoClip;
    setResolution(g_window.getSize());
    resetState();

    using namespace PainterShaders;
    struct Source
    {
        const char* name;
        std::string vertex;
        std::string fragment;
        bool colorMatrix;
    };
    // The index in this table is the index in m_defaultPrograms, so the order must follow the
    // DefaultProgram enum.
    const Source sources[DefaultProgramCount] = {
        {"drawTexturedProgram", vertexMainWithTexCoords + vertexPositionWithDepth, fragmentMain + fragmentPixelTextured,
         false},
        {"drawSolidColorProgram", vertexMainPositionOnly + vertexPositionWithDepth, fragmentMain + fragmentPixelSolid,
         false},
        {"drawSolidColorOnTextureProgram", vertexMainWithTexCoords + vertexPositionWithDepth,
         fragmentMain + fragmentPixelSolidOnTexture, false},
        {"drawOutfitLayersProgram", outfitLayersVertex, outfitLayersFragment, true},
        {"drawNewProgram", batchVertex, batchFragment, false},
        {"drawTextProgram", textVertex, textFragment, false},
        {"drawLineProgram", lineVertex, lineFragment, false},
    };
    bool complete = true;
    // The loop goes on after a failure, so that one run tries all programs before the fatal
    // message.
    for (int i = 0; i < DefaultProgramCount; ++i) {
        m_defaultPrograms[i] = PainterShaderProgram::create(sources[i].name, sources[i].vertex, sources[i].fragment,
                                                            sources[i].colorMatrix);
        complete = complete && m_defaultPrograms[i];
    }
    if (!complete) g_logger.fatal("Can't setup default shaders, check log file for details");
    ShaderProgram::release();
    g_graphics.checkGlError("Painter", __FILE__, __LINE__);
}

Painter::~Painter()
{
    m_texture.reset();
    // restoreSavedState leaves the texture reference in its slot, so slots that are no longer in
    // use can still hold textures.
    for (PainterState& state : m_savedStates)
        state.texture.reset();
    for (PainterShaderProgramPtr& program : m_defaultPrograms)
        program.reset();
}

void Painter::resetGlState()
{
    // Both attribute arrays are enabled here once and stay on until releaseGlState.
    refreshState();
    glEnableVertexAttribArray(PainterShaderProgram::VertexAttr);
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
}

void Painter::releaseGlState()
{
    glDisableVertexAttribArray(PainterShaderProgram::VertexAttr);
    glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
    ShaderProgram::release();
}

// Sends the cached state to GL without comparing. The blend equation and the colour mask have no
// cached value and go back to plain adding and all channels.
void Painter::refreshState()
{
    glViewport(0, 0, m_resolution.width(), m_resolution.height());
    updateCompositionMode();
    glBlendEquation(GL_FUNC_ADD);
    updateClipRect();
    if (m_boundTextureId != 0) glBindTexture(GL_TEXTURE_2D, m_boundTextureId);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void Painter::setShaderProgram(const PainterShaderProgramPtr& program)
{
    m_shaderProgram = program.get();
}

void Painter::setTexture(const TexturePtr& texture)
{
    m_texture = texture;
    if (!texture) {
        // GL keeps its binding; just the remembered id is cleared, so the next texture is bound
        // even if it is the same one.
        m_boundTextureId = 0;
        return;
    }
    // update comes first, so the matrix and the id read below already reflect it.
    texture->update();
    m_textureMatrix = texture->getTransformMatrix();
    const uint32 id = texture->getId();
    if (id != m_boundTextureId) {
        m_boundTextureId = id;
        if (id != 0) glBindTexture(GL_TEXTURE_2D, id);
    }
}

Matrix3 Painter::projectionFor(const Size& resolution)
{
    const float w = static_cast<float>(resolution.width());
    const float h = static_cast<float>(resolution.height());
    // Maps pixels with the origin at the top left to GL's -1 to 1 range. At 800x600, (0, 0)
    // becomes (-1, 1) and (800, 600) becomes (1, -1); the negative height factor turns the y axis
    // over.
    return {2.0f / w, 0, 0, 0, -2.0f / h, 0, -1, 1, 1};
}

void Painter::setResolution(const Size& resolution)
{
    const bool resized = resolution != m_resolution;
    m_resolution = resolution;
    m_projectionMatrix = projectionFor(resolution);
    // False during construction, when g_painter does not point here yet; resetGlState sets the
    // viewport afterwards.
    if (g_painter == this) glViewport(0, 0, resolution.width(), resolution.height());
    // The scissor counts rows from the bottom of the target: a clip kept across a new target height
    // (a restore whose clip equals the one set inside the frame buffer) must be flipped again.
    if (resized && m_clipRect.isValid()) updateClipRect();
}

void Painter::setCompositionMode(int mode)
{
    if (mode == m_compositionMode) return;
    m_compositionMode = mode;
    updateCompositionMode();
}

void Painter::updateCompositionMode()
{
    switch (m_compositionMode) {
    case CompositionMode_Normal:
        // Colour is blended by the source's alpha, while the alphas are added: 0.5 over 0.5 leaves
        // 1 in the target.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        break;
    case CompositionMode_Multiply:
        // Source times target, plus the target weighted by one minus the source's alpha.
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case CompositionMode_Add:
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case CompositionMode_Replace:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case CompositionMode_DestBlending:
        // The target's alpha decides: where it is 1 the old colour stays, where it is 0 the new
        // one is taken.
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    case CompositionMode_Light:
        // Multiplies the target by the source, so white leaves it as it is and black turns it
        // black.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    case CompositionMode_EraseAlpha:
        // Leaves the colour alone and overwrites the target's alpha with the source's.
        glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case CompositionMode_EraseAlphaRGB:
        // Leaves the colour alone and adds the source's alpha to the target's.
        glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ONE);
        break;
    case CompositionMode_DestAlpha:
        // Colour as in DestBlending, but the alphas are added.
        glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE, GL_ONE);
        break;
    // An unknown mode leaves the previous blend factors in force.
    default:
        break;
    }
}

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect) return;
    m_clipRect = clipRect;
    updateClipRect();
}

void Painter::updateClipRect()
{
    const int h = m_resolution.height();
    if (!m_clipRect.isValid()) {
        glScissor(0, 0, m_resolution.width(), h);
        glDisable(GL_SCISSOR_TEST);
    } else {
        glEnable(GL_SCISSOR_TEST);
        // Bottom up, and held to the target in 64 bits: a script's rectangle may reach both ends of the
        // int range, whose width no int holds.
        const int64 w = m_resolution.width();
        const int64 x1 = std::clamp<int64>(m_clipRect.left(), 0, w);
        const int64 x2 = std::clamp<int64>(int64(m_clipRect.right()) + 1, 0, w);
        // right and bottom are the last pixels inside, hence the one added or subtracted. With h =
        // 600, a clip from row 10 to row 109 gives y1 = 490 and y2 = 590, a height of 100. A clip
        // wholly outside the target ends up with no area, so nothing is drawn.
        const int64 y1 = std::clamp<int64>(h - int64(m_clipRect.bottom()) - 1, 0, h);
        const int64 y2 = std::clamp<int64>(h - int64(m_clipRect.top()), 0, h);
        glScissor(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
    }
}

void Painter::setOffset(const Point& offset)
{
    // The offset goes straight into the current program and is not kept here: set the program
    // first, and note that saveState does not record it.
    if (m_shaderProgram) m_shaderProgram->setOffset(offset);
}

void Painter::multiplyTransform(const Matrix3& m)
{
    // The new matrix goes on the left, so it acts after the transforms already there.
    m_transformMatrix = multiply(m, m_transformMatrix);
}

void Painter::translate(float x, float y)
{
    multiplyTransform({1, 0, 0, 0, 1, 0, x, y, 1});
}

void Painter::rotate(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // With y pointing down on the screen, a positive angle turns clockwise.
    multiplyTransform({c, s, 0, -s, c, 0, 0, 0, 1});
}

void Painter::rotateAround(float x, float y, float angle)
{
    // The steps act in the order written: pivot to the origin, turn, move back. Around (10, 10) by
    // a quarter turn, (20, 10) becomes (10, 0), then (0, 10), then (10, 20).
    translate(-x, -y);
    rotate(angle);
    translate(x, y);
}

void Painter::rotateAroundFirst(float x, float y, float angle)
{
    // The rotation is built alone and put to the right of the old matrix, so it acts before it and
    // the pivot is given in untransformed coordinates.
    const Matrix3 outer = m_transformMatrix;
    m_transformMatrix = kIdentity3;
    rotateAround(x, y, angle);
    m_transformMatrix = multiply(outer, m_transformMatrix);
}

void Painter::pushTransformMatrix()
{
    // saveState and resetState do not touch this stack, so pushes and pops have to balance by
    // themselves.
    m_transformStack.push_back(m_transformMatrix);
}

void Painter::popTransformMatrix()
{
    if (m_transformStack.empty()) {
        g_logger.error("Painter: popTransformMatrix without a pushed matrix");
        return;
    }
    m_transformMatrix = m_transformStack.back();
    m_transformStack.pop_back();
}

void Painter::saveState()
{
    if (m_savedStateCount >= kMaxSavedStates) {
        g_logger.error("Painter: too many saved states");
        // Still counted, though nothing is stored, so that the matching restore is recognised and
        // ignored and the outer ones find their own slots.
        ++m_savedStateCount;
        return;
    }
    PainterState& state = m_savedStates[m_savedStateCount++];
    state.resolution = m_resolution;
    state.transformMatrix = m_transformMatrix;
    state.projectionMatrix = m_projectionMatrix;
    state.textureMatrix = m_textureMatrix;
    state.color = m_color;
    state.compositionMode = m_compositionMode;
    state.clipRect = m_clipRect;
    state.texture = m_texture;
    state.shaderProgram = m_shaderProgram;
}

void Painter::restoreSavedState()
{
    if (m_savedStateCount <= 0) {
        g_logger.error("Painter: restoreSavedState without a saved state");
        return;
    }
    if (--m_savedStateCount >= kMaxSavedStates) return;
    PainterState& state = m_savedStates[m_savedStateCount];
    // Comes first because it rebuilds the projection, which the saved one must then replace, and
    // because the clip below is converted with the target's height.
    setResolution(state.resolution);
    m_transformMatrix = state.transformMatrix;
    m_projectionMatrix = state.projectionMatrix;
    m_textureMatrix = state.textureMatrix;
    m_color = state.color;
    setCompositionMode(state.compositionMode);
    setClipRect(state.clipRect);
    m_shaderProgram = state.shaderProgram;
    // Setting a different texture also takes the texture matrix from it; with the same texture the
    // saved matrix stays.
    if (state.texture != m_texture) setTexture(state.texture);
}

// Resolution, projection and texture matrix are kept. No program is selected afterwards, so one
// must be set before setOffset has any effect.
void Painter::resetState()
{
    m_color = Color::white;
    if (m_compositionMode != CompositionMode_Normal) {
        m_compositionMode = CompositionMode_Normal;
        updateCompositionMode();
    }
    if (m_clipRect != kNoClip) {
        m_clipRect = kNoClip;
        updateClipRect();
    }
    m_shaderProgram = nullptr;
    if (m_texture) setTexture(nullptr);
    m_transformMatrix = kIdentity3;
}

void Painter::saveAndResetState()
{
    saveState();
    resetState();
}

void Painter::clear(const Color& color)
{
    glClearColor(color.rF(), color.gF(), color.bF(), color.aF());
    // glClear obeys the scissor, so this clears just the clip when one is set; blending does not
    // apply.
    glClear(GL_COLOR_BUFFER_BIT);
}

void Painter::clearRect(const Color& color, const Rect& rect)
{
    const Rect previous = m_clipRect;
    // Needs a valid rectangle, as an invalid one turns the scissor off and the whole target would
    // be cleared.
    setClipRect(rect);
    clear(color);
    setClipRect(previous);
}

PainterShaderProgram* Painter::getDefaultProgram(DefaultProgram which) const
{
    // The painter keeps ownership, so the pointer must not be used after the painter is deleted.
    return m_defaultPrograms[which].get();
}
