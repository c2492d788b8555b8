/*
 * Anchors the virtual destructor that lets owners delete back-ends through the base.
 */
#include "online/serverlisting.h"

namespace GAME
{

ServerListing::~ServerListing() = default;

} // namespace GAME
