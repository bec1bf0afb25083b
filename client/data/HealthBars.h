#pragma once

// Background images of creatures' health and mana bars (g_healthBars), in two lists indexed by the
// ids that outfits name. Entry 0 of each list is empty and means no background; scripts add the
// others at start-up, taking ids 1, 2, 3... in order. Logic thread only. An id without an entry
// (negative, 0, or not yet added) reads as the empty entry: no path, no offsets, height 0.
#include <framework/graphics/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/shared_object.h>
#include <string>
#include <vector>

class HealthBar : public stdext::shared_object
{
public:
    // The texture is null when the image does not load.
    HealthBar(std::string path, TexturePtr texture, const Point& offset, const Point& barOffset, int height);
    ~HealthBar() override;

    const std::string& getPath() const { return m_path; }
    const TexturePtr& getTexture() const { return m_texture; }
    // Of the background, relative to where the bar would be drawn without it.
    const Point& getOffset() const { return m_offset; }
    // Of the bar, inside the background.
    const Point& getBarOffset() const { return m_barOffset; }
    int getHeight() const { return m_height; }

private:
    std::string m_path;
    TexturePtr m_texture;
    Point m_offset;
    Point m_barOffset;
    int m_height;
};

using HealthBarPtr = stdext::shared_object_ptr<HealthBar>;

class HealthBars
{
public:
    // Both lists hold just the empty entry 0, with room for 20 more.
    void init();
    // Empties both lists.
    void terminate();

    // The image comes from g_textures, which logs a file that does not load.
    void addHealthBackground(const std::string& path, int offsetX, int offsetY, int barOffsetX, int barOffsetY,
                             int height);
    void addManaBackground(const std::string& path, int offsetX, int offsetY, int barOffsetX, int barOffsetY,
                           int height);

    std::string getHealthBarPath(int id) const { return pathOf(healthBackground(id)); }
    std::string getManaBarPath(int id) const { return pathOf(manaBackground(id)); }
    Point getHealthBarOffset(int id) const { return offsetOf(healthBackground(id)); }
    Point getManaBarOffset(int id) const { return offsetOf(manaBackground(id)); }
    Point getHealthBarOffsetBar(int id) const { return barOffsetOf(healthBackground(id)); }
    Point getManaBarOffsetBar(int id) const { return barOffsetOf(manaBackground(id)); }
    int getHealthBarHeight(int id) const { return heightOf(healthBackground(id)); }
    int getManaBarHeight(int id) const { return heightOf(manaBackground(id)); }

    // For the drawing code: the entry of an id, null when the id has none.
    HealthBarPtr healthBackground(int id) const { return entry(m_healthBackgrounds, id); }
    HealthBarPtr manaBackground(int id) const { return entry(m_manaBackgrounds, id); }

private:
    using List = std::vector<HealthBarPtr>;

    static void add(List& list, const std::string& path, const Point& offset, const Point& barOffset, int height);
    static HealthBarPtr entry(const List& list, int id);
    static std::string pathOf(const HealthBarPtr& bar) { return bar ? bar->getPath() : std::string(); }
    static Point offsetOf(const HealthBarPtr& bar) { return bar ? bar->getOffset() : Point(); }
    static Point barOffsetOf(const HealthBarPtr& bar) { return bar ? bar->getBarOffset() : Point(); }
    static int heightOf(const HealthBarPtr& bar) { return bar ? bar->getHeight() : 0; }

    List m_healthBackgrounds;
    List m_manaBackgrounds;
};

extern HealthBars g_healthBars;
