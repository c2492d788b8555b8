/*
 * Turns a borrowed text into tokens or lines while obeying conditional directives. GetToken and
 * GetDelimitedToken begin with StartToken, which alternates SkipWhiteSpace and HandleDirective
 * until a token's first character is at the position; GetLine runs its own loop over the same
 * helpers. HandleDirective reads its symbol through GetToken, so the two recurse into each other.
 * They all share the position, the line count and the depth of open blocks. Setting the position
 * to the length is how a directive ends the reading, since later calls then find nothing.
 */
#include "io/basictextparser.h"

#include <algorithm>

namespace GAME
{

namespace
{

const char* const kDirectives[4] = {"#ifdef", "#ifndef", "#endif", "#else"};
enum
{
    kIfdef = 0,
    kIfndef = 1,
    kEndif = 2,
    kElse = 3
};

// Directive symbols are read as tokens, which may themselves be directives; past this many
// inside one another the text is taken as hostile and reading ends.
constexpr uint32_t kMaxDirectiveNesting = 256;

// The C locale's classes, fixed here so that the user's locale never changes how a file reads.
// Bytes 0x80-0xFF are neither white space nor punctuation.
bool IsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsCPunct(unsigned char c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// '-', '.' and '_' belong to words.
bool IsPunct(unsigned char c)
{
    return IsCPunct(c) && c != '-' && c != '.' && c != '_';
}

} // namespace

template <class T>
BasicTextParser<T>::BasicTextParser(const T* text, uint32_t length) : mText(text), mLength(length)
{
    // With a null text the length becomes 0, so the bounds tests made before a read keep the
    // pointer from being used.
    if (mText == nullptr)
    {
        mLength = 0;
    }
}

template <class T> void BasicTextParser<T>::Advance(uint32_t count)
{
    // Comparing the remainder avoids computing a sum that could wrap: with length 10, position 8
    // and count 4, the remainder 2 is smaller and the move stops at 10.
    const uint32_t end = mLength - mPosition < count ? mLength : mPosition + count;
    for (; mPosition < end; ++mPosition)
    {
        if (mText[mPosition] == '\n')
        {
            ++mLine;
        }
    }
}

template <class T> bool BasicTextParser<T>::IsDelimiter(T c) const
{
    // The cast keeps bytes 0x80-0xFF from turning negative where char is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    return IsSpace(u) || IsPunct(u);
}

template <class T> bool BasicTextParser<T>::SkipBlockComment()
{
    const uint32_t linesBefore = mLine;
    // The two characters after the opener are passed unexamined, so "/*/" does not close it.
    Advance(4);
    while (mPosition < mLength && !(mText[mPosition - 2] == '*' && mText[mPosition - 1] == '/'))
    {
        Advance(1);
    }
    return mLine != linesBefore;
}

template <class T> void BasicTextParser<T>::SkipWhiteSpace()
{
    for (;;)
    {
        // Each pass takes white space and at most one comment; a pass that moves nothing ends the
        // loop. A line comment stops before its line break, which the next pass counts as white
        // space.
        const uint32_t start = mPosition;
        while (mPosition < mLength && IsSpace(static_cast<unsigned char>(mText[mPosition])))
        {
            Advance(1);
        }
        if (mLength - mPosition >= 2 && mText[mPosition] == '/')
        {
            if (mText[mPosition + 1] == '/')
            {
                while (mPosition < mLength && mText[mPosition] != '\n')
                {
                    ++mPosition;
                }
            }
            else if (mText[mPosition + 1] == '*')
            {
                SkipBlockComment();
            }
        }
        if (mPosition == start)
        {
            return;
        }
    }
}

template <class T> bool BasicTextParser<T>::MatchDirective(int directive)
{
    // The position moves only on a full match, so the callers can try one directive after another
    // from the same place.
    const char* name = kDirectives[directive];
    uint32_t i = 0;
    for (; name[i] != '\0'; ++i)
    {
        if (mPosition + i >= mLength || mText[mPosition + i] != name[i])
        {
            return false;
        }
    }
    mPosition += i;
    return true;
}

template <class T> bool BasicTextParser<T>::SkipConditionalBlock()
{
    // Returns true just past the "#else" of the block being skipped, false past its "#endif" or at
    // the end of the text. Inner blocks are only counted: in "#ifdef B x #endif #else y" nesting
    // goes to 1 and back to 0, and the "#else" then returns true. The scan looks for directives
    // inside comments and quotes too.
    uint32_t nesting = 0;
    while (mPosition < mLength)
    {
        if (mText[mPosition] != '#')
        {
            Advance(1);
            continue;
        }
        if (MatchDirective(kIfdef) || MatchDirective(kIfndef))
        {
            ++nesting;
        }
        else if (MatchDirective(kEndif))
        {
            if (nesting == 0)
            {
                return false;
            }
            --nesting;
        }
        else if (MatchDirective(kElse))
        {
            if (nesting == 0)
            {
                return true;
            }
        }
        else
        {
            ++mPosition;
        }
    }
    return false;
}

template <class T> bool BasicTextParser<T>::HandleDirective()
{
    if (mLength - mPosition < 2 || mText[mPosition] != '#')
    {
        return false;
    }
    const bool ifdef = MatchDirective(kIfdef);
    if (ifdef || MatchDirective(kIfndef))
    {
        if (mDirectiveNesting >= kMaxDirectiveNesting)
        {
            // Ending the text here also unwinds the enclosing symbol reads, as each of them then
            // finds no further token.
            mPosition = mLength;
            return true;
        }
        ++mDirectiveNesting;
        const std::string symbol = GetToken();
        --mDirectiveNesting;
        const bool defined = std::find(mDefines.begin(), mDefines.end(), symbol) != mDefines.end();
        // One comparison serves both forms: "#ifdef" wants the symbol defined, "#ifndef" wants it
        // undefined. The depth rises only when a branch is entered, be it the first or the "#else"
        // one, because its "#endif" is still to come. When the skip has already consumed the
        // "#endif", the depth stays.
        if (defined == ifdef)
        {
            ++mDepth;
        }
        else if (SkipConditionalBlock())
        {
            ++mDepth;
        }
        return true;
    }
    if (MatchDirective(kElse))
    {
        // The first branch ends here. The "#endif" skipped to does not lower the depth, so one
        // stray "#endif" later in such a text is absorbed rather than ending the reading; texts
        // written for the engine rely on that.
        if (SkipConditionalBlock())
        {
            // The skip stopped at a second "#else" of the same block, which ends the reading.
            mPosition = mLength;
        }
        return true;
    }
    if (MatchDirective(kEndif))
    {
        // An "#endif" with no open block left to close ends the reading.
        if (mDepth > 0)
        {
            --mDepth;
        }
        else
        {
            mPosition = mLength;
        }
        return true;
    }
    return false;
}

// Counts the token and passes white space and directives up to its first character; false at the
// end of the text.
template <class T> bool BasicTextParser<T>::StartToken()
{
    for (;;)
    {
        // Counts passes rather than returned tokens: "#ifdef A x" with A defined adds three, for
        // the directive, the symbol and x. A call that finds the end of the text adds one as well.
        ++mTokenCount;
        if (!mNoAutoSkip)
        {
            SkipWhiteSpace();
        }
        if (mPosition >= mLength)
        {
            return false;
        }
        if (!HandleDirective())
        {
            return true;
        }
    }
}

template <class T> std::string BasicTextParser<T>::GetToken()
{
    if (!StartToken())
    {
        return std::string();
    }

    const uint32_t start = mPosition;
    std::string token;
    const unsigned char first = static_cast<unsigned char>(mText[mPosition]);
    if (first == '"')
    {
        Advance(1);
        while (mPosition < mLength && mText[mPosition] != '"')
        {
            Advance(1);
        }
        const bool closed = mPosition < mLength;
        if (closed)
        {
            ++mPosition;
        }
        // For "ab" in quotes at 0 the position is now 4, and stripping gives the range 1 to 3. An
        // unclosed string loses only its opening quote. A stripped empty string gives an empty
        // token, so an empty result alone does not prove the end of the text.
        uint32_t from = start;
        uint32_t to = mPosition;
        if (mStripQuotes)
        {
            ++from;
            if (closed)
            {
                --to;
            }
        }
        token.assign(mText + from, mText + to);
    }
    else if (IsPunct(first))
    {
        ++mPosition;
        token.assign(1, static_cast<char>(first));
    }
    else
    {
        while (mPosition < mLength && !IsDelimiter(mText[mPosition]))
        {
            ++mPosition;
        }
        token.assign(mText + start, mText + mPosition);
    }

    // Must be taken before the skip below, which may pass line breaks and would give the line of
    // whatever follows.
    mTokenLine = mLine;
    if (!mNoAutoSkip)
    {
        SkipWhiteSpace();
    }
    return token;
}

template <class T> std::string BasicTextParser<T>::GetDelimitedToken(T open, T close, bool stripDelimiters)
{
    if (!StartToken())
    {
        return std::string();
    }

    const uint32_t start = mPosition;
    bool delimited = false;
    // Openers are not counted, so the first closing character ends the token: with braces, "{a {b}
    // c}" yields "{a {b}".
    if (mText[mPosition] == open || open == 0)
    {
        delimited = true;
        Advance(1);
        while (mPosition < mLength && mText[mPosition] != close)
        {
            Advance(1);
        }
        if (mPosition < mLength)
        {
            ++mPosition;
        }
    }
    else if (IsPunct(static_cast<unsigned char>(mText[mPosition])))
    {
        ++mPosition;
    }
    else
    {
        while (mPosition < mLength && !IsDelimiter(mText[mPosition]))
        {
            ++mPosition;
        }
    }
    // The range is fixed before the trailing skip moves the position.
    uint32_t from = start;
    uint32_t to = mPosition;

    if (!mNoAutoSkip)
    {
        SkipWhiteSpace();
    }
    if (delimited && stripDelimiters)
    {
        const uint32_t length = to - from;
        if (mText[from] == open)
        {
            ++from;
        }
        // The length test matters when both delimiters are the same character and it stands alone
        // at the end of the text: removing it twice would put the end before the start.
        if (length > 1 && mText[to - 1] == close)
        {
            --to;
        }
    }
    // Runs after the delimiters are gone, so a quoted value inside stripped braces loses its
    // quotes too. The second range test keeps a lone quote from being removed at both ends.
    if (mStripQuotes && from < to)
    {
        if (mText[from] == '"')
        {
            ++from;
        }
        if (from < to && mText[to - 1] == '"')
        {
            --to;
        }
    }
    return std::string(mText + from, mText + to);
}

template <class T> uint32_t BasicTextParser<T>::ClosingQuoteOnLine() const
{
    for (uint32_t i = mPosition + 1; i < mLength && mText[i] != '\n'; ++i)
    {
        if (mText[i] == '"')
        {
            return i;
        }
    }
    // The length is never a valid index, so it can stand for "none".
    return mLength;
}

template <class T> std::string BasicTextParser<T>::GetLine()
{
    std::string line;
    for (;;)
    {
        // A directive anywhere on the line drops what was gathered and starts the line afresh.
        bool restart = false;
        line.clear();
        if (!mNoAutoSkip)
        {
            // Also passes blank lines and indentation, so empty lines are returned as such only
            // when skipping is off.
            SkipWhiteSpace();
        }
        while (mPosition < mLength)
        {
            if (HandleDirective())
            {
                restart = true;
                break;
            }
            const T c = mText[mPosition];
            if (c == '"')
            {
                const uint32_t close = ClosingQuoteOnLine();
                if (close < mLength)
                {
                    // A quoted run is text, as it is inside a quoted token: a path of "//host"
                    // or a name holding "/*" or "#ifdef" is a value, not a comment or directive.
                    for (; mPosition <= close; ++mPosition)
                    {
                        if (mText[mPosition] != '\r')
                        {
                            line.push_back(mText[mPosition]);
                        }
                    }
                    continue;
                }
            }
            if (c == '/' && mPosition + 1 < mLength && mText[mPosition + 1] == '/')
            {
                while (mPosition < mLength && mText[mPosition] != '\n')
                {
                    ++mPosition;
                }
                continue;
            }
            if (c == '/' && mPosition + 1 < mLength && mText[mPosition + 1] == '*')
            {
                if (SkipBlockComment())
                {
                    return line;
                }
                continue;
            }
            Advance(1);
            if (c == '\n')
            {
                return line;
            }
            if (c != '\r')
            {
                line.push_back(c);
            }
        }
        // The text ended without a line break, so what was gathered is the last line.
        if (!restart)
        {
            return line;
        }
    }
}

// The member definitions are visible only in this file, so another character type would need its
// own instantiation here.
template class BasicTextParser<char>;

} // namespace GAME
