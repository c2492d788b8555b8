#pragma once
// Effects that lay their own points and face each segment of their ribbon to the camera: the straight
// line with faded ends and a scrolling texture, and (through the shared base) the lightning strike.
#include "engine/math/color.h"
#include "engine/worldvec3.h"
#include "fx/lineeffect.h"

#include <string>
#include <vector>

namespace GAME
{

class LoadTable;

// One textured, camera-facing ribbon material and the renderable answers every generated line gives:
// one pass, the shader's style order, opacity 1, no shadows, no light group.
class GeneratedRibbonEntity : public Entity, public RibbonRenderable
{
public:
    GeneratedRibbonEntity();
    ~GeneratedRibbonEntity() override;
    GeneratedRibbonEntity(const GeneratedRibbonEntity&) = delete;
    GeneratedRibbonEntity& operator=(const GeneratedRibbonEntity&) = delete;

    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    float GetLineWidth() const { return mLineWidth; }
    float GetTextureLength() const { return mTextureLength; }
    float GetTextureOffset() const { return mTextureOffset; }

    void AddToScene(GraphicsScene& scene, const Frustum* frustum) override;

    // GraphicsRenderable
    ABBox GetRenderPassBoundingBox() const override;
    const GraphicsShader2* GetShader2(int, const Name&) const override { return mShader; }
    const GraphicsTexture* GetTexture(int, const Name&) const override { return mTexture; }

    // Writes one ribbon through `points` (relative to `start`, already in the drawing frame): each point's
    // side faces the camera across the segment that ends at it (the first across the whole run), its
    // texture coordinate is its distance from the first point over the texture length plus the offset,
    // and the first and last point take `endAlpha`. Returns the points written, at most `capacity`.
    unsigned WriteRibbon(const Vec3* points, unsigned count, const Vec3& start, const Vec3& forward,
                         float halfWidth, float endAlpha, RibbonVertex* out, unsigned capacity) const;

protected:
    // Reads "color.*", "texture" and "shader" and the two sizes, whose 0-or-less record defaults keep the
    // constructor's values so that texture coordinates stay finite.
    void LoadRibbon(const LoadTable& table, const char* defaultTexture);
    RibbonMaterial Material() const;

    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    RenderVertexDeclaration* mVertexDeclaration = nullptr;
    const GraphicsTexture* mTexture = nullptr;
    const GraphicsShader2* mShader = nullptr;
    float mLineWidth = 1.0f;
    float mTextureLength = 5.0f;
    float mTextureOffset = 0.0f;
};

// A straight textured line between two world points, faded over a short distance at each end, its
// texture scrolling along it.
class LineEffect2 : public GeneratedRibbonEntity
{
    GAME_RTTI_DECLARE(LineEffect2)

public:
    static constexpr unsigned maxQuads = kRibbonMaxQuads;

    void Load(const LoadTable& table) override;
    bool PreLoad(bool flag) override;
    void UpdateSelf(int elapsedMs) override;
    void UpdateBoundingBox() override;
    void LogInfo() const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

    // A subclass may follow colour changes: the line's own operations are virtual.
    virtual void SetColor(const Color& color) { GeneratedRibbonEntity::SetColor(color); }
    virtual void SetStart(const WorldVec3& start) { mStart = start; }
    virtual void SetEnd(const WorldVec3& end) { mEnd = end; }
    virtual const WorldVec3& GetStart() const { return mStart; }
    virtual Vec3 GetDirection() const;
    virtual float GetLength() const;

    // Lays the four points (start, both fade points, end); none for a line of 0.1 units or less or one
    // whose ends lack a region. The points are not remade by anything else.
    void Generate();
    const std::vector<Vec3>& GetPoints() const { return mPoints; }
    float GetTextureSpeed() const { return mTextureSpeed; }
    float GetEndAlpha() const { return mEndAlpha; }
    float GetFadeDistance() const { return mFadeDistance; }

private:
    WorldVec3 mStart;
    WorldVec3 mEnd;
    std::vector<Vec3> mPoints;
    float mTextureSpeed = 1.0f;
    float mEndAlpha = 0.0f;
    float mFadeDistance = 0.25f;
};

} // namespace GAME
