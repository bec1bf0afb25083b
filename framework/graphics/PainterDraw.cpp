// The painter's draw operations: the quad-buffer primitive and what is built on it, cached text,
// lines and the batch.
#include <algorithm>
#include <framework/graphics/Atlas.h>
#include <framework/graphics/HardwareBuffer.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/gl.h>

// drawCoords casts its mode straight to GLenum, so the header's plain integers have to equal GL's
// own values.
static_assert(Painter::kTriangles == GL_TRIANGLES && Painter::kTriangleStrip == GL_TRIANGLE_STRIP);

namespace {

// Another texture, or the current one given new contents since it was bound: a reload on the logic
// thread drops its GL name between two draws of one frame.
bool mustSetTexture(const TexturePtr& texture, const TexturePtr& current, uint32 boundId)
{
    // A null texture goes to setTexture only when another one is current; the id is read only from
    // a texture that exists.
    return texture != current || (texture && texture->getId() != boundId);
}

} // namespace

void Painter::pointAttribute(int attr, const VertexArray& array)
{
    // While a buffer is bound, GL takes the pointer argument as a byte offset into it, so nullptr
    // means the buffer's start.
    if (const HardwareBuffer* buffer = array.getHardwareBuffer()) {
        buffer->bind();
        glVertexAttribPointer(static_cast<GLuint>(attr), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        // The attribute remembers its buffer from the pointer call, so unbinding does not detach
        // it. A buffer left bound would make the next client-memory pointer count as an offset.
        HardwareBuffer::unbind(HardwareBuffer::VertexBuffer);
    } else {
        // GL reads client memory at the draw call, not here, so the array must stay alive and
        // unchanged until then.
        glVertexAttribPointer(static_cast<GLuint>(attr), 2, GL_FLOAT, GL_FALSE, 0, array.data());
    }
}

void Painter::bindWithMatrices(PainterShaderProgram* program)
{
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setTextureMatrix(m_textureMatrix);
}

// Uniform setters act on the bound program, so the bind comes first. Unlike bindWithMatrices, this
// also sends colour, resolution and time, which a custom program may use.
void Painter::prepareProgram(PainterShaderProgram* program, bool textured)
{
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
    }
    // The outfit fragment shader declares u_Color as a mat4 holding four layer colours, so it
    // takes the colour matrix where other programs take the single painter colour.
    if (program == m_defaultPrograms[DrawOutfitLayersProgram].get())
        program->setMatrixColor(m_matrixColor);
    else
        program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();
}

// Runs are clamped to the geometry: a run list longer than the text it colours (scripts build
// them) must not make GL read past the arrays. Returns the draw calls issued.
static uint32 drawRunsOf(PainterShaderProgram* program, const ColorRuns& runs, int vertexCount)
{
    // A quad is two triangles, six vertices. With 36 vertices there are 6 quads, and runs ending
    // at 3, 5 and 9 draw vertices 0-17, 18-29 and, after clamping 9 to 6, 30-35. Quads past the
    // last run's end are not drawn.
    const int quads = vertexCount / 6;
    int previous = 0;
    uint32 calls = 0;
    for (const auto& [end, color] : runs) {
        const int clamped = std::clamp(end, 0, quads);
        // Ends are exclusive quad indexes meant to rise; a run ending before the previous one
        // would give GL a negative count, so it is passed over.
        if (clamped < previous) continue;
        program->setColor(color);
        glDrawArrays(GL_TRIANGLES, previous * 6, (clamped - previous) * 6);
        ++calls;
        previous = clamped;
    }
    return calls;
}

void Painter::drawCoords(QuadBuffer& coords, int mode, const ColorRuns* runs)
{
    // The upload comes before the pointers are set, so that pointAttribute finds a GL buffer made
    // by this very call.
    coords.uploadOnce();
    const VertexArray& vertices = coords.getVertexArray();
    const VertexArray& texCoords = coords.getTextureCoordArray();

    const int n = static_cast<int>(vertices.count() / 2);
    if (n == 0) return;
    // Coordinates without a texture, or a texture without coordinates, are drawn untextured.
    const bool textured = !texCoords.empty() && m_texture;
    PainterShaderProgram* program = m_shaderProgram ? m_shaderProgram : m_defaultPrograms[DrawTexturedProgram].get();
    prepareProgram(program, textured);

    // An enabled array is read by the draw even when this geometry has no coordinates, and its
    // pointer could still lead to an earlier draw's memory. The other draws count on the array
    // being enabled, hence the matching enable at the end.
    if (textured)
        pointAttribute(PainterShaderProgram::TexCoordAttr, texCoords);
    else
        glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
    pointAttribute(PainterShaderProgram::VertexAttr, vertices);

    // Each run replaces the colour that prepareProgram has just set.
    if (mode == kTriangles && runs)
        drawRunsOf(program, *runs, n);
    else if (mode == kTriangles || mode == kTriangleStrip)
        glDrawArrays(static_cast<GLenum>(mode), 0, n);
    vertexCounter += static_cast<uint32>(n);
    drawCallCounter += 1;

    if (!textured) glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
}

void Painter::drawTextureCoords(QuadBuffer& coords, const TexturePtr& texture, const ColorRuns* runs)
{
    // This has to precede drawCoords, which tests m_texture and sends m_textureMatrix. The texture
    // stays current afterwards.
    if (mustSetTexture(texture, m_texture, m_boundTextureId)) setTexture(texture);
    drawCoords(coords, kTriangles, runs);
}

void Painter::drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src)
{
    if (!dest.isValid() || !src.isValid() || !texture) return;
    if (mustSetTexture(texture, m_texture, m_boundTextureId)) setTexture(texture);
    // Drawn before, so cached: it starts again from fresh arrays.
    m_quadBuffer.clear();
    // The quad is drawn as a strip, not as separate triangles, so the vertex order of addQuad and
    // the mode below must agree.
    m_quadBuffer.addQuad(dest, src);
    drawCoords(m_quadBuffer, kTriangleStrip);
}

// Shared set-up of both cached text draws. It uses the text program even when a custom program is
// set, and leaves the colour to the caller. The texture goes first because bindWithMatrices sends
// the texture matrix.
void Painter::prepareTextProgram(const Point& offset, QuadBuffer& coords, const TexturePtr& texture)
{
    if (mustSetTexture(texture, m_texture, m_boundTextureId)) setTexture(texture);
    PainterShaderProgram* program = m_defaultPrograms[DrawTextProgram].get();
    bindWithMatrices(program);
    // The shader adds the offset to each vertex, so cached text moves without its arrays being
    // rebuilt.
    program->setOffset(offset);
    pointAttribute(PainterShaderProgram::VertexAttr, coords.getVertexArray());
    pointAttribute(PainterShaderProgram::TexCoordAttr, coords.getTextureCoordArray());
}

void Painter::drawCachedText(const Point& offset, QuadBuffer& coords, const Color& color, const TexturePtr& texture)
{
    prepareTextProgram(offset, coords, texture);
    const int n = static_cast<int>(coords.getVertexArray().count() / 2);
    // The text program is still bound from prepareTextProgram; the colour is the argument, not the
    // painter's own.
    m_defaultPrograms[DrawTextProgram]->setColor(color);
    glDrawArrays(GL_TRIANGLES, 0, n);
    drawCallCounter += 1;
    vertexCounter += static_cast<uint32>(n);
}

void Painter::drawCachedColoredText(const Point& offset, QuadBuffer& coords, const ColorRuns& runs,
                                    const TexturePtr& texture)
{
    prepareTextProgram(offset, coords, texture);
    const int n = static_cast<int>(coords.getVertexArray().count() / 2);
    // Each run issued counts as a draw call, since each needs its own colour uniform.
    drawCallCounter += drawRunsOf(m_defaultPrograms[DrawTextProgram].get(), runs, n);
    vertexCounter += static_cast<uint32>(n);
}

void Painter::drawLine(const std::vector<float>& points, int count, int width)
{
    // A point takes two floats, so 3 points need at least 6; a shorter array would let GL read
    // past its end. Extra floats are ignored.
    if (count <= 0 || points.size() < static_cast<size_t>(count) * 2) return;
    PainterShaderProgram* program = m_defaultPrograms[DrawLineProgram].get();
    bindWithMatrices(program);
    program->setColor(m_color);
    glLineWidth(static_cast<float>(width));
    // The line shader has no texture coordinates, so the array is switched off for this draw and
    // back on for the others.
    glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
    glVertexAttribPointer(PainterShaderProgram::VertexAttr, 2, GL_FLOAT, GL_FALSE, 0, points.data());
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttr);
    vertexCounter += static_cast<uint32>(count);
    drawCallCounter += 1;
}

void Painter::drawBatch(const float* vertices, const float* texCoords, const float* colors, int count)
{
    // The atlas layer becomes the current texture for its matrix (atlas pixels to 0..1); the program
    // samples it on its own unit.
    const TexturePtr& atlas = g_atlas.getTexture();
    if (atlas != m_texture) setTexture(atlas);
    PainterShaderProgram* program = m_defaultPrograms[DrawNewProgram].get();
    bindWithMatrices(program);

    // Only the batch has a colour per vertex. The array is enabled for this draw alone, so later
    // draws do not read through a pointer to memory the caller may have reused.
    glEnableVertexAttribArray(PainterShaderProgram::ColorAttr);
    glVertexAttribPointer(PainterShaderProgram::VertexAttr, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(PainterShaderProgram::TexCoordAttr, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glVertexAttribPointer(PainterShaderProgram::ColorAttr, 4, GL_FLOAT, GL_FALSE, 0, colors);
    // The count is in vertices: one quad is 6, with 12 position, 12 texture coordinate and 24
    // colour floats. GL is done with client arrays when the call returns.
    glDrawArrays(GL_TRIANGLES, 0, count);
    vertexCounter += static_cast<uint32>(count);
    drawCallCounter += 1;
    glDisableVertexAttribArray(PainterShaderProgram::ColorAttr);
}
