// The loose quadtree: where items settle, how nodes appear and disappear, and every query
// checked against a plain scan over the same items.
#include "engine/math/mathconstants.h"
#include "world/gridtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace GAME;

namespace
{

// A tree item with the fields the tree keeps and answers taken from its own box.
struct Item
{
    // The box that places the item. The ray answers below measure against it even when a query
    // asks for the alternate box, so a query with alternate set can depend on both boxes.
    ABBox box;
    ABBox alternate;
    bool hasAlternate = false;
    // The ray scan further down accepts 1 and 3 as hittable and passes over other values;
    // RandomItem hands out 0, 1 and 3.
    int visibility = 3;
    bool blocksSight = false;
    int id = 0;
    // Set by the tree through SetSpaceNode and null while the item is in no node. The tests read
    // it to learn where an item settled.
    GridTreeNode<Item>* node = nullptr;
    // No test reads these two links. The tree holds items by pointer, so an inserted item has to
    // stay at its address until it is removed.
    Item* mNodePrevious = nullptr;
    Item* mNodeNext = nullptr;

    GridTreeNode<Item>* GetSpaceNode() const { return node; }
    void SetSpaceNode(GridTreeNode<Item>* n) { node = n; }
    // Falls back to the main box when there is no alternate, so a query for alternate boxes still
    // covers items without one.
    const ABBox& GetRegionBoundingBox(bool alt) const { return alt && hasAlternate ? alternate : box; }
    int GetVisibility() const { return visibility; }
    // The scans call the same box.GetIntersection(ray), which is why distances from the tree can
    // be compared with theirs for exact equality.
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const
    {
        out.distance = box.GetIntersection(ray);
    }
    // Grows the box by the margin on all six sides: half-extents (1, 1, 1) with margin 2 become
    // (3, 3, 3). The scan for GetEntitiesAroundRay pads its boxes in the same way.
    void GetIntersection(const Ray& ray, float margin, Intersection& out, PhysicsSurface) const
    {
        out.distance = ABBox(box.center, box.halfExtents + Vec3(margin, margin, margin)).GetIntersection(ray);
    }
    // Answers without looking at the ray or the distance, so limiting the check to blockers that
    // the ray reaches in range has to come from the tree. The sight check in
    // RayQueriesAgreeWithAScan rests on this.
    bool CheckLOS(const Ray&, float) const { return !blocksSight; }
};

using Tree = BasicGridTree<Item>;
using Node = GridTreeNode<Item>;

// Returns an item that is in no node. Insert it once it sits at its final address, since a later
// copy would not be the object the tree points to.
Item MakeItem(const Vec3& center, const Vec3& half)
{
    Item item;
    item.box = ABBox(center, half);
    return item;
}

// The index of the root's child on the item's path, -1 when the item sits in the root.
int FirstChildOnPath(const Tree& tree, const Item& item)
{
    // The item must be in a node: the loop below reads node->parent without a null check.
    const Node* node = item.node;
    if (node == tree.GetRoot())
    {
        return -1;
    }
    // Climbs until the parent is the root. A node at depth 1 takes no step, one at depth 8 takes
    // seven.
    while (node->parent != tree.GetRoot())
    {
        node = node->parent;
    }
    for (int i = 0; i < 4; ++i)
    {
        if (tree.GetRoot()->children[i] == node)
        {
            return i;
        }
    }
    // The topmost ancestor is not among the root's children. No test expects -2, so such a broken
    // link shows up as a failure.
    return -2;
}

// Lower end of the box in y: centre -30 with half-extent 2 gives -32.
float Bottom(const ABBox& box)
{
    return box.center.y - box.halfExtents.y;
}
// Upper end of the box in y: centre 50 with half-extent 5 gives 55.
float Top(const ABBox& box)
{
    return box.center.y + box.halfExtents.y;
}

// Every item lies inside its node's box and every node's box inside its parent's vertical range.
void ExpectCovered(const Tree& tree, const std::vector<std::unique_ptr<Item>>& items)
{
    for (const auto& item : items)
    {
        // A box that is not finite is kept out of the node boxes.
        if (item->node == nullptr || !item->box.IsFinite())
        {
            continue;
        }
        // Checks the item against its own node and all ancestors up to the root. A gather drops a
        // whole subtree on a node's box, so one ancestor that fails to cover the item would hide
        // it.
        for (const Node* node = item->node; node != nullptr; node = node->parent)
        {
            // Centre and half-extent storage rounds the ends by an ulp or so.
            const Vec3 slack(1e-3f, 1e-3f, 1e-3f);
            const Vec3 lo = node->box.GetMin() - slack;
            const Vec3 hi = node->box.GetMax() + slack;
            const Vec3 ilo = item->box.GetMin();
            const Vec3 ihi = item->box.GetMax();
            // A failed ASSERT returns from this function alone: the first escape is reported and
            // the calling test carries on.
            ASSERT_TRUE(ilo.x >= lo.x && ihi.x <= hi.x && ilo.z >= lo.z && ihi.z <= hi.z && ilo.y >= lo.y &&
                        ihi.y <= hi.y)
                << "item " << item->id << " at depth " << item->node->depth << " escapes depth "
                << node->depth;
        }
    }
    (void)tree;
}

// Each case puts one item in an empty tree and checks how deep it settles and which root quadrant
// it went through. An item goes down as long as a child's loosened box holds it, to depth 8 at
// most.
TEST(GridTree, PlacementFollowsQuadrantsTiesAndTheDepthCap)
{
    struct Case
    {
        const char* what;
        Vec3 center;
        Vec3 half;
        int depth;      // -1: any depth above 0
        // The side in x adds 1 to the index and the side in z adds 2: 0 is -x -z, 1 is +x -z, 2 is
        // -x +z, 3 is +x +z.
        int firstChild; // -1: stays in the root
    };
    // The root's half-extent is 64 * 1.09 = 69.76. Child 3 has its centre at 32 and half-extent
    // 34.88, so it spans -2.88 to 66.88. An item spanning -5 to 5 therefore stays in the root,
    // while one spanning -0.5 to 2.5 fits the children on both sides and goes by its centre, here
    // to +x. The 20-wide item in the last case fits 34.88 but not the 17.44 of the next level,
    // hence depth 1.
    const Case cases[] = {
        // Quadrants overlap by a looseness margin of about 2.9 units around the root's centre.
        {"straddles the centre in x", Vec3(0.0f, 0.0f, 20.0f), Vec3(5.0f, 1.0f, 1.0f), 0, -1},
        {"straddles the centre in z", Vec3(20.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 5.0f), 0, -1},
        {"within the overlap margin", Vec3(1.0f, 0.0f, 20.0f), Vec3(1.5f, 1.0f, 1.0f), -1, 3},
        {"too wide for a quadrant", Vec3(30.0f, 0.0f, 30.0f), Vec3(40.0f, 1.0f, 1.0f), 0, -1},
        {"wholly +x +z", Vec3(30.0f, 0.0f, 30.0f), Vec3(1.0f, 1.0f, 1.0f), -1, 3},
        {"wholly +x -z", Vec3(30.0f, 0.0f, -30.0f), Vec3(1.0f, 1.0f, 1.0f), -1, 1},
        {"wholly -x +z", Vec3(-30.0f, 0.0f, 30.0f), Vec3(1.0f, 1.0f, 1.0f), -1, 2},
        {"a point on the centre goes to the - side", Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), -1, 0},
        {"a tiny item stops at depth 8", Vec3(17.3f, 0.0f, 9.1f), Vec3(0.0001f, 0.0001f, 0.0001f), 8, 3},
        {"fits one child but not the next level", Vec3(32.0f, 0.0f, 32.0f), Vec3(20.0f, 1.0f, 20.0f), 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, so nodes made for one item can't affect where the next one
        // settles.
        Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
        Item item = MakeItem(c.center, c.half);
        tree.Insert(tree.GetRoot(), &item);
        // Has to stop the test here, because the lines below and FirstChildOnPath dereference the
        // node.
        ASSERT_NE(item.node, nullptr);
        if (c.depth >= 0)
        {
            EXPECT_EQ(item.node->depth, c.depth);
        }
        else
        {
            EXPECT_GT(item.node->depth, 0);
        }
        EXPECT_EQ(FirstChildOnPath(tree, item), c.firstChild);
        // The item is declared after the tree and so is destroyed first; removing it leaves the
        // tree no pointer to a dead object. It also shows that the branch made for the item goes
        // with it.
        tree.Remove(item.node, &item);
        EXPECT_TRUE(tree.GetRoot()->IsEmpty());
    }
}

// Pins the numbers behind the placement rules on a tree that is neither square nor centred on the
// origin, so a mix-up of x and z or a forgotten offset shows.
TEST(GridTree, RootLoosenessAndChildBoxes)
{
    Tree tree(Vec2(10.0f, -20.0f), Vec2(64.0f, 32.0f));
    const ABBox& root = tree.GetRoot()->box;
    EXPECT_FLOAT_EQ(root.center.x, 10.0f);
    EXPECT_FLOAT_EQ(root.center.z, -20.0f);
    EXPECT_FLOAT_EQ(root.halfExtents.x, 64.0f * 1.09f);
    EXPECT_FLOAT_EQ(root.halfExtents.z, 32.0f * 1.09f);
    // Spans 30 to 50 in x and -10 to 0 in z, inside child 3 but on both sides of that child's own
    // centre at x = 42, so it settles there at depth 1.
    Item item = MakeItem(Vec3(40.0f, 0.0f, -5.0f), Vec3(10.0f, 1.0f, 5.0f));
    tree.Insert(tree.GetRoot(), &item);
    const Node* child = tree.GetRoot()->children[3];
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->depth, 1);
    // 0.4587156 * 1.09 is 0.5, so the looseness cancels out of the offset: the child's centre lies
    // at 10 + 32 = 42 in x and at -20 + 16 = -4 in z. The half-extent keeps the looseness and
    // comes to 34.88 in x.
    EXPECT_NEAR(child->box.center.x, 10.0f + 64.0f * 1.09f * 0.4587156f, 1e-3f);
    EXPECT_NEAR(child->box.halfExtents.x, 64.0f * 1.09f * 0.5f, 1e-3f);
    EXPECT_NEAR(child->box.center.z, -20.0f + 32.0f * 1.09f * 0.4587156f, 1e-3f);
    tree.Remove(nullptr, &item);
}

// Quadrants are split in x and z alone, so a node's height has to follow its items. Inserting or
// updating an item must widen its node and all ancestors.
TEST(GridTree, HeightsGrowToCoverEveryItemBelow)
{
    Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
    std::vector<std::unique_ptr<Item>> items;
    // A deep item high up, one in the root far below, then the deep one moved within its node.
    items.push_back(std::make_unique<Item>(MakeItem(Vec3(20.0f, 50.0f, 20.0f), Vec3(0.5f, 5.0f, 0.5f))));
    // Spans -2 to 2 in x and z. ExpectCovered follows it from whichever node it settles in.
    items.push_back(std::make_unique<Item>(MakeItem(Vec3(0.0f, -30.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f))));
    for (auto& item : items)
    {
        tree.Insert(tree.GetRoot(), item.get());
    }
    // The items reach from -32 to 55. The bounds are one-sided because a node box may be larger
    // than its contents.
    EXPECT_LE(Bottom(tree.GetRoot()->box), -32.0f);
    EXPECT_GE(Top(tree.GetRoot()->box), 55.0f);
    ExpectCovered(tree, items);

    // Changes y alone, so the item's place in x and z stays the same. The new lower end is -80 - 5
    // = -85, and UpdateItem has to widen the heights even though the item needs no other node.
    items[0]->box.center.y = -80.0f;
    tree.UpdateItem(items[0].get());
    EXPECT_LE(Bottom(tree.GetRoot()->box), -85.0f);
    ExpectCovered(tree, items);
    // Boxes never shrink.
    EXPECT_GE(Top(tree.GetRoot()->box), 55.0f);
    for (auto& item : items)
    {
        // The items are declared after the tree and die before it, so they are taken out first.
        tree.Remove(item->node, item.get());
    }
}

TEST(GridTree, RemovalPrunesEmptyBranchesButNeverTheRoot)
{
    Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
    // Depth 8 cells are 128 / 256 = 0.5 wide before looseness. 40.1 and 40.2 both lie in the cell
    // from 40.0 to 40.5, so the two deep items share a leaf, which the assertions below confirm.
    Item deepA = MakeItem(Vec3(40.1f, 0.0f, 40.1f), Vec3(0.01f, 0.01f, 0.01f));
    Item deepB = MakeItem(Vec3(40.2f, 0.0f, 40.2f), Vec3(0.01f, 0.01f, 0.01f));
    Item other = MakeItem(Vec3(-40.0f, 0.0f, -40.0f), Vec3(0.01f, 0.01f, 0.01f));
    Item inRoot = MakeItem(Vec3(0.0f, 0.0f, 0.0f), Vec3(5.0f, 5.0f, 5.0f));
    for (Item* item : {&deepA, &deepB, &other, &inRoot})
    {
        tree.Insert(tree.GetRoot(), item);
    }
    ASSERT_EQ(deepA.node, deepB.node);
    ASSERT_EQ(deepA.node->depth, 8);

    // The leaf still holds deepB, so pruning must stop at once.
    tree.Remove(deepA.node, &deepA);
    EXPECT_EQ(deepA.node, nullptr);
    EXPECT_NE(tree.GetRoot()->children[3], nullptr) << "the leaf still holds an item";
    // Empties the leaf. Each ancestor up to depth 1 is then empty too, so the root's child 3
    // becomes null, while the root stays because a tree needs its entry node.
    tree.Remove(deepB.node, &deepB);
    EXPECT_EQ(tree.GetRoot()->children[3], nullptr) << "the whole empty branch goes";
    EXPECT_NE(tree.GetRoot()->children[0], nullptr) << "other branches stay";
    tree.Remove(other.node, &other);
    tree.Remove(inRoot.node, &inRoot);
    EXPECT_TRUE(tree.GetRoot()->IsEmpty());

    // An item in no node, and a null item, are ignored.
    tree.Remove(tree.GetRoot(), &deepA);
    tree.Remove(tree.GetRoot(), nullptr);
    // Updating an item that is in no node must not place it: the node stays null and the root
    // stays empty. A first placement goes through Insert.
    tree.UpdateItem(&deepA);
    EXPECT_EQ(deepA.node, nullptr);
    EXPECT_TRUE(tree.GetRoot()->IsEmpty());
}

// Callers may depend on this order, so the result is compared as a list and not as a set.
TEST(GridTree, GetAllListsNodeItemsNewestFirstThenChildrenInOrder)
{
    Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
    Item rootOld = MakeItem(Vec3(0.0f, 0.0f, 0.0f), Vec3(5.0f, 1.0f, 5.0f));
    Item rootNew = MakeItem(Vec3(1.0f, 0.0f, 1.0f), Vec3(5.0f, 1.0f, 5.0f));
    // Half-extent 20 is too large for the second level, so this item and the next one rest at
    // depth 1. They are inserted as child 3, then child 0, which shows that the listing follows
    // the child index and not the order of insertion.
    Item child3 = MakeItem(Vec3(30.0f, 0.0f, 30.0f), Vec3(20.0f, 1.0f, 20.0f));
    Item child0 = MakeItem(Vec3(-30.0f, 0.0f, -30.0f), Vec3(20.0f, 1.0f, 20.0f));
    for (Item* item : {&rootOld, &rootNew, &child3, &child0})
    {
        tree.Insert(tree.GetRoot(), item);
        // The test raises the count by hand, next to each insertion, before it calls
        // GetAllReserved.
        tree.SetItemCount(tree.GetItemCount() + 1);
    }
    mem::vector<Item*> all;
    tree.GetAllReserved(all);
    EXPECT_EQ(all, (mem::vector<Item*>{&rootNew, &rootOld, &child0, &child3}));
    for (Item* item : all)
    {
        // Walks the gathered list rather than the nodes, since a removal relinks items and can
        // delete nodes.
        tree.Remove(item->node, item);
    }
}

// The mask has 32 bits, so plane i uses bit i % 32. A set bit means the plane must still be
// tested; a cleared one means that it holds the box wholly and that the boxes below can skip it.
TEST(GridTree, FrustumMaskBitsAreSharedModuloThirtyTwo)
{
    // 33 planes: 32 that hold everything, then plane 32 that holds nothing and shares bit 0.
    Frustum frustum;
    for (int i = 0; i < 32; ++i)
    {
        // A point is inside a plane when dot(normal, point) + d is not negative. Here that is y +
        // 1000, which holds the test box with its y from -1 to 1.
        frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 1000.0f));
    }
    // Plane 32 asks for y - 1000 >= 0. The box reaches -999 at best, so it is outside.
    frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), -1000.0f));
    const Vec3 center(0.0f, 0.0f, 0.0f);
    const Vec3 half(1.0f, 1.0f, 1.0f);

    struct Case
    {
        uint32_t maskIn;
        int result;
        uint32_t maskOut;
    };
    const Case cases[] = {
        {Tree::kAllPlanes, kGridTreeOutside, Tree::kAllPlanes},
        // Bit 0 clear skips planes 0 and 32; every other plane holds the box wholly.
        {~1u, kGridTreeInside, 0u},
        {0u, kGridTreeInside, 0u},
    };
    for (const Case& c : cases)
    {
        // IntersectFrustum writes to the mask, so each case works on a copy.
        uint32_t mask = c.maskIn;
        EXPECT_EQ(Tree::IntersectFrustum(center, half, frustum, mask), c.result) << std::hex << c.maskIn;
        // An outside node ends the descent, so the mask it leaves behind has no meaning and is not
        // compared.
        if (c.result != kGridTreeOutside)
        {
            EXPECT_EQ(mask, c.maskOut) << std::hex << c.maskIn;
        }
    }

    // A box straddling plane 0 but wholly inside plane 32 keeps bit 0, or its children would
    // skip plane 0 and hand over items outside it.
    Frustum shared;
    // Plane 0 asks for x >= 0 and cuts the box, whose x runs from -1 to 1. Planes 1 to 32 hold it
    // wholly, and the last of them shares bit 0.
    shared.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), 0.0f));
    for (int i = 1; i < 33; ++i)
    {
        shared.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 1000.0f));
    }
    uint32_t mask = Tree::kAllPlanes;
    EXPECT_EQ(Tree::IntersectFrustum(center, half, shared, mask), kGridTreeStraddles);
    EXPECT_EQ(mask & 1u, 1u);
    // Plane 1 is alone on its bit and holds the box, so its bit is cleared.
    EXPECT_EQ(mask & 2u, 0u);
}

// The node test leaves out y, so items are separated by height in their own test.
TEST(GridTree, BoxGatherPrunesNodesInXZOnly)
{
    Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
    Item low = MakeItem(Vec3(30.0f, 0.0f, 30.0f), Vec3(1.0f, 1.0f, 1.0f));
    Item high = MakeItem(Vec3(31.0f, 500.0f, 31.0f), Vec3(1.0f, 1.0f, 1.0f));
    tree.Insert(tree.GetRoot(), &low);
    tree.Insert(tree.GetRoot(), &high);
    // The query box sits far above the node holding `low`: the node is still entered, and the
    // items' own y test picks `high` alone.
    mem::vector<Item*> found;
    // A query from the root starts with kGridTreeStraddles and all mask bits set: nothing is known
    // yet about the root's box, and no plane counts as passed. The box spans 497 to 503 in y,
    // which high (499 to 501) meets and low (-1 to 1) does not.
    tree.GetInBox(tree.GetRoot(), found, ABBox(Vec3(30.0f, 500.0f, 30.0f), Vec3(3.0f, 3.0f, 3.0f)),
                  kGridTreeStraddles, Tree::kAllPlanes, false);
    EXPECT_EQ(found, (mem::vector<Item*>{&high}));
    tree.Remove(nullptr, &low);
    tree.Remove(nullptr, &high);
}

// The largest float is about 3.4e38. A node box around both far items has a half-extent of 3e38,
// which fits, but a full width of 6e38, which does not, so growing a box must not form that width.
// With a half-extent of 1e38 a corner would lie at 4e38, past the range.
TEST(GridTree, ItemsNearTheFloatRangeHideNoOtherItem)
{
    // Two items near the origin, with two far ones on either side inserted between them: far
    // items whose corners are finite widen the node boxes without overflowing them, and one
    // whose corner passes the float range is kept out of them like a box that is not finite.
    struct Case
    {
        const char* what;
        Vec3 far;
        Vec3 farHalf;
        bool farGathered;
    };
    const Case cases[] = {
        {"far in x", Vec3(3e38f, 0, 0), Vec3(1, 1, 1), true},
        {"far in z", Vec3(0, 0, 3e38f), Vec3(1, 1, 1), true},
        {"far in y", Vec3(5, 3e38f, 5), Vec3(1, 1, 1), true},
        {"far in x, reaching past the float range", Vec3(3e38f, 0, 0), Vec3(1e38f, 1, 1), false},
        {"far in y, reaching past the float range", Vec3(5, 3e38f, 5), Vec3(1, 1e38f, 1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tree tree(Vec2(0.0f, 0.0f), Vec2(64.0f, 64.0f));
        Item first = MakeItem(Vec3(1, 0, 0), Vec3(0.25f, 0.25f, 0.25f));
        Item plus = MakeItem(c.far, c.farHalf);
        Item minus = MakeItem(-c.far, c.farHalf);
        Item second = MakeItem(Vec3(2, 0, 0), Vec3(0.25f, 0.25f, 0.25f));
        // The second item goes in after the far ones, so it is placed in a tree whose boxes they
        // have already widened.
        for (Item* item : {&first, &plus, &minus, &second})
        {
            tree.Insert(tree.GetRoot(), item);
        }
        EXPECT_TRUE(tree.GetRoot()->box.IsFinite());

        mem::vector<Item*> found;
        tree.GetInBox(tree.GetRoot(), found, ABBox(Vec3(1.5f, 0, 0), Vec3(1, 1, 1)), kGridTreeStraddles,
                      Tree::kAllPlanes, false);
        // Compared as sets, since the order depends on the nodes the two items settled in.
        EXPECT_EQ(std::set<Item*>(found.begin(), found.end()), (std::set<Item*>{&first, &second}));

        found.clear();
        tree.GetInBox(tree.GetRoot(), found, ABBox(c.far, Vec3(2, 2, 2)), kGridTreeStraddles,
                      Tree::kAllPlanes, false);
        // The query lies around plus, far from minus. When a corner passes the float range no
        // volume gathers the item, so the list is empty.
        EXPECT_EQ(found, c.farGathered ? mem::vector<Item*>{&plus} : mem::vector<Item*>{});
        for (Item* item : {&first, &plus, &minus, &second})
        {
            tree.Remove(nullptr, item);
        }
    }
}

// A convex volume of `count` planes around a point, each facing it from `radius` away.
Frustum RandomFrustum(std::mt19937& rng, const Vec3& center, float radius, int count)
{
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Frustum frustum;
    for (int i = 0; i < count; ++i)
    {
        // Scaling y by 0.3 keeps the normals mostly level, so the planes cut the wide, low spread
        // of items from the sides.
        Vec3 n(normal(rng), normal(rng) * 0.3f, normal(rng));
        const float length = std::sqrt(Dot(n, n));
        // The lower limit on the length avoids a division by zero if all three draws are zero.
        n = n * (1.0f / std::max(length, 1e-6f));
        const Vec3 onPlane = center - n * radius;
        // The normal points inward: centre lies radius units in front of each plane, so it is
        // inside the volume. A few random planes need not close it, and the volume may run on
        // without end.
        frustum.AddPlane(Plane(n, -Dot(n, onPlane)));
    }
    return frustum;
}

// Keeps one set of 3000 items both in the tree and in a plain list. A test asks the tree, asks
// Scan or a loop over the list the same question, and compares the answers. Shuffle moves items
// between rounds so that the tree is also checked after updates.
class GridTreeScan : public ::testing::Test
{
protected:
    // The seed is fixed, so a failing run repeats within one build. All random values come from
    // this one generator, and an added draw shifts everything drawn after it.
    GridTreeScan() : rng(1234u), tree(Vec2(10.0f, -5.0f), Vec2(256.0f, 256.0f))
    {
        for (int i = 0; i < 3000; ++i)
        {
            // The vector holds pointers, so an Item keeps its address when the vector grows, and
            // the tree's pointers stay valid.
            items.push_back(std::make_unique<Item>(RandomItem(i)));
            tree.Insert(tree.GetRoot(), items.back().get());
        }
    }
    ~GridTreeScan() override
    {
        // The items member is declared after tree and is destroyed before it, so the items leave
        // the tree here.
        for (auto& item : items)
        {
            tree.Remove(item->node, item.get());
        }
    }

    // Each call advances the shared generator. Where several calls are arguments of one
    // constructor, C++ leaves their order open, so exact values can differ between compilers.
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Vec3 RandomPoint()
    {
        // The root spans about -269 to 289 in x and -284 to 274 in z, so some points fall beyond
        // it and exercise items that the root does not enclose by itself.
        return Vec3(Uniform(-300.0f, 300.0f), Uniform(-40.0f, 40.0f), Uniform(-300.0f, 300.0f));
    }

    Item RandomItem(int id)
    {
        // Mostly small items, some large ones that stay high in the tree, some outside the root.
        const float size = Uniform(0.0f, 1.0f) < 0.9f ? Uniform(0.05f, 3.0f) : Uniform(10.0f, 80.0f);
        Item item = MakeItem(RandomPoint(), Vec3(size, Uniform(0.1f, 4.0f), size * Uniform(0.2f, 1.5f)));
        // The traits follow from the id and need no draws.
        item.id = id;
        item.hasAlternate = id % 3 == 0;
        // The alternate box lies within the main one, which places the item, as an entity's
        // own box lies within its box with attachments.
        item.alternate = ABBox(item.box.center + Vec3(0.0f, 0.1f * item.box.halfExtents.y, 0.0f),
                               item.box.halfExtents * 0.6f);
        // The test for 7 comes first: id 35 gets 0 although 5 divides it too, id 15 gets 1, id 16
        // gets 3.
        item.visibility = id % 7 == 0 ? 0 : (id % 5 == 0 ? 1 : 3);
        item.blocksSight = id % 11 == 0;
        // A few boxes that are not finite, as one bad record in a file makes: they must hide
        // nothing else from the gathers, and are gathered by no volume themselves.
        MakeNotFinite(item, id % 211);
        return item;
    }

    // The kind is id % 211 when an item is made. Ids 0 to 2999 give 15 items of each of the five
    // kinds, 75 in all; other kinds leave the item as it is.
    static void MakeNotFinite(Item& item, int kind)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        switch (kind)
        {
        case 1:
            item.box.center.x = nan;
            break;
        case 2:
            item.box.halfExtents = Vec3(kInfinity, kInfinity, kInfinity);
            break;
        case 3:
            item.box.center.y = -kInfinity;
            break;
        // Spoils the alternate box alone. The item keeps its place by its main box and drops out
        // just of the gathers that ask for alternate boxes.
        case 4:
            item.alternate.center.z = nan;
            item.hasAlternate = true;
            break;
        case 5:
            // Finite, but a corner lies past the float range.
            item.box.center.x = 3e38f;
            // Both fields are finite, but 3e38 + 1e38 is not, so this catches a check that looks
            // at the centre and half-extents one by one.
            item.box.halfExtents.x = 1e38f;
            break;
        default:
            return;
        }
        if (kind != 4)
        {
            // The alternate box was made from the main box before it was spoiled, so it is copied
            // again here. Otherwise a query for alternate boxes would still expect the item.
            item.alternate = item.box;
        }
    }

    // Whether a volume gather may return the item: the boxes it is judged by are finite.
    static bool Gatherable(const Item& item, bool alternate, bool exact)
    {
        // The exact gather tests the main box as well as the requested one, so it needs both to be
        // finite.
        return item.GetRegionBoundingBox(alternate).IsFinite() && (!exact || item.box.IsFinite());
    }

    // Moves a third of the items and re-places them, as a level does with moving entities.
    void Shuffle()
    {
        // Visits 1000 of the 3000 items. Even indexes drift by up to 2 units per axis, which often
        // leaves them near their node; odd ones jump to a new random point.
        for (size_t i = 0; i < items.size(); i += 3)
        {
            Item& item = *items[i];
            item.box.center = i % 2 == 0 ? item.box.center + Vec3(Uniform(-2.0f, 2.0f), Uniform(-2.0f, 2.0f),
                                                                  Uniform(-2.0f, 2.0f))
                                         : RandomPoint();
            // Same offset as in RandomItem. The alternate box reaches 0.1 + 0.6 = 0.7 of the main
            // half-height upward and 0.5 downward, so it stays inside the main box that places the
            // item.
            item.alternate.center = item.box.center + Vec3(0.0f, 0.1f * item.box.halfExtents.y, 0.0f);
            // Now and then a placed item turns bad, and a bad one moves to a good place.
            if (i % 333 == 0)
            {
                // Indexes 0, 333, 666 and so on up to 2997 take kinds 1, 2 and 3 in turn. All ten
                // are multiples of 3, so the loop reaches them.
                MakeNotFinite(item, 1 + int(i / 333) % 3);
            }
            // Comes after all changes to the boxes: the tree is told of a move here and places the
            // item by the box it finds.
            tree.UpdateItem(&item);
        }
    }

    // The reference answer: runs the predicate on all items without using the tree, so it can't
    // share a pruning mistake with it.
    template <typename Pred> std::set<const Item*> Scan(Pred pred) const
    {
        std::set<const Item*> out;
        for (const auto& item : items)
        {
            if (pred(*item))
            {
                out.insert(item.get());
            }
        }
        return out;
    }

    // Drops order and duplicates. Where an item must not be gathered twice, the tests compare the
    // list's size as well.
    static std::set<const Item*> AsSet(const mem::vector<Item*>& list)
    {
        return std::set<const Item*>(list.begin(), list.end());
    }

    Ray RandomRay()
    {
        Vec3 direction(Uniform(-1.0f, 1.0f), Uniform(-0.2f, 0.2f), Uniform(-1.0f, 1.0f));
        // Scaled to unit length so that distances along the ray are in world units; the lower
        // limit avoids a division by zero.
        direction = direction * (1.0f / std::max(std::sqrt(Dot(direction, direction)), 1e-6f));
        return Ray(RandomPoint(), direction);
    }

    std::mt19937 rng;
    Tree tree;
    std::vector<std::unique_ptr<Item>> items;
};

// Three rounds: the tree as first filled, then after one and after two shuffles. Half the queries
// use alternate boxes. ExpectCovered runs first, so a node box that is too small is reported as
// such and not just as a missing item.
TEST_F(GridTreeScan, VolumeGathersAgreeWithAScan)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ExpectCovered(tree, items);
        for (int q = 0; q < 40; ++q)
        {
            const bool alternate = q % 2 == 1;
            mem::vector<Item*> found;

            const ABBox box(RandomPoint(),
                            Vec3(Uniform(1.0f, 60.0f), Uniform(1.0f, 30.0f), Uniform(1.0f, 60.0f)));
            tree.GetInBox(tree.GetRoot(), found, box, kGridTreeStraddles, Tree::kAllPlanes, alternate);
            EXPECT_EQ(found.size(), AsSet(found).size()) << "an item gathered twice";
            EXPECT_EQ(
                AsSet(found),
                Scan(
                    [&](const Item& item)
                    {
                        // Boxes overlap when the distance between centres is at most the sum of
                        // the half-extents on each axis. Boxes that just touch count as
                        // overlapping.
                        const ABBox& b = item.GetRegionBoundingBox(alternate);
                        return Gatherable(item, alternate, false) &&
                               std::abs(b.center.x - box.center.x) <= b.halfExtents.x + box.halfExtents.x &&
                               std::abs(b.center.y - box.center.y) <= b.halfExtents.y + box.halfExtents.y &&
                               std::abs(b.center.z - box.center.z) <= b.halfExtents.z + box.halfExtents.z;
                    }));

            found.clear();
            const Sphere sphere(RandomPoint(), Uniform(1.0f, 80.0f));
            tree.GetInSphere(tree.GetRoot(), found, sphere, kGridTreeStraddles, Tree::kAllPlanes, alternate);
            EXPECT_EQ(AsSet(found),
                      Scan(
                          [&](const Item& item)
                          {
                              return Gatherable(item, alternate, false) &&
                                     item.GetRegionBoundingBox(alternate).IntersectsSphere(sphere);
                          }));

            // Up to 32 planes, and past it where plane bits are shared.
            const int planes = q % 6 == 0 ? 33 + q % 8 : 4 + q % 29;
            // q = 0 gives 33 planes and q = 6 gives 39, past the 32 mask bits; the other queries
            // use 4 to 32, such as 32 for q = 28.
            const Frustum frustum = RandomFrustum(rng, RandomPoint(), Uniform(5.0f, 120.0f), planes);
            found.clear();
            tree.GetInFrustum(tree.GetRoot(), found, frustum, kGridTreeStraddles, Tree::kAllPlanes,
                              alternate);
            EXPECT_EQ(found.size(), AsSet(found).size());
            EXPECT_EQ(AsSet(found),
                      Scan(
                          [&](const Item& item)
                          {
                              return Gatherable(item, alternate, false) &&
                                     item.GetRegionBoundingBox(alternate).IntersectsFrustum(frustum);
                          }))
                << planes << " planes";

            found.clear();
            // The exact gather asks more of an item: its main box must meet the frustum, and the
            // requested box must pass the clipping test too.
            tree.GetInFrustumExact(tree.GetRoot(), found, frustum, kGridTreeStraddles, Tree::kAllPlanes,
                                   alternate);
            EXPECT_EQ(AsSet(found),
                      Scan(
                          [&](const Item& item)
                          {
                              return Gatherable(item, alternate, true) &&
                                     item.box.IntersectsFrustum(frustum) &&
                                     item.GetRegionBoundingBox(alternate).ClipIntersectsFrustum(frustum);
                          }))
                << planes << " planes";
        }
        Shuffle();
    }
}

// Runs several frustums in one gather. An item in both volumes must come out once, with its bit
// telling whether the first frustum holds it.
TEST_F(GridTreeScan, MultiFrustumGatherListsEachItemOnceWithFirstFrustumBits)
{
    for (int q = 0; q < 30; ++q)
    {
        Frustum frusta[3];
        const Vec3 center = RandomPoint();
        frusta[0] = RandomFrustum(rng, center, 60.0f, 6);
        // The second overlaps the first, so shared items appear; the third is empty and skipped.
        frusta[1] = RandomFrustum(rng, center + Vec3(30.0f, 0.0f, 0.0f), 60.0f, 6);
        // Passing 2 or 3 must give the same answer. The third frustum has no planes, and with
        // nothing to reject a box it would let in unwanted items if it were not skipped.
        const unsigned count = q % 2 == 0 ? 2 : 3;
        mem::vector<Item*> found;
        std::vector<bool> bits;
        tree.GetInFrustums(found, frusta, count, false, false, &bits);
        const auto inFirst =
            Scan([&](const Item& item)
                 { return Gatherable(item, false, false) && item.box.IntersectsFrustum(frusta[0]); });
        const auto inSecond =
            Scan([&](const Item& item)
                 { return Gatherable(item, false, false) && item.box.IntersectsFrustum(frusta[1]); });
        // The union of the first two scans. Equal size and equal sets together show that no item
        // is missing, extra or repeated.
        std::set<const Item*> either = inFirst;
        either.insert(inSecond.begin(), inSecond.end());
        EXPECT_EQ(found.size(), either.size()) << "each item once";
        EXPECT_EQ(AsSet(found), either);
        ASSERT_EQ(bits.size(), found.size());
        for (size_t j = 0; j < found.size(); ++j)
        {
            // bits runs parallel to found. An item in both frustums has its bit set, so false
            // means that the second one alone brought it in.
            EXPECT_EQ(bits[j], inFirst.count(found[j]) == 1) << "item " << found[j]->id;
        }
    }

    // One frustum: every bit set; none: nothing at all.
    mem::vector<Item*> found;
    // Starts with a stale entry, which must not survive into the result.
    std::vector<bool> bits{false};
    const Frustum one = RandomFrustum(rng, Vec3(), 100.0f, 5);
    tree.GetInFrustums(found, &one, 1, false, false, &bits);
    // Without this check two empty lists would pass the comparison below.
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(bits, std::vector<bool>(found.size(), true));
    const size_t before = found.size();
    // With a count of 0 the null array must not be read, and items gathered earlier stay in the
    // list.
    tree.GetInFrustums(found, nullptr, 0, false, false, &bits);
    EXPECT_EQ(found.size(), before);
}

// Five ray queries per ray, each against its own scan, then a shuffle and a second round on the
// updated tree.
TEST_F(GridTreeScan, RayQueriesAgreeWithAScan)
{
    for (int round = 0; round < 2; ++round)
    {
        for (int q = 0; q < 60; ++q)
        {
            const Ray ray = RandomRay();
            // A third of the rays have no limit; the rest stop somewhere between 20 and 400 units.
            const float limit = q % 3 == 0 ? kInfinity : Uniform(20.0f, 400.0f);
            // Leaves out a different item for each q: item 0, item 7, item 14 and so on.
            const Item* excluded = items[size_t(q) * 7 % items.size()].get();

            // The nearest visible hit.
            Intersection best;
            const Item* hit =
                tree.GetIntersection(tree.GetRoot(), ray, best, kNoPhysicsSurface, limit, excluded, false);
            const Item* nearest = nullptr;
            // Stays infinite when nothing is hit, and the tree's Intersection must then hold the
            // same value.
            float nearestDistance = kInfinity;
            for (const auto& item : items)
            {
                const float d = item->box.GetIntersection(ray);
                // The limit is strict: a hit at exactly limit does not count.
                if ((item->visibility == 1 || item->visibility == 3) && item.get() != excluded && d < limit &&
                    d < nearestDistance)
                {
                    nearest = item.get();
                    nearestDistance = d;
                }
            }
            // Items at the same distance (a ray starting inside two boxes) may answer either way.
            EXPECT_EQ(best.distance, nearestDistance);
            // Compares whether there is a hit, not which item, because of the ties. The hit's own
            // distance is checked below.
            EXPECT_EQ(hit == nullptr, nearest == nullptr);
            if (hit != nullptr)
            {
                EXPECT_EQ(hit->box.GetIntersection(ray), nearestDistance);
            }

            // The nearest among filtered items, boxes not consulted first.
            Intersection picked;
            // The filter decides alone: no visibility test, no excluded item and no distance limit
            // apply here, so the scan below leaves them out too.
            const Item* filtered = tree.PickFiltered(
                tree.GetRoot(), ray, picked, [](const Item* item) { return item->id % 2 == 0; },
                kNoPhysicsSurface);
            const Item* filteredNearest = nullptr;
            float filteredDistance = kInfinity;
            for (const auto& item : items)
            {
                const float d = item->box.GetIntersection(ray);
                if (item->id % 2 == 0 && d < filteredDistance)
                {
                    filteredNearest = item.get();
                    filteredDistance = d;
                }
            }
            EXPECT_EQ(picked.distance, filteredDistance);
            EXPECT_EQ(filtered == nullptr, filteredNearest == nullptr);
            EXPECT_TRUE(filtered == nullptr || filtered->id % 2 == 0);

            const bool alternate = q % 2 == 0;
            mem::vector<Item*> all;
            tree.GetAllIntersections(tree.GetRoot(), ray, all, alternate, limit);
            // Both the requested box and the item's own main box must be hit within the limit,
            // since the item's GetIntersection answers from its main box.
            EXPECT_EQ(AsSet(all), Scan(
                                      [&](const Item& item)
                                      {
                                          return item.GetRegionBoundingBox(alternate).GetIntersection(ray) <
                                                     limit &&
                                                 item.box.GetIntersection(ray) < limit;
                                      }));

            const float margin = Uniform(0.5f, 6.0f);
            all.clear();
            // As above, with both boxes grown by the margin. The tree has to widen its node tests
            // too, or it would miss items in nodes that the bare ray passes by.
            tree.GetEntitiesAroundRay(tree.GetRoot(), ray, all, alternate, limit, margin);
            const Vec3 pad(margin, margin, margin);
            EXPECT_EQ(AsSet(all),
                      Scan(
                          [&](const Item& item)
                          {
                              const ABBox& b = item.GetRegionBoundingBox(alternate);
                              return ABBox(b.center, b.halfExtents + pad).GetIntersection(ray) < limit &&
                                     ABBox(item.box.center, item.box.halfExtents + pad).GetIntersection(ray) <
                                         limit;
                          }));

            const float distance = Uniform(5.0f, 300.0f);
            bool clear = true;
            for (const auto& item : items)
            {
                // Sight is judged on the alternate box where the item has one, and a blocker
                // counts if the ray enters that box before distance.
                if (item->blocksSight && item->GetRegionBoundingBox(true).GetIntersection(ray) < distance)
                {
                    clear = false;
                }
            }
            EXPECT_EQ(tree.CheckLOS(tree.GetRoot(), ray, distance), clear);
        }
        Shuffle();
    }
}

} // namespace
