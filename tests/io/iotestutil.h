#pragma once
// Helpers shared by the file tests: a scratch folder removed afterwards, file writing, and
// an engine that keeps the "Release" records the code under test logs.
#include "engine/criticalsection.h"
#include "engine/engine.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace GAME::test
{

class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "engine-io-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
        {
            mPath = pattern;
        }
    }
    ~ScratchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(mPath, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Installed as gEngine for its lifetime; keeps every categorised record.
class CapturingEngine : public Engine
{
public:
    CapturingEngine() : mPreviousEngine(gEngine), mPreviousCategory(gLogRelease)
    {
        gEngine = this;
        gLogRelease = 4;
    }
    ~CapturingEngine() override
    {
        gEngine = mPreviousEngine;
        gLogRelease = mPreviousCategory;
    }

    void Log(LogPriority priority, unsigned int category, const char* format, ...) const override
    {
        char text[2048];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        CriticalSectionLock lock(mLock);
        mRecords.push_back({priority, category, text});
    }

    struct Record
    {
        LogPriority mPriority;
        unsigned int mCategory;
        std::string mText;
    };

    std::vector<Record> Records() const
    {
        CriticalSectionLock lock(mLock);
        return mRecords;
    }
    // True when some error record contains the text.
    bool Logged(const std::string& text) const
    {
        for (const Record& record : Records())
        {
            if (record.mPriority == kLogError && record.mText.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
    void Clear()
    {
        CriticalSectionLock lock(mLock);
        mRecords.clear();
    }

private:
    Engine* mPreviousEngine;
    unsigned int mPreviousCategory;
    mutable CriticalSection mLock;
    mutable std::vector<Record> mRecords;
};

} // namespace GAME::test
