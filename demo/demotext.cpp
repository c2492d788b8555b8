/*
 * Prepares the demo's texts, settings and fonts, then shows them in use. The build steps write an
 * archive of tag files, a default settings file, and a font in two forms with the shader that
 * draws it, and they leave a finished set alone. The print step formats a tagged line through the
 * localization manager, so the archive's tags have to be loaded by then. The drawing step loads
 * both fonts, measures a line with each and draws it in a frame of its own, so the font files have
 * to be built before it runs.
 */
#include "demotext.h"

#include "demofiles.h"
#include "demoshaders.h"

#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"
#include "lib/fntxbaker.h"
#include "render/graphicsengine.h"
#include "render/graphicsfont2.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

// The face the demo's fonts come from.
const char* const kDemoFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDemoFntxFont = "fonts/demo.fnt";
const char* const kDemoTrueTypeFont = "fonts/demo.ttf";
// The shader every font draws its glyphs with.
const char* const kDemoFontShader = "Shaders/BasicTexture.ssh";
constexpr uint32_t kDemoTextSize = 16;

// The error code keeps a folder that cannot be made from throwing; the file then does not open,
// and the stream check below reports it.
bool WriteDemoFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    if (!file)
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("demo: built %s\n", path.c_str());
    return true;
}

} // namespace

bool BuildDemoTextArchive(const std::string& dataFolder)
{
    const std::string path = dataFolder + "/Text_EN.arc";
    // An archive already there is kept as it is, so a change to the texts below shows up only
    // after the old file is removed.
    if (DemoFileExists(path))
    {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    GAME::ArchiveWriter writer;
    // The first three bytes are the UTF-8 byte order mark. In tagDemoReady the digit that ends a
    // placeholder is its number: %s0, %d1 and %.1f2 take the first three values given by
    // PrintDemoOptionsAndText.
    writer.AddFile("tags_demo.txt", "\xEF\xBB\xBF"
                                    "// The demo's own texts.\n"
                                    "tagDemoHero=[fs]Captain Mira\n"
                                    "tagDemoBlade=[ms]Sword [fs]Blade\n"
                                    "tagDemoReady=$%s0 is ready: %d1 enemies in %.1f2 %z3, with her %0a4.\n"
                                    "tagSecond=second\n"
                                    "tagSeconds=seconds\n");
    writer.AddFile("tags_menu.txt", "tagMenuError33=No graphics device could be started.\n"
                                    "tagLanguage01=English\n"
                                    "SimpleStringFormat=%s0\n");
    if (!writer.WriteFile(path))
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("demo: built %s\n", path.c_str());
    return true;
}

bool PrepareDemoSettings(GAME::Engine& engine, const std::string& outputFolder)
{
    const std::string defaults = outputFolder + "/settings_default.txt";
    if (!DemoFileExists(defaults))
    {
        // Nothing the demo runs reaches outside the machine: port mapping stays off.
        std::ofstream file(defaults);
        file << "UPnPEnable = false\nmaxResourceThreads = 2\nfxQuality = high\nresolution = 1280 720\n"
                "musicVolume = 0.8\n";
        if (!file)
        {
            std::printf("demo: cannot write %s\n", defaults.c_str());
            return false;
        }
    }
    // Both paths are set even when the defaults file was already there, and before the options are
    // changed.
    engine.SetDefaultSettingsPath(defaults);
    engine.SetNormalSettingsPath(outputFolder + "/settings.txt");
    // Whatever a settings file left in the folder says.
    engine.GetOptions()->SetBool(GAME::Options::kUPnPEnable, false);
    return true;
}

void PrintDemoOptionsAndText(GAME::Engine& engine)
{
    GAME::Options* options = engine.GetOptions();
    const GAME::Options::Int2 resolution = options->GetInt2(GAME::Options::kResolution);
    std::printf("demo: settings in %s: language %s, resolution %dx%d, %d resource threads, UPnP %s\n",
                engine.GetNormalSettingsPath().c_str(), options->GetString(GAME::Options::kLanguage).c_str(),
                resolution.x, resolution.y, options->GetInt(GAME::Options::kMaxResourceThreads),
                options->GetBool(GAME::Options::kUPnPEnable) ? "on" : "off");
    GAME::LocalizationManager& text = GAME::LocalizationManager::Instance();
    // The hero's tag, 12 and 2.5 are parameters 0, 1 and 2; the last of these is shown with one
    // decimal.
    const wchar_t* line = text.Localize("tagDemoReady", "tagDemoHero", 12, 2.5, "tagDemoBlade");
    std::printf("demo: %s\n", GAME::WideToUtf8(line).c_str());
}

bool BuildDemoFonts(const std::string& dataFolder)
{
    const std::filesystem::path fntx = std::filesystem::path(dataFolder) / kDemoFntxFont;
    const std::filesystem::path trueType = std::filesystem::path(dataFolder) / kDemoTrueTypeFont;
    const std::filesystem::path shader = std::filesystem::path(dataFolder) / kDemoFontShader;
    // One missing file is enough to go through the whole build again.
    if (DemoFileExists(fntx) && DemoFileExists(trueType) && DemoFileExists(shader))
    {
        return true;
    }
    // Comes before the face is read, so the shader is there even when the fonts are left out.
    if (!WriteDemoOverlayShader(shader.string()))
    {
        return false;
    }
    std::ifstream face(kDemoFace, std::ios::binary);
    // The inner parentheses keep this from being read as a function declaration. A face that
    // cannot be opened gives an empty string, so the one test below covers a missing and an empty
    // file.
    const std::string bytes((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>());
    if (bytes.empty())
    {
        std::printf("demo: no %s (fonts-dejavu-core): the demo's fonts are left out\n", kDemoFace);
        return true;
    }
    // Printable ASCII at two sizes fits one 256 x 256 texture.
    std::u16string characters;
    for (char16_t c = u' '; c <= u'~'; ++c)
    {
        characters += c;
    }
    GAME::FntxFont baked;
    // RunDemoText asks for the first of these sizes, 16, through the same constant, so the baked
    // font and the drawing stay in step.
    if (!GAME::BakeFntx(bytes, {kDemoTextSize, 24}, characters, 256, baked))
    {
        std::printf("demo: cannot bake %s into an FNTX font\n", kDemoFace);
        return false;
    }
    // The face is copied unchanged, and only after the baked font was written.
    return WriteDemoFile(fntx, GAME::BuildFntx(baked)) && WriteDemoFile(trueType, bytes);
}

bool RunDemoText(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    GAME::RenderDevice* device = canvas != nullptr ? canvas->GetRenderDevice() : nullptr;
    // The device is null when the graphics engine, the canvas or the device itself is missing, so
    // one test covers the three.
    if (device == nullptr || engine.GetResourceLoader() == nullptr)
    {
        std::printf("demo: no canvas for text\n");
        return false;
    }
    const struct
    {
        const char* kind;
        const char* file;
        const wchar_t* line;
    } lines[] = {
        {"FNTX", kDemoFntxFont, L"^GCaptain Mira^- reaches the oasis at dawn."},
        {"TrueType", kDemoTrueTypeFont, L"&BTwelve&S enemies wait beyond the dunes, AV 1.5 km away."},
    };
    bool drawn = true;
    int y = 40;
    for (const auto& line : lines)
    {
        // LoadFont returns a pointer to const, while the loader takes one it can change. Each
        // LoadFont is matched by one UnloadFont, on the failure path as well.
        auto* font = const_cast<GAME::GraphicsFont2*>(graphics->LoadFont(line.file));
        engine.GetResourceLoader()->LoadResource(font);
        GAME::GraphicsFont2::Style* style = font->GetStyle(kDemoTextSize, GAME::kFontStyleNone);
        if (font->GetInitResult() != GAME::Resource::kInitOk || style == nullptr)
        {
            std::printf("demo: the %s font %s did not load\n", line.kind, line.file);
            graphics->UnloadFont(font);
            // One failed font makes the result false, but the other is still tried. The skip also
            // leaves y alone, so the next line takes this one's place.
            drawn = false;
            continue;
        }
        // The glyph shader loads in the background; this one frame waits for it.
        if (font->GetShader() != nullptr)
        {
            engine.GetResourceLoader()->LoadResource(font->GetShader());
        }
        uint32_t width = 0;
        uint32_t height = 0;
        font->MeasureText(line.line, kDemoTextSize, GAME::kFontStyleNone, width, height,
                          GAME::kFontLayoutDefault);
        // Both stay 0 when the frame cannot begin.
        unsigned int draws = 0;
        unsigned int triangles = 0;
        if (canvas->BeginFrame())
        {
            const GAME::Color white(1.0f, 1.0f, 1.0f, 1.0f);
            canvas->RenderText2dBox(40, y, GAME::Color(0.0f, 0.0f, 0.2f, 0.6f), line.line, font,
                                    static_cast<int>(kDemoTextSize), false, &white, GAME::kFontStyleNone,
                                    GAME::kFontLayoutDefault);
            // The counts are read before EndFrame, while the frame they describe is still open.
            draws = device->GetNumDrawCalls();
            triangles = device->GetNumFacesRendered();
            canvas->EndFrame();
        }
        std::printf("demo: %s font %s (%s): \"%s\" measures %ux%u pixels at size %u, drawn over its box in "
                    "%u draw calls of %u triangles; %zu glyphs in its style, atlas %u\n",
                    line.kind, line.file, font->IsTrueType() ? font->GetFaceName().c_str() : "pre-rendered",
                    GAME::WideToUtf8(line.line).c_str(), width, height, kDemoTextSize, draws, triangles,
                    style->glyphs.size(), font->GetAtlasSize());
        // The report above reads the font and its style, so the font is let go only now.
        graphics->UnloadFont(font);
        y += 40;
    }
    return drawn;
}
