#include "demodata.h"

#include "demodatastamp.h"
#include "demomeshes.h"
#include "demoragdoll.h"

#include "io/filesystem.h"
#include "lib/archivewriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

std::string StampPath(const std::string& dataFolder)
{
    return dataFolder + "/datastamp.txt";
}

} // namespace

bool ClearStaleDemoData(const std::string& dataFolder)
{
    std::error_code error;
    if (!std::filesystem::exists(dataFolder, error))
    {
        return true;
    }
    std::string stamp;
    std::getline(std::ifstream(StampPath(dataFolder)), stamp);
    if (stamp == kDemoDataStamp)
    {
        return true;
    }
    std::printf("demo: the data in %s was built by other writers; building it again\n", dataFolder.c_str());
    std::filesystem::remove_all(dataFolder, error);
    if (error)
    {
        std::printf("demo: cannot empty %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

bool StampDemoData(const std::string& dataFolder)
{
    std::ofstream out(StampPath(dataFolder), std::ios::trunc);
    out << kDemoDataStamp << "\n";
    return bool(out);
}

bool MountDemoData(GAME::FileSystem& fileSystem, const std::string& dataFolder)
{
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    if (error)
    {
        std::printf("demo: cannot create the data folder %s\n", dataFolder.c_str());
        return false;
    }
    const std::string archivePath = dataFolder + "/demo.arc";
    if (!std::filesystem::exists(archivePath))
    {
        GAME::ArchiveWriter writer;
        writer.AddFile("text/greeting.txt", "Hello from the demo archive.\n");
        std::string level;
        for (int i = 0; i < 20000; ++i)
        {
            level += "tile " + std::to_string(i % 64) + "\n";
        }
        writer.AddFile("levels/start.lvl", level);
        AddDemoMeshes(writer);
        AddDemoRagdoll(writer);
        if (!writer.WriteFile(archivePath))
        {
            std::printf("demo: cannot write %s\n", archivePath.c_str());
            return false;
        }
        std::printf("demo: built %s\n", archivePath.c_str());
    }
    const std::string readmePath = dataFolder + "/readme.txt";
    if (!std::filesystem::exists(readmePath))
    {
        std::ofstream(readmePath) << "A loose file next to the demo archive.\n";
    }
    // The archive is closed while none of its files is open.
    if (!fileSystem.AddSource(GAME::FileSystem::kPartitionMain, dataFolder, nullptr, true, true, true) ||
        !fileSystem.AddSource(GAME::FileSystem::kPartitionMain, dataFolder, nullptr, true, false, false))
    {
        std::printf("demo: cannot mount %s\n", dataFolder.c_str());
        return false;
    }
    return true;
}

std::string ReadDemoFile(GAME::FileSystem& fileSystem, const char* name)
{
    GAME::File* file = fileSystem.OpenFile(name, GAME::kFileModeRead);
    if (file == nullptr)
    {
        std::printf("demo: %s is missing\n", name);
        return std::string();
    }
    std::string text;
    if (file->GetLength() != 0)
    {
        if (const void* data = file->Lock())
        {
            text.assign(static_cast<const char*>(data), file->GetLength());
            file->Unlock();
        }
    }
    fileSystem.CloseFile(file);
    const std::string firstLine = text.substr(0, text.find('\n'));
    std::printf("demo: read %s (%zu bytes): %s\n", name, text.size(), firstLine.c_str());
    return text;
}
