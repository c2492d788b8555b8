#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "world/region.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

WorldFrustum ViewIn(Region* region, float distance)
{
    Frustum planes;
    planes.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), distance));
    return WorldFrustum(region, planes);
}

TEST(NetworkEntityList, OneEntryPerHostInCreationOrder)
{
    NetworkEntityList list;
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    list.CreateNewClient(4);
    list.CreateNewClient(2, ViewIn(&region, 1.0f));
    // A host that has an entry keeps it as it is.
    list.CreateNewClient(2, ViewIn(nullptr, 9.0f));
    list.CreateNewClient(4);
    ASSERT_EQ(list.GetNumClients(), 2);
    ASSERT_NE(list.GetClient(4), nullptr);
    EXPECT_EQ(list.GetClient(4)->frustum.region, nullptr);
    EXPECT_EQ(list.GetClient(4)->frustum.frustum.numPlanes, 0u);
    EXPECT_EQ(list.GetClient(2)->frustum.region, &region);
    EXPECT_EQ(list.GetClient(2)->frustum.frustum.planes[0].d, 1.0f);
    EXPECT_EQ(list.GetClient(7), nullptr);

    EXPECT_FALSE(list.IsClientActive(2));
    list.ActivateClient(2);
    list.ActivateClient(7);
    EXPECT_TRUE(list.IsClientActive(2));
    EXPECT_FALSE(list.IsClientActive(7));

    // The plain list records no views and lends none to the world.
    list.UpdateFrustum(9, ViewIn(&region, 3.0f), Sphere());
    EXPECT_EQ(list.GetClient(9), nullptr);
    mem::vector<WorldFrustum> frusta;
    mem::vector<Sphere> spheres;
    list.GetClientFrustumList(frusta, spheres);
    EXPECT_TRUE(frusta.empty());

    list.RemoveClient(4);
    EXPECT_EQ(list.GetNumClients(), 1);
    EXPECT_EQ(list.GetClient(2)->hostId, 2);
    list.RemoveAllClients();
    EXPECT_EQ(list.GetNumClients(), 0);
}

TEST(ServerEntityList, ClientViewsJoinTheStreamingOnceTheClientIsActive)
{
    ServerEntityList list;
    EXPECT_EQ(list.GetLocalOperationTimeout(), 1000);
    EXPECT_FALSE(list.IsTimeoutPadded());
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));

    // The first view of a host makes its entry, and a joining host lengthens the timeout.
    list.UpdateFrustum(5, ViewIn(&region, 2.0f), Sphere(Vec3(1.0f, 0.0f, 0.0f), 8.0f));
    ASSERT_NE(list.GetClient(5), nullptr);
    EXPECT_TRUE(list.IsTimeoutPadded());
    EXPECT_EQ(list.GetLocalOperationTimeout(), 35000);
    list.UpdateFrustum(5, ViewIn(&region, 3.0f), Sphere(Vec3(1.0f, 0.0f, 0.0f), 8.0f));
    EXPECT_EQ(list.GetClient(5)->frustum.frustum.planes[0].d, 3.0f);
    EXPECT_EQ(list.GetClient(5)->sphere.radius, 8.0f);

    list.UpdateFrustum(6, ViewIn(nullptr, 1.0f), Sphere());
    // A new entry takes its sphere from the host's next view.
    list.UpdateFrustum(7, ViewIn(&region, 4.0f), Sphere(Vec3(), 2.0f));
    list.UpdateFrustum(7, ViewIn(&region, 4.0f), Sphere(Vec3(), 2.0f));
    list.ActivateClient(6);
    list.ActivateClient(7);

    // Appended after what the lists already hold; inactive hosts and views in no region are left out.
    mem::vector<WorldFrustum> frusta(1);
    mem::vector<Sphere> spheres(1);
    list.GetClientFrustumList(frusta, spheres);
    ASSERT_EQ(frusta.size(), 2u);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_EQ(frusta[1].frustum.planes[0].d, 4.0f);
    EXPECT_EQ(spheres[1].radius, 2.0f);
}

TEST(ConnectionManager, ServerAndStubManagersOwnTheListsOfTheirRoles)
{
    ServerConnectionManager server;
    StubConnectionManager stub;
    EXPECT_NE(dynamic_cast<ServerEntityList*>(server.GetNetworkEntityList()), nullptr);
    ASSERT_NE(stub.GetNetworkEntityList(), nullptr);
    EXPECT_EQ(dynamic_cast<ServerEntityList*>(stub.GetNetworkEntityList()), nullptr);
}

} // namespace
