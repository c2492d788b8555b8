#pragma once
// A named token that the game's triggers set, test and save. The engine only supplies the type,
// its comparison and its stored forms: a block of named properties of a property stream, and a
// string of the checked save stream.
#include <string>

namespace GAME
{

class CheckedReader;
class CheckedWriter;
class IOStream;

class TriggerToken
{
public:
    TriggerToken() = default;
    explicit TriggerToken(std::string name) : mName(std::move(name)) {}
    TriggerToken(const TriggerToken&) = default;
    TriggerToken& operator=(const TriggerToken&) = default;
    virtual ~TriggerToken() = default;

    // Names compare as exact strings: case matters.
    bool operator==(const TriggerToken& other) const { return mName == other.mName; }
    bool operator!=(const TriggerToken& other) const { return !(*this == other); }

    // One block of "name", "fileReferenceCount" and that many "fileReference" strings, in the
    // stream's direction. Tokens no longer carry file references: a writer stores a count of 0
    // and a reader consumes and drops whatever references an older file holds.
    void StreamProperties(IOStream* stream);
    // The name as one checked string; false (name empty) when the stream does not hold it.
    bool ReadProperties(CheckedReader& reader);
    void WriteProperties(CheckedWriter& writer) const;

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }

private:
    std::string mName;
};

} // namespace GAME
