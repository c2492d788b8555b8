#include "objects/entity.h"

#include "objects/objectmanager.h"

namespace GAME
{

GAME_RTTI_DEFINE(Entity, Object)

Entity::Entity() : mAttachOffset(Coords::Identity()) {}

Entity::~Entity() = default;

bool Entity::PreLoad(bool flag)
{
    ObjectManager* manager = ObjectManager::Get();
    for (unsigned id : mAttachedEntities)
    {
        if (Entity* child = manager->GetObject<Entity>(id))
        {
            child->PreLoad(flag);
        }
    }
    return true;
}

bool Entity::IsInWorld() const
{
    return mParent == nullptr && mCoords.GetRegion() != nullptr;
}

void Entity::OnDestroy()
{
    // Taking the unique id out of the unique-id map comes with the entity's unique ids.
}

WorldCoords Entity::GetCoords() const
{
    if (mParent == nullptr)
    {
        return mCoords;
    }
    // Bone and attachment-point frames come with actors; a plain parent offers its own coords.
    return mParent->GetCoords() * mAttachOffset;
}

Region* Entity::GetRegion() const
{
    const Entity* root = this;
    while (root->mParent != nullptr)
    {
        root = root->mParent;
    }
    return root->mCoords.GetRegion();
}

void Entity::Attach(Entity* child, const Coords& offset, const std::string& attachPoint, bool attachToBone,
                    bool unscaled)
{
    if (child == nullptr || child == this)
    {
        return;
    }
    child->mParent = this;
    child->mAttachOffset = offset;
    child->mAttachPoint = Name::Create(attachPoint.c_str());
    child->mAttachToBone = attachToBone;
    child->mAttachmentUnscaled = unscaled;
    mAttachedEntities.push_back(child->GetObjectId());
}

void Entity::Detach(Entity* child)
{
    child->mParent = nullptr;
    child->mAttachOffset = Coords::Identity();
    child->mAttachPoint = Name::noName;
    child->mAttachToBone = false;
    for (unsigned& id : mAttachedEntities)
    {
        if (id == child->GetObjectId())
        {
            id = 0;
            break;
        }
    }
}

} // namespace GAME
