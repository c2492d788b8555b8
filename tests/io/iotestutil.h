#pragma once
// Helpers shared by the file tests: file writing beside the shared scratch folders and the
// engine that keeps the "Release" records the code under test logs.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace GAME::test
{

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace GAME::test
