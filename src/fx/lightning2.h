#pragma once
// A short-lived lightning strike between two world points, or from the sky onto one: a jagged main bolt
// with side branches from its first half, remade every 50 to 100 ms with a fresh strike effect and
// scorch mark where it lands, gone after 200 ms.
#include "fx/lineeffect2.h"

#include <string>
#include <vector>

namespace GAME
{

class Lightning2 : public GeneratedRibbonEntity
{
    GAME_RTTI_DECLARE(Lightning2)

public:
    static constexpr int lightningLife = 200;
    static constexpr unsigned maxQuads = kRibbonMaxQuads;
    static constexpr int texChangePeriodMin = 50;
    static constexpr int texChangePeriodMax = 100;
    // How far above the end a strike from the sky starts.
    static constexpr float kSkyHeight = 20.0f;

    struct Tendril
    {
        std::vector<Vec3> points;
        float width = 1.0f;
    };

    Lightning2();

    void Load(const LoadTable& table) override;
    void UpdateSelf(int elapsedMs) override;
    void UpdateBoundingBox() override;
    void LogInfo() const override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene& scene) const override;

    void SetFromSky(bool fromSky) { mFromSky = fromSky; }
    void SetStart(const WorldVec3& start) { mStart = start; }
    // From the sky the start moves to 20 units above the end; the delta is taken afterwards.
    void SetEnd(const WorldVec3& end);
    // Remakes the bolt and its branches, and strikes where the bolt lands.
    void Generate();
    bool IsFinished() const { return mLife <= 0; }

    bool IsFromSky() const { return mFromSky; }
    const WorldVec3& GetStart() const { return mStart; }
    const Vec3& GetDelta() const { return mDelta; }
    const std::vector<Tendril>& GetTendrils() const { return mTendrils; }
    int GetLife() const { return mLife; }
    int GetRegenerationTimer() const { return mRegenerationTimer; }
    const std::string& GetStrikeEffect() const { return mStrikeEffect; }
    const std::string& GetStrikeDecal() const { return mStrikeDecal; }

    // Writes the tendrils, in order, while they fit one draw (500 quads, 1,002 vertices), each with
    // transparent ends; `runPoints` (one slot per tendril) receives their point counts. Returns how many
    // were written.
    unsigned WriteTendrils(const Vec3& start, const Vec3& forward, RibbonVertex* out,
                           unsigned* runPoints) const;

private:
    void GenerateTendril(const Vec3& from, const Vec3& to, float width);
    void GenerateSubTendril(const Vec3& from, const Vec3& direction, float length, float width,
                            bool randomLength);
    void Strike(const WorldVec3& point) const;
    // Whether a tendril of `count` points still fits one draw after the points and quads counted
    // so far; when it does, it is counted.
    static bool CountIntoDraw(size_t count, unsigned& points, unsigned& quads);

    bool mFromSky = false;
    WorldVec3 mStart;
    Vec3 mDelta;
    std::vector<Tendril> mTendrils;
    int32_t mRegenerationTimer = 0;
    int32_t mLife = lightningLife;
    std::string mStrikeEffect;
    std::string mStrikeDecal;
};

} // namespace GAME
