/*
 * Turns a text description of shaders into sections in memory, and sections into the bytes of a
 * shader file. ParseShaderDescription splits the text into statements, and DescriptionReader walks
 * them twice: once to number the declared names of each section, once to fill the sections.
 * References between statements thereby become indexes, so the order of declarations decides the
 * numbers in the file. BuildShaderFile writes those indexes without checking them, which lets
 * hand-made sections hold any. The help text takes its type and kind names from the tables the
 * parser searches.
 */
#include "lib/shaderwriter.h"

#include "io/basictextparser.h"
#include "lib/byteappend.h"

#include <charconv>
#include <cstring>
#include <unordered_map>

namespace GAME
{

namespace
{

// memcpy keeps the bit pattern, where a cast would convert the number: 1.0f is written as
// 0x3F800000.
void PutFloat(std::string& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    AppendU32(out, bits);
}

void PutText(std::string& out, const std::string& text)
{
    AppendU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// The length covers the payload alone, not the eight bytes of type and length before it.
void PutChunk(std::string& out, uint32_t type, const std::string& payload)
{
    AppendU32(out, type);
    AppendU32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
}

// Types 12 and 13 have no entry in kTypeNames, so a description reaches them by number only. Zero
// means that the type carries no floats, which ReadValue uses to refuse a payload for it.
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

// Writes the type word and then a payload whose layout follows from the type alone, so a reader
// can find the next value without an overall length.
std::string ShaderValueBytes(const ShaderFileValue& value)
{
    std::string out;
    AppendU32(out, value.type);
    switch (value.type)
    {
    case 0:
    case 1:
        // A bool takes a full 32-bit word like an int, and -1 becomes 0xFFFFFFFF.
        AppendU32(out, static_cast<uint32_t>(value.integer));
        break;
    case 2:
    case 7:
    case 15:
        PutText(out, value.text);
        break;
    case 5:
    case 6:
        AppendU32(out, static_cast<uint32_t>(value.constants.size()));
        for (const ShaderFileConstant& c : value.constants)
        {
            // Each constant takes five words, 20 bytes, in exactly this order.
            for (uint32_t word : {c.reg, c.offset, c.count, c.literal, c.index})
            {
                AppendU32(out, word);
            }
        }
        // The override changes only the size written; the code bytes still follow in full, so the
        // two can be made to disagree.
        AppendU32(out, value.codeSizeOverride >= 0 ? static_cast<uint32_t>(value.codeSizeOverride)
                                                   : static_cast<uint32_t>(value.code.size()));
        out += value.code;
        break;
    default:
        for (uint32_t i = 0; i < FloatCount(value.type); ++i)
        {
            // Missing numbers become zero and surplus ones are ignored, which keeps the payload
            // length tied to the type: a float3 holding only 2 is written as 2, 0, 0.
            PutFloat(out, i < value.floats.size() ? value.floats[i] : 0.0f);
        }
        break;
    }
    return out;
}

std::string BuildShaderFile(const std::vector<ShaderFileSection>& sections)
{
    std::string out = "SSH";
    // The byte with value 4, not the digit '4'.
    out += char(4);
    for (const ShaderFileSection& section : sections)
    {
        std::string parameters;
        AppendU32(parameters, static_cast<uint32_t>(section.parameters.size()));
        for (const ShaderFileParameter& p : section.parameters)
        {
            PutText(parameters, p.name);
            AppendU32(parameters, p.type);
            AppendU32(parameters, p.elements);
            AppendU32(parameters, 0);
            AppendU32(parameters, 0);
            // The flag separates no default from a default at index 0: -1 is written as 0, 0,
            // while 0 becomes 1, 0 and 3 becomes 1, 3.
            AppendU32(parameters, p.defaultIndex >= 0 ? 1u : 0u);
            AppendU32(parameters, p.defaultIndex >= 0 ? static_cast<uint32_t>(p.defaultIndex) : 0u);
        }
        std::string values;
        AppendU32(values, static_cast<uint32_t>(section.values.size()));
        for (const ShaderFileValue& v : section.values)
        {
            values += ShaderValueBytes(v);
        }
        std::string styles;
        AppendU32(styles, static_cast<uint32_t>(section.styles.size()));
        for (const ShaderFileStyle& s : section.styles)
        {
            PutText(styles, s.name);
            AppendU32(styles, static_cast<uint32_t>(s.sortOrder));
            AppendU32(styles, static_cast<uint32_t>(s.passes.size()));
            for (const std::vector<ShaderFileBinding>& pass : s.passes)
            {
                AppendU32(styles, static_cast<uint32_t>(pass.size()));
                for (const ShaderFileBinding& b : pass)
                {
                    for (uint32_t word : {b.kind, b.argument, b.literal, b.index})
                    {
                        AppendU32(styles, word);
                    }
                }
            }
        }
        // The chunks are gathered first because the section's byte length stands before them.
        // PutText serves here for any bytes, as it writes a length and then the content.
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

namespace GAME
{

namespace
{

// A name's position is its type number in the file and in the switches above, so entries must not
// be reordered: "vertexshader" is 5 and "float4" is 11.
const char* const kTypeNames[] = {"int",         "bool",    "string", "float4x3", "float4x4", "vertexshader",
                                  "pixelshader", "texture", "float2", "float3",   "float",    "float4"};
// Kinds 12 to 14 do nothing and have no name.
const char* const kKindNames[] = {"texture",
                                  "vertexshader",
                                  "pixelshader",
                                  "srcblend",
                                  "dstblend",
                                  "depthfunc",
                                  "alphafunc",
                                  "alpharef",
                                  "depthtest",
                                  "cullmode",
                                  "addressu",
                                  "addressv",
                                  "",
                                  "",
                                  "",
                                  "magfilter",
                                  "minfilter",
                                  "mipfilter",
                                  "stencilenable",
                                  "depthwrite",
                                  "depthbias",
                                  "slopebias",
                                  "blendfactor",
                                  "alphablend",
                                  "stencilfunc",
                                  "stencilref",
                                  "stencilmask",
                                  "stencilpass",
                                  "stencilfail",
                                  "srgb",
                                  "alphatocoverage"};

// The reader takes words[0] without a test, so a statement must hold at least one word;
// SplitStatements keeps that rule.
struct Statement
{
    uint32_t line = 0;
    std::vector<std::string> words;
};

// The whole word must be a number: "12x", "-1" and 4294967296 are refused. The output may be
// changed even then, since "12x" stores 12 before the end test fails.
bool ToU32(const std::string& word, uint32_t& out)
{
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, out);
    return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

// Takes a leading minus but no plus, as from_chars does.
bool ToI32(const std::string& word, int32_t& out)
{
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, out);
    return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

// from_chars ignores the locale, so the decimal separator is a point everywhere. "1e-3" passes and
// "0.5f" does not, because of the trailing letter.
bool ToFloat(const std::string& word, float& out)
{
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, out);
    return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

// A name from the list or a number.
template <size_t N> bool Lookup(const char* const (&names)[N], const std::string& word, uint32_t& out)
{
    // Names are tried before numbers, so "float3" in the type table gives 9. A number is not held
    // against the table's length, which lets a description use types and kinds that have no name.
    for (size_t i = 0; i < N; ++i)
    {
        if (word == names[i] && names[i][0] != '\0')
        {
            out = uint32_t(i);
            return true;
        }
    }
    return ToU32(word, out);
}

std::vector<Statement> SplitStatements(const std::string& text, int lineShift)
{
    std::vector<Statement> statements;
    BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
    for (;;)
    {
        parser.SkipWhiteSpace();
        if (parser.IsAtEnd())
        {
            break;
        }
        Statement statement;
        // Read before GetLine moves the parser on, so errors name the line where the statement
        // starts.
        statement.line = uint32_t(int64_t(parser.GetLineNumber()) + lineShift);
        const std::string line = parser.GetLine();
        // A second parser sees this line only, which keeps a statement from running on into the
        // next one.
        BasicTextParser<char> words(line.data(), uint32_t(line.size()));
        words.SetStripQuotes(true);
        for (words.SkipWhiteSpace(); !words.IsAtEnd(); words.SkipWhiteSpace())
        {
            statement.words.push_back(words.GetToken());
        }
        if (!statement.words.empty())
        {
            statements.push_back(std::move(statement));
        }
    }
    return statements;
}

// Reads the statements of one description into a section list that must start out empty, because
// mSection indexes both that list and the name tables. Sections are appended as they are read, so
// after an error the list is left partly filled.
class DescriptionReader
{
public:
    explicit DescriptionReader(std::vector<ShaderFileSection>& sections) : mSections(sections) {}

    bool Read(const std::vector<Statement>& statements, std::string& error)
    {
        // Names first, so statements may refer to what a later line declares.
        int section = -1;
        mParameters.clear();
        mValues.clear();
        for (const Statement& s : statements)
        {
            const std::string& verb = s.words[0];
            if (verb == "section")
            {
                ++section;
                mParameters.emplace_back();
                mValues.emplace_back();
            }
            else if (section >= 0 && (verb == "parameter" || verb == "value") && s.words.size() > 1)
            {
                auto& names = verb == "parameter" ? mParameters.back() : mValues.back();
                const uint32_t index = uint32_t(names.size());
                // An index is the position among the section's declarations of that sort: the
                // second value gets 1. Parameters and values have separate tables, so one of each
                // may share a name.
                if (!names.emplace(s.words[1], index).second)
                {
                    return Fail(s, error, "'" + s.words[1] + "' is declared twice");
                }
            }
        }
        // Adds one entry for each numbered declaration in the same order, so the indexes from the
        // first loop fit the lists. Declarations that loop passed over, such as a parameter before
        // any section, fail here with a message.
        for (const Statement& s : statements)
        {
            if (!ReadStatement(s, error))
            {
                return false;
            }
        }
        return true;
    }

private:
    // Always returns false, so a caller can report and leave in one statement.
    static bool Fail(const Statement& s, std::string& error, const std::string& why)
    {
        error = "line " + std::to_string(s.line) + ": " + why;
        return false;
    }

    // "param <name>" or "value <label>" at words[at]: the literal flag and index.
    bool ReadReference(const Statement& s, size_t at, uint32_t& literal, uint32_t& index, std::string& error)
    {
        // The reference must end the statement. In "constant 0 0 1 param lightColor" it starts at
        // word 4, so there must be exactly six words.
        if (s.words.size() != at + 2 || (s.words[at] != "param" && s.words[at] != "value"))
        {
            return Fail(s, error, "expected 'param <name>' or 'value <label>' at the end");
        }
        literal = s.words[at] == "value" ? 1 : 0;
        // Only the current section's tables are searched, so a reference cannot reach into another
        // section.
        const auto& names = literal != 0 ? mValues[mSection] : mParameters[mSection];
        const auto found = names.find(s.words[at + 1]);
        if (found == names.end())
        {
            return Fail(s, error, "nothing is declared as '" + s.words[at + 1] + "'");
        }
        index = found->second;
        return true;
    }

    bool ReadStatement(const Statement& s, std::string& error)
    {
        const std::vector<std::string>& w = s.words;
        if (w[0] == "section")
        {
            if (w.size() != 2)
            {
                return Fail(s, error, "a section takes one name");
            }
            mSection = mSections.size();
            mSections.emplace_back();
            mSections.back().name = w[1];
            return true;
        }
        // The empty test must come first, as size() - 1 wraps round on an empty list.
        if (mSections.empty() || mSection != mSections.size() - 1)
        {
            return Fail(s, error, "'" + w[0] + "' before the first section");
        }
        ShaderFileSection& section = mSections.back();
        if (w[0] == "parameter")
        {
            ShaderFileParameter parameter;
            if (w.size() < 3 || !Lookup(kTypeNames, w[2], parameter.type))
            {
                return Fail(s, error, "a parameter takes a name and a type");
            }
            size_t at = 3;
            // A third argument other than "default" has to be the element count. In "parameter c
            // float4 8 default d" the 8 moves the position to 4, leaving exactly two words for the
            // default.
            if (at < w.size() && w[at] != "default")
            {
                if (!ToU32(w[at], parameter.elements))
                {
                    return Fail(s, error, "the element count '" + w[at] + "' is not a number");
                }
                ++at;
            }
            if (at < w.size())
            {
                // The fallback avoids reading past the last word when the label is absent; the
                // word count test below then refuses the statement whatever the search found.
                const auto found = mValues[mSection].find(at + 1 < w.size() ? w[at + 1] : std::string());
                if (w[at] != "default" || at + 2 != w.size() || found == mValues[mSection].end())
                {
                    return Fail(s, error, "expected 'default <value label>' at the end");
                }
                parameter.defaultIndex = found->second;
            }
            parameter.name = w[1];
            section.parameters.push_back(parameter);
            return true;
        }
        if (w[0] == "value")
        {
            return ReadValue(s, section, error);
        }
        if (w[0] == "constant")
        {
            ShaderFileConstant constant;
            // A constant joins the value declared last, so it must come before any other value is
            // declared.
            if (section.values.empty() ||
                (section.values.back().type != 5 && section.values.back().type != 6))
            {
                return Fail(s, error, "a constant follows a vertexshader or pixelshader value");
            }
            if (w.size() < 4 || (w[1] != "array" && !ToU32(w[1], constant.reg)) ||
                !ToU32(w[2], constant.offset) || !ToU32(w[3], constant.count))
            {
                return Fail(s, error, "a constant takes a register (or 'array'), an offset and a count");
            }
            // 0xFFFFFFFF marks an array in place of a register number. The test above skips the
            // number parse for that word, so the field has to be set here.
            constant.reg = w[1] == "array" ? 0xFFFFFFFFu : constant.reg;
            if (!ReadReference(s, 4, constant.literal, constant.index, error))
            {
                return false;
            }
            section.values.back().constants.push_back(constant);
            return true;
        }
        if (w[0] == "style")
        {
            ShaderFileStyle style;
            if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && !ToI32(w[2], style.sortOrder)))
            {
                return Fail(s, error, "a style takes a name and an optional sort order");
            }
            style.name = w[1];
            section.styles.push_back(style);
            return true;
        }
        if (w[0] == "pass")
        {
            // Each pass starts without bindings and belongs to the latest style, so bindings that
            // follow no longer reach the pass before it.
            if (section.styles.empty() || w.size() != 1)
            {
                return Fail(s, error, "a pass stands alone after its style");
            }
            section.styles.back().passes.emplace_back();
            return true;
        }
        if (w[0] == "bind")
        {
            ShaderFileBinding binding;
            // A new style has no pass yet, so a binding straight after it is refused rather than
            // added to the previous style's last pass.
            if (section.styles.empty() || section.styles.back().passes.empty())
            {
                return Fail(s, error, "a binding follows its pass");
            }
            if (w.size() < 2 || !Lookup(kKindNames, w[1], binding.kind))
            {
                return Fail(s, error, "a binding takes a kind");
            }
            size_t at = 2;
            // The argument is optional: "bind texture 1 param t" has its reference at word 3,
            // "bind vertexshader value vs" at word 2. Without one, the binding keeps its initial
            // argument.
            if (at < w.size() && w[at] != "param" && w[at] != "value")
            {
                if (!ToU32(w[at], binding.argument))
                {
                    return Fail(s, error, "the argument '" + w[at] + "' is not a number");
                }
                ++at;
            }
            if (!ReadReference(s, at, binding.literal, binding.index, error))
            {
                return false;
            }
            section.styles.back().passes.back().push_back(binding);
            return true;
        }
        return Fail(s, error, "unknown statement '" + w[0] + "'");
    }

    // Checks the payload's word count and content against the type and stores the value only when
    // both fit. The label is not stored: it exists only in the name table and in messages.
    bool ReadValue(const Statement& s, ShaderFileSection& section, std::string& error)
    {
        const std::vector<std::string>& w = s.words;
        ShaderFileValue value;
        if (w.size() < 3 || !Lookup(kTypeNames, w[2], value.type))
        {
            return Fail(s, error, "a value takes a label and a type");
        }
        // In the value table a texture is named by its file.
        value.type = value.type == 7 ? 15 : value.type;
        const size_t payload = w.size() - 3;
        const uint32_t floats = FloatCount(value.type);
        bool ok = true;
        switch (value.type)
        {
        case 0:
        case 1:
            // The count is tested first, since w[3] exists only with a payload. A bool is written
            // as a number here, so "true" is refused.
            ok = payload == 1 && ToI32(w[3], value.integer);
            break;
        case 2:
        case 15:
            ok = payload == 1;
            value.text = ok ? w[3] : std::string();
            break;
        case 5:
        case 6:
            ok = payload == 1;
            value.code = ok ? w[3] : std::string();
            break;
        default:
            // Types without floats have a count of zero, so for them any payload word is an error.
            ok = payload == floats;
            value.floats.resize(floats);
            // Testing ok in the condition keeps the loop from reading missing words after a wrong
            // count, and stops it at the first bad number.
            for (size_t i = 0; ok && i < floats; ++i)
            {
                ok = ToFloat(w[3 + i], value.floats[i]);
            }
            break;
        }
        if (!ok)
        {
            return Fail(s, error, "the payload of value '" + w[1] + "' does not fit its type");
        }
        section.values.push_back(value);
        return true;
    }

    std::vector<ShaderFileSection>& mSections;
    size_t mSection = 0;
    // Per section, parameter names and value labels to their indexes.
    std::vector<std::unordered_map<std::string, uint32_t>> mParameters;
    std::vector<std::unordered_map<std::string, uint32_t>> mValues;
};

} // namespace

// Fills a local list and hands it over only on success, so after a failure the caller's sections
// are unchanged and error holds the first problem found. Success replaces earlier sections rather
// than adding to them, and leaves error as it was.
bool ParseShaderDescription(const std::string& text, std::vector<ShaderFileSection>& sections,
                            std::string& error, int lineShift)
{
    std::vector<ShaderFileSection> parsed;
    DescriptionReader reader(parsed);
    if (!reader.Read(SplitStatements(text, lineShift), error))
    {
        return false;
    }
    sections = std::move(parsed);
    return true;
}

// The name lists come from the lookup tables, so a new type or kind appears here by itself; the
// statement forms are plain text and must be edited along with ReadStatement.
std::string DescribeShaderStatements()
{
    std::string text =
        "A shader description has one statement a line; \"//\" starts a comment, and names with\n"
        "punctuation (file names, code) stand in double quotes.\n"
        "\n"
        "  section <generation>        what follows is for that render generation (shadertool\n"
        "                              generations lists them); without any section line the\n"
        "                              description is written for every generation\n"
        "  parameter <name> <type> [elements] [default <value label>]\n"
        "                              a value the engine or a material sets by name\n"
        "  value <label> <type> <payload>\n"
        "                              a literal: int and bool a number, float to float4 their\n"
        "                              numbers, string a text, texture a texture file,\n"
        "                              vertexshader and pixelshader their code\n"
        "  constant <register|array> <offset> <count> param <name> | value <label>\n"
        "                              feeds a register of the last vertexshader or pixelshader value\n"
        "  style <name> [sort order]   a way of drawing, chosen by name: the engine's text draws with\n"
        "                              the style \"normal\" of shaders/basictexture.ssh\n"
        "  pass                        the next pass of the last style\n"
        "  bind <kind> [argument] param <name> | value <label>\n"
        "                              a state of the last pass, from a parameter or a value\n"
        "\n"
        "Types (or their numbers):";
    for (const char* name : kTypeNames)
    {
        text += std::string(" ") + name;
    }
    text += "\nBinding kinds (or their numbers; texture takes the texture stage as its argument):";
    for (const char* name : kKindNames)
    {
        // Kinds without a name would leave stray gaps in the list.
        if (name[0] != '\0')
        {
            text += std::string(" ") + name;
        }
    }
    return text + "\n";
}

} // namespace GAME
