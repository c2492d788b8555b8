#pragma once
// Writes compiled shader files: "SSH" and version 4, then sections of (u32 name length, name,
// u32 size, bytes). A section holds chunks of (u32 type, u32 size, payload): 0 parameters,
// 1 values, 2 styles. Integers are little-endian u32; floats 32-bit.
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

struct ShaderFileParameter
{
    std::string name;
    uint32_t type = 10;
    uint32_t elements = 1;
    // An index into the section's values; negative writes "no default".
    int64_t defaultIndex = -1;
};

// Register, offset, count, literal flag, index: a shader constant fed from a value or parameter.
struct ShaderFileConstant
{
    uint32_t reg = 0;
    uint32_t offset = 0;
    uint32_t count = 1;
    uint32_t literal = 0;
    uint32_t index = 0;
};

struct ShaderFileValue
{
    uint32_t type = 10;
    // Types 0 and 1: the word; 8 to 11: the floats (2, 3, 1 or 4 are written, missing ones 0).
    int32_t integer = 0;
    std::vector<float> floats;
    // Types 2 and 15: the string or texture file name.
    std::string text;
    // Types 5 and 6: the constant bindings and the compiled code.
    std::vector<ShaderFileConstant> constants;
    std::string code;
    // When set, the code size word written in place of code.size() (to describe damaged files).
    int64_t codeSizeOverride = -1;
};

// Kind, argument, literal flag, index.
struct ShaderFileBinding
{
    uint32_t kind = 0;
    uint32_t argument = 0;
    uint32_t literal = 0;
    uint32_t index = 0;
};

struct ShaderFileStyle
{
    std::string name;
    int32_t sortOrder = 0;
    std::vector<std::vector<ShaderFileBinding>> passes;
};

struct ShaderFileSection
{
    std::string name;
    std::vector<ShaderFileParameter> parameters;
    std::vector<ShaderFileValue> values;
    std::vector<ShaderFileStyle> styles;
};

// The bytes of one value's record in a value chunk (type word and payload).
std::string ShaderValueBytes(const ShaderFileValue& value);

// The text form of a shader file's sections, one statement per line ("//" comments; names with
// punctuation such as file names and code blobs in double quotes):
//
//   section DirectX11
//   parameter world float4x3 [elements] [default <value label>]
//   value <label> <type> <payload>    int/bool n; float, float2-4 floats; string and texture a
//                                     name; vertexshader/pixelshader the code; others none
//   constant <register|array> <offset> <count> param <name> | value <label>
//                                     (a constant binding of the last shader value)
//   style <name> [sort order]
//   pass
//   bind <kind> [argument] param <name> | value <label>
//
// Types and kinds are numbers or names (int, float3, vertexshader ...; srcblend, cullmode ...);
// "texture" is a device texture for a parameter and a texture by file for a value. Values and
// parameters may be named before they are declared within their section. False with a message
// naming the line when the text does not describe a file; `lineShift` is added to that line's
// number, for a caller that put lines of its own before the text.
bool ParseShaderDescription(const std::string& text, std::vector<ShaderFileSection>& sections,
                            std::string& error, int lineShift = 0);

// The statements above as a reader of shadertool's output needs them, with every type and
// binding kind by name.
std::string DescribeShaderStatements();

// A whole file, its sections in order. A section without parameters, values or styles still
// writes those chunks with a count of 0.
std::string BuildShaderFile(const std::vector<ShaderFileSection>& sections);

} // namespace GAME
