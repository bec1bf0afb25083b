// Shader programs on a real GL context: uniform uploads counted through GLEW's entry points, the
// time uniform, extra textures from the texture manager, and the compile and link reports.
#include "graphics_test_support.h"

#include <framework/graphics/PainterShaders.h>
#include <framework/graphics/ShaderProgram.h>
#include <framework/graphics/TextureManager.h>
#include <framework/stdext/format.h>
#include <regex>
#include <support/Files.h>
#include <support/GlCalls.h>
#include <support/PngFiles.h>

namespace {

using namespace PainterShaders;

// Declares no uniforms, so in the tests using it the fragment source alone decides which of the
// engine's uniforms the program has, and with which type.
const char* kTimeVertex = "attribute vec2 a_Vertex;\nvoid main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n";
const char* kTimeFragment = "uniform float u_Time;\nvoid main() { gl_FragColor = vec4(u_Time); }\n";

class ShaderProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { GFX_REQUIRE_GL(); }

    // Each stage is joined from two source strings. The result is null if compiling or linking
    // fails, so callers assert it before use.
    static PainterShaderProgramPtr textured(const std::string& name)
    {
        return PainterShaderProgram::create(name, vertexMainWithTexCoords + vertexPositionWithDepth,
                                            fragmentMain + fragmentPixelTextured);
    }
};

TEST_F(ShaderProgramTest, UniformsAreUploadedOnlyWhenTheyChange)
{
    const PainterShaderProgramPtr program = textured("counted");
    ASSERT_TRUE(program);
    ASSERT_EQ(ShaderProgram::currentProgramId(), 0u) << "create leaves no program bound";
    gfxtest::FrameClock clock;
    // Differs from the identity in its last row, 5, 7, 1, so it counts as a change wherever the
    // identity was set before.
    const Matrix3 moved{1, 0, 0, 0, 1, 0, 5, 7, 1};
    // The steps share one program and build on each other. A 0 means that the program holds the
    // value already, from its creation (white, identity, -1 x -1, offset 0, 0) or from the step
    // before, so moving or removing a step can change the counts after it.
    const struct
    {
        const char* what;
        std::function<void()> call;
        int uploads;
    } steps[] = {
        {"colour within 0.001", [&] { program->setColor(Color(0.9995f, 1.0f, 1.0f, 0.9995f)); }, 0},
        {"colour 0.002 away", [&] { program->setColor(Color(0.998f, 1.0f, 1.0f, 1.0f)); }, 1},
        {"same transform", [&] { program->setTransformMatrix(kIdentity3); }, 0},
        {"new transform", [&] { program->setTransformMatrix(moved); }, 1},
        {"new transform again", [&] { program->setTransformMatrix(moved); }, 0},
        {"projection", [&] { program->setProjectionMatrix(moved); }, 1},
        {"texture matrix", [&] { program->setTextureMatrix(moved); }, 1},
        {"same resolution", [&] { program->setResolution(Size(-1, -1)); }, 0},
        {"resolution", [&] { program->setResolution(Size(800, 600)); }, 1},
        {"same offset", [&] { program->setOffset(Point(0, 0)); }, 0},
        {"offset", [&] { program->setOffset(Point(1, 2)); }, 1},
        // The program declares no u_Center: GL takes the upload to location -1 and ignores it.
        {"centre", [&] { program->setCenter(Point(3, 4)); }, 1},
        {"time 1.5 s after the link",
         [&] {
             clock.at(1500);
             program->updateTime();
         },
         1},
        {"time within the same tick", [&] { program->updateTime(); }, 0},
        {"colour matrix, always", [&] { program->setMatrixColor(kIdentity4); }, 1},
    };
    gltest::GlCallCount calls;
    for (const auto& step : steps) {
        // Counting starts again for each step, so the expected number belongs to one call and is
        // no running total.
        calls.reset();
        step.call();
        EXPECT_EQ(calls.uniforms(), step.uploads) << step.what;
    }
    EXPECT_EQ(program->getUniformLocation(PainterShaderProgram::CenterUniform), -1);
    g_graphics.checkGlError("uniforms", __FILE__, __LINE__);

    // A setter binds its program; binding the bound one and releasing nothing call nothing.
    EXPECT_EQ(ShaderProgram::currentProgramId(), program->getProgramId());
    calls.reset();
    program->bind();
    ShaderProgram::release();
    ShaderProgram::release();
    // bind() finds its program bound already, the first release() unbinds it and the second has
    // nothing left to do: 0 + 1 + 0 calls.
    EXPECT_EQ(calls.programs(), 1);
    ShaderProgram::release();
}

TEST_F(ShaderProgramTest, ColourMatrixProgramsTakeTheirColoursAsAMatrix)
{
    const PainterShaderProgramPtr program =
        PainterShaderProgram::create("outfit", outfitLayersVertex, outfitLayersFragment, true);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->hasColorMatrix());
    gltest::GlCallCount calls;
    program->setColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    // A program created with the colour matrix flag uploads nothing for a plain colour.
    EXPECT_EQ(calls.uniforms(), 0);
    program->setMatrixColor(kIdentity4);
    program->setMatrixColor(kIdentity4);
    // Both calls upload although the matrix is the same: unlike the other setters, this one does
    // not skip a repeated value.
    EXPECT_EQ(calls.uniforms(), 2);
    ShaderProgram::release();
}

TEST_F(ShaderProgramTest, TimeCountsSecondsSinceTheLink)
{
    // Linked 10 s into the run, and 10 days in, when the uptime as a float moves in sixteenths of a
    // second.
    for (const int64 linkedAt : {int64(10000), int64(10) * 86400000}) {
        SCOPED_TRACE(linkedAt);
        gfxtest::FrameClock clock;
        // Set before create(), because the time is counted from the link.
        clock.at(linkedAt);
        const PainterShaderProgramPtr program = PainterShaderProgram::create("timed", kTimeVertex, kTimeFragment);
        ASSERT_TRUE(program);
        const GLint location = program->getUniformLocation(PainterShaderProgram::TimeUniform);
        ASSERT_GE(location, 0);
        // 2510 ms later the uniform must read 2.51. After 10 days the uptime is 864000 s, and
        // 864002.51 as a float becomes 864002.5, so subtracting floats would give 2.5. The
        // difference has to be taken before the conversion.
        clock.at(linkedAt + 2510);
        program->updateTime();
        // No elapsed time is negative, so a query that wrote nothing would be noticed.
        GLfloat time = -1;
        glGetUniformfv(program->getProgramId(), location, &time);
        EXPECT_FLOAT_EQ(time, 2.51f);
        ShaderProgram::release();
    }
}

TEST_F(ShaderProgramTest, MistypedUniformsAreReportedOnceAndLeftUnset)
{
    // A script's sources declaring an engine uniform with a type its upload cannot set: each upload
    // would raise a GL error, at every frame for the time and an outfit's colours.
    gfxtest::FrameClock clock;
    // Each row declares one engine uniform in its fragment source and gives the call that would
    // set it. The u_Tex1 row has an empty call, so its report has to come from create() itself.
    // The last row is the control, with the right type and no report.
    const struct
    {
        const char* fragment;
        bool colorMatrix;
        int slot;
        std::function<void(PainterShaderProgram&)> upload;
        const char* report; // null: declared right, set as usual
    } cases[] = {
        {"uniform int u_Time;\nvoid main() { gl_FragColor = vec4(float(u_Time)); }\n", false,
         PainterShaderProgram::TimeUniform, [&](PainterShaderProgram& p) { clock.at(500), p.updateTime(); },
         "shader program p: uniform u_Time is not a float, so it is left unset"},
        {"uniform vec4 u_Color;\nvoid main() { gl_FragColor = u_Color; }\n", true, PainterShaderProgram::ColorUniform,
         [](PainterShaderProgram& p) { p.setMatrixColor(kIdentity4); },
         "shader program p: uniform u_Color is not a mat4, so it is left unset"},
        {"uniform mat4 u_Color;\nvoid main() { gl_FragColor = u_Color[0]; }\n", false,
         PainterShaderProgram::ColorUniform, [](PainterShaderProgram& p) { p.setColor(Color(0.5f, 0.0f, 0.0f, 1.0f)); },
         "shader program p: uniform u_Color is not a vec4, so it is left unset"},
        {"uniform vec3 u_Center;\nvoid main() { gl_FragColor = vec4(u_Center, 1.0); }\n", false,
         PainterShaderProgram::CenterUniform, [](PainterShaderProgram& p) { p.setCenter(Point(3, 4)); },
         "shader program p: uniform u_Center is not a vec2, so it is left unset"},
        {"uniform float u_Tex1;\nvoid main() { gl_FragColor = vec4(u_Tex1); }\n", false,
         PainterShaderProgram::Tex1Uniform, [](PainterShaderProgram&) {},
         "shader program p: uniform u_Tex1 is not a sampler, so it is left unset"},
        {kTimeFragment, false, PainterShaderProgram::TimeUniform,
         [&](PainterShaderProgram& p) { clock.at(500), p.updateTime(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // Back to 0 before the link, so that 500 in the time rows means half a second after it.
        clock.at(0);
        gfxtest::LogMark mark;
        const PainterShaderProgramPtr program =
            PainterShaderProgram::create("p", kTimeVertex, c.fragment, c.colorMatrix);
        ASSERT_TRUE(program);
        c.upload(*program);
        // Repeated as it would be in the next frame: this must add neither a GL error nor a second
        // line to the log.
        c.upload(*program);
        g_graphics.checkGlError("uniforms", __FILE__, __LINE__);
        ShaderProgram::release();
        // The whole log is compared, so a report given twice fails just like a missing one.
        const std::vector<std::string> expected =
            c.report ? std::vector<std::string>{std::string("ERROR: ") + c.report} : std::vector<std::string>{};
        EXPECT_EQ(mark.lines(), expected);
        // A mistyped uniform gives -1 as its location, and GL ignores uploads to -1; the rightly
        // declared one keeps a location of 0 or more.
        EXPECT_EQ(program->getUniformLocation(c.slot) >= 0, c.report == nullptr);
    }
}

TEST_F(ShaderProgramTest, ExtraTexturesAreTheManagersAndBindOnTheirOwnUnits)
{
    gfxtest::WriteDirSandbox sandbox("extras");
    ASSERT_TRUE(sandbox.ok());
    // The length 5 is passed because the literal starts with a zero byte, where a string built
    // from the pointer alone would end.
    for (const char* name : {"a.png", "b.png"})
        writeFile(sandbox.writeDir() / name, pngtest::makePng(1, 1, 8, 6, std::string("\0\1\2\3\4", 5)));
    const PainterShaderProgramPtr program = textured("extras");
    ASSERT_TRUE(program);
    gfxtest::LogMark mark;
    program->addMultiTexture("/a");
    // A texture that fails to load takes no slot: the four calls leave three textures, /a, /b and
    // /a again.
    program->addMultiTexture("/missing");
    program->addMultiTexture("/b");
    program->addMultiTexture("/a");
    EXPECT_TRUE(mark.contains("ERROR: Unable to load texture '/missing'"));
    ASSERT_EQ(program->multiTextureCount(), 3u);
    // Pointers are compared, because the program is to share the manager's textures; the repeated
    // /a is one texture held twice.
    EXPECT_EQ(program->getMultiTextures()[0], g_textures.getTexture("/a"));
    EXPECT_EQ(program->getMultiTextures()[1], g_textures.getTexture("/b"));
    EXPECT_EQ(program->getMultiTextures()[2], program->getMultiTextures()[0]);
    EXPECT_TRUE(program->getMultiTextures()[1]->isSmooth());
    EXPECT_TRUE(program->getMultiTextures()[1]->isRepeat());

    // Units 1 to 3 in order; unit 0 keeps the painter's texture and is active again afterwards.
    TexturePtr painters(new Texture(Size(1, 1)));
    painters->update();
    // Bound on unit 0, where the painter keeps its texture, to show that bindMultiTextures()
    // leaves that unit alone.
    glBindTexture(GL_TEXTURE_2D, painters->getId());
    program->bindMultiTextures();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    for (GLenum unit = 0; unit < 4; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // Unit n holds extra texture n - 1: on unit 2 it is index 1, the texture of /b.
        const uint32 expected = unit == 0 ? painters->getId() : program->getMultiTextures()[unit - 1]->getId();
        EXPECT_EQ(uint32(bound), expected) << "unit " << unit;
        // Unbinds each unit after its check, so that these bindings do not reach later tests.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The loop ends with unit 3 active, and code that binds a texture without choosing a unit
    // would then change that one.
    glActiveTexture(GL_TEXTURE0);
    // The manager is global, so its cache is emptied to keep this test's /a and /b from turning up
    // in a later one.
    g_textures.clearCache();
}

TEST_F(ShaderProgramTest, CompileAndLinkFailuresAreReportedAndGiveNull)
{
    const std::string vertex = vertexMainWithTexCoords + vertexPositionWithDepth;
    const std::string fragment = fragmentMain + fragmentPixelTextured;
    // The text a link error ends with, put together at run time because it differs from device to
    // device.
    const std::string driver =
        g_graphics.getRenderer() + " " + g_graphics.getVersion() + "\nExtensions: " + g_graphics.getExtensions();
    // The first two rows break one stage and keep the other valid, so the failure comes from
    // compiling. In the third each stage is valid alone, which leaves the failure to the linker.
    const struct
    {
        const char* name;
        std::string vertex, fragment;
        // The line is the pattern's match followed by the suffix, compared as text: the driver's
        // extension list is too long for a recursive regex match under the sanitizers.
        std::string pattern, suffix = {};
    } cases[] = {
        {"badVertex", "void main() { gl_Position = nope; }\n", fragment,
         "ERROR: failed to compile shader: badVertex\n[\\s\\S]+"},
        {"badFragment", vertex, "void main() { gl_FragColor = nope; }\n",
         "ERROR: failed to compile shader: badFragment\n[\\s\\S]+"},
        // The varying's type differs between the two stages.
        {"mismatch",
         "attribute vec2 a_Vertex;\nvarying vec2 v_Value;\n"
         "void main() { v_Value = a_Vertex; gl_Position = vec4(a_Vertex, 0.0, 1.0); }\n",
         "varying vec4 v_Value;\nvoid main() { gl_FragColor = v_Value; }\n",
         "ERROR: Program [0-9]+, mismatch linking error \\([0-9]+\\): [\\s\\S]+ - [\\s\\S]*", " - " + driver},
    };
    for (const auto& c : cases) {
        gfxtest::LogMark mark;
        EXPECT_FALSE(PainterShaderProgram::create(c.name, c.vertex, c.fragment)) << c.name;
        ASSERT_FALSE(mark.lines().empty()) << c.name;
        const std::string line = mark.lines()[0];
        // Asserted before the cut in the next step: with a line shorter than the suffix, the
        // unsigned subtraction of the sizes would wrap round.
        ASSERT_TRUE(line.ends_with(c.suffix)) << line;
        // regex_match() must match everything left of the line. The patterns use [\s\S] instead of
        // a dot because the driver's text can run over several lines, and a dot does not match a
        // newline.
        EXPECT_TRUE(std::regex_match(line.substr(0, line.size() - c.suffix.size()), std::regex(c.pattern))) << line;
        EXPECT_EQ(mark.lines().size(), 1u) << "one report, and no link after a failed compile";
    }
}

} // namespace
