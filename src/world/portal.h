#pragma once
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/obbox.h"
#include "engine/math/plane.h"
#include "engine/math/triangle.h"
#include "engine/worldcoords.h"
#include "objects/uniqueid.h"
#include "world/regionid.h"

namespace GAME
{

class GraphicsPrimitiveDrawer;
class Region;
struct Frustum;
struct Ray;

// An opening of triangles placed in one region and paired with a portal of another region.
// The pair's choke points (frames at the foot of each opening) define the rigid transform that
// carries positions, rays and frusta through it.
class Portal
{
public:
    // Open, casting shadows, identity placement, no partner, a new identifier.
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

    const UniqueId& GetId() const { return mId; }
    void SetId(const UniqueId& id) { mId = id; }

    void SetRegion(Region* region) { mRegion = region; }
    Region* GetRegion() const { return mRegion; }
    void SetIsOpen(bool open) { mOpen = open; }
    bool GetIsOpen() const { return mOpen; }
    void SetCastsShadows(bool casts) { mCastsShadows = casts; }
    bool GetCastsShadows() const { return mCastsShadows; }

    // The partner: its region's id and its own id in that region.
    void SetConnectedRegionId(const RegionId& id) { mConnectedRegionId = id; }
    const RegionId& GetConnectedRegionId() const { return mConnectedRegionId; }
    void SetConnectedPortalId(const UniqueId& id) { mConnectedPortalId = id; }
    const UniqueId& GetConnectedPortalId() const { return mConnectedPortalId; }
    // Joins this portal to the partner by its ids, keeping its region as the cached answer (for
    // regions outside a world); null forgets the partner.
    void SetConnectedPortal(const Portal* partner);
    // The partner region, looked up by id through the world and cached; null when unknown.
    Region* GetConnectedRegion() const;
    // Drops the cached partner when it is that region (which is going away); the next lookup
    // goes by id.
    void ForgetConnectedRegion(const Region* region)
    {
        if (mConnectedRegion == region)
        {
            mConnectedRegion = nullptr;
        }
    }
    // The partner portal; loads the partner region's level on the calling thread when it is not.
    Portal* GetConnectedPortal() const;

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
    // Whether the region box meets the frustum (exact clip test).
    bool TestIntersection(const Frustum& frustum) const;
    // The foot of the opening in its region: placement composed with the local choke point.
    WorldCoords GetChokePoint() const;
    void Render(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const;

private:
    // The portal's rotation with the choke point's origin carried into region space.
    Coords GetChokeFrame() const;
    void RebuildRegionBox();
    // The partner portal and its region, with the region's level forced in; false when either
    // cannot be found.
    bool FindPartner(const Portal*& partner, Region*& partnerRegion) const;

    ABBox mLocalBox;
    OBBox mRegionBox;
    mem::vector<Triangle> mTriangles;
    Coords mLocalChokePoint;
    Region* mRegion = nullptr;
    Coords mCoords;
    UniqueId mId;
    // Written from const lookups; concurrent writers store the same answer.
    mutable Region* mConnectedRegion = nullptr;
    RegionId mConnectedRegionId;
    UniqueId mConnectedPortalId;
    bool mOpen = true;
    bool mCastsShadows = true;
};

} // namespace GAME
