#include "demophysics.h"

#include "engine/engine.h"
#include "physics/iphysics2.h"
#include "physics/physicscollision2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace GAME;

constexpr int kGroundSide = 17;
constexpr int kFrameMs = 17;
constexpr int kMaxFrames = 600;

// Flat ground of 17 x 17 samples, one unit apart, centred on the origin.
class DemoGround : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        PhysicsShapeBodyDescription desc;
        desc.shape.kind = kPhysicsShapeHeightfield;
        desc.shape.extents = Vec3(float(kGroundSide), 0.0f, float(kGroundSide));
        desc.shape.coords = Coords::Identity();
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
        system->CreateShapeRigidBody(Name::noName, desc);
        return true;
    }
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

} // namespace

bool RunDemoPhysics()
{
    PhysicsEngine2* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr;
    if (physics == nullptr || !physics->HasImplementation())
    {
        return false;
    }
    DemoGround ground;
    std::vector<std::unique_ptr<Faller>> fallers;
    for (int i = 0; i < 3; ++i)
    {
        fallers.push_back(std::make_unique<Faller>("crate " + std::to_string(i + 1), kPhysicsShapeBox,
                                                   Vec3(0.5f, 0.5f, 0.5f), 10.0f,
                                                   Vec3(-4.0f + 2.5f * float(i), 2.0f + float(i), -3.0f)));
    }
    // Capsules of the actors' radius and height: the troll, the crow and the barrel.
    fallers.push_back(std::make_unique<Faller>("troll", kPhysicsShapeCapsuleY, Vec3(0.8f, 1.2f, 0.8f), 80.0f,
                                               Vec3(-3.0f, 3.0f, 3.0f)));
    fallers.push_back(std::make_unique<Faller>("crow", kPhysicsShapeCapsuleY, Vec3(0.15f, 0.3f, 0.15f), 0.5f,
                                               Vec3(0.0f, 4.0f, 3.0f)));
    fallers.push_back(std::make_unique<Faller>("barrel", kPhysicsShapeCylinder, Vec3(0.4f, 0.6f, 0.4f), 20.0f,
                                               Vec3(3.0f, 5.0f, 3.0f)));

    std::vector<PhysicsObject2*> objects;
    objects.push_back(physics->AddToSimulation(&ground, false));
    for (const auto& faller : fallers)
    {
        objects.push_back(physics->AddToSimulation(faller.get(), true));
    }
    // The frames a game runs, stepping the world on the physics thread while each frame goes on.
    int frame = 0;
    bool resting = false;
    while (frame < kMaxFrames && !resting)
    {
        physics->BeginUpdate(kFrameMs);
        physics->EndUpdate(kFrameMs);
        ++frame;
        resting = frame > 1;
        for (size_t i = 1; i < objects.size(); ++i)
        {
            const PhysicsSystem2* system = objects[i]->GetPhysicsSystem();
            resting = resting && system != nullptr && !system->IsActive();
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
    std::printf("demo: physics: %d of %zu bodies landed, %s after %d frames of %d ms (%s)\n", landed,
                fallers.size(), resting ? "all at rest" : "still moving", frame, kFrameMs,
                physics->IsThreaded() ? "stepped on PhysicsThread" : "stepped on the main thread");
    for (PhysicsObject2* object : objects)
    {
        physics->RemoveFromSimulation(object);
    }
    // The leaves apply at the end of the next frame.
    physics->BeginUpdate(0);
    physics->EndUpdate(0);
    return true;
}
