/*
 * Links class records into a tree, keeps each parent's children sorted by a fixed order, and
 * creates objects by class name. Register copies the name, obtains an order number from OrderOf
 * and inserts the record into its parent's child array. CreateByName later walks that tree, while
 * IsDerivedFrom follows the parent links alone and so works even before registration.
 */
#include "objects/rtti.h"

#include <cstring>

namespace GAME
{

namespace
{

// The engine's registration order: the order children are listed in, and so the order a
// search by name visits them. Classes not listed follow in the order they registered.
const char* const kRegistrationOrder[] = {
    "Actor",        "AmbientSession", "Billboard",    "BossMusicSession", "ChaosBeam",
    "Decal",        "DecalType",      "EffectEntity", "Entity",           "EventMusicSession",
    "FlyingBolt",   "GridBase",       "GridRegion",   "PointDisturbance", "GridSystem",
    "Light",        "DayNightLight",  "FlickerLight", "FireLight",        "PulseLight",
    "LineEffect",   "Lightning2",     "LineEffect2",  "MusicSession",     "NightLight",
    "NoiseTexture", "SoundEntity",    "SoundPak",     "TerrainBlock",     "TerrainType",
    "TrailEffect",  "WeaponTrail",    "Object",       "TerrainObject",
};

constexpr int kOrderCount = int(sizeof kRegistrationOrder / sizeof kRegistrationOrder[0]);

int OrderOf(const char* name)
{
    // Constant-initialised, so it is ready however early a registration runs. The first class not
    // in the table gets 34, the next 35, which sorts them after the listed ones.
    static int unlisted = kOrderCount;
    for (int i = 0; i < kOrderCount; ++i)
    {
        if (strcmp(kRegistrationOrder[i], name) == 0)
        {
            return i;
        }
    }
    return unlisted++;
}

} // namespace

RTTI_ClassInfo::~RTTI_ClassInfo()
{
    delete[] mName;
    mName = nullptr;
    delete[] mChildren;
    mChildren = nullptr;
    mChildCount = 0;
}

void RTTI_ClassInfo::Register()
{
    // A set name marks the record as registered; a second call would otherwise put it among the
    // parent's children twice.
    if (mName != nullptr)
    {
        return;
    }
    const size_t length = strlen(mClassName);
    mName = new char[length + 1];
    memcpy(mName, mClassName, length + 1);
    mOrder = OrderOf(mName);
    if (mParentRecord == nullptr)
    {
        return;
    }
    RTTI_ClassInfo& parent = *mParentRecord;
    const RTTI_ClassInfo** children = new const RTTI_ClassInfo*[parent.mChildCount + 1];
    // The new record goes after children with an equal or lower order: with orders 2, 8 and 34
    // present, a 5 lands at position 1 and the 8 and 34 move up one.
    int position = 0;
    while (position < parent.mChildCount && parent.mChildren[position]->mOrder <= mOrder)
    {
        children[position] = parent.mChildren[position];
        ++position;
    }
    children[position] = this;
    for (int i = position; i < parent.mChildCount; ++i)
    {
        children[i + 1] = parent.mChildren[i];
    }
    delete[] parent.mChildren;
    parent.mChildren = children;
    ++parent.mChildCount;
}

const RTTI_ClassInfo* RTTI_ClassInfo::GetChild(int index) const
{
    return index >= 0 && index < mChildCount ? mChildren[index] : nullptr;
}

bool RTTI_ClassInfo::IsDerivedFrom(const RTTI_ClassInfo& other) const
{
    for (const RTTI_ClassInfo* parent = mParentRecord; parent != nullptr; parent = parent->mParentRecord)
    {
        if (parent == &other)
        {
            return true;
        }
    }
    return false;
}

void* RTTI_ClassInfo::CreateByName(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // A child can register before its parent, so a record may have children but still no name.
    if (mName != nullptr && strcmp(mName, name) == 0)
    {
        return mFactory != nullptr ? mFactory() : nullptr;
    }
    for (int i = 0; i < mChildCount; ++i)
    {
        if (void* object = mChildren[i]->CreateByName(name))
        {
            return object;
        }
    }
    return nullptr;
}

} // namespace GAME
