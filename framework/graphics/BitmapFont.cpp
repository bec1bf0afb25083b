#include <atomic>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/Texture.h>

namespace {

std::atomic<int> s_fontCounter{1};

} // namespace

BitmapFont::BitmapFont(const std::string& name) : m_name(name), m_id(s_fontCounter.fetch_add(1)) {}

BitmapFont::~BitmapFont() = default;
