/*
 * Asks the bodies in index order and stops at the first awake one; no bodies gives false.
 */
#include "physics/physicssystem2.h"

#include "physics/physicsrigidbody2.h"

namespace GAME
{

bool PhysicsSystem2::IsActive() const
{
    const unsigned count = GetNumRigidBodies();
    for (unsigned i = 0; i < count; ++i)
    {
        if (GetRigidBody(i)->IsActive())
        {
            return true;
        }
    }
    return false;
}

} // namespace GAME
