/*
 * Reads blocks of the form Area { name = "..." bitmap = "..." region = (a, b, c, d) } from a skin
 * file and keeps them in a map by name. The constructor hands the file name to LoadUIS, which
 * locks the file's bytes and passes them to ReadUIS; that parses block by block and calls AddArea
 * at each closing brace. The stored areas are allocated here and owned by the map, so pointers
 * from GetArea last until the skin is destroyed.
 */
#include "ui/interfaceskin.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/basictextparser.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "render/graphicsengine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace GAME
{

InterfaceSkin::InterfaceSkin(const std::string& fileName)
{
    LoadUIS(fileName);
}

InterfaceSkin::~InterfaceSkin()
{
    // Without a graphics engine the areas are still deleted; only the unloading of their textures
    // is left out.
    GraphicsEngine* graphics = GetEngineGraphics();
    for (auto& [name, area] : mAreas)
    {
        if (graphics != nullptr && area->texture != nullptr)
        {
            graphics->UnloadTexture(area->texture);
        }
        delete area;
    }
    mAreas.clear();
}

const InterfaceSkin::Area* InterfaceSkin::GetArea(const std::string& name) const
{
    const auto found = mAreas.find(name);
    return found != mAreas.end() ? found->second : nullptr;
}

bool InterfaceSkin::LoadUIS(const std::string& fileName)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr ? files->OpenFile(fileName.c_str(), kFileModeRead) : nullptr;
    if (file == nullptr)
    {
        LogRelease(kLogError, "Interface skin '%s': cannot open the file", fileName.c_str());
        return false;
    }
    const unsigned length = file->GetLength();
    bool read = true;
    // An empty file is not locked and counts as read, in line with ReadUIS, which accepts a null
    // text only at length zero.
    if (length > 0)
    {
        const void* data = file->Lock();
        read = data != nullptr && ReadUIS(static_cast<const char*>(data), length, fileName);
        if (data != nullptr)
        {
            file->Unlock();
        }
    }
    files->CloseFile(file);
    return read;
}

bool InterfaceSkin::ReadUIS(const char* text, uint32_t length, const std::string& source)
{
    if (text == nullptr)
    {
        return length == 0;
    }
    BasicTextParser<char> parser(text, length);
    while (!parser.IsAtEnd())
    {
        const uint32_t before = parser.GetPosition();
        const std::string token = parser.GetToken();
        // An empty token that moved nothing means the parser can go no further; without this stop
        // the loop would spin forever.
        if (token.empty() && parser.GetPosition() == before)
        {
            break;
        }
        if (token != "Area")
        {
            continue;
        }
        if (parser.GetToken() != "{")
        {
            LogRelease(kLogError, "Interface skin '%s': line %u: \"Area\" without \"{\"", source.c_str(),
                       parser.GetLineNumber());
            return false;
        }
        std::string name;
        std::string bitmap;
        float region[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (;;)
        {
            const std::string key = parser.GetToken();
            if (key == "}")
            {
                break;
            }
            if (key.empty())
            {
                // The open block is dropped; the areas before it stay.
                LogRelease(kLogError, "Interface skin '%s': an area block is left open at the end",
                           source.c_str());
                return false;
            }
            parser.GetToken(); // the separator, "=" by custom
            if (key == "name")
            {
                name = parser.GetDelimitedToken('"', '"', true);
            }
            else if (key == "bitmap")
            {
                bitmap = parser.GetDelimitedToken('"', '"', true);
            }
            else if (key == "region")
            {
                const std::string value = parser.GetDelimitedToken('(', ')', false);
                // The scan fills a scratch array, so "(1, 2)" does not leave two numbers in the
                // region: sscanf returns 2 and the region becomes all zeros, even if an earlier
                // region key in the block was good.
                float numbers[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                if (std::sscanf(value.c_str(), " ( %f , %f , %f , %f ) ", &numbers[0], &numbers[1],
                                &numbers[2], &numbers[3]) == 4)
                {
                    std::copy(std::begin(numbers), std::end(numbers), std::begin(region));
                }
                else
                {
                    LogRelease(kLogError, "Interface skin '%s': line %u: a region that is not four numbers",
                               source.c_str(), parser.GetLineNumber());
                    std::fill(std::begin(region), std::end(region), 0.0f);
                }
            }
        }
        AddArea(name, bitmap, region);
    }
    return true;
}

void InterfaceSkin::AddArea(const std::string& name, const std::string& bitmap, const float (&region)[4])
{
    // Checked before the texture is loaded: a dropped area has no entry in the map, so the
    // destructor could not unload its texture.
    if (name.empty() || mAreas.count(name) != 0)
    {
        return;
    }
    GraphicsEngine* graphics = GetEngineGraphics();
    Area* area = new Area;
    area->texture = graphics != nullptr ? graphics->LoadTexture(bitmap) : nullptr;
    std::copy(std::begin(region), std::end(region), std::begin(area->region));
    mAreas.emplace(name, area);
}

} // namespace GAME
