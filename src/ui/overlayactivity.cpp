/*
 * Keeps a list of activity pointers and calls the unfinished ones on Update and Render. Both go
 * through mWalks, so an activity can change the list from inside its call as long as every removal
 * is reported to mWalks. Clear empties the list before it deletes anything.
 */
#include "ui/overlayactivity.h"

#include <algorithm>

namespace GAME
{

OverlayActivityManager::~OverlayActivityManager()
{
    Clear();
}

void OverlayActivityManager::AddActivity(OverlayActivity* activity)
{
    if (activity != nullptr)
    {
        mActivities.push_back(activity);
    }
}

void OverlayActivityManager::RemoveActivity(OverlayActivity* activity)
{
    // Going from the back, an erase shifts only elements already checked. A walk at index 2 drops
    // to 1 when index 1 goes, and steps on to the old index 3.
    for (size_t index = mActivities.size(); index-- > 0;)
    {
        if (mActivities[index] == activity)
        {
            mActivities.erase(mActivities.begin() + ptrdiff_t(index));
            mWalks.Removed(int32_t(index));
        }
    }
}

void OverlayActivityManager::Update(int ms)
{
    mWalks.Walk(
        0, int32_t(mActivities.size()), false, [this] { return mActivities.size(); },
        [this, ms](size_t index)
        {
            if (!mActivities[index]->Finished())
            {
                mActivities[index]->Update(ms);
            }
            return false;
        });
}

void OverlayActivityManager::Render(GraphicsCanvas& canvas) const
{
    mWalks.Walk(
        0, int32_t(mActivities.size()), false, [this] { return mActivities.size(); },
        [this, &canvas](size_t index)
        {
            if (!mActivities[index]->Finished())
            {
                mActivities[index]->Render(canvas);
            }
            return false;
        });
}

void OverlayActivityManager::Clear()
{
    // An activity added twice is deleted once.
    std::sort(mActivities.begin(), mActivities.end());
    mActivities.erase(std::unique(mActivities.begin(), mActivities.end()), mActivities.end());
    // A destructor that calls back into the manager finds an empty list, not half-deleted entries.
    mem::vector<OverlayActivity*> activities;
    activities.swap(mActivities);
    mWalks.Cleared();
    for (OverlayActivity* activity : activities)
    {
        delete activity;
    }
}

} // namespace GAME
