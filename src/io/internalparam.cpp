/*
 * Parses, fills and prints the placeholders of localized texts. A parameter is taken from its
 * bank, which resets it; ParseToken then reads its options and finds its end, Set gives it a
 * value, and GetValueText produces the replacement. That order matters, since the reset clears
 * options and texts. A gendered parameter also reaches through the manager to another parameter
 * and picks the variant for that one's gender, so the other must have its value before the
 * gendered text is asked for.
 */
#include "io/internalparam.h"

#include "io/localizationmanager.h"
#include "platform/locale.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace GAME
{

namespace
{

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The single-byte C toupper of the default locale: only 'a'-'z' change.
void CapitalizeFirst(std::wstring& text)
{
    if (!text.empty() && text[0] >= L'a' && text[0] <= L'z')
    {
        text[0] = static_cast<wchar_t>(text[0] - L'a' + L'A');
    }
}

// A translated text may ask for any precision; more digits than a float holds say nothing.
constexpr int kMaxPrecision = 30;

// The precision is clamped before use because it comes from the text being formatted and the
// buffer has a fixed size. An unusable length from snprintf gives an empty text.
std::wstring FormatFloat(float value, int precision, bool plusSign)
{
    precision = precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;
    // The largest float has 39 integer digits: with the sign, the point and 30 decimals this fits.
    char text[96];
    const int length =
        std::snprintf(text, sizeof text, plusSign ? "%+.*f" : "%.*f", precision, static_cast<double>(value));
    if (length < 0 || length >= static_cast<int>(sizeof text))
    {
        return std::wstring();
    }
    return std::wstring(text, text + length);
}

} // namespace

// Runs each time a bank hands the parameter out, as the object is reused from text to text. Reset
// is the part each kind defines for itself.
void InternalParam::Init()
{
    mStartPos = 0;
    mEndPos = 0;
    Reset();
}

// "[fs]Sword" gives kGenderFeminineSingular and position 4. An unknown marker such as "[xx]" gives
// kGenderNone but still moves the position past the bracket, so callers must look at the gender
// before they cut the text.
InternalParam::Gender InternalParam::StringToGender(const std::wstring& text, int& position)
{
    if (text.empty() || text[0] != L'[')
    {
        return kGenderNone;
    }
    // The index is cast straight to Gender, so this order must match the enum's values.
    static constexpr const wchar_t* kMarkers[] = {L"ms", L"mp", L"fs", L"fp", L"ns", L"np"};
    Gender gender = kGenderNone;
    if (text.size() >= 3)
    {
        for (int i = 0; i < 6; ++i)
        {
            if (text.compare(1, 2, kMarkers[i]) == 0)
            {
                gender = static_cast<Gender>(i);
                break;
            }
        }
    }
    const size_t close = text.find(L']');
    position = close == std::wstring::npos ? 0 : static_cast<int>(close + 1);
    return gender;
}

// On "12a" this returns 12 and leaves the position on 'a'. Without digits it returns 0 and does
// not move. After a sign or white space the value is read but the position stays, so the kind
// letter check of the caller then fails.
int InternalParam::ReadInt(const wchar_t* text, int& position)
{
    wchar_t* end = nullptr;
    const long value = std::wcstol(text + position, &end, 10);
    while (IsDigit(text[position]))
    {
        ++position;
    }
    (void)end;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// "|2Sword" sets the order to 2 and leaves "Sword". Without the prefix the order is 0, which also
// clears what an earlier use of this parameter left.
void InternalParam::TakeOrder(std::wstring& value)
{
    mOrder = 0;
    if (value.size() >= 2 && value[0] == L'|')
    {
        mOrder = value[1] - L'0';
        value.erase(0, 2);
    }
}

// ---- 's', 'S'

bool InternalParamTag::ParseToken(const wchar_t* text, int position)
{
    // An underscore before the kind letter asks for automatic spacing. Written on every parse, so
    // Reset need not clear it.
    mAutoSpacing = text[position] == L'_';
    if (mAutoSpacing)
    {
        ++position;
    }
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == GetSymbol();
}

std::wstring InternalParamTag::GetValueText(int)
{
    return mText;
}

// Order prefix first, then gender marker: "|2[fs] Sword" gives order 2, feminine singular and
// "Sword". A text without a known marker is kept whole, leading spaces and unknown brackets
// included. The result is false even when an order was given; only the gendered kind reports one.
bool InternalParamTag::Set(std::wstring value)
{
    TakeOrder(value);
    const std::wstring& rest = value;
    int position = 0;
    mGender = StringToGender(rest, position);
    if (mGender == kGenderNone)
    {
        mText = rest;
        return false;
    }
    while (position < static_cast<int>(rest.size()) && rest[position] == L' ')
    {
        ++position;
    }
    mText = rest.substr(position);
    return false;
}

void InternalParamTag::Reset()
{
    mText.clear();
    mGender = kGenderNone;
}

std::wstring InternalParamTagCapital::GetValueText(int format)
{
    std::wstring text = InternalParamTag::GetValueText(format);
    CapitalizeFirst(text);
    return text;
}

// ---- 'a', 'A'

bool InternalParamGendered::ParseToken(const wchar_t* text, int position)
{
    mAutoSpacing = text[position] == L'_';
    if (mAutoSpacing)
    {
        ++position;
    }
    // The number before the letter names the argument whose gender decides, so "2a" follows
    // argument 2. With no number ReadInt gives 0, and the first argument is followed.
    mDependency = ReadInt(text, position);
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == GetSymbol();
}

bool InternalParamGendered::Set(std::wstring value)
{
    // The '$' is looked for before the order prefix, so a text that has both must begin "$|". It
    // exempts this value from the lower-casing in GetValueText.
    if (!value.empty() && value[0] == L'$')
    {
        mKeepCase = true;
        value.erase(0, 1);
    }
    TakeOrder(value);
    mText = std::move(value);
    return mOrder != 0;
}

// With "[ms]guter [fs]gute" and a feminine singular dependency the result is "gute"; a dependency
// without gender counts as masculine singular and gives "guter". A text that does not start with
// '[' has no variants and is returned as it is, without lower-casing. Failures come back as
// readable text, so they show up on screen.
std::wstring InternalParamGendered::GetValueText(int format)
{
    if (mText.empty() || mText[0] != L'[')
    {
        return mText;
    }
    // The range check comes before the cast, which would turn a negative number into a huge index.
    InternalParam* dependency = mDependency >= 0 && mDependency < 32
                                    ? mManager->GetInternalParam(static_cast<unsigned>(mDependency))
                                    : nullptr;
    if (dependency == nullptr)
    {
        return L"Invalid Dependency.." + mText;
    }
    int wanted = dependency->GetGender();
    if (wanted == kGenderNone)
    {
        wanted = kGenderMasculineSingular;
    }

    std::wstring result;
    bool found = false;
    size_t search = 0;
    while (!found)
    {
        const size_t open = mText.find(L'[', search);
        if (open == std::wstring::npos)
        {
            break;
        }
        int after = 0;
        const Gender gender = StringToGender(mText.substr(open), after);
        if (after == 0)
        {
            // A '[' without a ']' after it ends no marker: step over it.
            search = open + 1;
            continue;
        }
        const size_t variantStart = open + static_cast<size_t>(after);
        // An unknown marker has kGenderNone and never matches, because `wanted` was given a real
        // gender above. Its text is skipped like that of any other variant.
        if (gender == wanted)
        {
            size_t start = variantStart;
            while (start < mText.size() && mText[start] == L' ')
            {
                ++start;
            }
            // The variant runs to the next '[' or the end of the text, with the spaces around it
            // trimmed, so translators may separate variants with blanks.
            size_t end = mText.find(L'[', start);
            end = end == std::wstring::npos ? mText.size() : end;
            while (end > start && mText[end - 1] == L' ')
            {
                --end;
            }
            result = mText.substr(start, end - start);
            found = true;
        }
        search = variantStart;
    }
    if (!found)
    {
        result = mText + L" - Gender not found.";
    }
    // The whole text is to be capitalised, so a value put inside it is lowered unless its own '$'
    // kept its case.
    if ((format & kFormatCapitalize) != 0 && !mKeepCase)
    {
        const LocaleHandle locale = mManager->GetLocale();
        for (wchar_t& c : result)
        {
            c = ToLowerInLocale(c, locale);
        }
    }
    return result;
}

void InternalParamGendered::Reset()
{
    mText.clear();
    mDependency = -1;
    mKeepCase = false;
}

// The capital is set after the base class has chosen the variant and perhaps lowered it; the other
// way round it would be lost.
std::wstring InternalParamGenderedCapital::GetValueText(int format)
{
    std::wstring text = InternalParamGendered::GetValueText(format);
    CapitalizeFirst(text);
    return text;
}

// ---- 'g', 'f'

bool InternalParamFloat::ParseToken(const wchar_t* text, int position)
{
    // Options come in a fixed order, sign then precision: "+.1f" shows a plus and one decimal. A
    // '.' without digits means precision 0.
    if (text[position] == L'+')
    {
        mPlusSign = true;
        ++position;
    }
    if (text[position] == L'.')
    {
        ++position;
        mPrecision = ReadInt(text, position);
    }
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == GetSymbol();
}

std::wstring InternalParamFloat::GetValueText(int)
{
    return FormatFloat(mValue, mPrecision, mPlusSign);
}

void InternalParamFloat::Reset()
{
    mPlusSign = false;
    mPrecision = 3;
}

// Only a precision of 1 can end in ".0": 5 then prints as "5", while at the default of 3 it stays
// "5.000".
std::wstring InternalParamFloatShort::GetValueText(int format)
{
    std::wstring text = InternalParamFloat::GetValueText(format);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, L".0") == 0)
    {
        text.resize(text.size() - 2);
    }
    return text;
}

// ---- 'd'

bool InternalParamInt::ParseToken(const wchar_t* text, int position)
{
    if (text[position] == L'+')
    {
        mPlusSign = true;
        ++position;
    }
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == L'd';
}

std::wstring InternalParamInt::GetValueText(int)
{
    // Zero gets no plus here, unlike the float kinds, where "%+" prints "+0.000". A negative
    // number brings its own minus.
    return (mPlusSign && mValue > 0 ? L"+" : L"") + std::to_wstring(mValue);
}

// ---- 't'

bool InternalParamText::ParseToken(const wchar_t* text, int position)
{
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == L't';
}

// As for a tag, but without an order prefix: a '|' at the start remains part of the text.
bool InternalParamText::Set(std::wstring value)
{
    int position = 0;
    mGender = StringToGender(value, position);
    if (mGender == kGenderNone)
    {
        mText = std::move(value);
        return false;
    }
    while (position < static_cast<int>(value.size()) && value[position] == L' ')
    {
        ++position;
    }
    mText = value.substr(position);
    return false;
}

float InternalParamText::GetFloat()
{
    // Reads the number the text begins with, so "12 gold" counts as 12 and a text without one as
    // 0.
    return static_cast<float>(std::wcstod(mText.c_str(), nullptr));
}

void InternalParamText::Reset()
{
    mText.clear();
    mGender = kGenderNone;
}

// ---- 'z'

bool InternalParamTimeUnit::ParseToken(const wchar_t* text, int position)
{
    mEndPos = static_cast<uint32_t>(position + 1);
    return text[position] == L'z';
}

bool InternalParamTimeUnit::Set(std::wstring value)
{
    mText = std::move(value);
    return false;
}

// ---- banks

InternalParamBank::InternalParamBank(wchar_t symbol, LocalizationManager* manager)
{
    for (InternalParam*& param : mParams)
    {
        switch (symbol)
        {
        case L's':
            param = new InternalParamTag;
            break;
        case L'S':
            param = new InternalParamTagCapital;
            break;
        case L'a':
            param = new InternalParamGendered(manager);
            break;
        case L'A':
            param = new InternalParamGenderedCapital(manager);
            break;
        case L'g':
            param = new InternalParamFloat;
            break;
        case L'f':
            param = new InternalParamFloatShort;
            break;
        case L'd':
            param = new InternalParamInt;
            break;
        case L't':
            param = new InternalParamText;
            break;
        default:
            param = new InternalParamTimeUnit;
            break;
        }
    }
}

InternalParamBank::~InternalParamBank()
{
    for (InternalParam* param : mParams)
    {
        delete param;
    }
}

// The caller borrows the parameter and must not delete it. After Clear the same objects are handed
// out again from the first, so pointers from before then refer to parameters that are being reset
// and refilled.
InternalParam* InternalParamBank::TakeNext()
{
    if (mCount >= kSize)
    {
        return nullptr;
    }
    InternalParam* param = mParams[mCount++];
    param->Init();
    return param;
}

} // namespace GAME
