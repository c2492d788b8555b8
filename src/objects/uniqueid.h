#pragma once
// The persistent identity of an entity: 128 bits made from a new random GUID, and the
// process-wide index from id to the live entity holding it.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"

#include <cstdint>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class Entity;

// Fills the four words from a new random (version-4) GUID: word 0 its first 32-bit field,
// word 1 its second and third 16-bit fields, words 2 and 3 its last eight bytes big-endian.
// False only when the system gives no random bytes (the words are then left unchanged).
bool CreateGuidWords(uint32_t (&words)[4]);

class UniqueId
{
public:
    UniqueId() = default;
    UniqueId(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
        : mWords{word0, word1, word2, word3}
    {
    }

    // Gives the id a new random value.
    bool CreateUnique() { return CreateGuidWords(mWords); }
    bool IsNull() const { return (mWords[0] | mWords[1] | mWords[2] | mWords[3]) == 0; }

    // Word 3 first (property streams, saved entity state, sector data).
    void Write(BinaryWriter& writer) const;
    void Read(BinaryReader& reader);

    bool operator==(const UniqueId& other) const;
    bool operator!=(const UniqueId& other) const { return !(*this == other); }
    // Word by word, word 0 first, unsigned.
    bool operator<(const UniqueId& other) const;

    uint32_t mWords[4] = {0, 0, 0, 0};
};

class UniqueIdMap
{
public:
    static UniqueIdMap* Get();
    // Deletes the instance; the engine's shutdown calls it after the object manager is gone.
    static void Destroy();

    // The first entity registered under an id stays.
    void AddEntity(const UniqueId& id, Entity* entity);
    void RemoveEntity(const UniqueId& id);
    // Only while the id names that very entity: an entity that goes must not take away the
    // registration of another one holding the same id.
    void RemoveEntity(const UniqueId& id, const Entity* entity);
    Entity* GetEntity(const UniqueId& id) const;

private:
    UniqueIdMap() = default;

    mem::map<UniqueId, Entity*> mEntities;
    mutable CriticalSection mLock;
};

} // namespace GAME
