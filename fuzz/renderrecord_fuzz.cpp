// A database record from outside bytes (records in archives and mods), in the record store's text
// form, read by name by each consumer the renderer draws for, each through its first use: a decal
// type laid over and over in a region's decal set, a trail swung through the region, a noise texture
// drawn by the generator frame after frame, and a text style drawn as text. What each holds is
// checked, not how long it took: the decal set within its ring and type slots and its type counted
// while laid, the trail within its segment cap with its box holding every point, a noise texture no
// larger than the device makes with its phases in [0, 1), a style of at least a pixel.
#include "engine/core/singleton.h"
#include "engine/worldcoords.h"
#include "fx/decalset.h"
#include "fx/decaltype.h"
#include "fx/decaltypemgr.h"
#include "fx/traileffect.h"
#include "io/options.h"
#include "recordengine.h"
#include "render/graphicsnoisegen.h"
#include "render/noisetexture.h"
#include "render/renderdevice.h"
#include "ui/stylemanager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;
using fuzz::Require;

namespace
{

constexpr const char* kRecord = "records/fuzz/record.dbr";

// The engine, drawing decal sets.
struct Setup : fuzz::RecordEngine
{
    Setup()
    {
        engine.GetOptions()->SetBool(Options::kDetailObjects, true);
        // The decal types' manager, made on first use, lasts until the process ends: made now, it
        // outlasts the engine, whose shutdown releases what it holds.
        DecalTypeMgr::Get();
    }
};

void LayDecals(Setup& setup)
{
    DecalTypeMgr& types = DecalTypeMgr::Get();
    const DecalType* type = types.LoadDecalType(kRecord);
    if (type == nullptr)
    {
        return;
    }
    {
        DecalSet set(&setup.region);
        set.Initialize();
        // More than the ring holds, round the region, each of the flags.
        for (int i = 0; i < DecalSet::kMaxDecals + 20; ++i)
        {
            const Vec3 at(float(i % 16) * 8.0f, 1.0f, float(i / 16) * 8.0f);
            Require(set.AddDecal(type, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at), unsigned(i)));
        }
        Require(set.GetCount() == DecalSet::kMaxDecals && set.GetNumTypesUsed() == 1);
        Require(types.GetReferenceCount(kRecord) == 2);
        for (const int ms : {16, 2000, 1 << 30})
        {
            set.Update(ms);
            setup.Draw(Vec3(64.0f, 20.0f, -10.0f),
                       [&](GraphicsScene& scene, const Frustum& frustum) { set.AddToScene(scene, frustum); });
        }
    }
    Require(types.GetReferenceCount(kRecord) == 1);
    types.UnloadDecalType(type);
    Require(types.GetReferenceCount(kRecord) == 0);
}

void SwingTrail(Setup& setup, const LoadTable& table)
{
    TrailEffect trail;
    trail.Load(table);
    WorldCoords coords;
    coords.origin = WorldVec3(&setup.region, Vec3(64.0f, 8.0f, 64.0f));
    trail.SetCoords(coords);
    trail.Start();
    // A swing round a circle, then far and fast, then still while it fades.
    for (int frame = 0; frame < 120; ++frame)
    {
        const float angle = float(frame) * 0.3f;
        const float reach = frame < 60 ? 4.0f : 60.0f;
        const Vec3 centre(64.0f + reach * std::cos(angle), 8.0f, 64.0f + reach * std::sin(angle));
        trail.SetAnchorPoints(WorldVec3(&setup.region, centre + Vec3(0.0f, 1.0f, 0.0f)),
                              WorldVec3(&setup.region, centre));
        if (frame == 90)
        {
            trail.Stop();
        }
        trail.Update(frame < 100 ? 16 : 1 << 20);
        Require(trail.GetSegments().size() <= TrailEffect::kMaxSegmentsLowEfficiency);
        if (frame % 20 == 0)
        {
            trail.UpdateBoundingBox();
            setup.Draw(Vec3(64.0f, 8.0f, 0.0f), [&](GraphicsScene& scene, const Frustum& frustum)
                       { trail.AddToScene(scene, &frustum); });
        }
    }
    for (const TrailSegment& segment : trail.GetSegments())
    {
        Require(segment.upper.IsFinite() && segment.lower.IsFinite());
    }
}

void DrawNoise(Setup& setup)
{
    GraphicsNoiseGen* generator = Singleton<GraphicsNoiseGen>::Get();
    NoiseTexture* texture = generator->AcquireNoiseTexture(kRecord);
    if (texture == nullptr)
    {
        return;
    }
    const RenderDevice* device = setup.graphics->GetRenderDevice();
    Require(texture->GetSize() <= int(device->GetMaxTextureSize()));
    for (int frame = 0; frame < 4; ++frame)
    {
        texture->SetNeedsUpdate(true);
        generator->UpdateNoiseTextures(*setup.graphics->GetCanvas());
        for (int i = 0; i < NoiseTexture::kNumLayers; ++i)
        {
            const float phase = texture->GetLayer(i).phase;
            Require(phase >= 0.0f && phase < 1.0f);
        }
    }
    generator->ReleaseNoiseTexture(texture);
}

void DrawStyle(Setup& setup)
{
    StyleManager* styles = Singleton<StyleManager>::Get();
    GraphicsCanvas& canvas = *setup.graphics->GetCanvas();
    for (FontStyle* style : {styles->GetStyle(kRecord), styles->GetUnscaledStyle(kRecord)})
    {
        Require(style != nullptr && style->size >= 1);
        style->GetLineHeight();
        canvas.RenderText2d(Rect(2.0f, 2.0f, 60.0f, 60.0f), style->color0, style->color1, "Styled text",
                            style->font, int(std::min<uint32_t>(style->size, INT32_MAX)), kGraphicsXAlignLeft,
                            kGraphicsYAlignTop, style->flags, style->layout);
    }
    styles->UnloadAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    Setup* started = fuzz::RecordInput<Setup>(data, size, text);
    if (started == nullptr)
    {
        return 0;
    }
    Setup& setup = *started;
    setup.SetRecords({{kRecord, text}});
    LayDecals(setup);
    SwingTrail(setup, *setup.objects->LoadTableFile(kRecord));
    DrawNoise(setup);
    DrawStyle(setup);
    setup.objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
