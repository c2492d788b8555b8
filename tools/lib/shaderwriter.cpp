#include "lib/shaderwriter.h"

#include <cstring>

namespace GAME
{

namespace
{

void PutU32(std::string& out, uint32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

void PutFloat(std::string& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

void PutText(std::string& out, const std::string& text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void PutChunk(std::string& out, uint32_t type, const std::string& payload)
{
    PutU32(out, type);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
}

uint32_t FloatCount(uint32_t type)
{
    switch (type)
    {
    case 8:
        return 2;
    case 9:
    case 12:
        return 3;
    case 10:
        return 1;
    case 11:
    case 13:
        return 4;
    default:
        return 0;
    }
}

} // namespace

std::string ShaderValueBytes(const ShaderFileValue& value)
{
    std::string out;
    PutU32(out, value.type);
    switch (value.type)
    {
    case 0:
    case 1:
        PutU32(out, static_cast<uint32_t>(value.integer));
        break;
    case 2:
    case 7:
    case 15:
        PutText(out, value.text);
        break;
    case 5:
    case 6:
        PutU32(out, static_cast<uint32_t>(value.constants.size()));
        for (const ShaderFileConstant& c : value.constants)
        {
            for (uint32_t word : {c.reg, c.offset, c.count, c.literal, c.index})
            {
                PutU32(out, word);
            }
        }
        PutU32(out, value.codeSizeOverride >= 0 ? static_cast<uint32_t>(value.codeSizeOverride)
                                                : static_cast<uint32_t>(value.code.size()));
        out += value.code;
        break;
    default:
        for (uint32_t i = 0; i < FloatCount(value.type); ++i)
        {
            PutFloat(out, i < value.floats.size() ? value.floats[i] : 0.0f);
        }
        break;
    }
    return out;
}

std::string BuildShaderFile(const std::vector<ShaderFileSection>& sections)
{
    std::string out = "SSH";
    out += char(4);
    for (const ShaderFileSection& section : sections)
    {
        std::string parameters;
        PutU32(parameters, static_cast<uint32_t>(section.parameters.size()));
        for (const ShaderFileParameter& p : section.parameters)
        {
            PutText(parameters, p.name);
            PutU32(parameters, p.type);
            PutU32(parameters, p.elements);
            PutU32(parameters, 0);
            PutU32(parameters, 0);
            PutU32(parameters, p.defaultIndex >= 0 ? 1u : 0u);
            PutU32(parameters, p.defaultIndex >= 0 ? static_cast<uint32_t>(p.defaultIndex) : 0u);
        }
        std::string values;
        PutU32(values, static_cast<uint32_t>(section.values.size()));
        for (const ShaderFileValue& v : section.values)
        {
            values += ShaderValueBytes(v);
        }
        std::string styles;
        PutU32(styles, static_cast<uint32_t>(section.styles.size()));
        for (const ShaderFileStyle& s : section.styles)
        {
            PutText(styles, s.name);
            PutU32(styles, static_cast<uint32_t>(s.sortOrder));
            PutU32(styles, static_cast<uint32_t>(s.passes.size()));
            for (const std::vector<ShaderFileBinding>& pass : s.passes)
            {
                PutU32(styles, static_cast<uint32_t>(pass.size()));
                for (const ShaderFileBinding& b : pass)
                {
                    for (uint32_t word : {b.kind, b.argument, b.literal, b.index})
                    {
                        PutU32(styles, word);
                    }
                }
            }
        }
        std::string body;
        PutChunk(body, 0, parameters);
        PutChunk(body, 1, values);
        PutChunk(body, 2, styles);
        PutText(out, section.name);
        PutText(out, body);
    }
    return out;
}

} // namespace GAME
