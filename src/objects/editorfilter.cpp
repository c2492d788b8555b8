/*
 * Two separate ways of hiding editor objects work side by side here. The type filter is lazy: the
 * setters only change flags, and Sync later compares the flag for each registered object's type
 * with the state it last applied and passes on the differences. The custom filter acts at once and
 * keeps its own set of ids, which ClearCustomFilter walks to undo the hiding. Objects are held by
 * id and looked up at each use, so one that is gone is passed over.
 */
#include "objects/editorfilter.h"

#include "mesh/graphicsmeshinstance.h"
#include "objects/actor.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"

namespace GAME
{

namespace
{

constexpr const char* kHiddenShader = "shaders/editor/editorhidden.ssh";
constexpr int kSyncInterval = 500;

bool IsFilterType(EditorFilterType type)
{
    return type >= 1 && type <= 7;
}

Object* FindObject(uint32_t objectId)
{
    // Without a manager the result is null, and Get is not called.
    return ObjectManager::HasInstantiated() ? ObjectManager::Get()->GetObject(objectId) : nullptr;
}

} // namespace

EditorFilter* EditorFilter::instance = nullptr;

EditorFilter* EditorFilter::Get()
{
    if (instance == nullptr)
    {
        instance = new EditorFilter;
    }
    return instance;
}

void EditorFilter::Destroy()
{
    delete instance;
    instance = nullptr;
}

EditorFilter::EditorFilter()
{
    // All seven keys exist from here on, because the all/none setters and getters walk the map and
    // would pass over a missing type.
    for (int type = 1; type <= 7; ++type)
    {
        mTypeFilters[static_cast<EditorFilterType>(type)] = false;
    }
    // Started last, so the first interval begins when the filter is ready.
    mSyncTimer.Reset();
}

bool EditorFilter::GetFilter(EditorFilterType type) const
{
    const auto found = mTypeFilters.find(type);
    return found != mTypeFilters.end() && found->second;
}

void EditorFilter::SetFilter(EditorFilterType type, bool filter)
{
    // For a type outside the range, operator[] would add a key that GetFilterAll and GetFilterNone
    // then count.
    if (IsFilterType(type))
    {
        mTypeFilters[type] = filter;
    }
}

void EditorFilter::SetFilterAll()
{
    for (auto& entry : mTypeFilters)
    {
        entry.second = true;
    }
}

void EditorFilter::SetFilterNone()
{
    for (auto& entry : mTypeFilters)
    {
        entry.second = false;
    }
}

bool EditorFilter::GetFilterAll() const
{
    for (const auto& entry : mTypeFilters)
    {
        if (!entry.second)
        {
            return false;
        }
    }
    return true;
}

bool EditorFilter::GetFilterNone() const
{
    for (const auto& entry : mTypeFilters)
    {
        if (entry.second)
        {
            return false;
        }
    }
    return true;
}

void EditorFilter::AddFilterObject(uint32_t objectId, EditorFilterType type)
{
    if (objectId == 0)
    {
        return;
    }
    mObjects[objectId] = Entry{false, type};
}

void EditorFilter::RemoveFilterObject(uint32_t objectId)
{
    mObjects.erase(objectId);
}

bool EditorFilter::IsObjectFiltered(uint32_t objectId) const
{
    const auto found = mObjects.find(objectId);
    return found != mObjects.end() && found->second.applied;
}

void EditorFilter::Sync()
{
    mSyncTimer.Update(false);
    // At exactly 500 this still returns; 501 goes on.
    if (mSyncTimer.GetTotalElapsedTime() <= kSyncInterval)
    {
        return;
    }
    mSyncTimer.Reset();
    for (auto& [objectId, entry] : mObjects)
    {
        const bool wanted = GetFilter(entry.type);
        // A flag switched on and off again between two runs causes no call, and an unchanged one
        // leaves the entity alone.
        if (wanted != entry.applied)
        {
            HideShowObject(objectId, wanted);
            entry.applied = wanted;
        }
    }
}

void EditorFilter::HideShowObject(uint32_t objectId, bool hide)
{
    if (Entity* entity = DynamicCast<Entity>(FindObject(objectId)))
    {
        entity->SetVisibility(!hide);
    }
}

void EditorFilter::AddCustomFilter(uint32_t objectId)
{
    Actor* actor = DynamicCast<Actor>(FindObject(objectId));
    if (actor == nullptr || actor->GetMeshInstance() == nullptr)
    {
        return;
    }
    actor->GetMeshInstance()->SetOverrideShader(kHiddenShader);
    for (const unsigned attachedId : actor->GetAttachedEntities())
    {
        Object* attached = FindObject(attachedId);
        if (attached == nullptr)
        {
            continue;
        }
        // Actor is tested first: an actor is an entity too, so the other order would catch it in
        // the entity branch.
        if (Actor* attachedActor = DynamicCast<Actor>(attached))
        {
            if (attachedActor->GetMeshInstance() != nullptr)
            {
                attachedActor->GetMeshInstance()->SetOverrideShader(kHiddenShader);
            }
        }
        else if (Entity* entity = DynamicCast<Entity>(attached))
        {
            entity->SetVisibility(false);
        }
        // Recorded even for an attached actor without a mesh instance; ClearCustomFilter tests for
        // the mesh again.
        mCustomFilter.insert(attachedId);
    }
    mCustomFilter.insert(objectId);
}

void EditorFilter::ClearCustomFilter()
{
    for (const uint32_t objectId : mCustomFilter)
    {
        Entity* entity = DynamicCast<Entity>(FindObject(objectId));
        if (entity == nullptr)
        {
            continue;
        }
        if (Actor* actor = DynamicCast<Actor>(entity))
        {
            if (actor->GetMeshInstance() != nullptr)
            {
                // Null takes the override off, the counterpart of the shader set in
                // AddCustomFilter.
                actor->GetMeshInstance()->SetOverrideShader(nullptr);
            }
        }
        else
        {
            entity->SetVisibility(true);
        }
    }
    mCustomFilter.clear();
}

} // namespace GAME
