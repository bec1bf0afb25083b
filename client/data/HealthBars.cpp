/*
 * Keeps two lists of bar backgrounds in which an entry's position is its id. init has to run
 * before the first background is added, because the empty entry it puts at 0 is what gives the
 * first image id 1. Adding goes through one shared helper, and so does the bounds-checked lookup.
 */
#include <client/data/HealthBars.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <utility>

HealthBars g_healthBars;

HealthBar::HealthBar(std::string path, TexturePtr texture, const Point& offset, const Point& barOffset, int height)
    : m_path(std::move(path)), m_texture(std::move(texture)), m_offset(offset), m_barOffset(barOffset), m_height(height)
{
}

HealthBar::~HealthBar() = default;

void HealthBars::init()
{
    for (List* list : {&m_healthBackgrounds, &m_manaBackgrounds}) {
        list->clear();
        list->reserve(21);
        list->push_back(nullptr);
    }
}

void HealthBars::terminate()
{
    m_healthBackgrounds.clear();
    m_manaBackgrounds.clear();
}

void HealthBars::addHealthBackground(const std::string& path, int offsetX, int offsetY, int barOffsetX, int barOffsetY,
                                     int height)
{
    add(m_healthBackgrounds, path, Point(offsetX, offsetY), Point(barOffsetX, barOffsetY), height);
}

void HealthBars::addManaBackground(const std::string& path, int offsetX, int offsetY, int barOffsetX, int barOffsetY,
                                   int height)
{
    add(m_manaBackgrounds, path, Point(offsetX, offsetY), Point(barOffsetX, barOffsetY), height);
}

void HealthBars::add(List& list, const std::string& path, const Point& offset, const Point& barOffset, int height)
{
    // An image that fails to load still takes an entry, so the ids of later ones do not shift.
    list.emplace_back(new HealthBar(path, g_textures.getTexture(path), offset, barOffset, height));
}

HealthBarPtr HealthBars::entry(const List& list, int id)
{
    // After three additions the size is 4: ids 1 to 3 give a background, while -1, 0 and 4 give
    // null.
    return id >= 0 && size_t(id) < list.size() ? list[size_t(id)] : nullptr;
}
