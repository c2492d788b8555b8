#include "ui/stylemanager.h"

namespace GAME
{

mem::hash_map<std::string, FontStyle*> StyleManager::styleMap(8);
mem::hash_map<std::string, FontStyle*> StyleManager::unscaledStyleMap(8);

namespace
{

// What a record that names nothing gives: the defaults of the style record.
constexpr const char* kDefaultFontName = "fonts/jura.fnt";
constexpr uint32_t kDefaultFontSize = 16;

void ClearMap(mem::hash_map<std::string, FontStyle*>& map)
{
    for (auto& entry : map)
    {
        // Releasing the style's font joins here with the font resource manager.
        delete entry.second;
    }
    map.clear();
    map.rehash(8);
}

} // namespace

StyleManager::~StyleManager()
{
    UnloadAll();
}

FontStyle* StyleManager::GetStyle(const std::string& name)
{
    auto found = styleMap.find(name);
    if (found == styleMap.end())
    {
        LoadStyle(name, true);
        found = styleMap.find(name);
    }
    return found != styleMap.end() ? found->second : nullptr;
}

FontStyle* StyleManager::GetUnscaledStyle(const std::string& name)
{
    auto found = unscaledStyleMap.find(name);
    if (found == unscaledStyleMap.end())
    {
        LoadStyle(name, false);
        found = unscaledStyleMap.find(name);
    }
    return found != unscaledStyleMap.end() ? found->second : nullptr;
}

void StyleManager::LoadStyle(const std::string& name, bool scaled)
{
    mem::hash_map<std::string, FontStyle*>& map = scaled ? styleMap : unscaledStyleMap;
    if (name.empty() || map.count(name) != 0)
    {
        return;
    }
    // Reading the record's keys, the interface scale and the font joins here with the record
    // database and the font resources; until then a style carries the record defaults.
    auto* style = new FontStyle;
    style->fontFile = kDefaultFontName;
    style->size = kDefaultFontSize;
    map.emplace(name, style);
}

void StyleManager::UnloadAll()
{
    ClearMap(styleMap);
    ClearMap(unscaledStyleMap);
}

size_t StyleManager::GetNumStyles()
{
    return styleMap.size() + unscaledStyleMap.size();
}

} // namespace GAME
