#pragma once

// GLSL shaders and programs. Shader: one compiled GL shader. ShaderProgram: a named GL program that
// owns its shaders, links on demand, binds itself and keeps uniform locations. PainterShaderProgram:
// what the painter draws with: fixed attribute locations, cached uniform values (GL is called only on
// change) and up to three extra textures. Threads: everything here runs on the render thread.
#include <framework/graphics/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

class Shader : public stdext::shared_object
{
public:
    enum Type
    {
        Vertex = 0,
        Fragment = 1
    };

    explicit Shader(int type);
    ~Shader() override;

    bool compileSourceCode(const std::string& source);
    std::string log() const;
    uint32 getShaderId() const { return m_shaderId; }
    int getType() const { return m_type; }

private:
    uint32 m_shaderId = 0;
    int m_type;
};

class ShaderProgram : public LuaObject
{
public:
    static constexpr int kMaxUniforms = 30;

    explicit ShaderProgram(const std::string& name);
    ~ShaderProgram() override;

    bool addShader(const ShaderPtr& shader);
    bool addShaderFromSourceCode(int type, const std::string& source);
    virtual bool link();
    bool bind();
    static void release();
    void bindAttributeLocation(int location, const char* name);
    void bindUniformLocation(int slot, const char* name);
    std::string log() const;

    const std::string& getName() const { return m_name; }
    uint32 getProgramId() const { return m_programId; }
    bool isLinked() const { return m_linked; }
    int getUniformLocation(int slot) const { return m_uniformLocations[slot]; }
    // The GL program last made current by any ShaderProgram (0: none).
    static uint32 currentProgramId() { return s_currentProgram; }

protected:
    std::string m_name;
    bool m_linked = false;
    uint32 m_programId = 0;
    std::vector<ShaderPtr> m_shaders;
    int m_uniformLocations[kMaxUniforms];

    static uint32 s_currentProgram;
};

class PainterShaderProgram : public ShaderProgram
{
public:
    enum Uniform
    {
        ProjectionMatrixUniform = 0,
        TextureMatrixUniform = 1,
        TransformMatrixUniform = 2,
        ColorUniform = 3,
        TimeUniform = 5,
        DepthUniform = 6,
        Tex0Uniform = 7,
        Tex1Uniform = 8,
        Tex2Uniform = 9,
        Tex3Uniform = 10,
        AtlasUniform = 11,
        FontsUniform = 12,
        ResolutionUniform = 13,
        OffsetUniform = 14,
        CenterUniform = 15,
    };
    enum Attribute
    {
        VertexAttr = 0,
        TexCoordAttr = 1,
        DepthAttr = 2,
        ColorAttr = 3,
        DepthTexCoordAttr = 4
    };
    static constexpr size_t kMaxMultiTextures = 3;

    explicit PainterShaderProgram(const std::string& name);
    ~PainterShaderProgram() override;

    // Compiles and links; null (after logging why) when either source fails or the link fails.
    static PainterShaderProgramPtr create(const std::string& name, const std::string& vertexSource,
                                          const std::string& fragmentSource, bool colorMatrix = false);

    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    void setTextureMatrix(const Matrix3& matrix);
    void setColor(const Color& color);
    void setMatrixColor(const Matrix4& colors);
    void setResolution(const Size& resolution);
    void setOffset(const Point& offset);
    void setCenter(const Point& center);
    void updateTime();

    // Script method: one more extra texture (at most three) through the texture manager, made smooth
    // and repeating.
    void addMultiTexture(const std::string& file);
    void bindMultiTextures();
    size_t multiTextureCount() const { return m_multiTextures.size(); }
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    bool hasColorMatrix() const { return m_colorMatrix; }
    void setColorMatrixFlag(bool colorMatrix) { m_colorMatrix = colorMatrix; }

private:
    // A slot whose uniform the sources declare with a type its upload cannot set: logged once and
    // unbound, so uploads skip it.
    void dropMistypedUniforms();

    ticks_t m_startMicros = 0; // g_clock at the link
    Color m_color{1, 1, 1, 1};
    float m_depth = 0;
    Matrix3 m_transformMatrix = kIdentity3;
    Matrix3 m_projectionMatrix = kIdentity3;
    Matrix3 m_textureMatrix = kIdentity3;
    Size m_resolution{-1, -1};
    Point m_offset{0, 0};
    Point m_center{0, 0};
    float m_time = 0;
    std::vector<TexturePtr> m_multiTextures;
    bool m_colorMatrix = false;
};
