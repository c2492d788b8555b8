#include "io/configfile.h"

#include "engine/core/log.h"
#include "io/pathutils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace GAME
{

namespace
{

constexpr int kLineTokens = 4;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as the C library reads one, up to and including its exponent mark: "1e", "-2.5E".
bool EndsInExponentMark(const std::string& token)
{
    size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i + 1 < token.size(); ++i)
    {
        if (IsDigit(token[i]))
        {
            digits = true;
        }
        else if (token[i] == '.' && !point)
        {
            point = true;
        }
        else
        {
            return false;
        }
    }
    return digits && (token.back() == 'e' || token.back() == 'E');
}

// The first tokens of one line, by the text parser's rules and two of the file's own. Quoted
// strings that touch ("a""b") are one string with a double quote where they meet: that is how a
// value holding one is written. A number keeps the sign of its exponent ("1e+06"), which the
// parser takes as punctuation.
int ReadLineTokens(const std::string& line, std::string (&tokens)[kLineTokens])
{
    const uint32_t length = static_cast<uint32_t>(line.size());
    BasicTextParser<char> parser(line.data(), length);
    parser.SetStripQuotes(true);
    parser.SkipWhiteSpace();
    int count = 0;
    while (!parser.IsAtEnd() && count < kLineTokens)
    {
        uint32_t start = parser.GetPosition();
        const bool quoted = line[start] == '"';
        std::string token = parser.GetToken();
        uint32_t end = parser.GetPosition();
        if (quoted)
        {
            // The string closed (its last character a quote, not its opening one) and the next
            // opens right there.
            while (end - start >= 2 && line[end - 1] == '"' && end < length && line[end] == '"')
            {
                start = end;
                token += '"';
                token += parser.GetToken();
                end = parser.GetPosition();
            }
        }
        else if (end == start + token.size() && end + 1 < length && line[end] == '+' &&
                 IsDigit(line[end + 1]) && EndsInExponentMark(token))
        {
            token += parser.GetToken();
            token += parser.GetToken();
        }
        tokens[count++] = std::move(token);
    }
    return count;
}

} // namespace

bool ConfigFile::Initialize(const char* path)
{
    CriticalSectionLock lock(mLock);
    if (path == nullptr)
    {
        return false;
    }
    // Opened without blocking, and only a regular file: a pipe at the settings' name would hold
    // the load on its open until something wrote to it.
    struct stat info;
    const int fd = OpenRegularFileForRead(path, info);
    if (fd < 0)
    {
        struct stat there;
        if (::stat(path, &there) == 0 && !S_ISREG(there.st_mode))
        {
            LogRelease(kLogError, "ConfigFile: cannot read %s: it is not a regular file", path);
        }
        else if (errno != ENOENT)
        {
            LogRelease(kLogError, "ConfigFile: cannot read %s", path);
        }
        return false;
    }
    // The parser counts in 32 bits.
    if (uint64_t(info.st_size) > 0xFFFFFFFFull)
    {
        LogRelease(kLogError, "ConfigFile: cannot read %s (bad length)", path);
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(info.st_size));
    // A short read parses what arrived.
    size_t got = 0;
    while (got < buffer.size())
    {
        const ssize_t count = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            break;
        }
        got += size_t(count);
    }
    ::close(fd);
    BasicTextParser<char> parser(buffer.data(), static_cast<uint32_t>(got));
    return Initialize(parser);
}

bool ConfigFile::Initialize(BasicTextParser<char>& parser)
{
    CriticalSectionLock lock(mLock);
    while (!parser.IsAtEnd())
    {
        const uint32_t before = parser.GetPosition();
        std::string tokens[kLineTokens];
        const int count = ReadLineTokens(parser.GetLine(), tokens);
        if (count >= 3 && !tokens[1].empty() && tokens[1][0] == '=')
        {
            std::string value = count == 4 ? tokens[2] + " " + tokens[3] : tokens[2];
            mValues.emplace(tokens[0], std::move(value));
        }
        if (parser.GetPosition() == before)
        {
            // A parser set not to skip can stand still; nothing more can be read then.
            break;
        }
    }
    return true;
}

const char* ConfigFile::GetValue(const char* key)
{
    CriticalSectionLock lock(mLock);
    if (key == nullptr)
    {
        return nullptr;
    }
    const auto it = mValues.find(key);
    return it == mValues.end() ? nullptr : it->second.c_str();
}

bool ConfigFile::GetValueAsInt(const char* key, int& out)
{
    const char* value = GetValue(key);
    if (value == nullptr)
    {
        return false;
    }
    out = std::atoi(value);
    return true;
}

bool ConfigFile::GetValueAsInt2(const char* key, int& a, int& b)
{
    const char* value = GetValue(key);
    if (value == nullptr)
    {
        return false;
    }
    return std::sscanf(value, " %d %d ", &a, &b) == 2;
}

bool ConfigFile::GetValueAsBool(const char* key, bool& out)
{
    const char* value = GetValue(key);
    if (value == nullptr)
    {
        return false;
    }
    out = std::string_view(value) == "true";
    return true;
}

bool ConfigFile::GetValueAsStr(const char* key, std::string& out)
{
    const char* value = GetValue(key);
    if (value == nullptr)
    {
        return false;
    }
    out = value;
    return true;
}

bool ConfigFile::GetValueAsfloat(const char* key, float& out)
{
    const char* value = GetValue(key);
    if (value == nullptr)
    {
        return false;
    }
    out = static_cast<float>(std::atof(value));
    return true;
}

} // namespace GAME
