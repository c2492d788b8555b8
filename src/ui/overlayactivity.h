#pragma once
#include "engine/core/containers.h"
#include "ui/listwalk.h"

#include <cstddef>

namespace GAME
{

class GraphicsCanvas;

// A short-lived, self-timing animation drawn over the frame.
class OverlayActivity
{
public:
    OverlayActivity() = default;
    OverlayActivity(const OverlayActivity&) = default;
    OverlayActivity& operator=(const OverlayActivity&) = default;
    virtual void Update(int ms) = 0;
    virtual void Render(GraphicsCanvas& canvas) const = 0;
    virtual ~OverlayActivity() = default;
    bool Finished() const { return mFinished; }

protected:
    bool mFinished = false;
};

// Owns the activities: advances and draws those not finished, deletes them all when cleared.
class OverlayActivityManager
{
public:
    OverlayActivityManager() = default;
    ~OverlayActivityManager();
    OverlayActivityManager(const OverlayActivityManager&) = delete;
    OverlayActivityManager& operator=(const OverlayActivityManager&) = delete;

    // Takes ownership.
    void AddActivity(OverlayActivity* activity);
    // Removes every occurrence without deleting it; ownership returns to the caller.
    void RemoveActivity(OverlayActivity* activity);
    // Update and Render call the activities listed when they began, in list order; an activity
    // may add or remove activities from inside its calls.
    void Update(int ms);
    void Render(GraphicsCanvas& canvas) const;
    // Deletes every activity.
    void Clear();
    size_t GetNumActivities() const { return mActivities.size(); }

private:
    mem::vector<OverlayActivity*> mActivities;
    // Render walks the list too, from a const call.
    mutable ListWalks mWalks;
};

} // namespace GAME
