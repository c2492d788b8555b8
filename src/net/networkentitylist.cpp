#include "net/networkentitylist.h"

namespace GAME
{

void NetworkEntityList::Update(int)
{
    // The clients' known entities age here once clients are tracked.
}

} // namespace GAME
