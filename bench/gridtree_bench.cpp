// The level's spatial tree: sphere, box and frustum gathers and nearest-hit ray picks over 10k
// and 100k items, each beside a plain scan running the same per-item test over the same items.
// Selective queries (a few dozen items out of many thousands) should run at least ten times
// faster through the tree.
#include "world/gridtree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace GAME;

namespace
{

// Items are drawn from -1024 to 1024 on x and z, and the tree is built with the same number, so
// the area it covers and the area that is filled stay in step.
constexpr float kHalfWorld = 1024.0f;

// The element type the tree is instantiated with. It keeps its own node pointer and links, and the
// tree is handed its address, so an item must stay where it is in memory from Insert until Remove.
struct Item
{
    ABBox box;
    // The destructor of Scene passes this to Tree::Remove, so it has to name the node that holds
    // the item at that moment.
    GridTreeNode<Item>* node = nullptr;
    Item* mNodePrevious = nullptr;
    Item* mNodeNext = nullptr;

    GridTreeNode<Item>* GetSpaceNode() const { return node; }
    void SetSpaceNode(GridTreeNode<Item>* n) { node = n; }
    const ABBox& GetRegionBoundingBox(bool) const { return box; }
    int GetVisibility() const { return 3; }
    // Both overloads answer with the distance to the box, the same call ScanRayPick makes, so the
    // tree and the scan pay the same price per item tested.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const
    {
        out.distance = box.GetIntersection(ray);
    }
    void GetIntersection(const Ray& ray, float, Intersection& out, PhysicsSurface) const
    {
        out.distance = box.GetIntersection(ray);
    }
    // Rules no item out, because the plain ray scan has no line-of-sight test to match one.
    bool CheckLOS(const Ray&, float) const { return true; }
};

using Tree = BasicGridTree<Item>;

// Entity-sized items scattered over a 2048-unit square, and the queries asked of them.
struct Scene
{
    explicit Scene(int count) : tree(Vec2(0.0f, 0.0f), Vec2(kHalfWorld, kHalfWorld))
    {
        // The fixed seed gives the same items and queries on each run of a build, so timings can
        // be compared between runs.
        std::mt19937 rng(42u);
        std::uniform_real_distribution<float> along(-kHalfWorld, kHalfWorld);
        std::uniform_real_distribution<float> up(0.0f, 20.0f);
        std::uniform_real_distribution<float> size(0.3f, 2.0f);
        // Sized in full before the first Insert: growing the vector later would move the items and
        // leave the tree with stale addresses.
        items.resize(size_t(count));
        for (Item& item : items)
        {
            item.box = ABBox(Vec3(along(rng), up(rng), along(rng)), Vec3(size(rng), size(rng), size(rng)));
            tree.Insert(tree.GetRoot(), &item);
        }
        tree.SetItemCount(count);
        for (int q = 0; q < 64; ++q)
        {
            const Vec3 center(along(rng), 10.0f, along(rng));
            // Sphere, box and frustum share one centre. The box reaches 20 units each way, and
            // items average 1.15 units of half size, so it meets those within about 21 units on x
            // and z: roughly 4 of 10,000 items or 43 of 100,000. Height rules none out, since item
            // centres lie within 10 units of y = 10.
            spheres.emplace_back(center, 20.0f);
            boxes.emplace_back(center, Vec3(20.0f, 20.0f, 20.0f));
            // A narrow view volume: six planes around the point.
            Frustum frustum;
            const Vec3 normals[6] = {Vec3(1, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 1, 0),
                                     Vec3(0, -1, 0), Vec3(0, 0, 1),  Vec3(0, 0, -1)};
            for (const Vec3& n : normals)
            {
                // The normals point inward and each plane stands 25 units from the centre. With
                // center.x = 100, the normal (1, 0, 0) gives -75 and keeps x >= 75, while (-1, 0,
                // 0) gives 125 and keeps x <= 125, so the six together enclose a cube 50 units
                // wide.
                frustum.AddPlane(Plane(n, -Dot(n, center - n * 25.0f)));
            }
            frusta.push_back(frustum);
            Vec3 direction(along(rng), 0.0f, along(rng));
            // Scaled to unit length so that hit distances come out in world units.
            direction = direction * (1.0f / std::sqrt(Dot(direction, direction)));
            // The origin is a fresh draw, not the centre above. The ray runs level at y = 10, so
            // it can only hit boxes whose vertical extent includes that height.
            rays.emplace_back(Vec3(along(rng), 10.0f, along(rng)), direction);
        }
    }
    // Members are destroyed in reverse order, so the items go before the tree. Taking each one out
    // here keeps the tree from holding pointers to dead items when its own destructor runs.
    ~Scene()
    {
        for (Item& item : items)
        {
            tree.Remove(item.node, &item);
        }
    }

    Tree tree;
    std::vector<Item> items;
    std::vector<Sphere> spheres;
    std::vector<ABBox> boxes;
    std::vector<Frustum> frusta;
    std::vector<Ray> rays;
};

// Builds a scene on first use and keeps it for the later benchmarks. There are only two slots, and
// the first count to reach a slot fixes its size: asking for 5,000 after 10,000 returns the scene
// of 10,000. A further size needs a slot of its own.
Scene& SceneOf(int count)
{
    static std::unique_ptr<Scene> small;
    static std::unique_ptr<Scene> large;
    std::unique_ptr<Scene>& scene = count <= 10000 ? small : large;
    if (!scene)
    {
        scene = std::make_unique<Scene>(count);
    }
    return *scene;
}

// Boxes overlap when, on each axis, their centres are no further apart than the sum of the half
// sizes. Touching counts: half sizes of 20 and 1 still meet with centres 21 apart.
bool Overlaps(const ABBox& a, const ABBox& b)
{
    return std::abs(a.center.x - b.center.x) <= a.halfExtents.x + b.halfExtents.x &&
           std::abs(a.center.y - b.center.y) <= a.halfExtents.y + b.halfExtents.y &&
           std::abs(a.center.z - b.center.z) <= a.halfExtents.z + b.halfExtents.z;
}

// Runs `query` once per prepared query; the counter shows how selective they are.
template <typename Query> void RunQueries(benchmark::State& state, Query query)
{
    // Fetched before the timed loop, so building the scene is not part of the measurement.
    Scene& scene = SceneOf(int(state.range(0)));
    mem::vector<Item*> found;
    size_t gathered = 0;
    size_t q = 0;
    for (auto _ : state)
    {
        // The scans append to this list, so hits left from the last query would be counted again.
        found.clear();
        // The index wraps around the 64 prepared queries. The size of spheres serves for boxes,
        // frusta and rays too, as the constructor adds one of each per round.
        query(scene, q % scene.spheres.size(), found);
        gathered += found.size();
        benchmark::DoNotOptimize(found.data());
        ++q;
    }
    // Average hits per query; the lower bound of 1 avoids dividing by zero if no iteration ran.
    // For the ray picks, which add one item at most, it is the share of rays that hit something.
    state.counters["found"] = benchmark::Counter(double(gathered) / double(std::max<size_t>(q, 1)));
}

void TreeSphere(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out) {
                   s.tree.GetInSphere(s.tree.GetRoot(), out, s.spheres[q], kGridTreeStraddles,
                                      Tree::kAllPlanes, false);
               });
}
void ScanSphere(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out)
               {
                   for (Item& item : s.items)
                   {
                       if (item.box.IntersectsSphere(s.spheres[q]))
                       {
                           out.push_back(&item);
                       }
                   }
               });
}

void TreeBox(benchmark::State& state)
{
    RunQueries(
        state, [](Scene& s, size_t q, mem::vector<Item*>& out)
        { s.tree.GetInBox(s.tree.GetRoot(), out, s.boxes[q], kGridTreeStraddles, Tree::kAllPlanes, false); });
}
void ScanBox(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out)
               {
                   for (Item& item : s.items)
                   {
                       if (Overlaps(item.box, s.boxes[q]))
                       {
                           out.push_back(&item);
                       }
                   }
               });
}

void TreeFrustum(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out) {
                   s.tree.GetInFrustum(s.tree.GetRoot(), out, s.frusta[q], kGridTreeStraddles,
                                       Tree::kAllPlanes, false);
               });
}
void ScanFrustum(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out)
               {
                   for (Item& item : s.items)
                   {
                       if (item.box.IntersectsFrustum(s.frusta[q]))
                       {
                           out.push_back(&item);
                       }
                   }
               });
}

void TreeRayPick(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out)
               {
                   Intersection best;
                   // The search has no length limit, like the scan that starts from infinity. A
                   // null result leaves the list empty and so counts as a miss.
                   if (Item* hit =
                           s.tree.GetIntersection(s.tree.GetRoot(), s.rays[q], best, kNoPhysicsSurface,
                                                  std::numeric_limits<float>::infinity(), nullptr, false))
                   {
                       out.push_back(hit);
                   }
               });
}
void ScanRayPick(benchmark::State& state)
{
    RunQueries(state,
               [](Scene& s, size_t q, mem::vector<Item*>& out)
               {
                   Item* nearest = nullptr;
                   float best = std::numeric_limits<float>::infinity();
                   for (Item& item : s.items)
                   {
                       const float d = item.box.GetIntersection(s.rays[q]);
                       // A distance that is not below infinity never replaces the start value, so
                       // a ray without hits leaves nearest null. On a tie the earlier item stays:
                       // of 40, 25 and 25 the second is kept.
                       if (d < best)
                       {
                           best = d;
                           nearest = &item;
                       }
                   }
                   if (nearest != nullptr)
                   {
                       out.push_back(nearest);
                   }
               });
}

// The two arguments match the two slots in SceneOf, so each tree benchmark and its scan run over
// the very same scene.
#define GRID_TREE_BENCH(name) BENCHMARK(name)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
GRID_TREE_BENCH(TreeSphere);
GRID_TREE_BENCH(ScanSphere);
GRID_TREE_BENCH(TreeBox);
GRID_TREE_BENCH(ScanBox);
GRID_TREE_BENCH(TreeFrustum);
GRID_TREE_BENCH(ScanFrustum);
GRID_TREE_BENCH(TreeRayPick);
GRID_TREE_BENCH(ScanRayPick);
#undef GRID_TREE_BENCH

} // namespace
