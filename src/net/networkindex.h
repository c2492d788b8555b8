#pragma once
// Record names sent as their index in the record database's string table.
#include <cstdint>
#include <string>

namespace GAME
{

// The index of the record name, looked up as the database stores names (lower case, '/'), so
// either spelling finds it; 0xFFFFFFFF when the name or the database is missing.
uint32_t StringToNetworkIndex(const std::string& name);
// The database's string at the index; empty past the end, for a negative index (as signed) or
// without a database.
std::string NetworkIndexToString(uint32_t index);

} // namespace GAME
