// The accessors that turn a record field into a resource, an object or a Name. They call the
// getters (which take and leave the table's lock) before asking a manager, so no lock order
// involves the table.
#include "engine/engine.h"
#include "fx/effectresource.h"
#include "io/baseresourcemanager.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"

namespace GAME
{

const EffectResource* LoadTable::LoadResourceEffect(const std::string& name, unsigned index) const
{
    const std::string file = GetArrayValue(name, index, "");
    Engine* engine = gEngine;
    if (file.empty() || engine == nullptr || engine->GetEffectResourceManager() == nullptr)
    {
        return nullptr;
    }
    return static_cast<const EffectResource*>(engine->GetEffectResourceManager()->LoadResource(file));
}

// The graphics engine's texture, mesh, shader and animation managers come with the renderer's
// resource kinds; until then there is no such manager and the accessors give null.
const GraphicsTexture* LoadTable::LoadTexture(const std::string&, unsigned) const
{
    return nullptr;
}

const GraphicsMesh* LoadTable::LoadMesh(const std::string&, unsigned) const
{
    return nullptr;
}

const GraphicsShader2* LoadTable::LoadShader2(const std::string&, unsigned) const
{
    return nullptr;
}

const GraphicsAnim* LoadTable::LoadAnimation(const std::string& name, unsigned index) const
{
    const std::string file = GetArrayValue(name, index, "");
    return LoadAnimationFromFile(file.c_str());
}

const GraphicsAnim* LoadTable::LoadAnimationFromFile(const char*) const
{
    return nullptr;
}

Object* LoadTable::CreateObjectFromProperty(const std::string& name) const
{
    const std::string file = GetValue(name, "");
    if (file.empty())
    {
        return nullptr;
    }
    return ObjectManager::Get()->CreateObjectFromFile<Object>(file);
}

Object* LoadTable::CreateObjectFromFile(const char* file) const
{
    return ObjectManager::Get()->CreateObjectFromFile<Object>(file != nullptr ? file : "");
}

Name LoadTable::CreateName(const std::string& name) const
{
    return Name::Create(GetValue(name, ""));
}

} // namespace GAME
