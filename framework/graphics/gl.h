#pragma once

// Private to the graphics .cpp files: the GL entry points through GLEW. Never include it from a
// header that other layers see.
#include <GL/glew.h>
