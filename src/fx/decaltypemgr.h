#pragma once
// Shares decal types by record file: the first load makes the type from its record, later loads
// count references, the last unload destroys it.
#include "engine/core/containers.h"

#include <string>

namespace GAME
{

class DecalType;

class DecalTypeMgr
{
public:
    // Made on first use.
    static DecalTypeMgr& Get();

    // The type of that record, referenced; null for an empty name or a record that is not a
    // decal type.
    const DecalType* LoadDecalType(const std::string& file);
    // One more reference to a type already loaded; an unknown or null type is ignored.
    void ReferenceDecalType(const DecalType* type);
    // Drops one reference; an unknown or null type is ignored.
    void UnloadDecalType(const DecalType* type);
    // References held to the type of that record; 0 when none is loaded.
    int GetReferenceCount(const std::string& file) const;

private:
    // By object id: the object manager may have destroyed the type (at shutdown) since.
    struct Entry
    {
        unsigned id;
        const DecalType* type;
        int references;
    };
    mem::map<std::string, Entry> mTypes;
};

} // namespace GAME
