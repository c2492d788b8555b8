#pragma once
#include <string>

// The demo's record database: written to <dataDir>/database/database.arz from the text records
// below on first run (the path the engine's main database is loaded from when the base user path
// is <dataDir>), then mapped, merged and every record decoded through a table depot.
// Returns the number of records loaded, or -1 when the database cannot be written or read.
int LoadDemoRecords(const std::string& dataDir);
