#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

// The engine's one tokenizer for text formats (tag files, skins, configuration files, the text
// form of load tables). It reads in place over a text it does not own and that need not be
// terminated; it skips white space, "//" and "/* */" comments and the conditional directives
// "#ifdef", "#ifndef", "#else" and "#endif", and counts lines.
//
// Tokens: a double-quoted string (line breaks allowed), a single punctuation character, or a run
// of word characters (letters, digits, '-', '.', '_', bytes 0x80-0xFF and anything that is neither
// white space nor punctuation). The end of the text gives the empty token.
template <class T> class BasicTextParser
{
public:
    BasicTextParser(const T* text, uint32_t length);

    // The next token; a quoted string keeps its quotes unless quote stripping is on.
    std::string GetToken();
    // The text from an `open` character up to and including the next `close` (the two left out
    // when stripDelimiters is set), or, when the next character is not `open`, the next word or
    // punctuation character. An `open` of 0 takes whatever character comes next as the opener.
    std::string GetDelimitedToken(T open, T close, bool stripDelimiters);
    // The rest of the current line without its line break; comments and carriage returns are
    // dropped and directives anywhere on the line are obeyed, except inside a double-quoted run
    // that closes on the same line, which is kept as it stands (quotes included). A quote
    // without its closing quote on the line is an ordinary character.
    std::string GetLine();
    // Passes white space, line breaks and comments.
    void SkipWhiteSpace();

    // Symbols that count as defined for "#ifdef" and "#ifndef".
    void AddDefine(const std::string& symbol) { mDefines.push_back(symbol); }
    // A quoted token is handed out without its enclosing double quotes.
    void SetStripQuotes(bool strip) { mStripQuotes = strip; }
    // Turns off the skipping of white space and comments before and after every token.
    void SetNoAutoSkip(bool noSkip) { mNoAutoSkip = noSkip; }

    const T* GetText() const { return mText; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetPosition() const { return mPosition; }
    bool IsAtEnd() const { return mPosition >= mLength; }
    // Starts at 1; one more for every line break passed.
    uint32_t GetLineNumber() const { return mLine; }
    // The line on which the last GetToken token ended.
    uint32_t GetTokenLine() const { return mTokenLine; }
    uint32_t GetTokenCount() const { return mTokenCount; }
    // Open conditional blocks whose first branch is being read.
    uint32_t GetDepth() const { return mDepth; }

private:
    bool StartToken();
    bool HandleDirective();
    bool SkipConditionalBlock();
    bool MatchDirective(int directive);
    bool IsDelimiter(T c) const;
    // Moves the position by up to `count` characters, counting line breaks; stops at the end.
    void Advance(uint32_t count);
    // Passes a block comment whose "/*" is at the position; true when it held a line break.
    bool SkipBlockComment();
    // The quote closing the one at the position before the line ends; the length when none does.
    uint32_t ClosingQuoteOnLine() const;

    std::vector<std::string> mDefines;
    uint32_t mTokenCount = 0;
    bool mStripQuotes = false;
    bool mNoAutoSkip = false;
    const T* mText;
    uint32_t mLength;
    uint32_t mPosition = 0;
    uint32_t mLine = 1;
    uint32_t mTokenLine = 0;
    uint32_t mDepth = 0;
    // How deeply directive symbols are being read inside one another.
    uint32_t mDirectiveNesting = 0;
};

extern template class BasicTextParser<char>;

} // namespace GAME
