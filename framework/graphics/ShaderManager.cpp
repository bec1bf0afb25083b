/*
 * Resolves shader sources to text on the calling thread, builds the programs in dispatcher events
 * and keeps the finished ones in a map by name. The mutex guards only the map, not the building. A
 * texture event looks its program up when it runs, so the shader has to exist by then.
 */
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/resources/ResourceManager.h>

ShaderManager g_shaders;

namespace {

// A text without a newline names a file.
std::string sourceText(const std::string& text)
{
    if (text.find('\n') != std::string::npos) return text;
    return g_resources.readFileContents(g_resources.guessFilePath(text, "frag"));
}

} // namespace

void ShaderManager::init()
{
    ShaderProgram::release();
}

void ShaderManager::terminate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shaders.clear();
}

void ShaderManager::createShader(const std::string& name, std::string vertexSource, std::string fragmentSource,
                                 bool colorMatrix)
{
    vertexSource = sourceText(vertexSource);
    fragmentSource = sourceText(fragmentSource);
    g_graphicsDispatcher.addEvent("createShader", [this, name, vertexSource, fragmentSource, colorMatrix] {
        internalCreateShader(name, vertexSource, fragmentSource, colorMatrix);
    });
}

void ShaderManager::createOutfitShader(const std::string& name, std::string vertexSource, std::string fragmentSource)
{
    // The flag is set before the program links, so u_Color is expected to be a mat4 there.
    createShader(name, std::move(vertexSource), std::move(fragmentSource), true);
}

void ShaderManager::internalCreateShader(const std::string& name, const std::string& vertexSource,
                                         const std::string& fragmentSource, bool colorMatrix)
{
    PainterShaderProgramPtr program = PainterShaderProgram::create(name, vertexSource, fragmentSource, colorMatrix);
    // A failed build leaves a program stored earlier under this name in place.
    if (!program) return;
    // Locked only after the slow build, so look-ups do not wait for the compiler.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A program of the same name is replaced, and the new one starts without extra textures.
    m_shaders[name] = program;
}

void ShaderManager::addTexture(const std::string& shaderName, const std::string& fileName)
{
    const std::string file = g_resources.completeScriptPath(fileName);
    g_graphicsDispatcher.addEvent("addTexture", [this, shaderName, file] {
        // A name still unknown when the event runs drops the texture without a message.
        if (PainterShaderProgramPtr program = getShader(shaderName)) program->addMultiTexture(file);
    });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_shaders.find(name);
    return it == m_shaders.end() ? nullptr : it->second;
}
