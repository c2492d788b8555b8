/*
 * Holds the settings of one kind of water, moves them to and from binary records, and turns the
 * names among them into loaded resources that are bound on the water shader. Settings and
 * resources are separate state: mTextureList and the name strings say what is wanted, while
 * mTextureTable, mShader, mNoiseTexture and mSplashTextures hold what is loaded. Load and the
 * setters change only the first kind, apart from the splash effect references that Load takes, so
 * LoadResources or a Reload method has to follow. SetShaderParams does nothing until a shader is
 * loaded.
 */
#include "terrain/watertype.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "render/graphicsnoisegen.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/noisetexture.h"
#include "render/shaderparameters.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// Save writes the surface as a plain integer, so changing these values would change the meaning of
// stored records.
constexpr PhysicsSurface kWaterPhysicsSurface = static_cast<PhysicsSurface>(7);
constexpr PhysicsSurface kLavaSurface = static_cast<PhysicsSurface>(9);
constexpr const char* kLavaShaderName = "shaders/water/lavabasic.ssh";

void EnqueueWaterResource(const Resource* resource)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader != nullptr && resource != nullptr)
    {
        loader->EnqueueResource(resource, kResourcePriorityHigh, true, true);
    }
}

GraphicsTexture* LoadQueuedTexture(GraphicsEngine& graphics, const std::string& file)
{
    GraphicsTexture* texture = graphics.LoadTexture(file);
    EnqueueWaterResource(texture);
    return texture;
}

// The fraction of offset / scale with the sign of the product, formed in double precision so that
// distant regions keep the texture continuous.
float TextureOffset(int32_t offset, float scale)
{
    // An offset of 100 at scale 16 gives 6.25 and returns 0.25; -100 returns -0.25. The reciprocal
    // is taken in float because SetShaderParams sends that same float value as the texture scale.
    const double product = double(offset) * double(1.0f / scale);
    return float(product - std::trunc(product));
}

} // namespace

WaterType::WaterType()
{
    // Needed for more than the in-class values: mPhysicsSurface and the name strings get their
    // defaults only here. No splash effect is cached yet.
    SetDefaultValues();
}

WaterType::WaterType(const std::string& name) : WaterType()
{
    mTypeName = name;
}

WaterType::WaterType(const WaterType& other)
{
    CopySettings(other);
    CacheSplashEffects();
}

WaterType& WaterType::operator=(const WaterType& other)
{
    if (this != &other)
    {
        CopySettings(other);
    }
    return *this;
}

WaterType::~WaterType()
{
    // UnloadTextures uses the graphics engine without a check, so the test belongs here. The
    // splash effects and the noise texture are likewise given back only while their managers
    // exist.
    if (GetEngineGraphics() != nullptr)
    {
        UnloadTextures();
        GetEngineGraphics()->UnloadShader2(mShader);
    }
    ReleaseSplashEffects();
    if (mNoiseTexture != nullptr && Singleton<GraphicsNoiseGen>::HasInstantiated())
    {
        Singleton<GraphicsNoiseGen>::Get()->ReleaseNoiseTexture(mNoiseTexture);
    }
}

// A new setting has to be added here as well as in SetDefaultValues, Load and Save. Resource
// pointers and mCachedEffects are left out because each object releases its own.
void WaterType::CopySettings(const WaterType& other)
{
    mMinDepthOpacity = other.mMinDepthOpacity;
    mMaxDepthOpacity = other.mMaxDepthOpacity;
    mMinDepth = other.mMinDepth;
    mMaxDepth = other.mMaxDepth;
    mScrollSpeed = other.mScrollSpeed;
    mSmoothness = other.mSmoothness;
    mSpecularity = other.mSpecularity;
    mReflectivity = other.mReflectivity;
    mDirection = other.mDirection;
    mTextureScale = other.mTextureScale;
    mWaterColor = other.mWaterColor;
    mTypeName = other.mTypeName;
    mShaderName = other.mShaderName;
    mNoiseTextureName = other.mNoiseTextureName;
    mTextureList = other.mTextureList;
    mSplashEffects = other.mSplashEffects;
    mSplashTextureNames = other.mSplashTextureNames;
    mPhysicsSurface = other.mPhysicsSurface;
}

void WaterType::SetDefaultValues()
{
    mMinDepthOpacity = 0.0f;
    mMaxDepthOpacity = 0.8f;
    mMinDepth = 0.0f;
    mMaxDepth = 5.0f;
    mScrollSpeed = 1.0f;
    mSmoothness = 4.0f;
    mSpecularity = 100.0f;
    mReflectivity = 1.0f;
    mDirection = 0.0f;
    mTextureScale = Vec2(16.0f, 16.0f);
    mWaterColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    mShaderName = kDefaultShaderName;
    mNoiseTextureName = kDefaultNoiseTexture;
    mTextureList.clear();
    mSplashEffects.fill(kDefaultSplashEffect);
    mSplashTextureNames = {kDefaultWakeTexture, kDefaultObjectTexture, kDefaultBodyTexture};
    mPhysicsSurface = kWaterPhysicsSurface;
}

bool WaterType::Load(BinaryReader& reader)
{
    bool stringsRead = true;
    auto readName = [&reader, &stringsRead](std::string& out)
    {
        // Once one string fails, the && keeps every later call from touching the reader, so a
        // single flag carries the failure to the end of Load.
        stringsRead = stringsRead && reader.ReadString(out);
        NormalizeFileName(out);
        return stringsRead;
    };

    const uint32_t version = reader.ReadUInt32();
    float* const floats[] = {&mMinDepthOpacity, &mMaxDepthOpacity, &mMinDepth,       &mMaxDepth,
                             &mScrollSpeed,     &mSmoothness,      &mSpecularity,    &mReflectivity,
                             &mDirection,       &mTextureScale.x,  &mTextureScale.y, &mWaterColor.r,
                             &mWaterColor.g,    &mWaterColor.b};
    // Fourteen floats in the order Save writes them. The colour's alpha is not part of the record
    // and keeps its present value.
    for (float* value : floats)
    {
        *value = reader.ReadFloat();
    }
    // A string that cannot be read leaves its length word consumed; the bytes after it are not
    // the next field, so reading stops there.
    if (readName(mTypeName))
    {
        if (version == 1)
        {
            // Version 1 stores no shader name and a single sky texture in place of the counted
            // list.
            mShaderName = kDefaultShaderName;
            std::string sky;
            if (readName(sky))
            {
                mTextureList.push_back({"skyTexture", sky});
            }
        }
        else if (readName(mShaderName))
        {
            const uint32_t count = reader.ReadUInt32();
            // Each entry is at least two length words: a count beyond the bytes left is corrupt.
            if (count > reader.GetRemaining() / 8)
            {
                // With 40 bytes left, a count of 5 passes and 6 is refused. Clearing the flag also
                // keeps the loop below from running and skips the remaining strings.
                stringsRead = false;
            }
            for (uint32_t i = 0; i < count && stringsRead; ++i)
            {
                TextureEntry entry;
                // Only the file is normalized; the entry's name is a shader parameter name, later
                // passed to SetTexture. Entries are appended, so ones already in mTextureList stay
                // in front.
                stringsRead = reader.ReadString(entry.name) && readName(entry.file);
                if (stringsRead)
                {
                    mTextureList.push_back(std::move(entry));
                }
            }
        }
    }
    if (stringsRead)
    {
        readName(mNoiseTextureName);
    }
    if (stringsRead && version >= 3)
    {
        for (std::string* name : {&mSplashEffects[0], &mSplashEffects[1], &mSplashEffects[2],
                                  &mSplashTextureNames[0], &mSplashTextureNames[1], &mSplashTextureNames[2]})
        {
            if (!readName(*name))
            {
                break;
            }
        }
    }
    if (version >= 4)
    {
        // After a failed string the reader is not at the surface field, so the water value is used
        // instead of a misread number.
        const uint32_t surface = stringsRead ? reader.ReadUInt32() : uint32_t(kWaterPhysicsSurface);
        mPhysicsSurface = static_cast<PhysicsSurface>(surface);
    }
    else
    {
        // Records before version 4 hold no surface, so it follows from the shader name by exact
        // comparison. Version 1 always ends up as water, since it was given the default shader
        // above.
        mPhysicsSurface = mShaderName == kLavaShaderName ? kLavaSurface : kWaterPhysicsSurface;
    }
    // Records before version 3 bring no splash names, so this pass also normalizes the ones
    // already in place.
    for (std::string& name : mSplashEffects)
    {
        NormalizeFileName(name);
    }
    for (std::string& name : mSplashTextureNames)
    {
        NormalizeFileName(name);
    }
    // HasFailed also catches a record that ends within the plain numbers, which stringsRead does
    // not notice. Returning here leaves the earlier splash effect references untouched.
    if (!stringsRead || reader.HasFailed())
    {
        LogRelease(kLogError, "Water type record '%s' is cut short or holds an unreadable string",
                   mTypeName.c_str());
        return false;
    }
    CacheSplashEffects();
    return true;
}

void WaterType::Save(BinaryWriter& writer) const
{
    // The order below has to match what Load reads for this version; a change to the layout needs
    // a new kVersion and a branch in Load.
    writer.WriteUInt32(kVersion);
    for (float value : {mMinDepthOpacity, mMaxDepthOpacity, mMinDepth, mMaxDepth, mScrollSpeed, mSmoothness,
                        mSpecularity, mReflectivity, mDirection, mTextureScale.x, mTextureScale.y,
                        mWaterColor.r, mWaterColor.g, mWaterColor.b})
    {
        writer.WriteFloat(value);
    }
    writer.WriteString(mTypeName);
    writer.WriteString(mShaderName);
    writer.WriteUInt32(uint32_t(mTextureList.size()));
    for (const TextureEntry& entry : mTextureList)
    {
        writer.WriteString(entry.name);
        writer.WriteString(entry.file);
    }
    writer.WriteString(mNoiseTextureName);
    for (const std::string& name : mSplashEffects)
    {
        writer.WriteString(name);
    }
    for (const std::string& name : mSplashTextureNames)
    {
        writer.WriteString(name);
    }
    writer.WriteUInt32(uint32_t(mPhysicsSurface));
}

void WaterType::CacheSplashEffects()
{
    // Drops the earlier references first, so repeated calls do not pile them up.
    ReleaseSplashEffects();
    for (int i = 0; i < kNumSplashes; ++i)
    {
        if (ObjectManager::Get()->CacheObjectEx(mSplashEffects[size_t(i)], __FILE__, __LINE__) != nullptr)
        {
            // The name is kept apart because mSplashEffects can be edited later through its
            // accessors, and the release must use the name the reference was taken on. A failed
            // caching leaves it empty, and nothing is released for it.
            mCachedEffects[size_t(i)] = mSplashEffects[size_t(i)];
        }
    }
}

void WaterType::ReleaseSplashEffects()
{
    for (std::string& name : mCachedEffects)
    {
        if (!name.empty() && ObjectManager::HasInstantiated())
        {
            ObjectManager::Get()->Release(name);
        }
        name.clear();
    }
}

void WaterType::UnloadTextures()
{
    // Callers have to make sure the graphics engine exists. Table entries keep their names with a
    // null texture, so a second call does not unload the old pointers again.
    GraphicsEngine* graphics = GetEngineGraphics();
    for (LoadedTexture& entry : mTextureTable)
    {
        graphics->UnloadTexture(entry.texture);
        entry.texture = nullptr;
    }
    for (GraphicsTexture*& texture : mSplashTextures)
    {
        graphics->UnloadTexture(texture);
        texture = nullptr;
    }
}

void WaterType::LoadSplashTextures()
{
    for (int i = 0; i < kNumSplashes; ++i)
    {
        mSplashTextures[size_t(i)] = LoadQueuedTexture(*GetEngineGraphics(), mSplashTextureNames[size_t(i)]);
    }
}

void WaterType::LoadResources()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr)
    {
        return;
    }
    // The pointers below are overwritten without unloading, so this is meant for a type with
    // nothing loaded; the Reload methods release first.
    mTextureTable.resize(mTextureList.size());
    for (size_t i = 0; i < mTextureList.size(); ++i)
    {
        mTextureTable[i].name = Name::Create(mTextureList[i].name.c_str());
        mTextureTable[i].texture = graphics->LoadTexture(mTextureList[i].file);
        if (mTextureTable[i].texture != nullptr)
        {
            // The shader samples these from its first frame.
            mTextureTable[i].texture->EnsureAvailable();
        }
        EnqueueWaterResource(mTextureTable[i].texture);
    }
    ReloadNoise();
    mShader = graphics->LoadShader2(mShaderName);
    EnqueueWaterResource(mShader);
    LoadSplashTextures();
}

void WaterType::ReloadTextures()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr)
    {
        return;
    }
    // Has to come before the resize: a shorter mTextureList would cut off table entries whose
    // textures are still loaded.
    UnloadTextures();
    mTextureTable.resize(mTextureList.size());
    for (size_t i = 0; i < mTextureList.size(); ++i)
    {
        mTextureTable[i].name = Name::Create(mTextureList[i].name.c_str());
        mTextureTable[i].texture = LoadQueuedTexture(*graphics, mTextureList[i].file);
    }
    LoadSplashTextures();
}

void WaterType::ReloadNoise()
{
    GraphicsNoiseGen* generator = Singleton<GraphicsNoiseGen>::Get();
    // On the first load there is nothing to release. Later calls swap the old texture for the one
    // mNoiseTextureName now names.
    if (mNoiseTexture != nullptr)
    {
        generator->ReleaseNoiseTexture(mNoiseTexture);
    }
    mNoiseTexture = generator->AcquireNoiseTexture(mNoiseTextureName.c_str());
}

void WaterType::ReloadShader()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr)
    {
        return;
    }
    graphics->UnloadShader2(mShader);
    mShader = graphics->LoadShader2(mShaderName);
    EnqueueWaterResource(mShader);
}

void WaterType::SetShaderParams(const IntVec3& regionOffset) const
{
    if (mShader == nullptr)
    {
        return;
    }
    GraphicsShader2& shader = *mShader;
    // The direction is in degrees: 0 gives the texture direction (1, 0) and 90 gives about (0, 1).
    const float angle = mDirection * kDegreesToRadians;
    const float depth[4] = {mMinDepth, mMaxDepth, mMinDepthOpacity, mMaxDepthOpacity};
    shader.SetFloat3(Name::Create("surfaceParams"), 0, Vec3(mSmoothness, mSpecularity, mReflectivity));
    shader.SetFloat3(Name::Create("waterColor"), 0, Vec3(mWaterColor.r, mWaterColor.g, mWaterColor.b));
    // Scales are sent as reciprocals, so 16 becomes 0.0625; neither component of mTextureScale may
    // be zero.
    shader.SetFloat2(ShaderParameters::textureScale, 0, Vec2(1.0f / mTextureScale.x, 1.0f / mTextureScale.y));
    shader.SetFloat2(Name::Create("textureDirection"), 0, Vec2(std::cos(angle), std::sin(angle)));
    // Scroll is converted with the x scale alone: speed 1 at scale 16 gives 0.0625.
    shader.SetFloat(Name::Create("textureScroll"), 0, mScrollSpeed / mTextureScale.x);
    shader.SetFloat4(Name::Create("depthParams"), 0, depth);
    shader.SetFloat2(
        ShaderParameters::textureOffset, 0,
        Vec2(TextureOffset(regionOffset.x, mTextureScale.x), TextureOffset(regionOffset.z, mTextureScale.y)));
    for (const LoadedTexture& entry : mTextureTable)
    {
        // An entry without a texture binds null instead of being skipped, so the parameter does
        // not keep what was bound before.
        shader.SetTexture(entry.name, 0, entry.texture != nullptr ? entry.texture->GetTexture() : nullptr);
    }
    if (mNoiseTexture != nullptr)
    {
        shader.SetTexture(ShaderParameters::bumpTexture, 0, mNoiseTexture->GetTexture());
        // Requested on each bind, so a noise texture is marked for updating only when its type is
        // actually used.
        mNoiseTexture->SetNeedsUpdate(true);
    }
}

float WaterType::CalculateOpacity(float depth) const
{
    // The divisor is at least 1, which avoids dividing by zero when both depths are equal but also
    // stretches narrow ranges: depths 2 to 2.5 reach full opacity only at 3. With the default
    // settings a depth of 2.5 gives t = 0.5 and opacity 0.4. Depths above or below the range are
    // clamped to its ends.
    const float t = std::min(std::max(depth - mMinDepth, 0.0f) / std::max(mMaxDepth - mMinDepth, 1.0f), 1.0f);
    return (1.0f - t) * mMinDepthOpacity + t * mMaxDepthOpacity;
}

Vec2 WaterType::CalculateVelocity() const
{
    const float angle = mDirection * kDegreesToRadians;
    // Uses the same angle as the shader's texture direction but leaves the speed undivided by the
    // texture scale; speed 2 at 90 degrees gives about (0, 2).
    return Vec2(mScrollSpeed * std::cos(angle), mScrollSpeed * std::sin(angle));
}

void WaterType::AddTexture(const std::string& name, const std::string& file)
{
    mTextureList.push_back({name, file});
}

void WaterType::RemoveTexture(unsigned i)
{
    if (i < mTextureList.size())
    {
        // Changes the wanted list only; the loaded table still binds the old texture until
        // ReloadTextures. An index past the end is ignored.
        mTextureList.erase(mTextureList.begin() + i);
    }
}

void WaterType::SetTexture(unsigned i, const std::string& name, const std::string& file)
{
    if (i < mTextureList.size())
    {
        mTextureList[i] = {name, file};
    }
}

} // namespace GAME
