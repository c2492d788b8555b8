#pragma once
// The loose quadtree that holds a level's entities, a grid region's cells, a terrain's objects
// and a water surface's blocks. It splits the x-z plane into quadrants; each node's box also
// carries a vertical range wide enough for everything beneath it. The tree never owns items:
// each item carries its own links, so inserting and removing allocate nothing but a new node.
//
// An item type T provides:
//   GridTreeNode<T>* GetSpaceNode() const;  void SetSpaceNode(GridTreeNode<T>*);
//   T* mNodePrevious;  T* mNodeNext;
//   const ABBox& GetRegionBoundingBox(bool alternate) const;  (main box for false, the
//       alternate box for true when the item has one, else the main box; nodes are sized by
//       the main box, so an alternate box reaching outside it may be missed by the gathers)
// and, for the ray queries, GetVisibility() (or IsIntersectable()), GetIntersection(ray, out, surface, flag),
// GetIntersection(ray, margin, out, surface) and CheckLOS(ray, distance).
//
// Nothing here locks. GetInFrustums uses the tree's scratch lists, so it must not run on one
// tree from two threads at once; no query may overlap an insertion, removal or re-placement.
#include "engine/core/containers.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "engine/math/vec2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace GAME
{

template <typename T> struct GridTreeNode
{
    GridTreeNode* parent = nullptr;
    // Index bit 0 set for the +x side, bit 1 for the +z side.
    GridTreeNode* children[4] = {};
    // Loose bounds: grow, never shrink.
    ABBox box;
    // Head of the node's doubly linked item list.
    T* items = nullptr;
    int depth = 0;

    bool IsEmpty() const
    {
        return items == nullptr && children[0] == nullptr && children[1] == nullptr &&
               children[2] == nullptr && children[3] == nullptr;
    }
};

// Node/frustum classification results.
enum GridTreeFrustumState : int
{
    kGridTreeOutside = 0,
    kGridTreeStraddles = 1,
    kGridTreeInside = 2,
};

template <typename T> class BasicGridTree
{
public:
    using Node = GridTreeNode<T>;
    using Filter = bool (*)(const T*);

    static constexpr float kLooseness = 1.09f;
    static constexpr float kChildOffset = 0.4587156f; // 0.5 / looseness
    static constexpr int kMaxDepth = 8;
    static constexpr uint32_t kAllPlanes = 0xFFFFFFFFu;

    // The root spans centre +- halfSize * looseness in x and z and nothing in y yet.
    BasicGridTree(const Vec2& center, const Vec2& halfSize)
    {
        mRoot = new Node;
        mRoot->box = ABBox(Vec3(center.x, 0.0f, center.y),
                           Vec3(halfSize.x * kLooseness, 0.0f, halfSize.y * kLooseness));
    }
    // Deletes every node; the items keep their (now stale) links, so owners remove them first.
    ~BasicGridTree() { DeleteNode(mRoot); }
    BasicGridTree(const BasicGridTree&) = delete;
    BasicGridTree& operator=(const BasicGridTree&) = delete;

    Node* GetRoot() const { return mRoot; }
    // Items inserted through the tree and not removed; kept by the tree's owner, since
    // re-placements insert and remove without changing it.
    int GetItemCount() const { return mItemCount; }
    void SetItemCount(int count) { mItemCount = count; }

    // Links the item below the node (owners pass the root) and pushes it down. An item whose
    // box is not finite (a corner included, ABBox::IsFinite) stays in the node without touching
    // its box: merged, it would make the node's box not finite and prune everything beneath it
    // from every gather.
    void Insert(Node* node, T* item)
    {
        const ABBox& itemBox = item->GetRegionBoundingBox(false);
        if (!itemBox.IsFinite())
        {
            Link(node, item);
            return;
        }
        node->box = node->box.Merge(itemBox);
        // The ancestors cover the item's heights, so that pruning by a parent never hides a
        // child's item. Only the item's: a new child's vertical range is a guess, and the guess
        // must not widen the ground's bounds.
        if (node->parent != nullptr)
        {
            GrowHeight(node->parent, itemBox.center.y - itemBox.halfExtents.y,
                       itemBox.center.y + itemBox.halfExtents.y);
        }
        Link(node, item);
        PushDown(node, item);
    }

    // Unlinks the item from its node and prunes the nodes left empty (never the root). An item
    // that is in no node is ignored; a null item only prunes the given node.
    void Remove(Node* node, T* item)
    {
        if (item != nullptr)
        {
            node = item->GetSpaceNode();
            if (node == nullptr)
            {
                return;
            }
            Unlink(node, item);
        }
        if (node != nullptr && node->parent != nullptr && node->IsEmpty())
        {
            RemoveChild(node->parent, node);
        }
    }

    // Re-places an item whose box changed: pushed down from its node while it still fits it
    // in x and z, else taken out and inserted again at the root (where a box that is not finite
    // stays, out of every node's box).
    void UpdateItem(T* item)
    {
        Node* node = item->GetSpaceNode();
        if (node == nullptr)
        {
            return;
        }
        const ABBox& itemBox = item->GetRegionBoundingBox(false);
        if (itemBox.IsFinite() && WithinXZ(itemBox, node->box.center, node->box.halfExtents))
        {
            PushDown(node, item);
            return;
        }
        Remove(node, item);
        Insert(mRoot, item);
    }

    // The node's items (most recently linked first), then its children's subtrees in order.
    void GetAll(const Node* node, mem::vector<T*>& out) const
    {
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            out.push_back(item);
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr)
            {
                GetAll(child, out);
            }
        }
    }

    void GetAllReserved(mem::vector<T*>& out) const
    {
        out.reserve(out.size() + size_t(std::max(mItemCount, 0)));
        GetAll(mRoot, out);
    }

    // As GetAllReserved, but each node's items oldest link first: the order a list of them
    // inserted again in that order gives back, so that what is saved and loaded back saves
    // in the same order.
    void GetAllOldestFirst(mem::vector<T*>& out) const
    {
        out.reserve(out.size() + size_t(std::max(mItemCount, 0)));
        GetAllOldestFirst(mRoot, out);
    }

    void GetAllOldestFirst(const Node* node, mem::vector<T*>& out) const
    {
        const size_t first = out.size();
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            out.push_back(item);
        }
        std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
        for (const Node* child : node->children)
        {
            if (child != nullptr)
            {
                GetAllOldestFirst(child, out);
            }
        }
    }

    // The gatherers append to `out` and never clear it; from outside, state is
    // kGridTreeStraddles and the mask kAllPlanes.
    void GetInBox(const Node* node, mem::vector<T*>& out, const ABBox& box, int state, uint32_t mask,
                  bool alternate) const
    {
        // Nodes are pruned in x and z only: items are tested in all three axes.
        if (state != kGridTreeInside && !OverlapsXZ(node->box, box))
        {
            return;
        }
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            const ABBox& itemBox = item->GetRegionBoundingBox(alternate);
            if (itemBox.IsFinite() && Overlaps(itemBox, box))
            {
                out.push_back(item);
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr)
            {
                GetInBox(child, out, box, state, mask, alternate);
            }
        }
    }

    void GetInSphere(const Node* node, mem::vector<T*>& out, const Sphere& sphere, int state, uint32_t mask,
                     bool alternate) const
    {
        if (state != kGridTreeInside && !IntersectSphere(node->box.center, node->box.halfExtents, sphere))
        {
            return;
        }
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            const ABBox& itemBox = item->GetRegionBoundingBox(alternate);
            if (itemBox.IsFinite() && itemBox.IntersectsSphere(sphere))
            {
                out.push_back(item);
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr)
            {
                GetInSphere(child, out, sphere, state, mask, alternate);
            }
        }
    }

    void GetInFrustum(const Node* node, mem::vector<T*>& out, const Frustum& frustum, int state,
                      uint32_t mask, bool alternate) const
    {
        GatherFrustum(node, out, frustum, state, mask, alternate, false);
    }

    // As GetInFrustum, but an item on a straddled node must also pass the exact clip test.
    void GetInFrustumExact(const Node* node, mem::vector<T*>& out, const Frustum& frustum, int state,
                           uint32_t mask, bool alternate) const
    {
        GatherFrustum(node, out, frustum, state, mask, alternate, true);
    }

    // Gathers over several frusta, each item once. With `bits`, bit j tells whether out[j] was
    // in the first frustum; the bits are meaningful when `out` was empty before the call.
    void GetInFrustums(mem::vector<T*>& out, const Frustum* frusta, unsigned count, bool alternate,
                       bool exact, std::vector<bool>* bits)
    {
        if (count == 0 || frusta == nullptr)
        {
            return;
        }
        if (count == 1)
        {
            if (frusta[0].GetNumPlanes() > 0)
            {
                GatherFrustum(mRoot, out, frusta[0], kGridTreeStraddles, kAllPlanes, alternate, exact);
                if (bits != nullptr)
                {
                    bits->assign(out.size(), true);
                }
            }
            return;
        }
        for (unsigned i = 0; i < count; ++i)
        {
            if (frusta[i].GetNumPlanes() == 0)
            {
                continue;
            }
            GatherFrustum(mRoot, mScratch, frusta[i], kGridTreeStraddles, kAllPlanes, alternate, exact);
            if (i == 0 && bits != nullptr)
            {
                mFirstFrustum = mScratch;
            }
        }
        std::sort(mScratch.begin(), mScratch.end());
        mScratch.erase(std::unique(mScratch.begin(), mScratch.end()), mScratch.end());
        const size_t first = out.size();
        out.insert(out.end(), mScratch.begin(), mScratch.end());
        if (bits != nullptr)
        {
            bits->assign(out.size(), false);
            std::sort(mFirstFrustum.begin(), mFirstFrustum.end());
            // Both runs are sorted by pointer: one merge walk marks the first frustum's items.
            size_t k = 0;
            for (size_t j = first; j < out.size() && k < mFirstFrustum.size(); ++j)
            {
                while (k < mFirstFrustum.size() && mFirstFrustum[k] < out[j])
                {
                    ++k;
                }
                if (k < mFirstFrustum.size() && mFirstFrustum[k] == out[j])
                {
                    (*bits)[j] = true;
                }
            }
        }
        mScratch.clear();
        mFirstFrustum.clear();
    }

    // The nearest hit among visible items other than `excluded`, nearer than `limit`; the
    // answer is the last item that improved `best`, null when none did.
    T* GetIntersection(const Node* node, const Ray& ray, Intersection& best, PhysicsSurface surface,
                       float limit, const T* excluded, bool flag) const
    {
        T* answer = nullptr;
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            if (item == excluded || !IsRayCandidate(*item))
            {
                continue;
            }
            if (item->GetRegionBoundingBox(false).GetIntersection(ray) < std::min(best.distance, limit))
            {
                Intersection hit;
                item->GetIntersection(ray, hit, surface, flag);
                if (hit.distance < best.distance)
                {
                    best = hit;
                    answer = item;
                }
            }
        }
        for (const Node* child : node->children)
        {
            if (child == nullptr)
            {
                continue;
            }
            const float bound = std::min(best.distance, limit);
            if (child->box.GetIntersection(ray) < bound)
            {
                if (T* found = GetIntersection(child, ray, best, surface, bound, excluded, flag))
                {
                    answer = found;
                }
            }
        }
        return answer;
    }

    // The nearest hit among the items the filter accepts; no box test on the items.
    T* PickFiltered(const Node* node, const Ray& ray, Intersection& best, Filter filter,
                    PhysicsSurface surface) const
    {
        (void)surface; // items are asked with no surface kind
        T* answer = nullptr;
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            if (filter != nullptr && !filter(item))
            {
                continue;
            }
            Intersection hit;
            item->GetIntersection(ray, hit, kNoPhysicsSurface, false);
            if (hit.distance < best.distance)
            {
                best = hit;
                answer = item;
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr && child->box.GetIntersection(ray) < best.distance)
            {
                if (T* found = PickFiltered(child, ray, best, filter, surface))
                {
                    answer = found;
                }
            }
        }
        return answer;
    }

    // Every item the ray hits nearer than the limit.
    void GetAllIntersections(const Node* node, const Ray& ray, mem::vector<T*>& out, bool alternate,
                             float limit) const
    {
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            if (item->GetRegionBoundingBox(alternate).GetIntersection(ray) < limit)
            {
                Intersection hit;
                item->GetIntersection(ray, hit, kNoPhysicsSurface, false);
                if (hit.distance < limit)
                {
                    out.push_back(item);
                }
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr && child->box.GetIntersection(ray) < limit)
            {
                GetAllIntersections(child, ray, out, alternate, limit);
            }
        }
    }

    // Every item whose box, grown by the margin, the ray meets nearer than the limit.
    void GetEntitiesAroundRay(const Node* node, const Ray& ray, mem::vector<T*>& out, bool alternate,
                              float limit, float margin) const
    {
        const Vec3 pad(margin, margin, margin);
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            const ABBox& box = item->GetRegionBoundingBox(alternate);
            if (ABBox(box.center, box.halfExtents + pad).GetIntersection(ray) < limit)
            {
                Intersection hit;
                item->GetIntersection(ray, margin, hit, kNoPhysicsSurface);
                if (hit.distance < limit)
                {
                    out.push_back(item);
                }
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr &&
                ABBox(child->box.center, child->box.halfExtents + pad * 2.0f).GetIntersection(ray) < limit)
            {
                GetEntitiesAroundRay(child, ray, out, alternate, limit, margin);
            }
        }
    }

    // False as soon as an item the ray meets within the distance blocks the line.
    bool CheckLOS(const Node* node, const Ray& ray, float distance) const
    {
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            if (item->GetRegionBoundingBox(true).GetIntersection(ray) < distance &&
                !item->CheckLOS(ray, distance))
            {
                return false;
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr && child->box.GetIntersection(ray) < distance &&
                !CheckLOS(child, ray, distance))
            {
                return false;
            }
        }
        return true;
    }

    // 0 outside, 1 straddling, 2 wholly inside the planes whose bit (plane index mod 32) is set
    // in the mask; bits of planes the box lies wholly inside are cleared for the children. With
    // more than 32 planes a bit is cleared only when every plane sharing it holds the box.
    static int IntersectFrustum(const Vec3& center, const Vec3& halfExtents, const Frustum& frustum,
                                uint32_t& mask)
    {
        const Vec3 lo = center - halfExtents;
        const Vec3 hi = center + halfExtents;
        const uint32_t numPlanes = frustum.GetNumPlanes();
        uint32_t inside = 0;
        uint32_t straddled = 0;
        int result = kGridTreeInside;
        for (uint32_t i = 0; i < numPlanes; ++i)
        {
            const uint32_t bit = 1u << (i & 31u);
            if ((mask & bit) == 0)
            {
                continue;
            }
            const Plane& plane = frustum.planes[i];
            const Vec3 far(plane.normal.x >= 0.0f ? hi.x : lo.x, plane.normal.y >= 0.0f ? hi.y : lo.y,
                           plane.normal.z >= 0.0f ? hi.z : lo.z);
            if (plane.GetDistance(far) < 0.0f)
            {
                return kGridTreeOutside;
            }
            const Vec3 near(plane.normal.x >= 0.0f ? lo.x : hi.x, plane.normal.y >= 0.0f ? lo.y : hi.y,
                            plane.normal.z >= 0.0f ? lo.z : hi.z);
            if (plane.GetDistance(near) >= 0.0f)
            {
                inside |= bit;
            }
            else
            {
                straddled |= bit;
                result = kGridTreeStraddles;
            }
        }
        mask &= ~(inside & ~straddled);
        return result;
    }

    // True when the squared distance from the centre to the box is below the squared radius.
    static bool IntersectSphere(const Vec3& center, const Vec3& halfExtents, const Sphere& sphere)
    {
        const float c[3] = {center.x, center.y, center.z};
        const float h[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
        const float p[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
        float squared = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = c[axis] - h[axis];
            const float hi = c[axis] + h[axis];
            const float gap = p[axis] < lo ? lo - p[axis] : (p[axis] > hi ? p[axis] - hi : 0.0f);
            squared += gap * gap;
        }
        return squared < sphere.radius * sphere.radius;
    }

    // Widens the vertical range of the node and its ancestors, stopping at the first that
    // already covered it.
    static void GrowHeight(Node* node, float minY, float maxY)
    {
        for (; node != nullptr; node = node->parent)
        {
            const float bottom = node->box.center.y - node->box.halfExtents.y;
            const float top = node->box.center.y + node->box.halfExtents.y;
            const float newBottom = std::min(bottom, minY);
            const float newTop = std::max(top, maxY);
            if (newBottom == bottom && newTop == top)
            {
                return;
            }
            // Halved before adding, as boxes merge: ends near the float range stay finite.
            node->box.center.y = newTop * 0.5f + newBottom * 0.5f;
            node->box.halfExtents.y = newTop * 0.5f - newBottom * 0.5f;
        }
    }

    // Deletes the child from the parent's slots, then every ancestor left empty (never the
    // root); answers the last node that stays.
    static Node* RemoveChild(Node* parent, Node* child)
    {
        for (;;)
        {
            for (Node*& slot : parent->children)
            {
                if (slot == child)
                {
                    slot = nullptr;
                }
            }
            DeleteNode(child);
            if (parent->parent == nullptr || !parent->IsEmpty())
            {
                return parent;
            }
            child = parent;
            parent = parent->parent;
        }
    }

private:
    // Entities take part while visible (kinds 1 and 3); terrain objects say so themselves.
    static bool IsRayCandidate(T& item)
    {
        if constexpr (requires { item.IsIntersectable(); })
        {
            return item.IsIntersectable();
        }
        else
        {
            const int visibility = int(item.GetVisibility());
            return visibility == 1 || visibility == 3;
        }
    }

    static bool WithinXZ(const ABBox& box, const Vec3& center, const Vec3& half)
    {
        return box.center.x - box.halfExtents.x >= center.x - half.x &&
               box.center.x + box.halfExtents.x <= center.x + half.x &&
               box.center.z - box.halfExtents.z >= center.z - half.z &&
               box.center.z + box.halfExtents.z <= center.z + half.z;
    }

    static bool OverlapsXZ(const ABBox& a, const ABBox& b)
    {
        return std::abs(a.center.x - b.center.x) <= a.halfExtents.x + b.halfExtents.x &&
               std::abs(a.center.z - b.center.z) <= a.halfExtents.z + b.halfExtents.z;
    }

    static bool Overlaps(const ABBox& a, const ABBox& b)
    {
        return OverlapsXZ(a, b) && std::abs(a.center.y - b.center.y) <= a.halfExtents.y + b.halfExtents.y;
    }

    // At the head of the node's list.
    static void Link(Node* node, T* item)
    {
        item->SetSpaceNode(node);
        item->mNodePrevious = nullptr;
        item->mNodeNext = node->items;
        if (node->items != nullptr)
        {
            node->items->mNodePrevious = item;
        }
        node->items = item;
    }

    static void Unlink(Node* node, T* item)
    {
        if (item->mNodePrevious != nullptr)
        {
            item->mNodePrevious->mNodeNext = item->mNodeNext;
        }
        else if (node->items == item)
        {
            node->items = item->mNodeNext;
        }
        if (item->mNodeNext != nullptr)
        {
            item->mNodeNext->mNodePrevious = item->mNodePrevious;
        }
        item->SetSpaceNode(nullptr);
        item->mNodePrevious = nullptr;
        item->mNodeNext = nullptr;
    }

    void PushDown(Node* node, T* item)
    {
        const ABBox& itemBox = item->GetRegionBoundingBox(false);
        if (node->depth < kMaxDepth)
        {
            // An item exactly on the centre goes to the - side.
            const bool plusX = node->box.center.x < itemBox.center.x;
            const bool plusZ = node->box.center.z < itemBox.center.z;
            const Vec3 half = node->box.halfExtents * 0.5f;
            const Vec3 center(
                node->box.center.x + (plusX ? 1.0f : -1.0f) * node->box.halfExtents.x * kChildOffset, 0.0f,
                node->box.center.z + (plusZ ? 1.0f : -1.0f) * node->box.halfExtents.z * kChildOffset);
            if (WithinXZ(itemBox, center, half))
            {
                Node*& child = node->children[(plusX ? 1 : 0) | (plusZ ? 2 : 0)];
                if (child == nullptr)
                {
                    child = new Node;
                    child->parent = node;
                    child->box = ABBox(center, half);
                    child->depth = node->depth + 1;
                }
                Unlink(node, item);
                Insert(child, item);
                return;
            }
        }
        GrowHeight(node, itemBox.center.y - itemBox.halfExtents.y, itemBox.center.y + itemBox.halfExtents.y);
    }

    // State 1 tests each item; state 2 (the node lies inside every plane) hands them over.
    void GatherFrustum(const Node* node, mem::vector<T*>& out, const Frustum& frustum, int state,
                       uint32_t mask, bool alternate, bool exact) const
    {
        if (state != kGridTreeInside)
        {
            state = IntersectFrustum(node->box.center, node->box.halfExtents, frustum, mask);
            if (state == kGridTreeOutside)
            {
                return;
            }
        }
        for (T* item = node->items; item != nullptr; item = item->mNodeNext)
        {
            if (ItemInFrustum(*item, frustum, alternate, exact, state == kGridTreeInside))
            {
                out.push_back(item);
            }
        }
        for (const Node* child : node->children)
        {
            if (child != nullptr)
            {
                GatherFrustum(child, out, frustum, state, mask, alternate, exact);
            }
        }
    }

    // On a node wholly inside the frustum every finite item is in it.
    static bool ItemInFrustum(const T& item, const Frustum& frustum, bool alternate, bool exact, bool inside)
    {
        const ABBox& main = item.GetRegionBoundingBox(false);
        const ABBox& tested = item.GetRegionBoundingBox(alternate);
        if (!tested.IsFinite() || (exact && !main.IsFinite()))
        {
            return false;
        }
        if (inside)
        {
            return true;
        }
        if (!exact)
        {
            return tested.IntersectsFrustum(frustum);
        }
        return main.IntersectsFrustum(frustum) && tested.ClipIntersectsFrustum(frustum);
    }

    static void DeleteNode(Node* node)
    {
        if (node == nullptr)
        {
            return;
        }
        for (Node* child : node->children)
        {
            DeleteNode(child);
        }
        delete node;
    }

    Node* mRoot = nullptr;
    int mItemCount = 0;
    mem::vector<T*> mScratch;
    mem::vector<T*> mFirstFrustum;
};

// The loose quadtree under the name the terrain and water use for it.
template <typename T> using Space = BasicGridTree<T>;

class Entity;
// The level's tree of entities.
using GridTree = BasicGridTree<Entity>;

} // namespace GAME
