#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace GAME
{

// The bytes of one video file.
class TheoraDataSource
{
public:
    TheoraDataSource() = default;
    virtual ~TheoraDataSource() = default;
    TheoraDataSource(const TheoraDataSource&) = delete;
    TheoraDataSource& operator=(const TheoraDataSource&) = delete;

    // Up to `size` bytes at the position; the count read, 0 at the end or on failure.
    virtual int Read(void* buffer, int size) = 0;
    // False when the position lies outside the data.
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint64_t Tell() const = 0;
    // A name for log lines.
    virtual std::string Repr() const = 0;
};

// A file opened by its path, read through the C library.
class TheoraFileDataSource : public TheoraDataSource
{
public:
    explicit TheoraFileDataSource(const std::string& fileName);
    ~TheoraFileDataSource() override;

    bool IsOpen() const { return mFile != nullptr; }
    int Read(void* buffer, int size) override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() const override { return mSize; }
    uint64_t Tell() const override;
    std::string Repr() const override { return mFileName; }

private:
    std::string mFileName;
    FILE* mFile = nullptr;
    uint64_t mSize = 0;
};

// Bytes held in memory (fuzzing, tests).
class TheoraMemoryDataSource : public TheoraDataSource
{
public:
    TheoraMemoryDataSource(const void* data, size_t size, const std::string& name);

    int Read(void* buffer, int size) override;
    bool Seek(uint64_t position) override;
    uint64_t GetSize() const override { return mData.size(); }
    uint64_t Tell() const override { return mPosition; }
    std::string Repr() const override { return mName; }

private:
    std::vector<uint8_t> mData;
    uint64_t mPosition = 0;
    std::string mName;
};

} // namespace GAME
