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
    mActivities.erase(std::remove(mActivities.begin(), mActivities.end(), activity), mActivities.end());
}

void OverlayActivityManager::Update(int ms)
{
    for (OverlayActivity* activity : mActivities)
    {
        if (!activity->Finished())
        {
            activity->Update(ms);
        }
    }
}

void OverlayActivityManager::Render(GraphicsCanvas& canvas) const
{
    for (const OverlayActivity* activity : mActivities)
    {
        if (!activity->Finished())
        {
            activity->Render(canvas);
        }
    }
}

void OverlayActivityManager::Clear()
{
    // An activity added twice is deleted once.
    std::sort(mActivities.begin(), mActivities.end());
    mActivities.erase(std::unique(mActivities.begin(), mActivities.end()), mActivities.end());
    mem::vector<OverlayActivity*> activities;
    activities.swap(mActivities);
    for (OverlayActivity* activity : activities)
    {
        delete activity;
    }
}

} // namespace GAME
