#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"
#include "engine/math/color.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsFont2;

enum FontStyleFlag : uint32_t
{
    kFontStyleNone = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
};

// How the font code lays a text out; 0 is the plain left-to-right layout.
enum FontLayout : int32_t
{
    kFontLayoutDefault = 0,
};

// A text style of one database record: font, pixel size, two colours, bold and italic.
struct FontStyle
{
    GraphicsFont2* font = nullptr;
    std::string fontFile;
    Color color0 = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color color1 = Color(1.0f, 1.0f, 1.0f, 1.0f);
    uint32_t size = 12;
    FontStyleFlag flags = kFontStyleNone;
    int lineHeight = -1;
    FontLayout layout = kFontLayoutDefault;

    // Pixels from one line to the next at the style's size; the size itself until the font's
    // metrics give it.
    int GetLineHeight() const { return lineHeight >= 0 ? lineHeight : int(size); }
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
    // Makes the style of the record and keeps it in the scaled or the unscaled map.
    void LoadStyle(const std::string& name, bool scaled);
    // Frees every style of both maps.
    void UnloadAll();

    static size_t GetNumStyles();

    static mem::hash_map<std::string, FontStyle*> styleMap;
    static mem::hash_map<std::string, FontStyle*> unscaledStyleMap;
};

} // namespace GAME
