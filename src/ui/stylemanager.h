#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"
#include "engine/math/color.h"
#include "ui/fontlayout.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsFont2;

// A text style of one database record: font, pixel size, two colours, bold and italic.
struct FontStyle
{
    GraphicsFont2* font = nullptr;
    std::string fontFile;
    Color color0 = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color color1 = Color(1.0f, 1.0f, 1.0f, 1.0f);
    uint32_t size = 12;
    FontStyleFlag flags = kFontStyleNone;
    // Cached on first ask; -1 until then.
    mutable int lineHeight = -1;
    FontLayout layout = kFontLayoutDefault;

    // Pixels from one line to the next at the style's size, from the font's style (loading the
    // font); 0 when the font has no style for it.
    uint32_t GetLineHeight() const;
};

// Loads text styles by record name on first request and keeps them for the rest of the run.
class StyleManager
{
public:
    StyleManager() = default;
    virtual ~StyleManager();
    StyleManager(const StyleManager&) = delete;
    StyleManager& operator=(const StyleManager&) = delete;

    // The style of the record, scaled for the interface; loaded when missing.
    FontStyle* GetStyle(const std::string& name);
    // The style with its size as written.
    FontStyle* GetUnscaledStyle(const std::string& name);
    // The font of the file after the language's substitution; null without a font manager.
    // No style is made.
    GraphicsFont2* LoadFontDirect(const std::string& fileName);
    // Releases every style's font and frees the styles of both maps.
    void UnloadAll();

    static size_t GetNumStyles();

    static mem::hash_map<std::string, FontStyle*> styleMap;
    static mem::hash_map<std::string, FontStyle*> unscaledStyleMap;

private:
    // The file inside the current language's font folder, or the file itself.
    std::string GetLocalizationFontFile(const std::string& fileName) const;
    // Makes the style of the record and keeps it in the scaled or the unscaled map.
    void LoadStyle(const std::string& name, bool scaled);
};

} // namespace GAME
