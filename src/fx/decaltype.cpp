/*
 * Reads a decal type's size, texture and shader from its record, and hands the two resources back
 * on a reload or on destruction.
 */
#include "fx/decaltype.h"

#include "engine/engine.h"
#include "fx/effectresourceloading.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

namespace GAME
{

GAME_RTTI_DEFINE(DecalType, Object)

DecalType::DecalType() = default;

DecalType::~DecalType()
{
    ReleaseResources();
}

// A size absent from the record becomes 1. The shader stays null, as ReleaseResources left it,
// when the record names none or there is no graphics engine.
void DecalType::Load(const LoadTable& table)
{
    // A second load replaces the resources rather than leaking the first pair.
    ReleaseResources();
    mWidth = table.GetFloat("width", 1.0f);
    mHeight = table.GetFloat("height", 1.0f);
    mTexture = table.LoadTexture("texture", 0);
    const std::string shader = table.GetArrayValue("shader", 0, "");
    GraphicsEngine* graphics = GetEngineGraphics();
    if (!shader.empty() && graphics != nullptr)
    {
        mShader = graphics->LoadShader2(shader);
    }
    EnqueueEffectResource(mTexture);
    EnqueueEffectResource(mShader);
}

// Both pointers are cleared afterwards, so a later call does not unload the same resources twice.
void DecalType::ReleaseResources()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
    }
    mTexture = nullptr;
    mShader = nullptr;
}

} // namespace GAME
