// The emitter's resources: the texture, the shader with its soft-particle variant and the drop
// decal type, each loaded under the name the definition gives and released when it changes.
#include "engine/engine.h"
#include "fx/decaltypemgr.h"
#include "fx/effectresourceloading.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderstyles.h"

#include <string_view>

namespace GAME
{

namespace
{

// The particle shaders that have a soft variant, by their normalised names.
struct SoftPair
{
    std::string_view base;
    std::string_view soft;
};
constexpr SoftPair kSoftPairs[] = {
    {"shaders/particle/particleadditive.ssh", "shaders/particle/softparticleadditive.ssh"},
    {"shaders/particle/particlecombine.ssh", "shaders/particle/softparticlecombine.ssh"},
    {"shaders/particle/particlelit.ssh", "shaders/particle/softparticlelit.ssh"},
};

// Soft particles need the emitter's own permission, the user's option and a high precision depth
// buffer. They are off in the level editor and when there is no engine.
bool SoftParticlesAllowed(bool canBeSoft)
{
    if (!canBeSoft || gEngine == nullptr || gEngine->IsEditorMode())
    {
        return false;
    }
    const Options* options = gEngine->GetOptions();
    return options != nullptr && options->GetBool(Options::kSoftParticles) &&
           gEngine->GetUseHighPrecisionDepthBuffer();
}

} // namespace

// Reloads only when the definition's name differs from the loaded one. The name is recorded only
// after a successful load, so a texture that failed to load is tried again on the next call.
void Emitter::UpdateTexture(const EmitterData* data)
{
    if (mTextureName == data->GetTextureName())
    {
        return;
    }
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        graphics->UnloadTexture(mTexture);
    }
    mTexture = nullptr;
    mTextureName.clear();
    if (graphics == nullptr || data->GetTextureName().empty())
    {
        return;
    }
    mTexture = graphics->LoadTexture(data->GetTextureName());
    if (mTexture != nullptr)
    {
        mTextureName = data->GetTextureName();
    }
}

// Follows the same pattern as UpdateTexture, but through the decal manager, so it does not need a
// graphics engine.
void Emitter::UpdateDropDecal(const EmitterData* data)
{
    if (mDropDecalName == data->GetDropDecalName())
    {
        return;
    }
    DecalTypeMgr::Get().UnloadDecalType(mDropDecalType);
    mDropDecalType = nullptr;
    mDropDecalName.clear();
    if (data->GetDropDecalName().empty())
    {
        return;
    }
    mDropDecalType = DecalTypeMgr::Get().LoadDecalType(data->GetDropDecalName());
    if (mDropDecalType != nullptr)
    {
        mDropDecalName = data->GetDropDecalName();
    }
}

void Emitter::UpdateShader(const EmitterData* data)
{
    // Worked out on every call, before the name test, so a changed option takes effect without
    // reloading. ReloadShader loads the soft variant whether or not it is allowed at the moment.
    mSoftAllowed = SoftParticlesAllowed(mCanBeSoft);
    if (mShaderName == data->GetShaderName())
    {
        return;
    }
    // Must be set before the reload, which reads the name from here and not from the definition.
    mShaderName = data->GetShaderName();
    ReloadShader(data);
    // Like the texture and the decal type, a shader that did not load is asked for again.
    if (mShader == nullptr)
    {
        mShaderName.clear();
    }
}

void Emitter::ReloadShader(const EmitterData*)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics != nullptr)
    {
        graphics->UnloadShader2(mShader);
        graphics->UnloadShader2(mSoftShader);
    }
    mShader = nullptr;
    mSoftShader = nullptr;
    if (graphics == nullptr)
    {
        return;
    }
    // Works on a copy, so mShaderName keeps the definition's own spelling. Storing the normalised
    // name could make UpdateShader see a difference, and reload, on every call.
    std::string name = mShaderName;
    NormalizeFileName(name);
    for (const SoftPair& pair : kSoftPairs)
    {
        // A definition may name the soft variant itself. It is turned back into its base, so
        // softparticlelit.ssh loads particlelit.ssh as the main shader and itself as the soft one.
        if (name == pair.soft)
        {
            name = pair.base;
        }
    }
    mShader = graphics->LoadShader2(name);
    for (const SoftPair& pair : kSoftPairs)
    {
        // A shader outside the table leaves mSoftShader null, and GetShaderForStyle then uses the
        // main shader for all styles.
        if (name == pair.base)
        {
            mSoftShader = graphics->LoadShader2(std::string(pair.soft));
        }
    }
}

// Cheap to call repeatedly: while the names match, nothing is loaded and only the soft permission
// is refreshed.
void Emitter::RefreshResources(const EmitterData* data)
{
    UpdateTexture(data);
    UpdateShader(data);
    UpdateDropDecal(data);
}

void Emitter::QueueResources() const
{
    EnqueueEffectResource(mTexture);
    EnqueueEffectResource(mShader);
    EnqueueEffectResource(mSoftShader);
}

// Gives back everything the emitter holds. The names are cleared along with the pointers,
// otherwise a later RefreshResources would find them unchanged and load nothing.
void Emitter::ReleaseResources()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
        graphics->UnloadShader2(mShader);
        graphics->UnloadShader2(mSoftShader);
    }
    DecalTypeMgr::Get().UnloadDecalType(mDropDecalType);
    mTexture = nullptr;
    mShader = nullptr;
    mSoftShader = nullptr;
    mDropDecalType = nullptr;
    mTextureName.clear();
    mShaderName.clear();
    mDropDecalName.clear();
}

// The soft variant is used for the emissive style only. RenderPass compares the result with
// mSoftShader to decide how to treat the depth buffer.
const GraphicsShader2* Emitter::GetShaderForStyle(const Name& style) const
{
    if (mSoftAllowed && mSoftShader != nullptr && style == RenderStyles::emissive)
    {
        return mSoftShader;
    }
    return mShader;
}

} // namespace GAME
