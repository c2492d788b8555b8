#pragma once
// Shore waves laid along a curve of control points at one height: one wave segment per pair of
// consecutive points, all sharing the set's wave parameters. A wave set has no water type, no
// reflection and no physics, and is never hit by rays.
//
// Its record in the water data (little-endian): f32 height, the 56-byte parameter block
// (f32 bandSpeed, f32 bandScroll, u32 flags, f32 waveSpacing, 40 reserved zero bytes), u32 N,
// then N control point records of 64 bytes.
#include "terrain/watercurve.h"
#include "terrain/waveparams.h"

namespace GAME
{

class WaterWaveSegment;

class WaterWaveSet final : public WaterCurve
{
public:
    // Bytes of a record before its control points.
    static constexpr unsigned kHeaderBytes = 64;

    WaterWaveSet(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water);
    ~WaterWaveSet() override;

    void Initialize(float height, const ControlPoint& first);
    // False, with a log line, when the record is cut short; a stored wave spacing is held to
    // 1 .. 10.
    bool Load(BinaryReader& reader, unsigned version) override;
    void Save(BinaryWriter& writer) const override;

    void AddControlPoint(const ControlPoint& point) override;
    void RemoveEndControlPoint() override;
    void Update() override;
    void UpdateSegment(unsigned i) override;
    void UpdateHeight(float height) override;

    // Advances every segment's waves; called every frame.
    void UpdateWaves(int elapsedMs);
    // Every segment's buffer made again after a device reset, or released before one.
    void ConstructSegmentGeometry();
    void DestroySegmentGeometry();
    // For the editor to change in place; segments read it when they next build or update.
    WaveParams* GetWaveParams() { return &mParams; }
    // Wave sets are never hit: always +infinity.
    float RayIntersection(const Ray& ray, float maxDistance, unsigned& segment, float& t) const;
    unsigned GetNumSegments() const { return unsigned(mSegments.size()); }
    // Null at or above the count.
    WaterWaveSegment* GetSegment(unsigned i) const { return i < mSegments.size() ? mSegments[i] : nullptr; }

private:
    // A segment for points i and i + 1, built and put in the element space.
    void AddSegment(unsigned i);
    void RemoveSegment(WaterWaveSegment* segment);

    WaveParams mParams;
    mem::vector<WaterWaveSegment*> mSegments;
};

} // namespace GAME
