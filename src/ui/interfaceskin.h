#pragma once
// Named rectangular areas of interface bitmaps, read from a ".uis" skin file. The game's interface
// code creates skins and draws their areas; the engine only reads them.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace GAME
{

class GraphicsTexture;

class InterfaceSkin
{
public:
    struct Area
    {
        // From the texture manager; null without one.
        GraphicsTexture* texture = nullptr;
        // Four numbers in the order the file gives them; zero when it gives none.
        float region[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    // Reads the file; one that cannot be read leaves the skin empty.
    explicit InterfaceSkin(const std::string& fileName);
    virtual ~InterfaceSkin();
    InterfaceSkin(const InterfaceSkin&) = delete;
    InterfaceSkin& operator=(const InterfaceSkin&) = delete;

    // Null when no area has that name.
    const Area* GetArea(const std::string& name) const;

    // Reads skin text held in memory; `source` names it in log lines. True when the whole text was
    // read; on a bad block the areas before it stay.
    bool ReadUIS(const char* text, uint32_t length, const std::string& source);

private:
    bool LoadUIS(const std::string& fileName);
    // Keeps the first area of a name; later ones and nameless ones are dropped.
    void AddArea(const std::string& name, const std::string& bitmap, const float (&region)[4]);

    std::unordered_map<std::string, Area*> mAreas;
};

} // namespace GAME
