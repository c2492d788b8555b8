// The accessors that turn a record field into a resource, an object or a Name. They call the
// getters (which take and leave the table's lock) before asking a manager, so no lock order
// involves the table.
#include "engine/engine.h"
#include "fx/effectresource.h"
#include "io/baseresourcemanager.h"
#include "io/loadtable.h"
#include "mesh/graphicsanim.h"
#include "mesh/graphicsmesh.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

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

namespace
{

// The graphics engine's manager of one kind; null without a graphics engine.
BaseResourceManager* GraphicsManager(BaseResourceManager* (GraphicsEngine::*getter)() const)
{
    Engine* engine = gEngine;
    GraphicsEngine* graphics = engine != nullptr ? engine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? (graphics->*getter)() : nullptr;
}

const Resource* LoadFromManager(BaseResourceManager* manager, const std::string& file)
{
    return manager != nullptr && !file.empty() ? manager->LoadResource(file) : nullptr;
}

} // namespace

const GraphicsTexture* LoadTable::LoadTexture(const std::string& name, unsigned index) const
{
    return static_cast<const GraphicsTexture*>(
        LoadFromManager(GraphicsManager(&GraphicsEngine::GetTextureManager), GetArrayValue(name, index, "")));
}

const GraphicsMesh* LoadTable::LoadMesh(const std::string& name, unsigned index) const
{
    return static_cast<const GraphicsMesh*>(
        LoadFromManager(GraphicsManager(&GraphicsEngine::GetMeshManager), GetArrayValue(name, index, "")));
}

const GraphicsShader2* LoadTable::LoadShader2(const std::string& name, unsigned index) const
{
    return static_cast<const GraphicsShader2*>(
        LoadFromManager(GraphicsManager(&GraphicsEngine::GetShaderManager), GetArrayValue(name, index, "")));
}

const GraphicsAnim* LoadTable::LoadAnimation(const std::string& name, unsigned index) const
{
    const std::string file = GetArrayValue(name, index, "");
    return LoadAnimationFromFile(file.c_str());
}

const GraphicsAnim* LoadTable::LoadAnimationFromFile(const char* file) const
{
    if (file == nullptr || file[0] == '\0')
    {
        return nullptr;
    }
    return static_cast<const GraphicsAnim*>(
        LoadFromManager(GraphicsManager(&GraphicsEngine::GetAnimationManager), file));
}

Object* LoadTable::CreateObjectFromProperty(const std::string& name) const
{
    // A record's string index outside its string table gives no text at all.
    const char* value = GetValue(name, "");
    const std::string file = value != nullptr ? value : "";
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
