/*
 * Builds the two shader files the demo's graphics need and later reports on them as loaded. The
 * styles are kept as text descriptions; WriteShader repeats one for each render generation, has it
 * parsed and writes the result. BuildDemoShaders must have run before the graphics engine loads
 * the files, and RunDemoShaders then asks that engine for both shaders and sets parameters on the
 * basic one.
 */
#include "demoshaders.h"

#include "demofiles.h"

#include "engine/engine.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{

// Vertices carry position, colour and one texture coordinate; the matrix is the row-vector form
// the engine stores, so the vertex shader multiplies the position from the left. The engine's
// drawers set the object-to-screen matrix, which the vertex program reads from its first four
// registers (as the headless device's rasteriser does).
const char* const kBasicStyles = R"(
parameter objectToScreenMatrix float4x4
parameter worldViewProj float4x4
parameter tint float3 1 default white
parameter diffuse texture
value white float3 1 1 1
value one int 0
value zero int 1
value vs vertexshader "row-vector transform of position, colour and texture coordinate"
constant 0 0 4 param objectToScreenMatrix
constant 4 0 1 param tint
constant 8 0 4 param worldViewProj
value ps pixelshader "texture times vertex colour times tint"
style normal
pass
bind vertexshader value vs
bind pixelshader value ps
bind texture 0 param diffuse
bind srcblend value one
bind dstblend value zero
)";

// Drawn over the scene: alpha blended, without depth test or depth writes.
const char* const kOverlayStyles = R"(
parameter worldViewProj float4x4
parameter diffuse texture
value srcAlpha int 6
value invSrcAlpha int 8
value off int 0
value vs vertexshader "row-vector transform of position, colour and texture coordinate"
constant 0 0 4 param worldViewProj
value ps pixelshader "texture times vertex colour"
style normal
pass
bind vertexshader value vs
bind pixelshader value ps
bind texture 0 param diffuse
bind srcblend value srcAlpha
bind dstblend value invSrcAlpha
bind alphablend value srcAlpha
bind depthtest value off
bind depthwrite value off
)";

// Writes one shader file from a style description, creating its folder if needed. The description
// is parsed before the disk is touched, so a mistake in it leaves an existing file as it was.
bool WriteShader(const std::string& path, const char* styles)
{
    std::string text;
    // Both ends of the range are included, and the sections differ only in the generation name on
    // their first line. The loop relies on the generation ids being consecutive.
    for (int id = GAME::kRenderGenerationGeForce3; id <= GAME::kRenderGenerationXBoxOne; ++id)
    {
        text += std::string("section ") +
                GAME::RenderDevice::GetNameForGeneration(GAME::RenderGenerationId(id)) + "\n" + styles;
    }
    std::vector<GAME::ShaderFileSection> sections;
    std::string error;
    if (!GAME::ParseShaderDescription(text, sections, error))
    {
        std::printf("demo: the description of %s is wrong: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (!MakeDemoFolder(std::filesystem::path(path).parent_path()))
    {
        return false;
    }
    // An existing file is replaced whole. A failed open leaves the stream in a failed state, so
    // the test after the write catches that case as well.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << GAME::BuildShaderFile(sections);
    if (!out)
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

// If one file is missing, both are written again. If both exist they are kept unread, so a change
// to the style texts above takes effect only after a file has been deleted.
bool BuildDemoShaders(const std::string& dataFolder)
{
    const std::string basic = dataFolder + "/Shaders/Basic.ssh";
    const std::string overlay = dataFolder + "/Shaders/Overlay.ssh";
    if (DemoFileExists(basic) && DemoFileExists(overlay))
    {
        return true;
    }
    if (!WriteShader(basic, kBasicStyles) || !WriteShader(overlay, kOverlayStyles))
    {
        return false;
    }
    std::printf("demo: built %s and %s\n", basic.c_str(), overlay.c_str());
    return true;
}

// Writes just the overlay shader to a path of the caller's choice, replacing a file that is there
// already.
bool WriteDemoOverlayShader(const std::string& path)
{
    return WriteShader(path, kOverlayStyles);
}

bool RunDemoShaders(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    // A missing graphics engine turns into two null shaders, so the one test below covers it and
    // graphics can be used freely afterwards.
    GAME::GraphicsShader2* basic = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    GAME::GraphicsShader2* overlay = graphics != nullptr ? graphics->GetOverlayShader() : nullptr;
    if (basic == nullptr || overlay == nullptr)
    {
        std::printf("demo: no shaders without a graphics engine\n");
        return false;
    }
    const GAME::Name normal = GAME::Name::Create("normal");
    const unsigned basicStyle = basic->FindStyleByName(normal);
    const unsigned overlayStyle = overlay->FindStyleByName(normal);
    bool applied = false;
    // End is called only when Begin succeeded. The parameters are set between Begin and Render,
    // and the tint is tried only if the matrix was accepted.
    if (basic->Begin(basicStyle))
    {
        // Applied without drawing: the demo binds no geometry of its own.
        applied = basic->SetFloat4x4(GAME::Name::Create("worldViewProj"), 0, GAME::Mat4()) &&
                  basic->SetFloat3(GAME::Name::Create("tint"), 0, GAME::Color(1.0f, 0.5f, 0.25f, 1.0f));
        basic->Render("demo");
        basic->End();
    }
    std::printf(
        "demo: shaders for %s: %s %s (%u parameters, %u passes%s), %s %s (%u parameters, %u passes)\n",
        graphics->GetGenerationName(), basic->GetFileName().c_str(),
        basic->IsAvailable() ? "loaded" : "missing", basic->GetParameterCount(),
        basic->GetPassCount(basicStyle), applied ? ", applied" : "", overlay->GetFileName().c_str(),
        overlay->IsAvailable() ? "loaded" : "missing", overlay->GetParameterCount(),
        overlay->GetPassCount(overlayStyle));
    // Success means that both files loaded. Whether the parameters were applied shows only in the
    // printed line and does not change the result.
    return basic->IsAvailable() && overlay->IsAvailable();
}
