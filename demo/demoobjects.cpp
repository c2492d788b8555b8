/*
 * Exercises two engine services in turn. The first half writes a small record database, creates
 * objects from it in bulk and drains the deferred destruction queue by running engine frames. The
 * second half writes an archive of generated conversations, mounts it, loads the files through the
 * resource loader and times that. Both need a started engine, and the second puts the engine's
 * previous file system back before it returns.
 */
#include "demoobjects.h"

#include "demowaits.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/conversationresource.h"
#include "io/filesystem.h"
#include "io/resourceloader.h"
#include "lib/archivewriter.h"
#include "objects/objectmanager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

const DemoRecord kObjectRecords[] = {
    {"records/decals/scorch.dbr", "Class,DecalType,\nsize,2.5,\n"},
    {"records/decals/blood.dbr", "Class,DecalType,\nsize,1.0,\n"},
    {"records/sounds/swords.dbr", "Class,SoundPak,\nvolume,0.8,\n"},
    {"records/music/town.dbr", "Class,MusicSession,\n"},
    {"records/music/boss.dbr", "Class,BossMusicSession,\n"},
    {"records/ambience/forest.dbr", "Class,AmbientSession,\n"},
    {"records/terrain/grass.dbr", "Class,TerrainType,\n"},
    {"records/props/marker.dbr", "Class,Entity,\n"},
    // A class the engine does not know: refused with a log line.
    {"records/broken/unknown.dbr", "Class,NoSuchClass,\n"},
};

// Nine records times 40 copies make 360 requests. The unknown class accounts for 40 refusals,
// which leaves 320 objects if the other eight classes are all accepted.
constexpr int kCopiesPerRecord = 40;
constexpr int kConversationCount = 200;

bool DemoObjectsFromRecords(const std::string& dataDir)
{
    DemoSceneDatabase database;
    // The database stays open until the function returns, so the records are available for as long
    // as objects are being made from them.
    if (!database.Open(dataDir + "/objects/objects.arz", kObjectRecords))
    {
        return false;
    }
    GAME::ObjectManager* objects = GAME::ObjectManager::Get();
    std::vector<GAME::Object*> created;
    int refused = 0;
    for (int copy = 0; copy < kCopiesPerRecord; ++copy)
    {
        for (const DemoRecord& record : kObjectRecords)
        {
            // A refusal comes back as null and is counted, not treated as an error, since one of
            // the records is meant to be refused.
            if (GAME::Object* object = objects->CreateObjectFromFile(record.name))
            {
                created.push_back(object);
            }
            else
            {
                ++refused;
            }
        }
    }
    // Taken before the destruction starts. It counts what the manager holds, which can be more
    // than the objects made here.
    const unsigned live = objects->GetNumObjects();
    std::printf(
        "demo: objects: %zu created by class name from %zu records (%d refused), %u live, first id %u\n",
        created.size(), sizeof kObjectRecords / sizeof kObjectRecords[0], refused, live,
        created.empty() ? 0u : created.front()->GetObjectId());

    for (GAME::Object* object : created)
    {
        // This only queues the object; the deletion happens in later engine updates, so the
        // pointers in the list must not be used after this loop.
        objects->DestroyObject(object);
    }
    // Each frame deletes its share of the queue: a tenth, from 20 to 100 objects.
    int frames = 0;
    // Runs whole engine frames until the queue is empty, and so relies on updates making progress.
    // A queue of 320 would lose 32 objects in its first frame.
    while (objects->GetNumDeletedObjects() > 0)
    {
        GAME::gEngine->Update(nullptr, nullptr, true, nullptr);
        ++frames;
    }
    std::printf("demo: objects: all destroyed over %d frames of deferred destruction\n", frames);

    return true;
}

bool DemoResourcesFromArchive(const std::string& dataDir)
{
    GAME::Engine* engine = GAME::gEngine;
    GAME::ResourceLoader* loader = engine != nullptr ? engine->GetResourceLoader() : nullptr;
    GAME::BaseResourceManager* manager =
        engine != nullptr ? engine->GetConversationResourceManager() : nullptr;
    if (loader == nullptr || manager == nullptr)
    {
        std::fprintf(stderr, "demo: the engine has no resource loader\n");
        return false;
    }
    const std::string path = dataDir + "/resources/talk.arc";
    if (!MakeDemoFolder(dataDir + "/resources"))
    {
        return false;
    }
    GAME::ArchiveWriter writer;
    for (int i = 0; i < kConversationCount; ++i)
    {
        // Each file differs in length and filler. File 27 holds the 15 characters of "conversation
        // 27" and 2048 + 27 = 2075 times the letter b, 2090 bytes in total.
        writer.AddFile("line" + std::to_string(i) + ".cnv",
                       "conversation " + std::to_string(i) +
                           std::string(size_t(2048 + i), char('a' + i % 26)));
    }
    if (!writer.WriteFile(path))
    {
        std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
        return false;
    }

    // The archive joins the engine's file system (or one of the demo's own when it has none).
    GAME::FileSystem ownFileSystem;
    // Remembered so that it can be put back at the end. This matters most when it is null, because
    // the engine would otherwise keep a pointer to the local file system after it is gone.
    GAME::FileSystem* previous = engine->GetFileSystem();
    GAME::FileSystem* fileSystem = previous != nullptr ? previous : &ownFileSystem;
    // A refusal may return at once, because the engine's file system has not been switched yet.
    if (!fileSystem->AddSourceArchive(GAME::FileSystem::kPartitionMain, path, nullptr, false))
    {
        std::fprintf(stderr, "demo: %s was refused\n", path.c_str());
        return false;
    }
    engine->SetFileSystem(fileSystem);

    std::vector<GAME::ConversationResource*> conversations;
    for (int i = 0; i < kConversationCount; ++i)
    {
        // The archive's name without its extension becomes the folder, so line0.cnv in talk.arc is
        // asked for as talk/line0.cnv.
        conversations.push_back(static_cast<GAME::ConversationResource*>(
            manager->LoadResource("talk/line" + std::to_string(i) + ".cnv")));
    }
    // The loader's counters are running totals. They are read just before queueing, so that the
    // differences printed below cover this batch.
    const unsigned loadsBefore = loader->GetNumLoads();
    const unsigned timeBefore = loader->GetTotalLoadTime();
    const auto start = std::chrono::steady_clock::now();
    for (GAME::ConversationResource* conversation : conversations)
    {
        loader->EnqueueResource(conversation, GAME::kResourcePriorityHigh, false, false);
    }
    const bool taken = WaitForDemoLoads(*loader, "the conversations");
    unsigned bytes = 0;
    int ready = 0;
    for (GAME::ConversationResource* conversation : conversations)
    {
        // Waits for the last load still in progress; loads nothing itself.
        bytes += conversation->GetDataSize();
        // The ready count goes into the report; the function's result comes from the wait above.
        ready += conversation->IsAvailable() ? 1 : 0;
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("demo: resources: %d of %d conversations (%u bytes) loaded from %s on the loader's worker "
                "in %.1f ms; the loader counted %u loads taking %u ms\n",
                ready, kConversationCount, bytes, path.c_str(), elapsed, loader->GetNumLoads() - loadsBefore,
                loader->GetTotalLoadTime() - timeBefore);
    std::printf("demo: resources: digest of the first: %s\n",
                conversations.front()->GetHash().ToString().c_str());

    for (GAME::ConversationResource* conversation : conversations)
    {
        // The resources are released before the file system is switched back, while the one they
        // were loaded from is still in place.
        manager->UnloadResource(conversation);
    }
    manager->UnloadAllResources();
    engine->SetFileSystem(previous);
    return taken;
}

} // namespace

bool RunDemoObjects(const std::string& dataDir)
{
    if (GAME::gEngine == nullptr)
    {
        std::fprintf(stderr, "demo: objects and resources need a started engine\n");
        return false;
    }
    // Both results are stored first, so the second half runs even if the first one failed.
    const bool objects = DemoObjectsFromRecords(dataDir);
    const bool resources = DemoResourcesFromArchive(dataDir);
    return objects && resources;
}
