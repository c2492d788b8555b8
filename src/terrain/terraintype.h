#pragma once
// A kind of ground a terrain texture layer paints, read from its record: the layer's colour
// texture and bump map, the physical surface ray tests report, the grass that grows on it and
// its clumping, a clutter mesh and a minimap colour.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/color.h"
#include "objects/object.h"

#include <string>

namespace GAME
{

class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;

class TerrainType : public Object
{
    GAME_RTTI_DECLARE(TerrainType)

public:
    TerrainType();
    // Gives back every texture, bump map and the clutter mesh to the managers that lent them.
    ~TerrainType() override;
    // The resources are counted references: a copy would give them back twice.
    TerrainType(const TerrainType&) = delete;
    TerrainType& operator=(const TerrainType&) = delete;

    // Reads the record's keys; loads no textures (LoadTextures does).
    void Load(const LoadTable& table) override;
    // Appends the colour texture and (on pixel shader 2.0 and later) the bump map, and takes the
    // blade texture, each only when its manager supplies it. Every call appends again.
    void LoadTextures();
    // Gives back the bump maps and loads the bump map again on the generations that use it.
    void ReloadBumpmaps();
    // With render data: asks the resource loader for every resource held, urgently.
    void PreLoad(bool withRenderData);

    void SetShaderParams(const GraphicsShader2* shader, int unused) const;
    void SetGrassShaderParams(const GraphicsShader2* shader) const;

    // Null past the end.
    GraphicsTexture* GetTexture(unsigned index) const;
    GraphicsTexture* GetBumpMapTexture(unsigned index) const;
    unsigned GetNumTextures() const { return unsigned(mTextures.size()); }
    unsigned GetNumBumpMaps() const { return unsigned(mBumpMaps.size()); }
    GraphicsTexture* GetBladeTexture() const { return mBladeTexture; }
    const GraphicsMesh* GetClutterMesh() const { return mClutterMesh; }
    const Color& GetMiniMapColor() const { return mMiniMapColor; }
    // The percentage as 0..255.
    unsigned GetMinimumBladeOpacity() const { return unsigned(float(mMinimumBladeOpacity) * 2.55f); }
    int GetBladeSpacing() const { return mBladeSpacing; }
    float GetBladeWidth() const { return mBladeWidth; }
    float GetBladeHeight() const { return mBladeHeight; }
    int GetNumBladeVariations() const { return mBladeVariations; }
    PhysicsSurface GetSurface() const { return mSurface; }
    std::string GetActorName() const { return mActorName; }
    bool GetAffectedByWind() const { return mAffectedByWind; }
    bool GetTransparentClutter() const { return mTransparentClutter; }
    const mem::vector<float>& GetNoiseScale() const { return mNoiseScale; }

    // A variation index for the random number: the first index whose running sum of
    // probabilities reaches r mod total; the list's length when none does, 0 without any.
    int GetRandomTexture(int r) const;

    // Clumping of blade variations on a grid of W by H entries (-1 for no blade) whose
    // neighbourhoods wrap at the edges. lastX and lastY are W - 1 and H - 1.
    int ClumpNeighbours(const mem::vector<int>& grid, int index, int width, int height) const;
    int ClumpFind(const mem::vector<int>& grid, int start, int lastX, int lastY) const;
    // Swaps entries, up to 256 times, towards each variation's clumpiness; answers the swaps.
    int PerformClumping(int seed, mem::vector<int>& grid, int lastX, int lastY) const;

private:
    // Whether the entry holds a variation with fewer like neighbours than its clumpiness.
    bool ClumpShort(const mem::vector<int>& grid, int index, int width, int height) const;

    mem::vector<GraphicsTexture*> mTextures;
    mem::vector<GraphicsTexture*> mBumpMaps;
    Color mMiniMapColor{0.0f, 0.0f, 0.0f, 1.0f};
    mem::vector<int> mVariationProbability;
    int mProbabilityTotal = 0;
    mem::vector<int> mVariationClumpiness;
    mem::vector<float> mNoiseScale;
    GraphicsTexture* mBladeTexture = nullptr;
    const GraphicsMesh* mClutterMesh = nullptr;
    int mMinimumBladeOpacity = 0;
    int mBladeSpacing = 0;
    int mBladeVariations = 0;
    float mBladeWidth = 0.0f;
    float mBladeHeight = 0.0f;
    PhysicsSurface mSurface = kNoPhysicsSurface;
    std::string mTextureFileName;
    std::string mBumpMapFileName;
    std::string mBladeTextureFileName;
    std::string mActorName;
    bool mAffectedByWind = true;
    bool mTransparentClutter = true;
};

} // namespace GAME
