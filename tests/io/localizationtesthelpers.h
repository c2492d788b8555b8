#pragma once
// A file system with an English tag archive ("Text_EN.arc") for the localization tests, and an
// engine that logs what they report.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/localizationmanager.h"
#include "lib/archivewriter.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace GAME::test
{

class LocalizationFixture
{
public:
    using Files = std::initializer_list<std::pair<std::string, std::string>>;

    explicit LocalizationFixture(Files englishFiles)
    {
        ArchiveWriter writer;
        for (const auto& file : englishFiles)
        {
            writer.AddFile(file.first, file.second, ArchiveWriter::kStoreWhole);
        }
        writer.WriteFile(mFolder / "Text_EN.arc");
        mFileSystem.AddSourceArchive(FileSystem::kPartitionMain, mFolder / "Text_EN.arc", nullptr, false);
        mEngine.SetFileSystem(&mFileSystem);
    }
    ~LocalizationFixture() { mEngine.SetFileSystem(nullptr); }

    // English loaded without looking for packs in the current directory.
    void LoadEnglish(LocalizationManager& manager, const std::string& packFolder = std::string())
    {
        manager.InitializeBuiltinLanguages();
        if (!packFolder.empty())
        {
            manager.InitializeCommunityLanguages(packFolder);
        }
        manager.Load("English");
    }

    ScratchFolder mFolder{"localization"};
    CapturingEngine mEngine;
    FileSystem mFileSystem;
};

} // namespace GAME::test
