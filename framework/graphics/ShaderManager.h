#pragma once

// Shader programs that scripts define, by name (g_shaders). Creation and texture attachment are
// posted to the render thread ("createShader", "addTexture"); lookups run there too. Threads:
// createShader, createOutfitShader and addTexture on the logic thread (they only read files and post);
// getShader, init and terminate on the render thread.
#include <framework/graphics/declarations.h>
#include <mutex>
#include <string>
#include <unordered_map>

class ShaderManager
{
public:
    void init();
    void terminate();

    // A source without a newline is a file name (".frag" added when missing), read through
    // g_resources; a read failure throws to the caller and nothing is posted.
    void createShader(const std::string& name, std::string vertexSource, std::string fragmentSource,
                      bool colorMatrix = false);
    void createOutfitShader(const std::string& name, std::string vertexSource, std::string fragmentSource);
    void addTexture(const std::string& shaderName, const std::string& fileName);
    // Null for an unknown name.
    PainterShaderProgramPtr getShader(const std::string& name);

    // Render thread: builds the program now and stores it when it links.
    void internalCreateShader(const std::string& name, const std::string& vertexSource,
                              const std::string& fragmentSource, bool colorMatrix);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, PainterShaderProgramPtr> m_shaders;
};

extern ShaderManager g_shaders;
