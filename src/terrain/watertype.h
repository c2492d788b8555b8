#pragma once
// A named look and behaviour of a body of water: depth-dependent opacity, colour and surface
// lighting, texture scale and scroll, the water shader and the textures bound to it, an animated
// noise texture, the splash effects and textures used when things enter it, and the physics
// surface it reports. Lakes, rivers and shores share types by name through the registry, which
// loads a type's resources once; the level's water data stores each type as a binary record.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/intersection.h"
#include "engine/math/color.h"
#include "engine/math/vec2.h"

#include <array>
#include <string>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class GraphicsShader2;
class GraphicsTexture;
class NoiseTexture;
struct IntVec3;

class WaterType
{
public:
    static constexpr uint32_t kVersion = 4;
    static constexpr const char* kDefaultShaderName = "shaders/water/waterbasic.ssh";
    static constexpr const char* kDefaultNoiseTexture = "records/level art/water/wavesdefault.dbr";
    static constexpr const char* kDefaultSplashEffect = "records/level art/water/watersplash.dbr";
    static constexpr const char* kDefaultWakeTexture = "level art/water/wavewake.tex";
    static constexpr const char* kDefaultObjectTexture = "level art/water/wavebump.tex";
    static constexpr const char* kDefaultBodyTexture = "level art/water/waveshore.tex";
    static constexpr const char* kDefaultSkyMap = "level art/water/environmentmap_skycloudy512_01.tex";
    static constexpr int kNumSplashes = 3;

    WaterType();
    explicit WaterType(const std::string& name);
    // Copies the settings and names; the copy loads nothing yet but takes its own cache
    // references on the splash effects.
    WaterType(const WaterType& other);
    // Copies the settings and names only: loaded resources and cache references stay as they were.
    WaterType& operator=(const WaterType& other);
    ~WaterType();

    void SetDefaultValues();
    // Reads one record of any version. False, with one log line, when the record is cut short or
    // holds a string that cannot be read; what was read before stays.
    bool Load(BinaryReader& reader);
    // Always the current version.
    void Save(BinaryWriter& writer) const;

    // Loads the texture table, noise texture, shader and splash textures; nothing without the
    // graphics engine.
    void LoadResources();
    void ReloadTextures();
    void ReloadNoise();
    void ReloadShader();

    // Binds the type's parameters on its shader; regionOffset keeps the texture continuous
    // across regions.
    void SetShaderParams(const IntVec3& regionOffset) const;
    float CalculateOpacity(float depth) const;
    Vec2 CalculateVelocity() const;

    unsigned GetNumTextures() const { return unsigned(mTextureList.size()); }
    const std::string& GetTextureName(unsigned i) const { return mTextureList[i].name; }
    const std::string& GetTextureFile(unsigned i) const { return mTextureList[i].file; }
    void AddTexture(const std::string& name, const std::string& file);
    void RemoveTexture(unsigned i);
    void SetTexture(unsigned i, const std::string& name, const std::string& file);
    void ClearTextures() { mTextureList.clear(); }

    // 0 wake, 1 object, 2 body; null before loading or past the last.
    const GraphicsTexture* GetSplashTexture(int i) const
    {
        return i >= 0 && i < kNumSplashes ? mSplashTextures[size_t(i)] : nullptr;
    }
    GraphicsShader2* GetShader() const { return mShader; }
    const NoiseTexture* GetNoiseTexture() const { return mNoiseTexture; }

#define GAME_WATER_FIELD(type, name, member)                                                                 \
    const type& name() const                                                                                 \
    {                                                                                                        \
        return member;                                                                                       \
    }                                                                                                        \
    type& name()                                                                                             \
    {                                                                                                        \
        return member;                                                                                       \
    }
    GAME_WATER_FIELD(float, MinDepthOpacity, mMinDepthOpacity)
    GAME_WATER_FIELD(float, MaxDepthOpacity, mMaxDepthOpacity)
    GAME_WATER_FIELD(float, MinDepth, mMinDepth)
    GAME_WATER_FIELD(float, MaxDepth, mMaxDepth)
    GAME_WATER_FIELD(float, ScrollSpeed, mScrollSpeed)
    GAME_WATER_FIELD(float, Smoothness, mSmoothness)
    GAME_WATER_FIELD(float, Specularity, mSpecularity)
    GAME_WATER_FIELD(float, Reflectivity, mReflectivity)
    GAME_WATER_FIELD(float, Direction, mDirection)
    GAME_WATER_FIELD(Vec2, TextureScale, mTextureScale)
    GAME_WATER_FIELD(Color, WaterColor, mWaterColor)
    GAME_WATER_FIELD(std::string, TypeName, mTypeName)
    GAME_WATER_FIELD(std::string, ShaderName, mShaderName)
    GAME_WATER_FIELD(std::string, NoiseTextureName, mNoiseTextureName)
    GAME_WATER_FIELD(std::string, WakeSplashEffect, mSplashEffects[0])
    GAME_WATER_FIELD(std::string, ObjectSplashEffect, mSplashEffects[1])
    GAME_WATER_FIELD(std::string, BodySplashEffect, mSplashEffects[2])
    GAME_WATER_FIELD(std::string, WakeSplashTexture, mSplashTextureNames[0])
    GAME_WATER_FIELD(std::string, ObjectSplashTexture, mSplashTextureNames[1])
    GAME_WATER_FIELD(std::string, BodySplashTexture, mSplashTextureNames[2])
    GAME_WATER_FIELD(PhysicsSurface, GetPhysicsSurface, mPhysicsSurface)
#undef GAME_WATER_FIELD

private:
    struct TextureEntry
    {
        std::string name;
        std::string file;
    };
    struct LoadedTexture
    {
        Name name;
        GraphicsTexture* texture = nullptr;
    };

    void CopySettings(const WaterType& other);
    // One cache reference on each splash effect, remembered by the name it was taken on.
    void CacheSplashEffects();
    void ReleaseSplashEffects();
    void UnloadTextures();
    void LoadSplashTextures();

    float mMinDepthOpacity = 0.0f;
    float mMaxDepthOpacity = 0.8f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 5.0f;
    float mScrollSpeed = 1.0f;
    float mSmoothness = 4.0f;
    float mSpecularity = 100.0f;
    float mReflectivity = 1.0f;
    float mDirection = 0.0f;
    Vec2 mTextureScale{16.0f, 16.0f};
    Color mWaterColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::string mTypeName;
    std::string mShaderName;
    std::string mNoiseTextureName;
    mem::vector<TextureEntry> mTextureList;
    mem::vector<LoadedTexture> mTextureTable;
    NoiseTexture* mNoiseTexture = nullptr;
    GraphicsShader2* mShader = nullptr;
    std::array<std::string, kNumSplashes> mSplashEffects;
    std::array<std::string, kNumSplashes> mSplashTextureNames;
    std::array<GraphicsTexture*, kNumSplashes> mSplashTextures{};
    PhysicsSurface mPhysicsSurface;
    // The effect names this type holds cache references on; empty where it holds none.
    std::array<std::string, kNumSplashes> mCachedEffects;
};

} // namespace GAME
