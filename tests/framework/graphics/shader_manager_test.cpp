// Script-defined shader programs: sources as text or as ".frag" files, built on the render thread.
#include "graphics_test_support.h"

#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/ShaderManager.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/stdext/exception.h>
#include <fstream>

namespace {

// Both sources contain newlines, which is what makes createShader() take them as source text and
// not as file names.
const char* kVertex = "attribute vec2 a_Vertex;\nuniform mat3 u_ProjectionMatrix;\nvoid main() {\n"
                      "gl_Position = vec4((u_ProjectionMatrix * vec3(a_Vertex, 1.0)).xy, 0.0, 1.0);\n}\n";
const char* kFragment = "uniform vec4 u_Color;\nvoid main() { gl_FragColor = u_Color; }\n";

// Each test gets its own write directory for shader and picture files. The manager is global, so
// it is emptied after each test; otherwise programs would carry over under their names.
class ShaderManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFX_REQUIRE_GL();
        sandbox = std::make_unique<gfxtest::WriteDirSandbox>("shaders");
        ASSERT_TRUE(sandbox->ok());
    }
    void TearDown() override
    {
        g_shaders.terminate();
        sandbox.reset();
    }
    void writeFile(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the whole text is written
        // before createShader() reads the file.
        std::ofstream(sandbox->writeDir() / name, std::ios::binary) << text;
    }

    std::unique_ptr<gfxtest::WriteDirSandbox> sandbox;
};

TEST_F(ShaderManagerTest, SourcesFromFilesGetTheFragExtension)
{
    writeFile("flat.frag", kVertex);
    writeFile("colour.frag", kFragment);
    // /flat is completed to /flat.frag, while /colour.frag has its extension already and is used
    // as given.
    g_shaders.createShader("fromFiles", "/flat", "/colour.frag");
    EXPECT_FALSE(g_shaders.getShader("fromFiles")) << "built only on the render thread";
    // createShader() only posts the build; poll() runs it here, and the program can be found from
    // then on.
    g_graphicsDispatcher.poll();
    const PainterShaderProgramPtr first = g_shaders.getShader("fromFiles");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLinked());

    g_shaders.createShader("fromFiles", kVertex, kFragment);
    g_graphicsDispatcher.poll();
    EXPECT_NE(g_shaders.getShader("fromFiles"), first) << "the later program replaces the earlier";
    EXPECT_FALSE(g_shaders.getShader("unknown"));
}

TEST_F(ShaderManagerTest, OneLineSourceIsAFileName)
{
    // Without a newline the text names a file, which does not exist: the caller gets the error.
    const std::string oneLine = "void main() { gl_FragColor = vec4(1.0); }";
    try {
        // The missing file is noticed in this call, not later in poll(), so the exception reaches
        // whoever passed the name.
        g_shaders.createShader("oneLine", kVertex, oneLine);
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_NE(std::string(e.what()).find("unable to open file"), std::string::npos) << e.what();
    }
    // Polling shows that the failed call left no build behind that would still add an entry.
    g_graphicsDispatcher.poll();
    EXPECT_FALSE(g_shaders.getShader("oneLine"));
}

TEST_F(ShaderManagerTest, TexturesAttachToTheNewestProgramAndFailuresLeaveNoEntry)
{
    Image(Size(2, 2)).savePNG("extra.png");
    g_shaders.createShader("textured", kVertex, kFragment);
    g_shaders.addTexture("textured", "/extra");
    // The newline makes this source text, which then fails to compile, so the texture posted next
    // finds no program.
    g_shaders.createShader("broken", kVertex, "void main() { nope; }\n");
    g_shaders.addTexture("broken", "/extra");
    g_graphicsDispatcher.poll();

    const PainterShaderProgramPtr program = g_shaders.getShader("textured");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->multiTextureCount(), 1u);
    EXPECT_FALSE(g_shaders.getShader("broken"));

    gfxtest::LogMark mark;
    // One texture is attached already, so two of these calls reach the limit of 3 and the last is
    // refused with the error.
    for (int i = 0; i < 3; ++i)
        program->addMultiTexture("/extra");
    EXPECT_EQ(program->multiTextureCount(), 3u);
    EXPECT_TRUE(mark.contains("ERROR: cannot add more multi textures to shader, the max is 3 - textured"));
}

TEST_F(ShaderManagerTest, TexturesAttachInTheOrderPosted)
{
    Image(Size(1, 1)).savePNG("first.png");
    // The different widths tell the two textures apart once they are loaded.
    Image(Size(2, 1)).savePNG("second.png");
    g_shaders.createShader("both", kVertex, kFragment);
    g_shaders.addTexture("both", "/second");
    g_shaders.addTexture("both", "/first");
    // No program has this name, and adding a texture must not create an entry for it.
    g_shaders.addTexture("absent", "/first");
    g_graphicsDispatcher.poll();

    const PainterShaderProgramPtr program = g_shaders.getShader("both");
    ASSERT_TRUE(program);
    ASSERT_EQ(program->multiTextureCount(), 2u);
    EXPECT_EQ(program->getMultiTextures()[0]->getSize(), Size(2, 1));
    EXPECT_EQ(program->getMultiTextures()[1]->getSize(), Size(1, 1));
    EXPECT_FALSE(g_shaders.getShader("absent"));
}

} // namespace
