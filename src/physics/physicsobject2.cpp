#include "physics/physicsobject2.h"

#include "engine/core/containers.h"

#include <algorithm>

namespace GAME
{

namespace
{

// The objects whose owners this thread is calling into now, innermost last.
mem::vector<const PhysicsObject2*>& HeldByThisThread()
{
    thread_local mem::vector<const PhysicsObject2*> held;
    return held;
}

} // namespace

PhysicsObject2::OwnerCall::OwnerCall(PhysicsObject2* object)
    : mObject(object != nullptr && object->EnterCall() ? object : nullptr)
{
}

PhysicsObject2::OwnerCall::~OwnerCall()
{
    if (mObject != nullptr)
    {
        mObject->LeaveCall();
    }
}

// The count goes up before the flag is read and the flag goes down before the count is read
// (both sequentially consistent), so a detaching thread either sees the call or the call sees
// the detach.
bool PhysicsObject2::EnterCall()
{
    mCalls.fetch_add(1, std::memory_order_seq_cst);
    if (!mAttached.load(std::memory_order_seq_cst))
    {
        Release();
        return false;
    }
    HeldByThisThread().push_back(this);
    return true;
}

void PhysicsObject2::LeaveCall()
{
    mem::vector<const PhysicsObject2*>& held = HeldByThisThread();
    const auto found = std::find(held.rbegin(), held.rend(), this);
    if (found != held.rend())
    {
        held.erase(std::next(found).base());
    }
    Release();
}

void PhysicsObject2::Release()
{
    mCalls.fetch_sub(1, std::memory_order_seq_cst);
    // Only a detached object has anyone waiting.
    if (!mAttached.load(std::memory_order_seq_cst))
    {
        mCalls.notify_all();
    }
}

bool PhysicsObject2::Detach()
{
    return mAttached.exchange(false, std::memory_order_seq_cst);
}

void PhysicsObject2::WaitForCalls() const
{
    const mem::vector<const PhysicsObject2*>& held = HeldByThisThread();
    const int own = int(std::count(held.begin(), held.end(), this));
    for (int calls = mCalls.load(std::memory_order_seq_cst); calls > own;
         calls = mCalls.load(std::memory_order_seq_cst))
    {
        mCalls.wait(calls, std::memory_order_seq_cst);
    }
}

} // namespace GAME
