# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS regex system)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SDL2 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
# Xlib itself only for its two error callbacks: SDL owns the display connection.
find_package(X11 REQUIRED)

# The C++ build of Lua 5.1: a Lua error unwinds native frames as an exception.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(PHYSFS REQUIRED IMPORTED_TARGET physfs)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
# libpng is the yardstick of the PNG codec's tests and benchmarks; the engine never links it.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

find_path(BIT32_INCLUDE_DIR lua-bit32.h PATH_SUFFIXES lua5.1)
find_library(BIT32_LIBRARY NAMES lua5.1-bit32 lua-bit32)
if(NOT BIT32_INCLUDE_DIR OR NOT BIT32_LIBRARY)
  message(FATAL_ERROR "lua-bit32 not found (Debian package lua-bit32-dev)")
endif()
add_library(Velorix::bit32 INTERFACE IMPORTED)
target_include_directories(Velorix::bit32 INTERFACE ${BIT32_INCLUDE_DIR})
target_link_libraries(Velorix::bit32 INTERFACE ${BIT32_LIBRARY})

find_package(GTest REQUIRED)
if(VELORIX_BENCHMARKS)
  find_package(benchmark REQUIRED)
  # yaml-cpp is the yardstick of the markup parser's benchmark; the engine never links it.
  pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)
endif()
