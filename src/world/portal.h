#pragma once
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/obbox.h"
#include "engine/math/plane.h"
#include "engine/math/triangle.h"

namespace GAME
{

class Region;
struct Ray;

// An opening of triangles placed in one region and paired with a portal of another region.
// The pair's choke points (frames at the foot of each opening) define the rigid transform that
// carries positions, rays and frusta through it.
class Portal
{
public:
    Portal();
    virtual ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    // Copies the triangles (in the portal's own frame), bounds them, rebuilds the region box
    // and puts the choke point at the bottom centre of the bounds.
    void SetTriangles(const mem::vector<Triangle>& triangles);
    const mem::vector<Triangle>& GetTriangles() const { return mTriangles; }
    // The placement in the region; rebuilds the region box.
    void SetCoords(const Coords& coords);
    const Coords& GetCoords() const { return mCoords; }
    void SetLocalChokePoint(const Coords& choke) { mLocalChokePoint = choke; }
    const Coords& GetLocalChokePoint() const { return mLocalChokePoint; }
    const ABBox& GetLocalBoundingBox() const { return mLocalBox; }
    const OBBox& GetRegionBoundingBox() const { return mRegionBox; }

    void SetRegion(Region* region) { mRegion = region; }
    Region* GetRegion() const { return mRegion; }
    void SetIsOpen(bool open) { mOpen = open; }
    bool GetIsOpen() const { return mOpen; }
    void SetCastsShadows(bool casts) { mCastsShadows = casts; }
    bool GetCastsShadows() const { return mCastsShadows; }

    // The partner portal. Finding it through the partner's region and portal identifiers comes
    // with the world's identifier map; until then the pair is joined directly.
    void SetConnectedPortal(Portal* partner) { mConnectedPortal = partner; }
    Portal* GetConnectedPortal() const { return mConnectedPortal; }
    Region* GetConnectedRegion() const;

    // The rigid transform carrying this portal's region into the partner's region (F_B H F_A^-1,
    // H the half turn about Y) and the partner region. False, nothing written, without a partner.
    bool GetFrontToBackCoords(Coords& out, Region*& outRegion) const;
    // The inverse direction: from the partner's region into this portal's region.
    bool GetBackToFrontCoords(Coords& out, Region*& outRegion) const;

    // The plane of the first triangle in region space; a default plane without triangles.
    Plane GetPlane() const;
    bool IsFrontFacing(const Vec3& point) const;
    // The smallest ray parameter >= 0 at which the ray (in region space) meets a triangle;
    // +infinity when it misses the region box or every triangle, or, unless ignoreFacing,
    // starts behind the portal.
    float GetIntersection(const Ray& ray, bool ignoreFacing) const;

private:
    // The portal's rotation with the choke point's origin carried into region space.
    Coords GetChokeFrame() const;
    void RebuildRegionBox();

    ABBox mLocalBox;
    OBBox mRegionBox;
    mem::vector<Triangle> mTriangles;
    Coords mLocalChokePoint;
    Region* mRegion = nullptr;
    Coords mCoords;
    Portal* mConnectedPortal = nullptr;
    bool mOpen = true;
    bool mCastsShadows = true;
};

} // namespace GAME
