/*
 * Implements the root object's record name with its cached hash, and the base memory accounting.
 */
#include "objects/object.h"

#include "engine/core/name.h"

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(Object)

Object::Object() : mObjectNameHash(Name::Create("").GetDigest()) {}

Object::~Object() = default;

void Object::Load(const LoadTable&) {}

// The inner call is virtual, so an override's allocations are counted here too.
unsigned Object::CalculateMemoryUsage() const
{
    return unsigned(sizeof(Object)) + CalculateAllocatedMemory();
}

unsigned Object::CalculateAllocatedMemory() const
{
    return unsigned(mObjectName.capacity());
}

void Object::SetObjectName(const std::string& name)
{
    mObjectName = name;
    mObjectNameHash = Name::Create(mObjectName.c_str()).GetDigest();
}

} // namespace GAME
