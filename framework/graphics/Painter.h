#pragma once

// The render thread's drawing engine (g_painter, set by Graphics::init and cleared by terminate):
// matrices, colour, texture, clip rectangle, composition mode, a stack of ten saved states for
// frame-buffer nesting, and the default shader programs. Threads: render thread only.
// Units: pixels of the current target; (0, 0) is its top-left corner. Matrices are column-major.
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/declarations.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <vector>

class Painter
{
public:
    enum CompositionMode
    {
        CompositionMode_Normal = 0,
        CompositionMode_Multiply = 1,
        CompositionMode_Add = 2,
        CompositionMode_Replace = 3,
        CompositionMode_DestBlending = 4,
        CompositionMode_Light = 5,
        CompositionMode_EraseAlpha = 6,
        CompositionMode_EraseAlphaRGB = 7,
        CompositionMode_DestAlpha = 8,
    };
    // Indexes of the default programs, in creation order.
    enum DefaultProgram
    {
        DrawTexturedProgram = 0,
        DrawSolidColorProgram,
        DrawSolidColorOnTextureProgram,
        DrawOutfitLayersProgram,
        DrawNewProgram,
        DrawTextProgram,
        DrawLineProgram,
        DefaultProgramCount
    };
    static constexpr int kMaxSavedStates = 10;

    // Needs a current GL context. A default program that does not build is fatal.
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void resetGlState();
    void releaseGlState();
    void refreshState();

    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setMatrixColor(const Matrix4& colors) { m_matrixColor = colors; }
    const Matrix4& getMatrixColor() const { return m_matrixColor; }
    // Null: each draw uses its own default program. Not counted: the caller keeps the program alive.
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setShaderProgram(const PainterShaderProgramPtr& program);
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    void setTexture(const TexturePtr& texture);
    const TexturePtr& getTexture() const { return m_texture; }
    void setResolution(const Size& resolution);
    const Size& getResolution() const { return m_resolution; }
    void setProjectionMatrix(const Matrix3& matrix) { m_projectionMatrix = matrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getTextureMatrix() const { return m_textureMatrix; }
    void setCompositionMode(int mode);
    int getCompositionMode() const { return m_compositionMode; }
    void setClipRect(const Rect& clipRect);
    const Rect& getClipRect() const { return m_clipRect; }
    // Passed to the current program's offset uniform; nothing without a current program.
    void setOffset(const Point& offset);

    void translate(float x, float y);
    void rotate(float angle);
    void rotateAround(float x, float y, float angle);
    // The same turn, made before what the transform already does: a turn nested in another turns
    // about its own centre, and the turn around it then carries the result along.
    void rotateAroundFirst(float x, float y, float angle);
    void pushTransformMatrix();
    // An unbalanced pop is logged and ignored.
    void popTransformMatrix();

    // Ten records. A save beyond them is logged and stores nothing, and the restore that pairs with it
    // restores nothing, so the ten below stay paired; a restore without a save is logged and ignored.
    void saveState();
    void restoreSavedState();
    void resetState();
    void saveAndResetState();
    int savedStateCount() const { return m_savedStateCount; }

    // Clears the current target (alpha included, ignoring blending).
    void clear(const Color& color);
    void clearRect(const Color& color, const Rect& rect);

    // GL primitives that drawCoords knows.
    static constexpr int kTriangles = 4;     // GL_TRIANGLES
    static constexpr int kTriangleStrip = 5; // GL_TRIANGLE_STRIP

    // The core primitive: coords drawn with the current program (or the textured one). Marks coords
    // cached; arrays of 48 floats or more get a GL buffer on their first draw. With runs (GL_TRIANGLES
    // only) each run of quads is drawn in its own colour. Other modes set up everything but draw nothing.
    void drawCoords(QuadBuffer& coords, int mode, const ColorRuns* runs = nullptr);
    // Triangles in the current program (or the textured one) with the texture; runs as drawCoords.
    void drawTextureCoords(QuadBuffer& coords, const TexturePtr& texture, const ColorRuns* runs = nullptr);
    // Nothing when dest or src is invalid. src is in texture pixels.
    void drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src);
    // Text geometry laid out from (0, 0), drawn at offset with the text program; GL buffers are used
    // when the arrays have them, none are made here.
    void drawCachedText(const Point& offset, QuadBuffer& coords, const Color& color, const TexturePtr& texture);
    void drawCachedColoredText(const Point& offset, QuadBuffer& coords, const ColorRuns& runs,
                               const TexturePtr& texture);
    // A line strip through `count` points (x, y pairs) in the painter colour.
    void drawLine(const std::vector<float>& points, int count, int width);
    // The draw batch's flush: count vertices as triangles from client arrays (2 position floats, 2
    // atlas-pixel texture coordinate floats and 4 colour floats each), sampled from the atlas.
    void drawBatch(const float* vertices, const float* texCoords, const float* colors, int count);

    PainterShaderProgram* getDefaultProgram(DefaultProgram which) const;

    // Projection for a resolution: pixel (0, 0) to the top-left, (w, h) to the bottom-right.
    static Matrix3 projectionFor(const Size& resolution);

    // Counters of the frame: zeroed by the render loop, read after drawing.
    uint32 vertexCounter = 0;
    uint32 drawCallCounter = 0;

private:
    struct PainterState
    {
        Size resolution{-1, -1};
        Matrix3 transformMatrix = kIdentity3;
        Matrix3 projectionMatrix = kIdentity3;
        Matrix3 textureMatrix = kIdentity3;
        Color color{1, 1, 1, 1};
        int compositionMode = 0;
        Rect clipRect{0, 0, 0, 0};
        TexturePtr texture;
        PainterShaderProgram* shaderProgram = nullptr;
    };

    void updateCompositionMode();
    void updateClipRect();
    void multiplyTransform(const Matrix3& m);
    void prepareProgram(PainterShaderProgram* program, bool textured);
    // Binds the program with the painter's transform, projection and texture matrices.
    void bindWithMatrices(PainterShaderProgram* program);
    // Points attribute `attr` at the array: from its GL buffer when it has one, else client memory.
    static void pointAttribute(int attr, const VertexArray& array);
    void prepareTextProgram(const Point& offset, QuadBuffer& coords, const TexturePtr& texture);

    QuadBuffer m_quadBuffer;
    std::vector<Matrix3> m_transformStack;
    Matrix3 m_transformMatrix = kIdentity3;
    Matrix3 m_projectionMatrix = kIdentity3;
    Matrix3 m_textureMatrix = kIdentity3;
    TexturePtr m_texture;
    PainterState m_savedStates[kMaxSavedStates];
    int m_savedStateCount = 0;
    uint32 m_boundTextureId = 0;
    PainterShaderProgram* m_shaderProgram = nullptr;
    int m_compositionMode = 0;
    Color m_color{1, 1, 1, 1};
    Matrix4 m_matrixColor = kIdentity4;
    Size m_resolution{-1, -1};
    Rect m_clipRect{0, 0, 0, 0};
    PainterShaderProgramPtr m_defaultPrograms[DefaultProgramCount];
};

extern Painter* g_painter;
