/*
 * Makes an animated texture, loads it through the graphics engine and saves screenshots. The build
 * step writes the container file once; the run step asks the texture manager for the same relative
 * name, reads its properties and releases it, so the file has to exist by then. Saving a
 * screenshot is independent of both and picks its format from the file's extension.
 */
#include "demotexture.h"

#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "lib/ddswriter.h"
#include "lib/texwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicstexture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{

constexpr const char* kDemoTextureFile = "textures/demo.tex";

} // namespace

bool BuildDemoTexture(const std::string& dataFolder)
{
    const std::filesystem::path path = std::filesystem::path(dataFolder) / kDemoTextureFile;
    std::error_code error;
    if (std::filesystem::exists(path, error))
    {
        return true;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    // Four frames at eight a second, each of another pixel format the device reads.
    using GAME::DdsPixels;
    // At that rate the four frames last half a second.
    const std::string container = GAME::BuildTex(
        8, {GAME::BuildDds(DdsPixels::kBgra8, 32, 32), GAME::BuildDds(DdsPixels::kDxt1, 32, 32),
            GAME::BuildDds(DdsPixels::kDxt5, 32, 32), GAME::BuildDds(DdsPixels::kRgba8, 32, 32, 1)});
    std::ofstream out(path, std::ios::binary);
    out << container;
    if (!out)
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("demo: built %s\n", path.c_str());
    return true;
}

bool RunDemoTexture(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::BaseResourceManager* manager = graphics != nullptr ? graphics->GetTextureManager() : nullptr;
    if (manager == nullptr)
    {
        std::printf("demo: no texture manager\n");
        return false;
    }
    auto* texture = static_cast<GAME::GraphicsTexture*>(manager->LoadResource(kDemoTextureFile));
    // Asking for the frames loads the texture on this thread.
    const int frames = texture->GetNumFrames();
    const bool loaded = texture->GetInitResult() == GAME::Resource::kInitOk;
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes print as 1 and 1536 as 2.
    std::printf("demo: texture %s: %s, %d frames at %.0f a second, %dx%d, %u kb of video memory\n",
                kDemoTextureFile, loaded ? "loaded" : "failed", frames, texture->GetFrameRate(),
                texture->GetWidth(), texture->GetHeight(), (texture->GetVideoMemoryUsage() + 512) / 1024);
    // The outcome was copied into `loaded` beforehand, so the texture is not touched after its
    // release.
    manager->UnloadResource(texture);
    return loaded;
}

bool SaveDemoScreenShot(GAME::Engine& engine, const std::string& file)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    std::string extension = path.extension().string();
    // Going through unsigned char matters: tolower is undefined for most negative values, which a
    // plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const GAME::Image::FileFormat format = extension == ".jpg" || extension == ".jpeg"
                                               ? GAME::Image::kFileFormatJPEG
                                               : GAME::Image::kFileFormatTGA;
    // The error comes from making the path absolute; when it is set, no save is tried.
    if (error || !engine.SaveScreenShot(path.c_str(), format))
    {
        std::fprintf(stderr, "demo: the screenshot %s could not be saved\n", file.c_str());
        return false;
    }
    std::printf("demo: screenshot %s\n", path.c_str());
    return true;
}
