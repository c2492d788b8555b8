#pragma once
#include <string>

namespace GAME
{
class DatabaseArchive;
}

// The demo's record database: written to <dataDir>/database/database.arz from a few text
// records on first run, where the engine's start-up loads its main database from when the base
// user path is <dataDir>. False when it cannot be written.
bool BuildDemoDatabase(const std::string& dataDir);

// Decodes every record of the loaded database through a table depot; the record count, or -1
// when a record does not decode.
int DecodeDemoRecords(GAME::DatabaseArchive& archive);
