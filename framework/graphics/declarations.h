#pragma once

// Forward declarations, shared pointer aliases and the matrix types of the graphics layer.
// Matrices are column-major float arrays, laid out as glUniformMatrix*fv takes them untransposed.
#include <array>
#include <framework/stdext/color.h>
#include <framework/stdext/shared_object.h>
#include <memory>
#include <utility>
#include <vector>

class Graphics;
class Painter;
class FrameBuffer;
class FrameBufferPool;
class Texture;
class AnimatedTexture;
class TextureManager;
class Image;
class DrawQueue;
class DrawQueueItem;
class DrawQueueCondition;
class Shader;
class ShaderProgram;
class PainterShaderProgram;
class ShaderManager;
class VertexArray;
class HardwareBuffer;
class QuadBuffer;
class TextCache;
class TextRenderCache;
struct TextLayoutMemo;
class Graph;
class BitmapFont;
class Atlas;
class DrawBatch;

using FrameBufferPtr = stdext::shared_object_ptr<FrameBuffer>;
using TexturePtr = stdext::shared_object_ptr<Texture>;
using AnimatedTexturePtr = stdext::shared_object_ptr<AnimatedTexture>;
using ImagePtr = stdext::shared_object_ptr<Image>;
using DrawQueuePtr = stdext::shared_object_ptr<DrawQueue>;
using VertexArrayPtr = stdext::shared_object_ptr<VertexArray>;
using ShaderPtr = stdext::shared_object_ptr<Shader>;
using ShaderProgramPtr = stdext::shared_object_ptr<ShaderProgram>;
using PainterShaderProgramPtr = stdext::shared_object_ptr<PainterShaderProgram>;
using BitmapFontPtr = stdext::shared_object_ptr<BitmapFont>;
using TextRenderCachePtr = std::shared_ptr<TextRenderCache>;

using Matrix3 = std::array<float, 9>;
using Matrix4 = std::array<float, 16>;

// Colour runs: (end, colour) pairs in increasing order of end; run k colours what lies from the
// previous end (0 for the first) up to, not including, its own end (quads for the painter).
using ColorRuns = std::vector<std::pair<int, Color>>;

inline constexpr Matrix3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr Matrix4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
