/*
 * Keeps one record per client host with the frustum it sees through and the entities listed for
 * it, each mapped to the milliseconds left for the client to acknowledge it, or to -1 once
 * confirmed. The base list does the bookkeeping and leaves several hooks empty. The server's list
 * fills them: a created entity is listed for every client, RemoveTimeout turns its countdown to -1
 * when the acknowledgement comes, and Update drops what runs out. The client's list files entities
 * under the host that created them and keeps the world's network list in step. The records are
 * owned here, the entities are not, so an entity must be taken off before it is freed.
 */
#include "net/networkentitylist.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "net/networkcontrollerbase.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "ui/debugrendermanager.h"
#include "world/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME
{

// Works on a copy, so the caller's frustum keeps its own planes. Only d changes: the normals stay,
// and each plane shifts parallel to itself by the slack.
WorldFrustum ExpandClientFrustum(const WorldFrustum& frustum)
{
    WorldFrustum expanded = frustum;
    for (uint32_t i = 0; i < expanded.frustum.GetNumPlanes(); ++i)
    {
        expanded.frustum.planes[i].d += kClientFrustumSlack;
    }
    return expanded;
}

// The server's debug drawing and its discrepancy dump both query through here, so the two compare
// against the same widened view. Both make sure first that the frustum has a region. Whatever
// `out` held is discarded.
void GetEntitiesInClientFrustum(const World& world, const WorldFrustum& frustum, mem::vector<Entity*>& out)
{
    out.clear();
    world.GetEntitiesInFrustum(out, ExpandClientFrustum(frustum), false, kEntityListInitialized, false, true);
}

namespace
{

void AddFrustumText(const Frustum& frustum)
{
    for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
    {
        const Plane& plane = frustum.planes[i];
        gEngine->AddStatisticText("   plane %d (%f, %f, %f, %f)", static_cast<int>(i),
                                  static_cast<double>(plane.normal.x), static_cast<double>(plane.normal.y),
                                  static_cast<double>(plane.normal.z), static_cast<double>(plane.d));
    }
}

// Red, green and blue each lit while its bit of the host id (4, 2, 1) is clear.
Color HostColor(int hostId)
{
    // Host 5 (binary 101) loses red and blue and draws green; host 7 draws black. Only the low
    // three bits count, so hosts 1 and 9 share a color.
    return Color((hostId & 4) == 0 ? 1.0f : 0.0f, (hostId & 2) == 0 ? 1.0f : 0.0f,
                 (hostId & 1) == 0 ? 1.0f : 0.0f, 1.0f);
}

// A circle of the entity's radius (at least 0.5) and its short name with its id, at its position.
void DrawEntity(DebugRenderManager& debug, const Entity& entity, const Color& color)
{
    const WorldCoords coords = entity.GetCoords();
    Region* region = coords.GetRegion();
    const Vec3& position = coords.GetOrigin().position;
    debug.RenderCircleXZ(region, position, std::max(entity.GetRadius(), 0.5f), color);
    const char* name = entity.GetObjectName();
    const char* slash = std::strrchr(name, '/');
    char label[512];
    // A name too long for the buffer is cut at 511 characters, and its id is then lost with the
    // tail.
    std::snprintf(label, sizeof(label), "%s (%u)", slash != nullptr ? slash + 1 : name, entity.GetObjectId());
    debug.RenderText(label, region, position, color);
}

// The map is keyed by non-const pointers, hence the cast; the lookup compares the pointer and
// never touches the entity.
bool Lists(const FrustumEntry& entry, const Entity* entity)
{
    return entry.entities.find(const_cast<Entity*>(entity)) != entry.entities.end();
}

} // namespace

NetworkEntityList::~NetworkEntityList()
{
    RemoveAllClients();
}

// Copies each record rather than its pointer: both lists delete their records, so a shared one
// would be freed twice. The entity pointers inside are shared, and the countdowns run on
// separately in each copy.
NetworkEntityList::NetworkEntityList(const NetworkEntityList& other)
    : mDebugEntityList(other.mDebugEntityList), mClientReportedIds(other.mClientReportedIds),
      mLocalOperationTimeout(other.mLocalOperationTimeout)
{
    mClients.reserve(other.mClients.size());
    for (const FrustumEntry* entry : other.mClients)
    {
        mClients.push_back(new FrustumEntry(*entry));
    }
}

NetworkEntityList& NetworkEntityList::operator=(const NetworkEntityList& other)
{
    // Without this check a self-assignment would delete the very records it is about to copy.
    if (this != &other)
    {
        RemoveAllClients();
        for (const FrustumEntry* entry : other.mClients)
        {
            mClients.push_back(new FrustumEntry(*entry));
        }
        mDebugEntityList = other.mDebugEntityList;
        mClientReportedIds = other.mClientReportedIds;
        mLocalOperationTimeout = other.mLocalOperationTimeout;
    }
    return *this;
}

// The base never counts a timeout down; ServerEntityList does.
void NetworkEntityList::Update(int) {}

// A host already listed keeps its record, entities and countdowns, so a repeated call is harmless
// here and a host id stays unique in the list.
void NetworkEntityList::CreateNewClient(int hostId)
{
    if (GetClient(hostId) != nullptr)
    {
        return;
    }
    FrustumEntry* entry = new FrustumEntry;
    entry->hostId = hostId;
    mClients.push_back(entry);
}

void NetworkEntityList::CreateNewClient(int hostId, const WorldFrustum& frustum)
{
    // A known host keeps its old frustum too; ServerEntityList::UpdateFrustum is what replaces it.
    if (GetClient(hostId) != nullptr)
    {
        return;
    }
    FrustumEntry* entry = new FrustumEntry;
    entry->hostId = hostId;
    entry->frustum = frustum;
    mClients.push_back(entry);
}

// Until a record is active, ServerEntityList::GetClientFrustumList leaves its frustum out. An
// unknown host is ignored.
void NetworkEntityList::ActivateClient(int hostId)
{
    if (FrustumEntry* entry = GetClient(hostId))
    {
        entry->active = true;
    }
}

FrustumEntry* NetworkEntityList::GetClient(int hostId)
{
    for (FrustumEntry* entry : mClients)
    {
        if (entry->hostId == hostId)
        {
            return entry;
        }
    }
    return nullptr;
}

void NetworkEntityList::RemoveClient(int hostId)
{
    // The index moves on only when nothing was erased, since erasing pulls the next record into
    // the current slot.
    for (size_t i = 0; i < mClients.size();)
    {
        if (mClients[i]->hostId == hostId)
        {
            delete mClients[i];
            mClients.erase(mClients.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
}

void NetworkEntityList::RemoveAllClients()
{
    for (FrustumEntry* entry : mClients)
    {
        delete entry;
    }
    mClients.clear();
}

// The timeout is in the units Update is given, or -1 for an entity that needs no acknowledgement.
// The entity must not be null: both error lines read its name.
void NetworkEntityList::AddEntity(int hostId, Entity* entity, int timeout)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr)
    {
        LogRelease(kLogError, "NetworkEntityList::AddEntity - entity (%s) added to unknown host (%d).",
                   entity->GetObjectName(), hostId);
        return;
    }
    // emplace leaves an existing pair alone, so adding an entity again does not restart its
    // countdown, and one already confirmed at -1 stays confirmed.
    if (!entry->entities.emplace(entity, timeout).second)
    {
        LogRelease(kLogError,
                   "NetworkEntityList::AddEntity - attempt to add duplicate entity (%s) to host %d",
                   entity->GetObjectName(), hostId);
    }
}

void NetworkEntityList::AddEntityToAllClients(Entity*) {}

void NetworkEntityList::RemoveEntity(int hostId, Entity* entity)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr)
    {
        LogRelease(kLogError, "NetworkEntityList::RemoveEntity - entity (%s) removed from unknown host (%d).",
                   entity->GetObjectName(), hostId);
        return;
    }
    // Removing an unlisted entity changes nothing but is logged, since the caller and the list
    // then disagree about what the client has.
    if (entry->entities.erase(entity) == 0)
    {
        LogRelease(kLogError,
                   "NetworkEntityList::RemoveEntity - attempt to remove nonexistent entity (%s) from host %d",
                   entity->GetObjectName(), hostId);
    }
}

// Says nothing about hosts that do not list the entity, as that is ordinary here, unlike in
// RemoveEntity. Call it while the entity is still alive: the lists hold bare pointers, and the
// timeout log and the debug drawing read through them.
void NetworkEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    for (FrustumEntry* entry : mClients)
    {
        entry->entities.erase(entity);
    }
}

void NetworkEntityList::HandleCreatedEntity(Entity*) {}

bool NetworkEntityList::IsEntityExistOnClient(int hostId, const Entity* entity) const
{
    const auto found = std::find_if(mClients.begin(), mClients.end(),
                                    [hostId](const FrustumEntry* entry) { return entry->hostId == hostId; });
    return found != mClients.end() && Lists(**found, entity);
}

bool NetworkEntityList::DoesEntityExistOnAnyClient(const Entity* entity) const
{
    return std::any_of(mClients.begin(), mClients.end(),
                       [entity](const FrustumEntry* entry) { return Lists(*entry, entity); });
}

// The acknowledgement from the client. One that names an unknown host, or an entity no longer
// listed, such as one that timed out before its answer came, is dropped without a log line.
void NetworkEntityList::RemoveTimeout(int hostId, Entity* entity)
{
    FrustumEntry* entry = GetClient(hostId);
    if (entry == nullptr)
    {
        return;
    }
    const auto found = entry->entities.find(entity);
    if (found == entry->entities.end())
    {
        return;
    }
    // -1 is the mark that ServerEntityList::Update skips, so the entity now stays until it is
    // removed explicitly.
    found->second = -1;
    // The cast keeps the low 32 bits of the address; in a 64-bit process the number identifies the
    // entity in the log but is not its full pointer.
    LogRelease(kLogNormal, "NetworkEntityList: Client %d acked entity 0x%08X '%s' (%u)", hostId,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(entity)), entity->GetObjectName(),
               entity->GetObjectId());
}

void NetworkEntityList::GetClientFrustumList(mem::vector<WorldFrustum>&, mem::vector<Sphere>&) {}

void NetworkEntityList::UpdateFrustum(int, const WorldFrustum&, const Sphere&) {}

bool NetworkEntityList::IsClientActive(int hostId)
{
    const FrustumEntry* entry = GetClient(hostId);
    return entry != nullptr && entry->active;
}

// Changes nothing, only logs and counts. The count is by listing, so one dying entity on the lists
// of three hosts counts three times.
unsigned NetworkEntityList::TestListValidity() const
{
    const ObjectManager* objects = ObjectManager::Get();
    unsigned pending = 0;
    for (const FrustumEntry* entry : mClients)
    {
        for (const auto& [entity, timeout] : entry->entities)
        {
            if (objects->IsObjectOnDeletedList(entity))
            {
                LogRelease(kLogError,
                           "Entity '%s' is pending destruction but is still on the client list for host %i",
                           entity->GetObjectName(), entry->hostId);
                ++pending;
            }
        }
    }
    return pending;
}

void NetworkEntityList::DebugValidateClient(int, const mem::vector<uint32_t>* ids)
{
    // Copies the ids, so the caller may free its vector. A null vector leaves the last report in
    // place, and off the server the call does nothing.
    if (ids != nullptr && gEngine != nullptr && gEngine->IsNetworkServer())
    {
        mClientReportedIds = *ids;
    }
}

void NetworkEntityList::DebugRender(const WorldFrustum* ownFrustum)
{
    if (gEngine == nullptr)
    {
        return;
    }
    if (gEngine->IsNetworkServer())
    {
        DebugRenderServer();
    }
    else
    {
        DebugRenderClient(ownFrustum);
    }
}

void NetworkEntityList::DebugRenderServer()
{
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    const World* world = gEngine->GetWorld();
    mem::vector<Entity*> inView;
    for (const FrustumEntry* entry : mClients)
    {
        const int hostId = entry->hostId;
        gEngine->AddStatisticText("Client %d Frustum:", hostId);
        AddFrustumText(entry->frustum.frustum);
        Region* region = entry->frustum.region;
        debug.RenderFrustum(region, entry->frustum.frustum, Color(0.0f, 1.0f, 0.0f, 1.0f));
        // Green is the frustum as stored, white the widened one the entity query uses.
        debug.RenderFrustum(region, ExpandClientFrustum(entry->frustum).frustum,
                            Color(1.0f, 1.0f, 1.0f, 1.0f));

        // Needed although the query clears its output: without a world or a region no query runs,
        // and the previous client's entities would be drawn for this one.
        inView.clear();
        if (world != nullptr && region != nullptr)
        {
            GetEntitiesInClientFrustum(*world, entry->frustum, inView);
        }
        // A copy, so that crossing entities off leaves the client's real list alone. What remains
        // is listed but was either outside the view or refused by ShouldServerSpawn.
        mem::map<Entity*, int32_t> unseen = entry->entities;
        int spawned = 0;
        const Color color = HostColor(hostId);
        for (Entity* entity : inView)
        {
            if (entity->ShouldServerSpawn(hostId))
            {
                DrawEntity(debug, *entity, color);
                unseen.erase(entity);
                ++spawned;
            }
        }
        for (const auto& [entity, timeout] : unseen)
        {
            gEngine->AddStatisticText("%s (%u) in list but not in frustum!", entity->GetObjectName(),
                                      entity->GetObjectId());
        }
        // The first number counts entities in view that the server would spawn for this host, not
        // those listed. With 10 in view, 8 of them to spawn and 9 listed, it reads 8 spawned, 10
        // total, 9 in list.
        gEngine->AddStatisticText("   Client %d: %d entities spawned, %d total, %d in list.", hostId, spawned,
                                  static_cast<int>(inView.size()), static_cast<int>(entry->entities.size()));
        DebugDumpDiscrepancies(hostId);
    }
}

void NetworkEntityList::DebugRenderClient(const WorldFrustum* ownFrustum)
{
    DebugRenderManager& debug = *Singleton<DebugRenderManager>::Get();
    if (ownFrustum != nullptr && ownFrustum->region != nullptr)
    {
        gEngine->AddStatisticText("My Frustum:");
        AddFrustumText(ownFrustum->frustum);
    }
    for (size_t i = 0; i < mClients.size(); ++i)
    {
        unsigned drawn = 0;
        for (const auto& [entity, timeout] : mClients[i]->entities)
        {
            Color color(1.0f, 1.0f, 1.0f, 1.0f);
            // The first record draws white; in the others green is confirmed (-1) and red still
            // counting down. An entity that is not activated turns blue whatever its record says.
            if (i != 0)
            {
                color = timeout == -1 ? Color(0.0f, 1.0f, 0.0f, 1.0f) : Color(1.0f, 0.0f, 0.0f, 1.0f);
            }
            if (!entity->IsActivated())
            {
                color = Color(0.0f, 0.0f, 1.0f, 1.0f);
            }
            DrawEntity(debug, *entity, color);
            ++drawn;
        }
        // The number shown is the record's position in the list, not its host id.
        gEngine->AddStatisticText("Client %i: %u Entities", static_cast<int>(i), drawn);
    }
}

// Compares the ids the client reported with the server's view, both ways. With 1, 2 and 3 in view,
// 3 not to be spawned, and 2, 3 and 4 reported, it prints 1 as only on the server and 4 as only on
// the client. Entity 3 appears in neither, because the second pass looks at everything in view,
// spawnable or not.
void NetworkEntityList::DebugDumpDiscrepancies(int hostId)
{
    if (gEngine == nullptr || !gEngine->IsNetworkServer() || mClientReportedIds.empty())
    {
        return;
    }
    const auto found = std::find_if(mClients.begin(), mClients.end(),
                                    [hostId](const FrustumEntry* entry)
                                    { return entry->hostId == hostId && entry->frustum.region != nullptr; });
    if (found == mClients.end())
    {
        return;
    }
    mem::vector<Entity*> inView;
    if (const World* world = gEngine->GetWorld())
    {
        GetEntitiesInClientFrustum(*world, (*found)->frustum, inView);
    }
    gEngine->AddStatisticText("Client %d entity out-of syncs:", hostId);
    const ObjectManager* objects = ObjectManager::Get();
    const auto reported = [this](uint32_t id) {
        return std::find(mClientReportedIds.begin(), mClientReportedIds.end(), id) !=
               mClientReportedIds.end();
    };
    for (Entity* entity : inView)
    {
        const uint32_t id = entity->GetObjectId();
        if (!entity->ShouldServerSpawn(hostId) || reported(id))
        {
            continue;
        }
        if (const Entity* known = objects->GetObject<Entity>(id))
        {
            gEngine->AddStatisticText("   Only on server: %d: %s", static_cast<int>(id),
                                      known->GetObjectName());
        }
        else
        {
            gEngine->AddStatisticText("   Only on server: %d: (NULL)", static_cast<int>(id));
        }
    }
    for (const uint32_t id : mClientReportedIds)
    {
        const bool inServerView = std::any_of(
            inView.begin(), inView.end(), [id](const Entity* entity) { return entity->GetObjectId() == id; });
        if (inServerView)
        {
            continue;
        }
        // A reported id may have no object on this side, so the name is looked up and may be
        // missing.
        if (const Entity* known = objects->GetObject<Entity>(id))
        {
            gEngine->AddStatisticText("   Only on client: %d %s", static_cast<int>(id),
                                      known->GetObjectName());
        }
        else
        {
            gEngine->AddStatisticText("   Only on client: %d (NULL)", static_cast<int>(id));
        }
    }
}

ServerEntityList::ServerEntityList()
{
    mJoinTimer.Reset();
}

// Each call restarts the timer, so with several joins in a row the longer timeout ends
// kJoinPaddingMs after the last. It applies to entities added from now on; countdowns already
// running are not extended.
void ServerEntityList::PadTimeout()
{
    mJoinTimer.Reset();
    mTimeoutPadded = true;
    mLocalOperationTimeout = kJoinOperationTimeout;
    LogRelease(kLogWarning, "NetworkEntityList: increasing timeout for client join.");
}

void ServerEntityList::Update(int elapsedMs)
{
    // Expired entities are collected first and removed after the loop, because erasing from the
    // map inside it would invalidate the iterator it stands on.
    mem::vector<Entity*> expired;
    for (FrustumEntry* entry : mClients)
    {
        expired.clear();
        for (auto& [entity, timeout] : entry->entities)
        {
            if (timeout == -1)
            {
                continue;
            }
            // An entity with 50 ms left and updates of 20 ms goes to 30, 10 and then -10, and is
            // removed in the third. A countdown can land exactly on -1, as 19 less 20 does, but
            // the entity is removed in this same update, before that could be read as an
            // acknowledgement.
            timeout -= elapsedMs;
            if (timeout <= 0)
            {
                expired.push_back(entity);
            }
        }
        for (Entity* entity : expired)
        {
            LogRelease(kLogNormal, "NetworkEntityList: Removing entity (%s) from client %d due to timeout.",
                       entity->GetObjectName(), entry->hostId);
            RemoveEntity(entry->hostId, entity);
        }
    }
    if (mTimeoutPadded && mJoinTimer.GetTotalElapsedTime() >= kJoinPaddingMs)
    {
        mTimeoutPadded = false;
        mLocalOperationTimeout = kDefaultOperationTimeout;
        LogRelease(kLogWarning, "NetworkEntityList: Increased entity timeout ended.");
    }
}

void ServerEntityList::CreateNewClient(int hostId)
{
    NetworkEntityList::CreateNewClient(hostId);
    // Runs even when the host was already listed, so a repeated creation prolongs the padding.
    PadTimeout();
}

void ServerEntityList::CreateNewClient(int hostId, const WorldFrustum& frustum)
{
    NetworkEntityList::CreateNewClient(hostId, frustum);
    PadTimeout();
}

void ServerEntityList::AddEntityToAllClients(Entity* entity)
{
    for (const FrustumEntry* entry : mClients)
    {
        // Uses the timeout in force now, the longer one while a join is padded. A host that
        // already lists the entity logs the duplicate and keeps its old countdown.
        AddEntity(entry->hostId, entity, mLocalOperationTimeout);
    }
}

void ServerEntityList::HandleCreatedEntity(Entity* entity)
{
    // Every client gets the new entity, whether active or not and wherever it looks.
    AddEntityToAllClients(entity);
}

// Appends to what the vectors hold. Both grow together, so if they start at equal length, the
// frustum and the sphere at one index belong to the same client.
void ServerEntityList::GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres)
{
    frusta.reserve(frusta.size() + mClients.size());
    spheres.reserve(spheres.size() + mClients.size());
    for (const FrustumEntry* entry : mClients)
    {
        if (entry->active && entry->frustum.region != nullptr)
        {
            frusta.push_back(entry->frustum);
            spheres.push_back(entry->sphere);
        }
    }
}

void ServerEntityList::UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere)
{
    bool found = false;
    for (FrustumEntry* entry : mClients)
    {
        if (entry->hostId == hostId)
        {
            entry->frustum = frustum;
            entry->sphere = sphere;
            found = true;
        }
    }
    if (!found)
    {
        // A frustum from an unknown host creates its record, which also starts the join padding.
        CreateNewClient(hostId, frustum);
    }
}

void ClientEntityList::AddEntity(int hostId, Entity* entity, int timeout)
{
    NetworkEntityList::AddEntity(hostId, entity, timeout);
    if (gEngine != nullptr && gEngine->GetWorld() != nullptr)
    {
        gEngine->GetWorld()->AddEntityToNetworkList(entity);
    }
}

// Takes the entity off one host's list and off the world's network list. The controller is not
// told here, only by RemoveEntityFromAllClients.
void ClientEntityList::RemoveEntity(int hostId, Entity* entity)
{
    NetworkEntityList::RemoveEntity(hostId, entity);
    // Entity::GetRegion answers for the root of an attachment chain.
    if (entity->GetRegion() != nullptr && gEngine != nullptr && gEngine->GetWorld() != nullptr)
    {
        gEngine->GetWorld()->RemoveEntityFromNetworkList(entity);
    }
}

void ClientEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    NetworkEntityList::RemoveEntityFromAllClients(entity);
    if (gEngine == nullptr)
    {
        return;
    }
    if (World* world = gEngine->GetWorld())
    {
        world->RemoveEntityFromNetworkList(entity);
    }
    // The controller is told even when there is no world or no host listed the entity. The id is
    // read from the entity, which must therefore still exist.
    if (NetworkControllerBase* controller = gEngine->GetNetworkController())
    {
        controller->OnEntityRemoved(entity->GetObjectId());
    }
}

void ClientEntityList::HandleCreatedEntity(Entity* entity)
{
    // The creating host's id sits in the top four bits of every object id.
    const int host = static_cast<int>(entity->GetObjectId() >> 28);
    // Object id 0x30000005 shifted by 28 gives host 3. The record is made on the first entity seen
    // from that host, since AddEntity would refuse an unknown one.
    if (GetClient(host) == nullptr)
    {
        CreateNewClient(host);
    }
    // The entity already exists on this side, so it starts confirmed, with no acknowledgement to
    // wait for.
    AddEntity(host, entity, -1);
}

} // namespace GAME
