#pragma once
// The root of the classes the object factory creates from database records.
#include "objects/rtti.h"

#include <cstdint>
#include <string>

namespace GAME
{

class LoadTable;

class Object
{
    GAME_RTTI_DECLARE_ROOT(Object)

public:
    Object();
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

    // Builds the object from its database record.
    virtual void Load(const LoadTable& table);
    // The object's own size plus what it allocated.
    virtual unsigned CalculateMemoryUsage() const;
    virtual unsigned CalculateAllocatedMemory() const;
    virtual ~Object();

    // The record file the object was created from; empty when made without one.
    const char* GetObjectName() const { return mObjectName.c_str(); }
    // Stores the name and its Name digest.
    void SetObjectName(const std::string& name);
    uint32_t GetObjectNameHash() const { return mObjectNameHash; }
    unsigned GetObjectId() const { return mObjectId; }
    void SetObjectId(unsigned id) { mObjectId = id; }

private:
    std::string mObjectName;
    uint32_t mObjectNameHash;
    unsigned mObjectId = 0;
};

} // namespace GAME
