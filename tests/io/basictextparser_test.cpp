/*
 * Feeds short texts to a parser that reads them as tokens, delimited runs or whole lines, and
 * compares the results with tables of expected strings. Two helpers drain a parser until it
 * reports its end, so a row also shows whether an empty string comes last. Comments vanish, and
 * conditional directives choose which text is read. Defines and modes are set before the first
 * read, because reading moves the position forward.
 */
#include "io/basictextparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Trailing blanks and comments add no token, but a directive still unread at the end does: the
// last call passes it, finds nothing more and returns an empty string.
std::vector<std::string> Tokens(const std::string& text, bool stripQuotes = false,
                                const std::vector<std::string>& defines = {})
{
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    parser.SetStripQuotes(stripQuotes);
    for (const std::string& d : defines)
    {
        parser.AddDefine(d);
    }
    std::vector<std::string> out;
    while (!parser.IsAtEnd())
    {
        out.push_back(parser.GetToken());
    }
    return out;
}

// No define is added here, so #ifdef blocks are skipped and #ifndef blocks are kept.
std::vector<std::string> Lines(const std::string& text)
{
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    std::vector<std::string> out;
    while (!parser.IsAtEnd())
    {
        out.push_back(parser.GetLine());
    }
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(BasicTextParser, TokensCommentsAndDirectives)
{
    struct Case
    {
        const char* text;
        bool strip;
        V defines;
        V expected;
    };
    // A slash right after a comment's opening star does not close it, since one star cannot serve
    // both ends. #ifdefX is read like #ifdef X. An #endif without an open block ends the reading,
    // so the b after it is not returned.
    const Case cases[] = {
        // Words, punctuation and quoted strings.
        {"alpha beta", false, {}, {"alpha", "beta"}},
        {"a-b.c_d=1,2", false, {}, {"a-b.c_d", "=", "1", ",", "2"}},
        {"(x)", false, {}, {"(", "x", ")"}},
        {"caf\xC3\xA9 \x01x", false, {}, {"caf\xC3\xA9", "\x01x"}},
        {"\"two words\" next", false, {}, {"\"two words\"", "next"}},
        {"\"two words\" next", true, {}, {"two words", "next"}},
        {"\"line\nbreak\"", true, {}, {"line\nbreak"}},
        {"\"open to the end", false, {}, {"\"open to the end"}},
        {"\"open to the end", true, {}, {"open to the end"}},
        // Comments.
        {"one /* between */ two", false, {}, {"one", "two"}},
        {"one // rest of line\ntwo", false, {}, {"one", "two"}},
        {"a /*/ still inside */ b", false, {}, {"a", "b"}},
        {"a /**/ b", false, {}, {"a", "b"}},
        {"a /* never closed", false, {}, {"a"}},
        {"a / b", false, {}, {"a", "/", "b"}},
        {"end //", false, {}, {"end"}},
        // Directives: no defines unless given.
        {"#ifdef X\nin\n#else\nout\n#endif\nafter", false, {}, {"out", "after"}},
        {"#ifdef X\nin\n#else\nout\n#endif\nafter", false, {"X"}, {"in", "after"}},
        {"#ifndef X\nin\n#else\nout\n#endif\nafter", false, {}, {"in", "after"}},
        {"#ifdef X\nin\n#endif\nafter", false, {}, {"after"}},
        {"#ifdefX\nin\n#endif\nafter", false, {}, {"after"}},
        {"#ifdef X\n#ifdef Y\na\n#else\nb\n#endif\n#else\nc\n#endif\nd", false, {}, {"c", "d"}},
        {"#ifdef X\n#include \"x\"\n#else\nb\n#endif", false, {}, {"b", ""}},
        {"#ifdef X\nnever closed", false, {}, {""}},
        {"a\n#endif\nb", false, {}, {"a", ""}},
        {"# not a directive", false, {}, {"#", "not", "a", "directive"}},
        // The "#endif" that an "#else" skips to leaves the block's depth open: one later stray
        // "#endif" closes it, and only a second one ends the reading.
        {"#ifndef X\na\n#else\nb\n#endif\nc\n#endif\nd", false, {}, {"a", "c", "d"}},
        {"#ifndef X\na\n#else\nb\n#endif\nc\n#endif\nd\n#endif\ne", false, {}, {"a", "c", "d", ""}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Tokens(c.text, c.strip, c.defines), c.expected) << c.text;
    }
}

TEST(BasicTextParser, CountsLinesAndTokenLines)
{
    const std::string text = "a\n/* one\ntwo */ b\n\"x\ny\" c";
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(parser.GetLineNumber(), 1u);
    EXPECT_EQ(parser.GetToken(), "a");
    EXPECT_EQ(parser.GetTokenLine(), 1u);
    EXPECT_EQ(parser.GetToken(), "b");
    EXPECT_EQ(parser.GetTokenLine(), 3u);
    EXPECT_EQ(parser.GetToken(), "\"x\ny\"");
    EXPECT_EQ(parser.GetTokenLine(), 5u);
    EXPECT_EQ(parser.GetToken(), "c");
    EXPECT_EQ(parser.GetToken(), "");
    // Four tokens plus the empty one returned at the end, which is counted too.
    EXPECT_EQ(parser.GetTokenCount(), 5u);
}

// Text that does not begin with the opening character is read as an ordinary token, so "word (x)"
// gives word, then x. Between delimiters, blanks and commas stay as they are. Where both
// delimiters are the same character, the first opens and the next closes; without a closer the
// token runs to the end of the text.
TEST(BasicTextParser, DelimitedTokens)
{
    struct Case
    {
        const char* text;
        char open;
        char close;
        // Drops the delimiters from the result, while stripQuotes is the parser's own setting for
        // quotes.
        bool strip;
        bool stripQuotes;
        V expected;
    };
    const Case cases[] = {
        {"( 1 , 2 ) rest", '(', ')', false, false, {"( 1 , 2 )", "rest"}},
        {"( 1 , 2 ) rest", '(', ')', true, false, {" 1 , 2 ", "rest"}},
        {"\"a name\"", '"', '"', true, false, {"a name"}},
        {"word (x)", '(', ')', true, false, {"word", "x"}},
        {"; (x)", '(', ')', true, false, {";", "x"}},
        {",value,", ',', ',', true, false, {"value"}},
        {",,", ',', ',', true, false, {""}},
        {",\"quoted\",", ',', ',', true, true, {"quoted"}},
        {",unclosed", ',', ',', true, false, {"unclosed"}},
        {"xyz", 0, 'z', false, false, {"xyz"}},
    };
    for (const Case& c : cases)
    {
        const std::string text = c.text;
        BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
        parser.SetStripQuotes(c.stripQuotes);
        V got;
        while (!parser.IsAtEnd())
        {
            got.push_back(parser.GetDelimitedToken(c.open, c.close, c.strip));
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Removing a comment keeps the blanks around it, so a and b end up two blanks apart, and a comment
// running over a line end yields two lines. Quotes protect comment marks and directives within one
// line only, unlike GetToken, whose quoted strings may span lines.
TEST(BasicTextParser, LinesDropCommentsAndObeyDirectives)
{
    struct Case
    {
        const char* text;
        V expected;
    };
    const Case cases[] = {
        {"one\r\ntwo\n", {"one", "two"}},
        {"\n\n  // comment\nfirst", {"first"}},
        {"key = value // trailing", {"key = value "}},
        {"a /* inline */ b\nc", {"a  b", "c"}},
        {"a /* two\nlines */ b", {"a ", "b"}},
        {"start #ifdef X\nhidden\n#endif\nshown", {"shown"}},
        {"#ifndef X\nkept\n#else\ndropped\n#endif\nlast", {"kept", "last"}},
        {"x\n#endif\ny", {"x", ""}},
        // A quoted run closed on its line is text; an unclosed quote is an ordinary character.
        {"path = \"//nas/data\" // note", {"path = \"//nas/data\" "}},
        {"a \"/* x\" b\nc", {"a \"/* x\" b", "c"}},
        {"a \"#ifdef X\" b\nc", {"a \"#ifdef X\" b", "c"}},
        {"a \"x\"\"//\"\"y\" // c", {"a \"x\"\"//\"\"y\" "}},
        {"a \"open // c\nb \"x\"", {"a \"open ", "b \"x\""}},
        {"a \"two\nlines // c\" d", {"a \"two", "lines "}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Lines(c.text), c.expected) << c.text;
    }
}

// A hundred thousand openings and no #endif: a parser that called itself for each level would need
// as many stack frames. Reading has to finish at the end of the text with an empty token.
TEST(BasicTextParser, HostileDirectiveNestingEndsReading)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
    {
        text += "#ifdef ";
    }
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(parser.GetToken(), "");
    EXPECT_TRUE(parser.IsAtEnd());
}

TEST(BasicTextParser, NoAutoSkipLeavesWhiteSpaceToTheCaller)
{
    const std::string text = "a b";
    BasicTextParser<char> parser(text.data(), static_cast<uint32_t>(text.size()));
    parser.SetNoAutoSkip(true);
    EXPECT_EQ(parser.GetToken(), "a");
    // Position 1 is the blank after a, left unread. The next GetToken returns an empty string
    // there, so in this mode an empty token does not mean the end.
    EXPECT_EQ(parser.GetPosition(), 1u);
    EXPECT_EQ(parser.GetToken(), "");
    parser.SkipWhiteSpace();
    EXPECT_EQ(parser.GetToken(), "b");
}
