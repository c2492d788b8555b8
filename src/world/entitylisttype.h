#pragma once
#include <cstdint>

namespace GAME
{

// Which entities a query returns: 2 only those that had their initial update, 3 only those
// that also belong to the level, any other value all of them.
enum EntityListType : int32_t
{
    kEntityListAll = 0,
    kEntityListLoadedOnly = 1,
    kEntityListInitialized = 2,
    kEntityListLevelOnly = 3,
};

} // namespace GAME
