#include "demotext.h"

#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "lib/archivewriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

bool BuildDemoTextArchive(const std::string& dataFolder)
{
    const std::string path = dataFolder + "/Text_EN.arc";
    if (std::filesystem::exists(path))
    {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    GAME::ArchiveWriter writer;
    writer.AddFile("tags_demo.txt", "\xEF\xBB\xBF"
                                    "// The demo's own texts.\n"
                                    "tagDemoHero=[fs]Captain Mira\n"
                                    "tagDemoBlade=[ms]Sword [fs]Blade\n"
                                    "tagDemoReady=$%s0 is ready: %d1 enemies in %.1f2 %z3, with her %0a4.\n"
                                    "tagSecond=second\n"
                                    "tagSeconds=seconds\n");
    writer.AddFile("tags_menu.txt", "tagMenuError33=No graphics device could be started.\n"
                                    "tagLanguage01=English\n"
                                    "SimpleStringFormat=%s0\n");
    if (!writer.WriteFile(path))
    {
        std::printf("demo: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("demo: built %s\n", path.c_str());
    return true;
}

bool PrepareDemoSettings(GAME::Engine& engine, const std::string& outputFolder)
{
    const std::string defaults = outputFolder + "/settings_default.txt";
    if (!std::filesystem::exists(defaults))
    {
        // Nothing the demo runs reaches outside the machine: port mapping stays off.
        std::ofstream file(defaults);
        file << "UPnPEnable = false\nmaxResourceThreads = 2\nfxQuality = high\nresolution = 1280 720\n"
                "musicVolume = 0.8\n";
        if (!file)
        {
            std::printf("demo: cannot write %s\n", defaults.c_str());
            return false;
        }
    }
    engine.SetDefaultSettingsPath(defaults);
    engine.SetNormalSettingsPath(outputFolder + "/settings.txt");
    return true;
}

void PrintDemoOptionsAndText(GAME::Engine& engine)
{
    GAME::Options* options = engine.GetOptions();
    const GAME::Options::Int2 resolution = options->GetInt2(GAME::Options::kResolution);
    std::printf("demo: settings in %s: language %s, resolution %dx%d, %d resource threads, UPnP %s\n",
                engine.GetNormalSettingsPath().c_str(), options->GetString(GAME::Options::kLanguage).c_str(),
                resolution.x, resolution.y, options->GetInt(GAME::Options::kMaxResourceThreads),
                options->GetBool(GAME::Options::kUPnPEnable) ? "on" : "off");
    GAME::LocalizationManager& text = GAME::LocalizationManager::Instance();
    const wchar_t* line = text.Localize("tagDemoReady", "tagDemoHero", 12, 2.5, "tagDemoBlade");
    std::printf("demo: %s\n", GAME::WideToUtf8(line).c_str());
}
