/*
 * Wraps two filesystem calls in their error_code forms, so that a failure comes back as false
 * instead of as an exception.
 */
#include "demofiles.h"

#include <cstdio>

bool MakeDemoFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error is tested rather than the call's result, which is also false when the folder
    // already exists.
    if (error)
    {
        std::fprintf(stderr, "demo: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

bool DemoFileExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}
