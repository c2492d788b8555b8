// The engine's resource upkeep over every resource manager it reaches.
#include "audio/soundmanager.h"
#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "render/graphicsengine.h"

namespace GAME
{

namespace
{

// One age serves the graphics engine and the managers swept directly, so changing it shifts
// eviction for all of them together.
constexpr unsigned kEvictionTouchAge = 800;

} // namespace

void Engine::UnloadUnreferencedResources()
{
    GraphicsEngine* graphics = mGraphicsEngine;
    // The list is rebuilt on each call from the current owners. A missing graphics engine or sound
    // manager gives null entries, which the loop skips, so a partly started engine can still
    // release what it has.
    BaseResourceManager* const managers[] = {
        graphics != nullptr ? graphics->GetFontManager() : nullptr,
        graphics != nullptr ? graphics->GetMeshManager() : nullptr,
        graphics != nullptr ? graphics->GetShaderManager() : nullptr,
        graphics != nullptr ? graphics->GetTextureManager() : nullptr,
        graphics != nullptr ? graphics->GetCursorManager() : nullptr,
        graphics != nullptr ? graphics->GetAnimationManager() : nullptr,
        mEffectResourceManager,
        mSoundManager != nullptr ? mSoundManager->GetResourceManager() : nullptr,
        mImageResourceManager,
        mConversationResourceManager,
    };
    for (BaseResourceManager* manager : managers)
    {
        if (manager != nullptr)
        {
            manager->UnloadUnreferencedResources();
        }
    }
}

// Unlike the unloading above, graphics resources are not listed manager by manager here: the
// graphics engine takes the age in a single call and the other managers are swept one at a time.
void Engine::EvictOldResources()
{
    if (mSoundManager != nullptr && mSoundManager->GetResourceManager() != nullptr)
    {
        mSoundManager->GetResourceManager()->EvictOldResources(kEvictionTouchAge, 0xFFFFFFFFu, 0, 0);
    }
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->EvictOldResources(kEvictionTouchAge);
    }
    for (BaseResourceManager* manager :
         {mEffectResourceManager, mImageResourceManager, mConversationResourceManager})
    {
        if (manager != nullptr)
        {
            manager->EvictOldResources(kEvictionTouchAge, 0xFFFFFFFFu, 0, 0);
        }
    }
}

} // namespace GAME
