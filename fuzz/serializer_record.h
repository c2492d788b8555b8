#pragma once
// The variables the serializer seeds are written from and the fuzz target reads into, and the
// record they are compared with.
#include "io/basictextparser.h"
#include "io/loadtable.h"
#include "io/serializer.h"

#include <string>

namespace GAME::fuzz
{

struct SerializedObject
{
    std::string name = "object";
    std::string description;
    int level = 1;
    unsigned int flags = 0;
    float scale = 1.0f;
    bool active = false;

    void Register(Serializer& serializer)
    {
        serializer.Register("name", name);
        serializer.Register("description", description);
        serializer.Register("level", level);
        serializer.Register("flags", flags);
        serializer.Register("scale", scale);
        serializer.Register("active", active);
    }
};

inline void ReadRecord(LoadTable& record)
{
    const std::string text = "name,object,level,1,scale,1.0,";
    BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
    record.Deserialize(parser);
}

} // namespace GAME::fuzz
