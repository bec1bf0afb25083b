/*
 * Builds GL programs from source text and feeds their uniforms. A painter program compiles both
 * stages, fixes its attribute locations, links, looks up the engine's uniforms, unbinds those of
 * an unfit type and uploads the starting values. The current program's id is shared by all
 * programs, so bind can skip a needless switch. Setters with a cached value compare, bind, upload
 * and then store, so the cache matches GL only while uploads go through them.
 */
#include <cmath>
#include <framework/core/Clock.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/graphics/gl.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <unordered_map>

// Mirrors the glUseProgram calls of bind and release. A switch made past them would leave it
// stale, and bind would then skip a switch that is needed.
uint32 ShaderProgram::s_currentProgram = 0;

namespace {

// Shader and program logs share this reader: one callable asks GL for the length, the other
// fetches the text.
template<typename GetLength, typename GetLog> std::string readInfoLog(GetLength getLength, GetLog getLog)
{
    GLint length = 0;
    getLength(&length);
    // GL counts the terminating zero in the length, so 1 also means an empty log.
    if (length <= 1) return {};
    std::string buffer(static_cast<size_t>(length), '\0');
    getLog(length - 1, buffer.data());
    // Cut at the first zero, since the string would otherwise keep its zero padding.
    return buffer.substr(0, buffer.find('\0'));
}

// What each uniform slot is uploaded as, by the GL types that upload accepts.
enum class UniformKind
{
    Matrix3,
    Matrix4,
    Vector4,
    Vector2,
    Scalar,
    Unit // one int: samplers (and plain ints and bools)
};

// The engine's own uniforms: the slot each is found in, and what it is uploaded as.
struct EngineUniform
{
    // An index into m_uniformLocations, not a GL location.
    int slot;
    const char* name;
    UniformKind kind;
};
// Each slot must stay below kMaxUniforms; the highest here is 15 of 30. A new entry is looked up
// and type-checked through this table, but its starting value needs its own upload in
// setupUniforms.
constexpr EngineUniform kEngineUniforms[] = {
    {PainterShaderProgram::TransformMatrixUniform, "u_TransformMatrix", UniformKind::Matrix3},
    {PainterShaderProgram::ProjectionMatrixUniform, "u_ProjectionMatrix", UniformKind::Matrix3},
    {PainterShaderProgram::TextureMatrixUniform, "u_TextureMatrix", UniformKind::Matrix3},
    {PainterShaderProgram::ColorUniform, "u_Color", UniformKind::Vector4},
    {PainterShaderProgram::DepthUniform, "u_Depth", UniformKind::Scalar},
    {PainterShaderProgram::TimeUniform, "u_Time", UniformKind::Scalar},
    {PainterShaderProgram::Tex0Uniform, "u_Tex0", UniformKind::Unit},
    {PainterShaderProgram::Tex1Uniform, "u_Tex1", UniformKind::Unit},
    {PainterShaderProgram::Tex2Uniform, "u_Tex2", UniformKind::Unit},
    {PainterShaderProgram::Tex3Uniform, "u_Tex3", UniformKind::Unit},
    {PainterShaderProgram::AtlasUniform, "u_Atlas", UniformKind::Unit},
    {PainterShaderProgram::FontsUniform, "u_Fonts", UniformKind::Unit},
    {PainterShaderProgram::ResolutionUniform, "u_Resolution", UniformKind::Vector2},
    {PainterShaderProgram::OffsetUniform, "u_Offset", UniformKind::Vector2},
    {PainterShaderProgram::CenterUniform, "u_Center", UniformKind::Vector2},
};

// Used for the error text only. Unit reads "sampler" there although plain ints and bools pass too.
const char* kindName(UniformKind kind)
{
    switch (kind) {
    case UniformKind::Matrix3:
        return "mat3";
    case UniformKind::Matrix4:
        return "mat4";
    case UniformKind::Vector4:
        return "vec4";
    case UniformKind::Vector2:
        return "vec2";
    case UniformKind::Scalar:
        return "float";
    case UniformKind::Unit:
        return "sampler";
    }
    return "";
}

// Float uploads may also set bool uniforms of the same width, which is why vec4 goes with bvec4,
// while a matrix needs its exact type.
bool accepts(UniformKind kind, GLenum type)
{
    switch (kind) {
    case UniformKind::Matrix3:
        return type == GL_FLOAT_MAT3;
    case UniformKind::Matrix4:
        return type == GL_FLOAT_MAT4;
    case UniformKind::Vector4:
        return type == GL_FLOAT_VEC4 || type == GL_BOOL_VEC4;
    case UniformKind::Vector2:
        return type == GL_FLOAT_VEC2 || type == GL_BOOL_VEC2;
    case UniformKind::Scalar:
        return type == GL_FLOAT || type == GL_BOOL;
    case UniformKind::Unit:
        // Names the types to refuse and takes the rest, so the many sampler types need no list: a
        // sampler2D passes, a vec2 does not.
        switch (type) {
        case GL_FLOAT:
        case GL_FLOAT_VEC2:
        case GL_FLOAT_VEC3:
        case GL_FLOAT_VEC4:
        case GL_INT_VEC2:
        case GL_INT_VEC3:
        case GL_INT_VEC4:
        case GL_BOOL_VEC2:
        case GL_BOOL_VEC3:
        case GL_BOOL_VEC4:
        case GL_FLOAT_MAT2:
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT4:
        case GL_UNSIGNED_INT:
        case GL_UNSIGNED_INT_VEC2:
        case GL_UNSIGNED_INT_VEC3:
        case GL_UNSIGNED_INT_VEC4:
        case GL_DOUBLE:
            return false;
        default:
            return true;
        }
    }
    return false;
}

// The active uniforms' GL types by name ("u_Tex[0]" of an array as "u_Tex").
std::unordered_map<std::string, GLenum> activeUniformTypes(uint32 program)
{
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::unordered_map<std::string, GLenum> types;
    // The longest length includes the terminator. At least one character is kept, so the buffer is
    // not empty when the program has no uniforms.
    std::string name(static_cast<size_t>(std::max(longest, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
        // The buffer is reused from round to round, so only the first length characters belong to
        // this uniform.
        std::string found = name.substr(0, size_t(std::max(length, 0)));
        // GL reports an array by its first element but finds its location by the bare name too.
        // Without the cut, the table's names would miss arrays.
        if (found.ends_with("[0]")) found.resize(found.size() - 3);
        types[found] = type;
    }
    return types;
}

} // namespace

// Any type other than Vertex makes a fragment shader.
Shader::Shader(int type) : m_type(type)
{
    m_shaderId = glCreateShader(type == Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (m_shaderId == 0) g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // After graphics has shut down no GL call may be made, so the id is simply forgotten.
    if (g_graphics.isAlive() && m_shaderId != 0) glDeleteShader(m_shaderId);
}

bool Shader::compileSourceCode(const std::string& source)
{
    const char* text = source.c_str();
    // Null lengths mean that the text ends at its zero. GL copies the text, so the source need not
    // outlive the call.
    glShaderSource(m_shaderId, 1, &text, nullptr);
    glCompileShader(m_shaderId);
    GLint status = 0;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

std::string Shader::log() const
{
    return readInfoLog([this](GLint* length) { glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, length); },
                       [this](GLint size, char* out) { glGetShaderInfoLog(m_shaderId, size, nullptr, out); });
}

ShaderProgram::ShaderProgram(const std::string& name) : m_name(name)
{
    // The array has no initial values of its own. GL silently ignores uploads to location -1, so a
    // slot that was not looked up does no harm.
    for (int& location : m_uniformLocations)
        location = -1;
    m_programId = glCreateProgram();
    if (m_programId == 0) g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (g_graphics.isAlive() && m_programId != 0) {
        // GL may give a deleted id to a new program. If it were still recorded as current, bind
        // would skip glUseProgram for that new program.
        if (s_currentProgram == m_programId) s_currentProgram = 0;
        glDeleteProgram(m_programId);
    }
    m_shaders.clear();
}

bool ShaderProgram::addShader(const ShaderPtr& shader)
{
    glAttachShader(m_programId, shader->getShaderId());
    // An attached shader counts only from the next link, so the flag is cleared and bind will link
    // again.
    m_linked = false;
    m_shaders.push_back(shader);
    return true;
}

// A shader that fails to compile is logged and not attached, and it is freed when the local
// pointer goes.
bool ShaderProgram::addShaderFromSourceCode(int type, const std::string& source)
{
    ShaderPtr shader(new Shader(type));
    if (!shader->compileSourceCode(source)) {
        g_logger.error(stdext::format("failed to compile shader: %s\n%s", m_name, shader->log()));
        return false;
    }
    return addShader(shader);
}

bool ShaderProgram::link()
{
    // Repeated calls cost nothing until addShader clears the flag.
    if (m_linked) return true;
    glLinkProgram(m_programId);
    GLint status = 0;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != 0;
    if (m_linked) return true;

    GLint length = 0;
    glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    std::string buffer(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) glGetProgramInfoLog(m_programId, length, nullptr, buffer.data());
    g_logger.error(stdext::format("Program %i, %s linking error (%i): %s - %s - %s %s\nExtensions: %s",
                                  static_cast<int>(m_programId), m_name, static_cast<int>(length),
                                  buffer.substr(0, buffer.find('\0')), log(), g_graphics.getRenderer(),
                                  g_graphics.getVersion(), g_graphics.getExtensions()));
    return false;
}

// Makes this program current, which the glUniform calls need because they write to the current
// program.
bool ShaderProgram::bind()
{
    if (s_currentProgram != m_programId) {
        // The call is virtual, so a painter program also sets up its uniforms here. Its link calls
        // bind again, but m_linked is true by then, which ends the recursion. It finishes with
        // release, so glUseProgram below is still needed.
        if (!m_linked) link();
        glUseProgram(m_programId);
        s_currentProgram = m_programId;
    }
    return true;
}

// Does nothing when no program is recorded as current.
void ShaderProgram::release()
{
    if (s_currentProgram != 0) {
        glUseProgram(0);
        s_currentProgram = 0;
    }
}

// Takes effect at the next link only, so it has to be called before it.
void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    glBindAttribLocation(m_programId, location, name);
}

// Needs a linked program, and a new link may move the locations. A name that is absent or that the
// GLSL compiler removed gives -1. The caller keeps slot between 0 and kMaxUniforms - 1.
void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    m_uniformLocations[slot] = glGetUniformLocation(m_programId, name);
}

std::string ShaderProgram::log() const
{
    return readInfoLog([this](GLint* length) { glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, length); },
                       [this](GLint size, char* out) { glGetProgramInfoLog(m_programId, size, nullptr, out); });
}

PainterShaderProgram::PainterShaderProgram(const std::string& name) : ShaderProgram(name) {}

PainterShaderProgram::~PainterShaderProgram()
{
    m_multiTextures.clear();
}

PainterShaderProgramPtr PainterShaderProgram::create(const std::string& name, const std::string& vertexSource,
                                                     const std::string& fragmentSource, bool colorMatrix)
{
    PainterShaderProgramPtr program(new PainterShaderProgram(name));
    if (!program->addShaderFromSourceCode(Shader::Vertex, vertexSource)) return nullptr;
    if (!program->addShaderFromSourceCode(Shader::Fragment, fragmentSource)) return nullptr;
    // Must come before the link: setupUniforms reads the flag to choose the type u_Color should
    // have and to leave out the vec4 upload.
    if (colorMatrix) program->m_colorMatrix = true;
    const bool linked = program->link();
    // Checked before the result is looked at, so failed links are covered as well.
    g_graphics.checkGlError(stdext::format("%s (%s)", "create", name), vertexSource + "\n" + fragmentSource, __LINE__);
    if (!linked) return nullptr;
    return program;
}

// Runs its steps even when the base finds the program already linked; the uniforms are then looked
// up and uploaded again from the cached values.
bool PainterShaderProgram::link()
{
    // The zero point of u_Time, so linking again restarts the count.
    m_startMicros = g_clock.micros();
    // Locations are fixed before the link because GL reads them only while linking.
    bindAttributeLocation(VertexAttr, "a_Vertex");
    bindAttributeLocation(TexCoordAttr, "a_TexCoord");
    bindAttributeLocation(DepthAttr, "a_Depth");
    bindAttributeLocation(ColorAttr, "a_Color");
    bindAttributeLocation(DepthTexCoordAttr, "a_DepthTexCoord");
    if (!ShaderProgram::link()) return false;
    bind();
    setupUniforms();
    // Leaves no program current and the record at 0, so the next bind does a real switch.
    release();
    g_graphics.checkGlError(stdext::format("%s (%s)", "link", m_name), __FILE__, __LINE__);
    return true;
}

// Makes GL agree with the cached members. The setters return early on an equal value, so setOffset
// with 0,0 on a fresh program uploads nothing and relies on this. Linking resets uniforms to zero,
// so a second link needs it too.
void PainterShaderProgram::setupUniforms()
{
    for (const EngineUniform& uniform : kEngineUniforms)
        bindUniformLocation(uniform.slot, uniform.name);
    // Comes before the uploads, which would otherwise raise a GL error for each unfit type.
    dropMistypedUniforms();

    glUniformMatrix3fv(m_uniformLocations[TransformMatrixUniform], 1, GL_FALSE, m_transformMatrix.data());
    glUniformMatrix3fv(m_uniformLocations[ProjectionMatrixUniform], 1, GL_FALSE, m_projectionMatrix.data());
    glUniformMatrix3fv(m_uniformLocations[TextureMatrixUniform], 1, GL_FALSE, m_textureMatrix.data());
    // In a colour matrix program this slot holds a mat4, which four floats cannot set;
    // setMatrixColor fills it.
    if (!m_colorMatrix)
        glUniform4f(m_uniformLocations[ColorUniform], m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    glUniform1f(m_uniformLocations[TimeUniform], m_time);
    glUniform1f(m_uniformLocations[DepthUniform], m_depth);
    // A sampler's value is the number of a texture unit. Units 1 to 3 are those that
    // bindMultiTextures fills; the atlas on 6 and the fonts on 7 stay clear of them.
    glUniform1i(m_uniformLocations[Tex0Uniform], 0);
    glUniform1i(m_uniformLocations[Tex1Uniform], 1);
    glUniform1i(m_uniformLocations[Tex2Uniform], 2);
    glUniform1i(m_uniformLocations[Tex3Uniform], 3);
    glUniform1i(m_uniformLocations[AtlasUniform], 6);
    glUniform1i(m_uniformLocations[FontsUniform], 7);
    // Holds -1 by -1 until setResolution is called, so the first real size differs from the cache
    // and is uploaded.
    glUniform2f(m_uniformLocations[ResolutionUniform], static_cast<float>(m_resolution.width()),
                static_cast<float>(m_resolution.height()));
    glUniform2f(m_uniformLocations[OffsetUniform], static_cast<float>(m_offset.x), static_cast<float>(m_offset.y));
    glUniform2f(m_uniformLocations[CenterUniform], static_cast<float>(m_center.x), static_cast<float>(m_center.y));
}

void PainterShaderProgram::dropMistypedUniforms()
{
    std::unordered_map<std::string, GLenum> types;
    for (const EngineUniform& rule : kEngineUniforms) {
        if (m_uniformLocations[rule.slot] == -1) continue;
        // GL is asked once, at the first uniform that has a location; a program that uses none of
        // them skips the query.
        if (types.empty()) types = activeUniformTypes(m_programId);
        const auto it = types.find(rule.name);
        // An outfit program takes its colours as a matrix.
        const UniformKind kind = rule.slot == ColorUniform && m_colorMatrix ? UniformKind::Matrix4 : rule.kind;
        // A uniform missing from the type table keeps its location, since nothing shows that its
        // type is wrong. In an outfit program a vec4 u_Color is dropped here, because a mat4 is
        // expected.
        if (it == types.end() || accepts(kind, it->second)) continue;
        // GL refuses every upload of the wrong type, and the error check would report each one
        // (the time and an outfit's colours at every frame); the uniform keeps GL's initial value.
        g_logger.error(stdext::format("shader program %s: uniform %s is not a %s, so it is left unset", m_name,
                                      rule.name, kindName(kind)));
        m_uniformLocations[rule.slot] = -1;
    }
}

// An unchanged value costs neither a program switch nor an upload. It follows that the program is
// not bound after an early return, so callers cannot count on a setter to bind it. The other
// cached setters work the same way.
void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix == m_transformMatrix) return;
    bind();
    glUniformMatrix3fv(m_uniformLocations[TransformMatrixUniform], 1, GL_FALSE, matrix.data());
    m_transformMatrix = matrix;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix)
{
    if (matrix == m_projectionMatrix) return;
    bind();
    glUniformMatrix3fv(m_uniformLocations[ProjectionMatrixUniform], 1, GL_FALSE, matrix.data());
    m_projectionMatrix = matrix;
}

void PainterShaderProgram::setTextureMatrix(const Matrix3& matrix)
{
    if (matrix == m_textureMatrix) return;
    bind();
    glUniformMatrix3fv(m_uniformLocations[TextureMatrixUniform], 1, GL_FALSE, matrix.data());
    m_textureMatrix = matrix;
}

void PainterShaderProgram::setColor(const Color& color)
{
    // The tolerance is below one step of an 8-bit channel: 1/255 is about 0.0039, so such a step
    // is still sent. The comparison is with the last uploaded colour, so tiny changes add up until
    // they count.
    const auto differs = [](float a, float b) { return std::fabs(a - b) > 0.001f; };
    if (!differs(color.rF(), m_color.rF()) && !differs(color.gF(), m_color.gF()) &&
        !differs(color.bF(), m_color.bF()) && !differs(color.aF(), m_color.aF()))
        return;
    // Returns before m_color is stored, as this slot belongs to setMatrixColor.
    if (m_colorMatrix) return;
    bind();
    glUniform4f(m_uniformLocations[ColorUniform], color.rF(), color.gF(), color.bF(), color.aF());
    m_color = color;
}

// Nothing is cached, so each call uploads. It is meant for programs with the colour matrix flag,
// since GL refuses a mat4 for a vec4 uniform.
void PainterShaderProgram::setMatrixColor(const Matrix4& colors)
{
    bind();
    glUniformMatrix4fv(m_uniformLocations[ColorUniform], 1, GL_FALSE, colors.data());
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution) return;
    bind();
    glUniform2f(m_uniformLocations[ResolutionUniform], static_cast<float>(resolution.width()),
                static_cast<float>(resolution.height()));
    m_resolution = resolution;
}

void PainterShaderProgram::setOffset(const Point& offset)
{
    if (offset == m_offset) return;
    bind();
    glUniform2f(m_uniformLocations[OffsetUniform], static_cast<float>(offset.x), static_cast<float>(offset.y));
    m_offset = offset;
}

void PainterShaderProgram::setCenter(const Point& center)
{
    if (center == m_center) return;
    bind();
    glUniform2f(m_uniformLocations[CenterUniform], static_cast<float>(center.x), static_cast<float>(center.y));
    m_center = center;
}

// Gives seconds since the link: 1,500,000 microseconds after it, u_Time is 1.5.
void PainterShaderProgram::updateTime()
{
    // From whole microseconds: the uptime as a float moves in steps of 1/16 s after 6 days and of a
    // whole second after 97, and so would the difference of two such readings.
    const float time = static_cast<float>(static_cast<double>(g_clock.micros() - m_startMicros) / 1e6);
    // Two calls that fall on the same float value need only one upload.
    if (time == m_time) return;
    bind();
    glUniform1f(m_uniformLocations[TimeUniform], time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    // The limit matches the three samplers u_Tex1 to u_Tex3.
    if (m_multiTextures.size() >= kMaxMultiTextures) {
        g_logger.error(stdext::format("cannot add more multi textures to shader, the max is 3 - %s", m_name));
        return;
    }
    const TexturePtr texture = g_textures.getTexture(file);
    // A texture that is not found takes no place, so the next one added gets its unit.
    if (!texture) return;
    // Smoothing and repeating are set on the texture object itself, so other holders of it see
    // them too.
    texture->setSmooth(true);
    texture->setRepeat(true);
    m_multiTextures.push_back(texture);
}

void PainterShaderProgram::bindMultiTextures()
{
    if (m_multiTextures.empty()) return;
    // The texture at index 0 goes to unit 1 and is read through u_Tex1, index 1 goes to unit 2,
    // and so on. The order of adding therefore decides the sampler.
    for (size_t i = 0; i < m_multiTextures.size(); ++i) {
        const TexturePtr& texture = m_multiTextures[i];
        // Unit first, so an upload's passing binding never lands on unit 0, the painter's.
        glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(i));
        texture->update();
        glBindTexture(GL_TEXTURE_2D, texture->getId());
    }
    // Later glBindTexture calls act on the active unit, so unit 0 has to be selected again.
    glActiveTexture(GL_TEXTURE0);
}
