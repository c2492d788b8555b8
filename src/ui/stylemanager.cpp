/*
 * Builds font styles from database records on first request and caches them by record name.
 * GetStyle and GetUnscaledStyle each search their own map and call LoadStyle on a miss, which
 * settles the localized font file, size, colours and flags. The maps are static, so all managers
 * share them, and they own the styles: the returned pointers stay valid only until UnloadAll or
 * the destruction of a manager.
 */
#include "ui/stylemanager.h"

#include "engine/engine.h"
#include "io/loadtable.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

mem::hash_map<std::string, FontStyle*> StyleManager::styleMap(8);
mem::hash_map<std::string, FontStyle*> StyleManager::unscaledStyleMap(8);

namespace
{

// What a record that names nothing gives.
constexpr const char* kDefaultFontName = "fonts/jura.fnt";
constexpr int kDefaultFontSize = 16;
constexpr int kDefaultMinimumFontSize = 8;
// The interface scale at which sizes stay as written.
constexpr float kUnscaledUiScale = 0.5f;

// Each font is handed back before its style is deleted, as the style holds the pointer to it.
// Without graphics the fonts are not unloaded, but the styles are still freed.
void ClearMap(mem::hash_map<std::string, FontStyle*>& map)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    for (auto& entry : map)
    {
        if (graphics != nullptr)
        {
            graphics->UnloadFont(entry.second->font);
        }
        delete entry.second;
    }
    map.clear();
    map.rehash(8);
}

// The size of the record after the interface scale, or as written.
uint32_t StyleSize(const LoadTable* record, bool scaled)
{
    const int written = record != nullptr ? record->GetInt("fontSize", kDefaultFontSize) : kDefaultFontSize;
    // Raising anything below 2 to 1 also keeps a zero or negative size from wrapping to a huge
    // unsigned value.
    const uint32_t size = written < 2 ? 1u : uint32_t(written);
    GraphicsEngine* graphics = GetEngineGraphics();
    Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    if (!scaled || graphics == nullptr || options == nullptr ||
        options->GetFloat(Options::kUiScale) == kUnscaledUiScale)
    {
        return size;
    }
    // Rounds up, then applies the record's minimum: size 16 at a factor of 1.3 gives 20.8 and so
    // 21, while at 0.4 it gives 7, which the default minimum lifts to 8. Sizes returned as written
    // above skip this minimum.
    const float grown = std::ceil(float(size) * graphics->GetUIScaleFactor());
    const int minimum = record != nullptr ? record->GetInt("lowResMinimumFontSize", kDefaultMinimumFontSize)
                                          : kDefaultMinimumFontSize;
    return uint32_t(std::max<int64_t>(int64_t(grown), minimum));
}

// A missing channel falls back on its own, so a record may give only some of the three. Alpha is 1
// whenever there is a record.
Color RecordColor(const LoadTable* record, const char* prefix, const Color& fallback)
{
    if (record == nullptr)
    {
        return fallback;
    }
    const std::string key(prefix);
    return Color(record->GetFloat(key + ".R", fallback.r), record->GetFloat(key + ".G", fallback.g),
                 record->GetFloat(key + ".B", fallback.b), 1.0f);
}

} // namespace

uint32_t FontStyle::GetLineHeight() const
{
    // The first answer is kept, so a later change to size, flags or font has no effect on the
    // height.
    if (lineHeight != -1)
    {
        return uint32_t(lineHeight);
    }
    // The font's own answer: the style's line height scaled from its size to this one.
    const uint32_t height = font != nullptr ? font->GetLineHeight(size, flags) : 0;
    // The clamp keeps a very large height from turning negative and being mistaken for the -1 that
    // means not yet asked. A style without a font caches 0.
    lineHeight = int(std::min<uint32_t>(height, uint32_t(INT32_MAX)));
    return uint32_t(lineHeight);
}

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
        // LoadStyle returns nothing and stores its result in the map, hence the second search.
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

// The font is not recorded in either map, so UnloadAll does not release it.
GraphicsFont2* StyleManager::LoadFontDirect(const std::string& fileName)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr || graphics->GetFontManager() == nullptr)
    {
        return nullptr;
    }
    return const_cast<GraphicsFont2*>(graphics->LoadFont(GetLocalizationFontFile(fileName)));
}

std::string StyleManager::GetLocalizationFontFile(const std::string& fileName) const
{
    const LocalizationManager& localization = LocalizationManager::Instance();
    const std::string& folder = localization.GetSpecialFontFolder();
    size_t separator = fileName.rfind('/');
    if (separator == std::string::npos)
    {
        separator = fileName.rfind('\\');
    }
    // Without a language folder, or with a bare file name that has no directory part, the name is
    // used unchanged.
    if (folder.empty() || separator == std::string::npos)
    {
        return fileName;
    }
    // The language's folder sits beside the file; its own font file, when it names one, replaces
    // the file's name.
    const std::string& languageFile = localization.GetSpecialFontFile();
    std::string result = fileName.substr(0, separator + 1) + folder;
    if (!languageFile.empty())
    {
        return result + "/" + languageFile;
    }
    // The rest still begins with its separator: fonts/jura.fnt with a folder named xx becomes
    // fonts/xx/jura.fnt.
    return result + fileName.substr(separator);
}

void StyleManager::LoadStyle(const std::string& name, bool scaled)
{
    mem::hash_map<std::string, FontStyle*>& map = scaled ? styleMap : unscaledStyleMap;
    // An empty or missing record is no refusal: its style takes every default.
    if (map.count(name) != 0)
    {
        return;
    }
    const LoadTable* record = Singleton<ObjectManager>::Get()->LoadTableFile(name);
    auto* style = new FontStyle;
    style->fontFile = GetLocalizationFontFile(
        record != nullptr ? record->GetValue("fontName", kDefaultFontName) : kDefaultFontName);
    style->size = StyleSize(record, scaled);

    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        // Without graphics the style is still made and kept, with a null font, so users of a style
        // must test the font.
        style->font = const_cast<GraphicsFont2*>(graphics->LoadFont(style->fontFile));
        ResourceLoader* loader = gEngine->GetResourceLoader();
        if (style->font != nullptr && loader != nullptr)
        {
            loader->EnqueueResource(style->font, kResourcePriorityHigh, true, false);
        }
    }

    style->color0 = RecordColor(record, "fontColor0", Color(1.0f, 1.0f, 1.0f, 1.0f));
    // The second colour defaults to the first, so a record with only fontColor0 uses it for both.
    style->color1 = RecordColor(record, "fontColor1", style->color0);
    uint32_t flags = kFontStyleNone;
    if (record != nullptr && record->GetBool("fontAttribBold", false))
    {
        flags |= kFontStyleBold;
    }
    if (record != nullptr && record->GetBool("fontAttribItalic", false))
    {
        flags |= kFontStyleItalic;
    }
    style->flags = FontStyleFlag(flags);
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
