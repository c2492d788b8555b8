#include "demodata.h"

#include "demoanim.h"
#include "demodatastamp.h"
#include "demofiles.h"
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

// While the writers fill a folder the demo has made, its stamp says so: a run that ends before
// the data is complete leaves a folder the next run knows as its own and builds again.
constexpr const char* kBuildingStamp = "incomplete demo data";
// A finished folder's stamp is the writers' digest: this many hexadecimal digits.
constexpr size_t kStampDigits = 16;

std::string StampPath(const std::string& dataFolder)
{
    return dataFolder + "/datastamp.txt";
}

bool WriteStamp(const std::string& dataFolder, const char* stamp)
{
    std::ofstream out(StampPath(dataFolder), std::ios::trunc);
    out << stamp << "\n";
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "demo: cannot write %s\n", StampPath(dataFolder).c_str());
        return false;
    }
    return true;
}

// Whether the stamp is one a demo writes: the digest of some version of the writers, or the
// mark of a folder being built.
bool IsDemoStamp(const std::string& stamp)
{
    if (stamp == kBuildingStamp)
    {
        return true;
    }
    if (stamp.size() != kStampDigits)
    {
        return false;
    }
    for (char c : stamp)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return true;
}

bool MakeDemoDataFolder(const std::string& dataFolder)
{
    return MakeDemoFolder(dataFolder) && WriteStamp(dataFolder, kBuildingStamp);
}

} // namespace

bool PrepareDemoDataFolder(const std::string& dataFolder)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(dataFolder, error);
    if (status.type() == std::filesystem::file_type::not_found)
    {
        return MakeDemoDataFolder(dataFolder);
    }
    if (error)
    {
        std::fprintf(stderr, "demo: cannot read %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory &&
        std::filesystem::is_empty(dataFolder, error) && !error)
    {
        return WriteStamp(dataFolder, kBuildingStamp);
    }
    std::string stamp;
    if (status.type() == std::filesystem::file_type::directory)
    {
        std::getline(std::ifstream(StampPath(dataFolder)), stamp);
    }
    if (stamp == kDemoDataStamp)
    {
        return true;
    }
    // Only a folder that proves it is the demo's is emptied: anything else there is the user's.
    if (!IsDemoStamp(stamp))
    {
        std::fprintf(stderr,
                     "demo: %s is not the demo's data folder (it has no demo stamp in datastamp.txt); it is "
                     "left as it is: move it away or give another --out\n",
                     dataFolder.c_str());
        return false;
    }
    std::printf("demo: the data in %s is an older demo's or was left unfinished; building it again\n",
                dataFolder.c_str());
    std::filesystem::remove_all(dataFolder, error);
    if (error)
    {
        std::fprintf(stderr, "demo: cannot empty %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return false;
    }
    return MakeDemoDataFolder(dataFolder);
}

bool StampDemoData(const std::string& dataFolder)
{
    return WriteStamp(dataFolder, kDemoDataStamp);
}

bool MountDemoData(GAME::FileSystem& fileSystem, const std::string& dataFolder)
{
    if (!MakeDemoFolder(dataFolder))
    {
        return false;
    }
    const std::string archivePath = dataFolder + "/demo.arc";
    if (!DemoFileExists(archivePath))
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
        AddDemoAnimations(writer);
        if (!writer.WriteFile(archivePath))
        {
            std::printf("demo: cannot write %s\n", archivePath.c_str());
            return false;
        }
        std::printf("demo: built %s\n", archivePath.c_str());
    }
    const std::string readmePath = dataFolder + "/readme.txt";
    if (!DemoFileExists(readmePath))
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
