#pragma once
// Writes ZIP files the engine's ZIP reader reads: local headers with their data, the central
// directory and the end record, stored or raw-deflated entries through zlib.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class ZipWriter
{
public:
    enum Method
    {
        kStored = 0,
        kDeflated = 8,
    };

    // `extra` is written as the local header's extra field (the directory's stays empty).
    void AddFile(const std::string& name, const std::string& data, Method method = kDeflated,
                 const std::string& extra = std::string());
    // Text after the end record, announced by its comment length.
    void SetComment(const std::string& comment) { mComment = comment; }

    std::string Build() const;
    bool WriteFile(const std::string& path) const;

private:
    struct Entry
    {
        std::string mName;
        std::string mData;
        Method mMethod;
        std::string mExtra;
    };
    std::vector<Entry> mEntries;
    std::string mComment;
};

} // namespace GAME
