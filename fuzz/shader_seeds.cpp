// Seeds for the shader reader: a file with a section for two generations, one with every value
// type, an empty section, one whose only section is for another generation, and one from the
// text form whose pass binds every state kind.
#include "lib/shaderwriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

// Builds shader sections, most of them field by field and the last by parsing a text description,
// then has BuildShaderFile turn each list of sections into the bytes of one seed. Later sections
// start as copies of earlier ones, so a section must be complete before it is copied.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const char* name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes); };

    using namespace GAME;
    ShaderFileSection current;
    current.name = "DirectX11";
    current.parameters = {
        {"world", 4, 1, -1}, {"tint", 9, 2, 1}, {"bones", 3, 16, -1}, {"diffuse", 7, 1, -1}};
    ShaderFileValue vertex;
    vertex.type = 5;
    vertex.constants = {{0, 0, 4, 0, 0}, {4, 0, 1, 1, 1}, {4294967295u, 0, 16, 0, 2}};
    vertex.code = "vs code";
    ShaderFileValue pixel;
    pixel.type = 6;
    pixel.constants = {{0, 0, 1, 0, 1}};
    pixel.code = "ps code";
    ShaderFileValue tint;
    tint.type = 9;
    tint.floats = {1.0f, 0.5f, 0.25f};
    ShaderFileValue blend;
    blend.type = 0;
    blend.integer = 5;
    // Order matters, since bindings and defaults refer to values by position: vertex is 0, tint 1,
    // blend 2, pixel 3, and the binding {2, 0, 1, 3} ends in pixel's 3.
    current.values = {vertex, tint, blend, pixel};
    current.styles = {{"Opaque", 0, {{{1, 0, 1, 0}, {2, 0, 1, 3}, {0, 0, 0, 3}, {3, 0, 1, 2}}}},
                      {"Glow", 5, {{{1, 0, 1, 0}}, {{22, 0, 0, 1}, {25, 0, 1, 1}}}}};
    ShaderFileSection other = current;
    other.name = "GeForce6";
    // Drops Glow from the copy only; current keeps both styles.
    other.styles.pop_back();
    write("two_generations.ssh", BuildShaderFile({other, current}));

    ShaderFileSection types;
    types.name = "DirectX11";
    // Types 5 to 7 are left out; 5 and 6 appear above with code and constants. Each value gets an
    // integer, floats and text alike, whatever its type.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 10u, 11u, 12u, 13u, 14u})
    {
        ShaderFileValue value;
        value.type = type;
        value.integer = 1;
        value.floats = {1.0f, 2.0f, 3.0f, 4.0f};
        value.text = "text";
        types.values.push_back(value);
    }
    write("every_value.ssh", BuildShaderFile({types}));

    ShaderFileSection empty;
    empty.name = "DirectX11";
    write("empty_section.ssh", BuildShaderFile({empty}));
    write("other_generation_only.ssh", BuildShaderFile({other}));

    // The pass comes last because the loop below appends its bind lines to it. The default four is
    // named before the line that declares it.
    std::string text =
        "section DirectX11\nparameter tint float4 1 default four\nparameter bones float4x3 4\n"
        "value two int 2\nvalue half float 0.5\nvalue four float4 1 2 3 4\n"
        "value rock texture \"Textures/Rock.dds\"\nvalue vs vertexshader \"vs\"\n"
        "constant array 0 12 param bones\nconstant 4 0 1 param tint\nconstant 5 0 1 value half\n"
        "style every 3\npass\n";
    for (int kind = 0; kind <= 31; ++kind)
    {
        // Zero is tested first because it also divides by 3. Kind 3 gives "bind 3 1 param tint",
        // kind 4 "bind 4 1 value two".
        const char* source = kind == 0       ? "value rock"
                             : kind == 1     ? "value vs"
                             : kind % 3 == 0 ? "param tint"
                                             : "value two";
        text += "bind " + std::to_string(kind) + " 1 " + source + "\n";
    }
    std::vector<ShaderFileSection> kinds;
    std::string error;
    if (!ParseShaderDescription(text, kinds, error))
    {
        return 1;
    }
    write("every_kind.ssh", BuildShaderFile(kinds));
    return 0;
}
