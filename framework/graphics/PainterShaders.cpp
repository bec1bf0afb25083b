/*
 * Supplies the shader text that turns the painter's pixel geometry into clip-space positions and
 * coloured fragments. Sources that only declare calculatePosition or calculatePixel need a part
 * defining it; those with a complete main stand alone. Positions pass through the transform and
 * then the projection, and texture coordinates through the texture matrix into varyings, whose
 * names and types must match in both stages. The strings are built during static initialisation,
 * so static objects in other source files must not read them while being constructed.
 */
#include <framework/graphics/PainterShaders.h>

namespace PainterShaders {

// The third component of 1.0 lets the mat3 translate as well as scale. With a scale of 1/64,
// texture pixel 16 becomes 0.25.
const std::string vertexMainWithTexCoords = R"(
attribute vec2 a_TexCoord;
uniform mat3 u_TextureMatrix;
varying vec2 v_TexCoord;
vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
}
)";

// Writes no v_TexCoord, so it suits only pixel parts that do not read one, such as
// fragmentPixelSolid.
const std::string vertexMainPositionOnly = R"(
vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
}
)";

// Depth is scaled into clip space: 4096 gives z = 0.25. As w is 1, a depth beyond 16384 is clipped
// away.
const std::string vertexPositionWithDepth = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
uniform float u_Depth;
vec4 calculatePosition()
{
    return vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, u_Depth / 16384.0, 1.0);
}
)";

// u_Offset is added before the texture matrix, so it is in texture pixels: with (0, 64), a vertex
// at (10, 4) takes its mask from (10, 68) of the same texture.
const std::string outfitLayersVertex = R"(
attribute vec2 a_TexCoord;
attribute vec2 a_Vertex;
uniform mat3 u_TextureMatrix;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
uniform float u_Depth;
uniform vec2 u_Offset;
varying vec2 v_TexCoord;
varying vec2 v_TexCoord2;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, u_Depth / 16384.0, 1.0);
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    v_TexCoord2 = (u_TextureMatrix * vec3(a_TexCoord + u_Offset,1.0)).xy;
}
)";

// Colour travels with the vertex, so quads of different colours share one draw. batchFragment
// tests the coordinate after this matrix: with a scale of 1/4096, 8192 arrives as 2.0 and selects
// the font layer.
const std::string batchVertex = R"(
attribute vec2 a_Vertex;
attribute vec2 a_TexCoord;
attribute vec4 a_Color;
uniform mat3 u_ProjectionMatrix;
uniform mat3 u_TransformMatrix;
uniform mat3 u_TextureMatrix;
varying vec2 v_TexCoord;
varying vec4 v_Color;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    v_Color = a_Color;
}
)";

// The offset is added before the transform, which therefore scales and turns it with the text:
// vertex (3, 0) at offset (100, 50) enters the transform as (103, 50).
const std::string textVertex = R"(
attribute vec2 a_TexCoord;
attribute vec2 a_Vertex;
uniform mat3 u_TextureMatrix;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
uniform float u_Depth;
uniform vec2 u_Offset;
varying vec2 v_TexCoord;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy + u_Offset, 1.0)).xy, 1.0, 1.0);
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
}
)";

const std::string lineVertex = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)";

// With depth writing on, an almost transparent pixel would hide what is drawn behind it later, so
// it is discarded. At depth 0 it still reaches blending.
const std::string fragmentMain = R"(
uniform float u_Depth;
vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
    if(gl_FragColor.a < 0.01 && u_Depth > 0.0)
        discard;
}
)";

const std::string fragmentPixelTextured = R"(
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

const std::string fragmentPixelSolid = R"(
uniform vec4 u_Color;
vec4 calculatePixel()
{
    return u_Color;
}
)";

// The texture serves only as a mask: an 8-bit alpha of 3 (0.012) gives the full colour, 2 (0.008)
// gives nothing.
const std::string fragmentPixelSolidOnTexture = R"(
uniform vec4 u_Color;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    if(texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0,0,0,0);
}
)";

// The second sample picks a column of u_Color: red with green 0, red 1, green 2, blue 3. Red is
// tested first, so white also picks column 0; a mask without a strong channel leaves the pixel
// untinted. An 8-bit 230 (0.902) counts as strong, 229 (0.898) does not.
const std::string outfitLayersFragment = R"(
uniform mat4 u_Color;
varying vec2 v_TexCoord;
varying vec2 v_TexCoord2;
uniform sampler2D u_Tex0;
void main()
{
    gl_FragColor = texture2D(u_Tex0, v_TexCoord);
    vec4 texcolor = texture2D(u_Tex0, v_TexCoord2);
    if(texcolor.r > 0.9) {
        if(texcolor.g > 0.9)
            gl_FragColor *= u_Color[0];
        else
            gl_FragColor *= u_Color[1];
    } else if(texcolor.g > 0.9) {
        gl_FragColor *= u_Color[2];
    } else if(texcolor.b > 0.9) {
        gl_FragColor *= u_Color[3];
    }
    if(gl_FragColor.a < 0.01)
        discard;
}
)";

// Texture coordinates: below 0 a plain colour, from 2 on the font layer (see DrawBatch::addGlyphs),
// else the texture layer.
const std::string batchFragment = R"(
varying vec2 v_TexCoord;
varying vec4 v_Color;
uniform sampler2D u_Atlas;
uniform sampler2D u_Fonts;
void main()
{
    if(v_TexCoord.x < 0.0) {
        gl_FragColor = v_Color;
        return;
    }
    if(v_TexCoord.x >= 2.0) {
        gl_FragColor = texture2D(u_Fonts, vec2(v_TexCoord.x - 2.0, v_TexCoord.y)) * v_Color;
        return;
    }
    gl_FragColor = texture2D(u_Atlas, v_TexCoord) * v_Color;
}
)";

// Nothing is discarded here, so faint glyph edges reach blending.
const std::string textFragment = R"(
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
void main()
{
    gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

const std::string lineFragment = R"(
uniform vec4 u_Color;
void main()
{
    gl_FragColor = u_Color;
}
)";

} // namespace PainterShaders
