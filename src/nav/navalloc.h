#pragma once
// Routes every allocation of the navigation libraries through the global operator new and
// delete, so that tile data can pass between the tile cache and the navigation mesh freely.

namespace GAME
{

// Installs the hooks on the first call; later calls do nothing. Any thread.
void InstallNavAllocators();

} // namespace GAME
