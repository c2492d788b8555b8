// Record fetching and decoding beside raw LZ4 decoding of the same bodies; depot hits beside a
// plain hash map of the same names; a record's getter beside a plain map of the same fields.
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/loadtable.h"
#include "io/loadtablebinary.h"
#include "io/tabledepot.h"
#include "lib/databasewriter.h"

#include "beside.h"
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Benchmarks below wrap their counters at this many records, so each pass visits every record in
// turn before the first comes round again.
constexpr int kRecords = 1000;

struct Database
{
    // Declared before the archive loaded from it, so it is destroyed after the archive.
    std::string bytes;
    GAME::DatabaseArchive archive;
    std::vector<std::string> names;
    // Runs parallel to names: indexes[i] is the archive's string index for names[i], which is what
    // GetRecord and GetRecordEntry take.
    std::vector<int> indexes;

    Database()
    {
        GAME::DatabaseWriter writer;
        for (int i = 0; i < kRecords; ++i)
        {
            const std::string name = "records/creatures/monster" + std::to_string(i) + ".dbr";
            GAME::DatabaseWriter::Record& record = writer.AddRecord(name, "Monster");
            // Eight rounds of three fields plus the flags give 25 fields a record. Record 7, for
            // example, gets stat3 as 7, 3, 10 and scale3 as 1.5.
            for (int f = 0; f < 8; ++f)
            {
                record.AddInts("stat" + std::to_string(f), {i, f, i + f});
                record.AddFloats("scale" + std::to_string(f), {0.5f * f});
                // Only 50 different values occur, so records 50 apart carry the same text, and all
                // eight text fields of one record are equal.
                record.AddString("text" + std::to_string(f), "value " + std::to_string(i % 50));
            }
            record.AddBools("flags", {true, false, true});
            names.push_back(name);
        }
        bytes = writer.Build();
        archive.Load(bytes.data(), bytes.size());
        // The lookup has to follow Load, and doing it here keeps the search for a record's name
        // out of the timed loops.
        for (const std::string& name : names)
        {
            indexes.push_back(archive.FindStringIndex(name.c_str()));
        }
    }
};

// Built on the first call and reused by later ones. Each benchmark calls it before its timed loop,
// so building the database is not measured.
Database& Shared()
{
    static Database database;
    return database;
}

void BM_FetchAndDecodeRecord(benchmark::State& state)
{
    Beside(state, "BM_RawLz4OfTheSameBodies", 1.67);
    Database& db = Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        const void* body = nullptr;
        uint32_t size = 0;
        db.archive.GetRecord(db.indexes[i++ % db.indexes.size()], body, size);
        GAME::BinaryReader reader(body, size);
        // A new table for every record, so its construction and destruction are timed along with
        // the decode and one getter call.
        GAME::LoadTableBinary table(&db.archive);
        table.Deserialize(reader);
        benchmark::DoNotOptimize(table.GetInt("stat3", 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchAndDecodeRecord);

void BM_RawLz4OfTheSameBodies(benchmark::State& state)
{
    Database& db = Shared();
    // One buffer reused for each body. The decoder is given the entry's realSize as its limit, not
    // this size, so no record may unpack to more than 65536 bytes.
    std::vector<char> out(1 << 16);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto* entry = db.archive.GetRecordEntry(db.indexes[i++ % db.indexes.size()]);
        const char* stored = reinterpret_cast<const char*>(db.archive.GetRecordData() + entry->dataOffset);
        benchmark::DoNotOptimize(LZ4_decompress_safe(stored, out.data(), static_cast<int>(entry->storedSize),
                                                     static_cast<int>(entry->realSize)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawLz4OfTheSameBodies);

// What the decode cannot do without, written straight: the body decompressed into a store of its
// own, one walk listing each field's name, first word, type and count after the words, and the
// same getter (the name's index from the string table, then a scan of the listed fields). No
// lock and no hash of the fields; it shows how near the engine's decode is to the floor.
void BM_PlainDecodeOfTheSameBodies(benchmark::State& state)
{
    Database& db = Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto* entry = db.archive.GetRecordEntry(db.indexes[i++ % db.indexes.size()]);
        const uint32_t words = entry->realSize / 4;
        // One allocation holds the body and, behind it, the field list at three words a field. A
        // field takes at least two words, so there are at most words / 2 of them: a 100-word body
        // gets 100 + 51 * 3 = 253 words.
        std::unique_ptr<uint32_t[]> store(new uint32_t[words + (words / 2 + 1) * 3]);
        LZ4_decompress_safe(reinterpret_cast<const char*>(db.archive.GetRecordData() + entry->dataOffset),
                            reinterpret_cast<char*>(store.get()), static_cast<int>(entry->storedSize),
                            static_cast<int>(entry->realSize));
        uint32_t* fields = store.get() + words;
        uint32_t count = 0;
        // Both words of a field's start must lie inside the body before they are read.
        for (uint64_t at = 0; at + 2 <= words;)
        {
            const uint32_t head = store[at];
            // The low half of the first word is the type and the high half the count. A type above
            // kFieldBool is stepped over by two words, whatever its count says.
            if ((head & 0xFFFF) > GAME::LoadTableBinary::kFieldBool)
            {
                at += 2;
                continue;
            }
            // Listed as name index, position of the first value, first word. A field at word 10
            // with three values is listed with position 12, and the walk goes on at 15.
            fields[count * 3] = store[at + 1];
            fields[count * 3 + 1] = uint32_t(at + 2);
            fields[count * 3 + 2] = head;
            ++count;
            at += 2 + (head >> 16);
        }
        // Fields store their name as a string table index, so one lookup here turns the scan below
        // into integer comparisons.
        const int name = db.archive.GetStringTable().FindIndex("stat3");
        int value = 0;
        for (uint32_t f = 0; f < count; ++f)
        {
            // Name and type must both match, and the first match ends the scan. Without one, value
            // stays 0, the same default the engine's getter is given above.
            if (fields[f * 3] == uint32_t(name) &&
                (fields[f * 3 + 2] & 0xFFFF) == GAME::LoadTableBinary::kFieldInt)
            {
                value = int(store[fields[f * 3 + 1]]);
                break;
            }
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainDecodeOfTheSameBodies);

void BM_DepotHit(benchmark::State& state)
{
    Beside(state, "BM_PlainHashMapHit", 2);
    Database& db = Shared();
    GAME::TableDepot depot;
    depot.SetDatabaseArchive(&db.archive);
    // Every name is loaded once beforehand, so the timed loop asks only for names the depot has
    // already been given.
    for (const std::string& name : db.names)
    {
        depot.LoadFile(name);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(depot.LoadFile(db.names[i++ % db.names.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DepotHit);

void BM_PlainHashMapHit(benchmark::State& state)
{
    Database& db = Shared();
    std::unordered_map<std::string, const GAME::LoadTable*> map;
    // All names point at this one empty table, since the loop measures finding the entry and never
    // reads through the pointer.
    GAME::LoadTable table;
    for (const std::string& name : db.names)
    {
        map.emplace(name, &table);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(db.names[i++ % db.names.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainHashMapHit);

void BM_GetterByLiteralName(benchmark::State& state)
{
    Database& db = Shared();
    const void* body = nullptr;
    uint32_t size = 0;
    // The record is fetched and decoded once, outside the loop, which leaves only the getter to be
    // timed.
    db.archive.GetRecord(db.indexes[0], body, size);
    GAME::BinaryReader reader(body, size);
    GAME::LoadTableBinary table(&db.archive);
    table.Deserialize(reader);
    Beside(state, "BM_PlainMapGetByLiteralName");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.GetInt("stat5", 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetterByLiteralName);

// The same record's fields in a plain hash map from name to values, the first value read.
void BM_PlainMapGetByLiteralName(benchmark::State& state)
{
    std::unordered_map<std::string, std::vector<int>> fields;
    for (int f = 0; f < 8; ++f)
    {
        fields.emplace("stat" + std::to_string(f), std::vector<int>{0, f, f});
        fields.emplace("scale" + std::to_string(f), std::vector<int>{f});
        fields.emplace("text" + std::to_string(f), std::vector<int>{0});
    }
    fields.emplace("flags", std::vector<int>{1, 0, 1});
    for (auto _ : state)
    {
        // The map is keyed by std::string, so every pass builds a string from the literal before
        // hashing it, and that is part of the measured time.
        const auto found = fields.find("stat5");
        benchmark::DoNotOptimize(found != fields.end() && !found->second.empty() ? found->second[0] : 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMapGetByLiteralName);

} // namespace
