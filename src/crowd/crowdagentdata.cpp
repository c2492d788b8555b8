/*
 * Maps failure codes to string literals, which stay valid for the whole run and must not be freed.
 */
#include "crowd/crowdagentdata.h"

namespace CROWD
{

const char* GetCrowdErrorName(int32_t error)
{
    switch (error)
    {
    case MoveBlocked:
        return "MoveBlocked";
    case GoalBlocked:
        return "GoalBlocked";
    case Deactivated:
        return "Deactivated";
    case NoPath:
        return "NoPath";
    case OffMesh:
        return "OffMesh";
    default:
        return nullptr;
    }
}

} // namespace CROWD
