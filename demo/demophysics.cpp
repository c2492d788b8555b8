#include "demophysics.h"

#include "demodatabase.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "io/databasearchive.h"
#include "io/memorymappedfile.h"
#include "objects/actor.h"
#include "objects/objectmanager.h"
#include "physics/iphysics2.h"
#include "physics/physicscollision2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

constexpr int kGroundSide = 17;
constexpr int kPhysicsFrameMs = 17;
constexpr int kPhysicsMaxFrames = 600;

// The demo's actor records, in the archive the actors part wrote.
constexpr const char* kActorArchive = "/actors/actors.arz";
constexpr const char* kActorRecordNames[] = {
    "records/creatures/troll.dbr",
    "records/creatures/crow.dbr",
    "records/props/barrel.dbr",
};
// The actors fall in a region of their own, far from the crates at the origin: the physics
// frame holds the region's offset, so its ground has to lie there too.
constexpr int kYardOffsetX = 3000;
// A vertical speed that counts as falling, in units a second.
constexpr float kFallingSpeed = 0.2f;

// An actor dropped into the yard. Static ground reports no contacts of its own, and an actor's
// contacts are the game's, so its landing shows in its motion: the first frame its fall slows.
struct ActorLanding
{
    std::string name;
    Actor* actor = nullptr;
    float lastFall = 0.0f;
    int frame = -1;

    void Watch(int now, const Region& region)
    {
        const float fall = actor->GetMotion().y;
        if (frame < 0 && lastFall < -kFallingSpeed && fall > lastFall + kFallingSpeed * 0.5f)
        {
            frame = now;
            const Vec3 at = actor->GetCoords().origin.position;
            std::printf(
                "demo: physics: %s landed at (%.2f, %.2f, %.2f) in %s after %d frames on the ground\n",
                name.c_str(), at.x, at.y, at.z, region.GetName().c_str(), now);
        }
        lastFall = fall;
    }
};

// Flat ground of 17 x 17 samples, one unit apart, centred on its origin.
class DemoGround : public IPhysics2
{
public:
    explicit DemoGround(const Vec3& origin) : mOrigin(origin) {}

    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.shape.kind = kPhysicsShapeHeightfield;
        desc.shape.extents = Vec3(float(kGroundSide), 0.0f, float(kGroundSide));
        desc.shape.coords = Coords::Identity();
        desc.shape.coords.origin = mOrigin;
        desc.shape.heights = new float[kGroundSide * kGroundSide];
        for (int j = 0; j < kGroundSide; ++j)
        {
            for (int x = 0; x < kGroundSide; ++x)
            {
                desc.shape.heights[x + j * kGroundSide] = 0.0f;
            }
        }
        desc.linearDamping = 0.0f;
        desc.angularDamping = 0.0f;
        // Level ground: met by the crates' group and by every actor collision group.
        desc.group = 1;
        desc.mask = 0x7D;
        system->CreateShapeRigidBody(Name::noName, desc);
        return true;
    }

private:
    Vec3 mOrigin;
};

// Something dropped from a height; it remembers its landings.
class Faller : public IPhysics2
{
public:
    Faller(std::string name, PhysicsShape shape, const Vec3& extents, float mass, const Vec3& start)
        : mName(std::move(name)), mShape(shape), mExtents(extents), mMass(mass), mStart(start)
    {
    }

    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.motionType = 1;
        desc.mass = mMass;
        desc.shape.kind = mShape;
        desc.shape.extents = mExtents;
        desc.shape.coords = Coords::Identity();
        desc.shape.coords.origin = mStart;
        desc.linearSleepingThreshold = 0.8f;
        desc.angularSleepingThreshold = 1.0f;
        desc.angularDamping = 0.2f;
        system->CreateShapeRigidBody(Name::Create(mName.c_str()), desc);
        return true;
    }
    void PhysicsCollision(PhysicsSystem2*, const PhysicsCollision2& collision) override
    {
        if (mLandings++ > 0)
        {
            // Tumbling and settling touch the ground again: counted, printed once at the end.
            return;
        }
        const Faller* other =
            collision.other != nullptr ? static_cast<const Faller*>(collision.other->GetOwner()) : nullptr;
        std::printf("demo: physics: %s landed at (%.2f, %.2f, %.2f) on %s\n", mName.c_str(),
                    collision.position.x, collision.position.y, collision.position.z,
                    other != nullptr ? other->mName.c_str() : "the ground");
        ++mLandings;
    }

    int GetLandings() const { return mLandings; }
    const std::string& GetName() const { return mName; }

private:
    std::string mName;
    PhysicsShape mShape;
    Vec3 mExtents;
    float mMass;
    Vec3 mStart;
    int mLandings = 0;
};

// The demo's actor records, read from the archive the actors part wrote and installed in the
// object manager's depot until it goes out of scope (destroy the actors first).
class ActorRecords
{
public:
    ~ActorRecords()
    {
        if (mInstalled)
        {
            ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(nullptr);
            ObjectManager::Get()->ClearRecordData();
        }
    }

    bool Open(const std::string& path)
    {
        MemoryMappedFile file;
        const void* image = file.Open(path) ? file.MapView(0, file.GetLength()) : nullptr;
        const bool loaded = image != nullptr && mArchive.Load(image, file.GetLength(), path.c_str());
        if (image != nullptr)
        {
            file.UnmapView(image, 0);
        }
        if (!loaded)
        {
            std::fprintf(stderr, "demo: physics: the actor records in %s cannot be read\n", path.c_str());
            return false;
        }
        ObjectManager::Get()->GetTableDepot().SetDatabaseArchive(&mArchive);
        mInstalled = true;
        return true;
    }

private:
    DatabaseArchive mArchive;
    bool mInstalled = false;
};

// Creates the demo's actors from their records and places them in the region, one beside the
// other at rising heights, then lets each fall through its own physics.
std::vector<ActorLanding> DropDemoActors(World& world, Region* region)
{
    ObjectManager* objects = ObjectManager::Get();
    std::vector<ActorLanding> dropped;
    int index = 0;
    for (const char* record : kActorRecordNames)
    {
        Actor* actor = objects->CreateObjectFromFile<Actor>(record);
        if (actor == nullptr)
        {
            continue;
        }
        const Coords frame(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1),
                           Vec3(-3.0f + 3.0f * float(index), 6.0f + float(index), 3.0f));
        ++index;
        if (!world.AddEntity(actor, WorldCoords(region, frame), false))
        {
            objects->DestroyObject(actor);
            continue;
        }
        actor->SetPhysicsSimulation(kPhysicsDynamic);
        dropped.push_back({std::filesystem::path(record).stem().string(), actor});
    }
    return dropped;
}

} // namespace

bool RunDemoPhysics(const std::string& dataDir)
{
    PhysicsEngine2* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (physics == nullptr || !physics->HasImplementation() || world == nullptr)
    {
        return false;
    }
    ActorRecords records;
    if (!records.Open(dataDir + kActorArchive))
    {
        return false;
    }
    int frame = 0;
    DemoGround ground{Vec3()};
    std::vector<std::unique_ptr<Faller>> fallers;
    for (int i = 0; i < 3; ++i)
    {
        fallers.push_back(std::make_unique<Faller>("crate " + std::to_string(i + 1), kPhysicsShapeBox,
                                                   Vec3(0.5f, 0.5f, 0.5f), 10.0f,
                                                   Vec3(-4.0f + 2.5f * float(i), 2.0f + float(i), -3.0f)));
    }
    Region* yard = AddDemoSpaceRegion(*world, "demo yard", kYardOffsetX);
    // An empty level's box is flat, and a body that leaves its region's box leaves the
    // simulation: the yard gets room above its ground for things in the air.
    const ABBox flat = yard->GetBoundingBox();
    yard->SetBoundingBox(
        ABBox(Vec3(flat.center.x, 8.0f, flat.center.z), Vec3(flat.halfExtents.x, 16.0f, flat.halfExtents.z)));
    std::vector<ActorLanding> actors = DropDemoActors(*world, yard);
    DemoGround yardGround(Vec3(float(kYardOffsetX), 0.0f, 0.0f));

    std::vector<PhysicsObject2*> objects;
    objects.push_back(physics->AddToSimulation(&ground, false));
    objects.push_back(physics->AddToSimulation(&yardGround, false));
    for (const auto& faller : fallers)
    {
        objects.push_back(physics->AddToSimulation(faller.get(), true));
    }
    // The frames a game runs, stepping the world on the physics thread while each frame goes on.
    // An actor leaves the simulation by itself once its body sleeps.
    bool resting = false;
    while (frame < kPhysicsMaxFrames && !resting)
    {
        physics->BeginUpdate(kPhysicsFrameMs);
        physics->EndUpdate(kPhysicsFrameMs);
        ++frame;
        for (ActorLanding& landing : actors)
        {
            landing.Watch(frame, *yard);
        }
        resting = frame > 1;
        for (size_t i = 2; i < objects.size(); ++i)
        {
            const PhysicsSystem2* system = objects[i]->GetPhysicsSystem();
            resting = resting && system != nullptr && !system->IsActive();
        }
        for (const ActorLanding& landing : actors)
        {
            resting = resting && landing.actor->GetPhysicsSimulation() == kPhysicsNone;
        }
    }
    int landed = 0;
    for (const auto& faller : fallers)
    {
        landed += faller->GetLandings() > 0 ? 1 : 0;
        if (faller->GetLandings() > 1)
        {
            std::printf("demo: physics: %s touched down %d more times while settling\n",
                        faller->GetName().c_str(), faller->GetLandings() - 1);
        }
    }
    int actorsRested = 0;
    for (const ActorLanding& landing : actors)
    {
        landed += landing.frame >= 0 ? 1 : 0;
        const bool simulated = landing.actor->GetPhysicsSimulation() != kPhysicsNone;
        actorsRested += landing.frame >= 0 && !simulated ? 1 : 0;
        const Vec3 at = landing.actor->GetCoords().origin.position;
        std::printf("demo: physics: %s %s at (%.2f, %.2f, %.2f) in %s\n", landing.name.c_str(),
                    simulated            ? "is still moving"
                    : landing.frame >= 0 ? "came to rest"
                                         : "left the simulation without landing",
                    at.x, at.y, at.z, yard->GetName().c_str());
    }
    std::printf("demo: physics: %d of %zu bodies landed (%d of %zu actors landed and rested), %s after %d "
                "frames of %d ms (%s)\n",
                landed, fallers.size() + actors.size(), actorsRested, actors.size(),
                resting ? "all at rest" : "still moving", frame, kPhysicsFrameMs,
                physics->IsThreaded() ? "stepped on PhysicsThread" : "stepped on the main thread");

    // The actors leave the simulation before they go: the leaves apply at the end of the next
    // frame, and still call on their owners.
    for (const ActorLanding& landing : actors)
    {
        landing.actor->SetPhysicsSimulation(kPhysicsNone);
    }
    for (PhysicsObject2* object : objects)
    {
        physics->RemoveFromSimulation(object);
    }
    physics->BeginUpdate(0);
    physics->EndUpdate(0);
    ObjectManager* objectManager = ObjectManager::Get();
    for (const ActorLanding& landing : actors)
    {
        world->RemoveEntity(landing.actor, false);
        objectManager->DestroyObject(landing.actor);
    }
    while (objectManager->GetNumDeletedObjects() > 0)
    {
        gEngine->Update(nullptr, nullptr, true, nullptr);
    }
    return true;
}
