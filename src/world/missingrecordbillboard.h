#pragma once
// The editor's stand-in for an entity whose record the database does not hold: a billboard
// shown where the entity stands, under the record's name, that keeps the entity's extra data as
// its level file held it and writes it back unchanged, so that saving the level loses nothing
// of the entity a later database may make again.
#include "fx/billboard.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class MissingRecordBillboard : public Billboard
{
    GAME_RTTI_DECLARE(MissingRecordBillboard)

public:
    MissingRecordBillboard() = default;

    // The bytes are kept as they are: they belong to a class this billboard is not.
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;

    const std::vector<uint8_t>& GetKeptData() const { return mData; }

private:
    std::vector<uint8_t> mData;
};

} // namespace GAME
