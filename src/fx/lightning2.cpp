/*
 * Builds and draws a jagged, branching bolt as a set of ribbons. SetEnd fixes the vector from
 * start to end, Generate turns it into tendrils whose points are offsets from the start, and
 * RenderPass writes them into a locked vertex buffer for one draw. UpdateSelf counts down the life
 * and calls Generate again at short random intervals, which also repeats the strike effect and
 * scorch mark. Generate and WriteTendrils apply the same size check, so branching stops where
 * drawing would.
 */
#include "fx/lightning2.h"

#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "fx/decal.h"
#include "fx/effectentity.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"
#include "render/camera.h"
#include "render/graphicsscene.h"
#include "render/renderablepass.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

GAME_RTTI_DEFINE(Lightning2, Entity)

namespace
{

// rand() scaled into 0 … 1.
float Random01()
{
    return float(Rand()) * 0.00003051851f;
}

// Two directions across `dir`, each of length sqrt(1 - dir.y²); a vertical direction has no such pair,
// so it takes a random horizontal one.
void SideVectors(const Vec3& dir, Vec3& p1, Vec3& p2)
{
    // Expects a unit direction. For (1, 0, 0) the pair is (0, 0, -1) and (0, -1, 0); with y at 0.8
    // both have length 0.6, which narrows the zigzag.
    if (std::fabs(dir.y) != 1.0f)
    {
        p1 = Vec3(dir.z, 0.0f, -dir.x);
        p2 = Vec3(dir.x * dir.y, -(dir.x * dir.x + dir.z * dir.z), dir.z * dir.y);
        return;
    }
    const float x = 2.0f * Random01() - 1.0f;
    const float y = 2.0f * Random01() - 1.0f;
    const float k = 1.0f / std::sqrt(x * x + y * y);
    p1 = Vec3(k * y, 0.0f, k * x);
    p2 = Vec3(k * x, 0.0f, -k * y);
}

bool IsFiniteBoltPoint(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

WorldCoords Unrotated(const WorldVec3& at)
{
    return WorldCoords(at, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
}

} // namespace

Lightning2::Lightning2()
{
    mColor = Color(0.7f, 0.7f, 0.9f, 1.0f);
}

void Lightning2::Load(const LoadTable& table)
{
    mFromSky = table.GetBool("fromSky", false);
    LoadRibbon(table, "FX/Textures/lightningbolt128_02.tex");
    mStrikeEffect = table.GetValue("strikeEffect", "records/fx/ambient/fx_lightningblast.dbr");
    mStrikeDecal = table.GetValue("strikeDecal", "records/fx/decals/decal_blackchar.dbr");
}

void Lightning2::SetEnd(const WorldVec3& end)
{
    // A sky strike replaces any start set before and gets a delta of about (0, -20, 0), the
    // vertical case of SideVectors. Otherwise SetStart has to come first, since it does not
    // refresh the delta.
    if (mFromSky)
    {
        mStart = end;
        mStart.Translate(Vec3(0.0f, kSkyHeight, 0.0f), false);
    }
    mDelta = end - mStart;
}

void Lightning2::GenerateTendril(const Vec3& from, const Vec3& to, float width)
{
    const Vec3 dir = Normalize(to - from);
    const float length = (to - from).Length();
    Tendril tendril;
    tendril.width = width;
    tendril.points.push_back(from);
    Vec3 p1;
    Vec3 p2;
    SideVectors(dir, p1, p2);
    Vec3 running = from;
    float remaining = length;
    // A tendril longer than one draw holds is never drawn, and from 2^26 units a step of a few units
    // no longer lowers what remains: the walk stops at the points one draw takes, counted whole.
    for (unsigned made = 1; made < kRibbonMaxPoints && remaining > 0.0001f; ++made)
    {
        const float progress = 1.0f - remaining / length;
        // Between 2 and 4 widths, cut to what remains: a bolt 20 units long at width 1 takes about
        // 5 to 10 steps.
        const float step = std::min(2.0f * width + Random01() * 2.0f * width, remaining);
        remaining -= step;
        running += dir * step;
        const float a = 0.25f * width + Random01() * 0.5f * width;
        // Nearly two turns of the sine along the tendril swing it from side to side; at the first
        // step it is 0. The offset is not added to the running position, so the zigzag does not
        // pile up.
        const float s = std::sin(progress * 12.252212f);
        const float b = 0.25f * width + Random01() * 0.5f * width;
        tendril.points.push_back(running + (p1 * b + p2 * a) * s);
    }
    mTendrils.push_back(std::move(tendril));
}

void Lightning2::GenerateSubTendril(const Vec3& from, const Vec3& direction, float length, float width,
                                    bool randomLength)
{
    Vec3 p1;
    Vec3 p2;
    SideVectors(direction, p1, p2);
    const float reach = randomLength ? (2.0f * Random01() - 1.0f) * length : length;
    // For length 20 and width 0.5 the branch ends 10 units forward and 2 along each side vector. A
    // random length can be negative and send it backwards.
    GenerateTendril(from, from + direction * (reach * width) + (p1 + p2) * (4.0f * width), width);
}

void Lightning2::Generate()
{
    if (mStart.region == nullptr || !IsFiniteBoltPoint(mDelta))
    {
        return;
    }
    mTendrils.clear();
    GenerateTendril(Vec3(), mDelta, 1.0f);
    // Branching appends tendrils, so walk a copy of the main bolt.
    const std::vector<Vec3> bolt = mTendrils.front().points;
    const Vec3 along = Normalize(mDelta);
    const float length = mDelta.Length();
    // The draw stops at the first tendril it cannot hold, so none is made after that one: a long
    // bolt would otherwise branch at every point of its first half, each branch half its length.
    unsigned points = 0;
    unsigned quads = 0;
    bool drawn = CountIntoDraw(bolt.size(), points, quads);
    // Moves on by 1 to 3 points: a draw of 0.4 gives 1.8, cut to 1, and 0.6 gives 2.2, cut to 2.
    // The stride is at least 1, so the walk ends.
    for (size_t f = 0; drawn && f < bolt.size(); f += size_t(2.0f * Random01() + 1.0f))
    {
        // A zero-length bolt gives 0 / 0 here, which fails the comparison, so it grows no
        // branches.
        if (bolt[f].Length() / length <= 0.5f)
        {
            GenerateSubTendril(bolt[f], along, length, 0.5f, false);
            drawn = CountIntoDraw(mTendrils.back().points.size(), points, quads);
        }
    }
    mTextureOffset = Random01();
    // The strike lands on the bolt's last jagged point, which may lie beside the requested end.
    // Strike uses the region without a test, so a null one must be stopped here.
    WorldVec3 strike = mStart;
    strike.Translate(bolt.back(), false);
    if (strike.region != nullptr)
    {
        Strike(strike);
    }
    UpdateBoundingBox();
}

bool Lightning2::CountIntoDraw(size_t count, unsigned& points, unsigned& quads)
{
    // The zero test comes first because count - 1 would wrap. Two tendrils of 251 points make
    // exactly 500 quads but 1,004 vertices, so the second is refused and the counters stay as they
    // were.
    if (count == 0 || quads + count - 1 > maxQuads || 2 * (points + count) > kRibbonMaxVertices)
    {
        return false;
    }
    points += unsigned(count);
    quads += unsigned(count - 1);
    return true;
}

void Lightning2::Strike(const WorldVec3& point) const
{
    if (!ObjectManager::HasInstantiated())
    {
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    if (!mStrikeEffect.empty())
    {
        if (EffectEntity* effect = objects->CreateObjectFromFile<EffectEntity>(mStrikeEffect))
        {
            effect->AddToWorld(Unrotated(point), true);
            effect->StartEmitting();
        }
    }
    if (mStrikeDecal.empty())
    {
        return;
    }
    Decal* decal = objects->CreateObjectFromFile<Decal>(mStrikeDecal);
    if (decal == nullptr)
    {
        return;
    }
    decal->SetDynamic(true);
    decal->SetMaxAngle(-1.5707964f);
    WorldVec3 at = point;
    WorldVec3 floor = point;
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    // PutOnFloor works on a copy, so a failed search leaves the decal at the strike point itself.
    if (world != nullptr && world->PutOnFloor(floor))
    {
        at = floor;
    }
    if (GetEffectRegion(*decal) == nullptr)
    {
        point.region->AddEntity(decal, Unrotated(at), true, true);
    }
}

void Lightning2::UpdateSelf(int elapsedMs)
{
    mLife -= elapsedMs;
    if (mLife <= 0)
    {
        EndSelfEndingEffect(*this);
        return;
    }
    // The timer starts at 0, so the first update makes a bolt. At 16 ms a frame, a drawn 75 ms
    // runs out on the fifth frame after it.
    mRegenerationTimer -= elapsedMs;
    if (mRegenerationTimer > 0)
    {
        return;
    }
    mTextureOffset += 0.25f + Random01() * 0.25f;
    if (mTextureOffset > 1.0f)
    {
        mTextureOffset -= 1.0f;
    }
    mRegenerationTimer =
        int(float(texChangePeriodMin) + Random01() * float(texChangePeriodMax - texChangePeriodMin));
    Generate();
}

void Lightning2::UpdateBoundingBox()
{
    if (mStart.region == nullptr)
    {
        return;
    }
    // Half the length on each axis covers the straight line whichever way it points: a delta of
    // (0, -20, 0) gives a half size of 10 centred 10 below the start.
    const float half = mDelta.Length() * 0.5f;
    const ABBox box(mStart.position + mDelta * 0.5f, Vec3(half, half, half));
    SetRegionBoundingBox(box, false);
    SetRegionBoundingBox(box, true);
}

void Lightning2::LogInfo() const
{
    LogUncategorised(kLogNormal, "Lightning2:");
    Entity::LogInfo();
}

unsigned Lightning2::WriteTendrils(const Vec3& start, const Vec3& forward, RibbonVertex* out,
                                   unsigned* runPoints) const
{
    unsigned points = 0;
    unsigned quads = 0;
    unsigned runs = 0;
    for (const Tendril& tendril : mTendrils)
    {
        const unsigned first = points;
        if (!CountIntoDraw(tendril.points.size(), points, quads))
        {
            break;
        }
        // CountIntoDraw has already raised the total, so the difference is this tendril's own
        // count. At two vertices a point, a tendril after one of 11 points starts at vertex 22.
        const unsigned u = points - first;
        WriteRibbon(tendril.points.data(), u, start, forward, mLineWidth * 0.5f * tendril.width, 0.0f,
                    out + 2 * first, u);
        runPoints[runs++] = u;
    }
    return runs;
}

void Lightning2::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                            const GraphicsScene& scene) const
{
    if (mStart.region == nullptr || mTendrils.empty() || mShader == nullptr)
    {
        return;
    }
    RibbonVertex* vertices = LockRibbonVertices(canvas);
    if (vertices == nullptr)
    {
        return;
    }
    const Vec3 start = pass.regionToScene.TransformPoint(mStart.position);
    std::vector<unsigned> runPoints(mTendrils.size());
    const unsigned runs =
        WriteTendrils(start, scene.GetCamera().GetCoords().zAxis, vertices, runPoints.data());
    DrawRibbonRuns(canvas, scene, Material(), runPoints.data(), runs);
}

} // namespace GAME
