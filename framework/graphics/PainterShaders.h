#pragma once

// The GLSL of the painter's default programs (GLSL 1.10, no #version line). A vertex source is a
// main part joined with a position part, a fragment source a main part joined with a pixel part.
#include <string>

namespace PainterShaders {

extern const std::string vertexMainWithTexCoords;
extern const std::string vertexMainPositionOnly;
extern const std::string vertexPositionWithDepth;
extern const std::string outfitLayersVertex;
extern const std::string batchVertex;
extern const std::string textVertex;
extern const std::string lineVertex;

extern const std::string fragmentMain;
extern const std::string fragmentPixelTextured;
extern const std::string fragmentPixelSolid;
extern const std::string fragmentPixelSolidOnTexture;
extern const std::string outfitLayersFragment;
extern const std::string batchFragment;
extern const std::string textFragment;
extern const std::string lineFragment;

} // namespace PainterShaders
