// The localization manager's final strings: placeholders found in a text, arguments bound to
// them by kind, gender agreement and word order, and the assembled result.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/localizationmanager.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Each thread keeps its own final text, so a pointer handed out stays valid until the same
// thread localizes again, whatever other threads do meanwhile.
thread_local std::wstring tResultText;

// FindParamTypes calls this just before it gives up on a text. Placeholders stored before the bad
// one keep their places and are still filled.
void ReportBadToken()
{
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogError, "LocalizationManager::FindParamTypes encountered a bad token.");
    }
    // The placeholders come from translated texts, so the refusal also reaches the log files.
    LogRelease(kLogError, "LocalizationManager::FindParamTypes encountered a bad token.");
}

// The codes come from the placeholder's letter: 0 to 3 take a tag, 4 and 8 a float, 5 an int, 6 a
// text. Nothing is converted, so an int given for a float placeholder is refused. Kind 7 takes no
// argument and is dealt with in LocalizeList before this check, so it would fall to the default
// here.
bool ArgumentFits(const InternalParam& param, const LocalizationArg& arg)
{
    switch (const_cast<InternalParam&>(param).GetKind())
    {
    case 0:
    case 1:
    case 2:
    case 3:
        return arg.kind == LocalizationArg::kTag;
    case 4:
    case 8:
        return arg.kind == LocalizationArg::kFloat;
    case 5:
        return arg.kind == LocalizationArg::kInt;
    case 6:
        return arg.kind == LocalizationArg::kText;
    default:
        return false;
    }
}

} // namespace

// The characters that may stand between '%' and the kind letter, such as the "+.2" of "%+.2f0". A
// '-' is not among them, so in "%-5d0" the '-' itself is looked up as the letter.
bool LocalizationManager::CanBeToken(wchar_t c)
{
    return c == L'+' || c == L'.' || c == L'_' || (c >= L'0' && c <= L'9');
}

// LocalizeList holds this lock while it calls FindParamTypes, which gets here and locks again, so
// the critical section has to let its owner enter repeatedly.
bool LocalizationManager::IsSymbolRecognized(wchar_t symbol)
{
    CriticalSectionLock lock(criticalSection);
    return mBanks.count(symbol) != 0;
}

// mPlaceholders and mArguments point at parameters taken from these banks, so LocalizeList nulls
// both arrays right after this call.
void LocalizationManager::ClearParamBanks()
{
    CriticalSectionLock lock(criticalSection);
    for (auto& bank : mBanks)
    {
        bank.second->Clear();
    }
}

// Arguments are bound in rising number order, so while one is being set only lower numbers can be
// found here. Tags of kinds 2 and 3 and plain numbers are not recorded and give null.
InternalParam* LocalizationManager::GetInternalParam(unsigned argumentNumber)
{
    CriticalSectionLock lock(criticalSection);
    return argumentNumber < kMaxPlaceholders ? mArguments[argumentNumber] : nullptr;
}

// Slots follow the order in the text, while the number after the letter names the argument. "%s1
// %d0" puts number 1 in slot 0 and number 0 in slot 1, and maxIndex becomes 1; a text without
// placeholders leaves it at -1. Only the count is reset here, so the caller must have nulled
// mPlaceholders.
void LocalizationManager::FindParamTypes(int& maxIndex, std::wstring& text)
{
    CriticalSectionLock lock(criticalSection);
    mPlaceholderCount = 0;
    maxIndex = -1;
    const size_t length = text.size();
    size_t c = text.find(L'%');
    while (c != std::wstring::npos && c + 1 < length)
    {
        size_t p = c + 1;
        while (p < length && CanBeToken(text[p]))
        {
            ++p;
        }
        const wchar_t letter = p < length ? text[p] : L'\0';
        if (letter == L'\0' || !IsSymbolRecognized(letter))
        {
            // An ordinary percent sign, as in "50% more", stays as text. The search resumes one
            // character later, so a '%' that directly follows can still start a placeholder.
            c = text.find(L'%', c + 1);
            continue;
        }
        // Past 32 placeholders the rest of the text stays as written.
        InternalParam* param = mPlaceholderCount < kMaxPlaceholders ? mBanks[letter]->TakeNext() : nullptr;
        if (param == nullptr)
        {
            ReportBadToken();
            return;
        }
        param->SetStartPos(static_cast<uint32_t>(c));
        if (!param->ParseToken(text.c_str(), static_cast<int>(c + 1)))
        {
            ReportBadToken();
            return;
        }
        int end = static_cast<int>(param->GetEndPos());
        const int number = InternalParam::ReadInt(text.c_str(), end);
        // The number later indexes mArguments, so anything outside 0 to 31 has to be stopped here.
        if (number < 0 || number >= kMaxPlaceholders)
        {
            ReportBadToken();
            return;
        }
        param->SetEndPos(static_cast<uint32_t>(end));
        param->SetIndex(static_cast<uint32_t>(number));
        mPlaceholders[mPlaceholderCount++] = param;
        maxIndex = std::max(maxIndex, number);
        c = text.find(L'%', static_cast<size_t>(end));
    }
}

// Holds the lock from the tag lookup to the assembled text, because the banks and both parameter
// arrays are shared by all threads. Arguments go to placeholders by number and kind, and
// BuildFinalString then puts the values in.
const wchar_t* LocalizationManager::LocalizeList(const char* tag, const LocalizationArg* args, size_t count)
{
    CriticalSectionLock lock(criticalSection);
    std::wstring text = GetText(tag);
    int format = kFormatNone;
    if (!text.empty() && text[0] == L'$')
    {
        // The '$' goes before parsing because the placeholders' start and end positions are
        // offsets into the text without it.
        text.erase(0, 1);
        format |= kFormatCapitalize;
    }
    ClearParamBanks();
    std::fill(std::begin(mPlaceholders), std::end(mPlaceholders), nullptr);
    std::fill(std::begin(mArguments), std::end(mArguments), nullptr);
    int maxIndex = -1;
    FindParamTypes(maxIndex, text);

    size_t next = 0;
    for (int i = 0; i <= maxIndex; ++i)
    {
        int slot = -1;
        for (int k = 0; k < mPlaceholderCount; ++k)
        {
            if (mPlaceholders[k] != nullptr && mPlaceholders[k]->GetIndex() == static_cast<uint32_t>(i))
            {
                slot = k;
                break;
            }
        }
        if (slot < 0)
        {
            // An argument number no placeholder uses still takes its argument.
            ++next;
            continue;
        }
        InternalParam* param = mPlaceholders[slot];
        const int kind = param->GetKind();
        if (kind == 7)
        {
            // The time unit takes no argument: it agrees with the number before it.
            if (slot == 0)
            {
                param->Set(std::wstring());
            }
            else
            {
                const InternalParam* before = mPlaceholders[slot - 1];
                param->Set(before == nullptr || const_cast<InternalParam*>(before)->GetFloat() != 1.0f
                               ? mSecondsText
                               : mSecondText);
            }
            mArguments[i] = param;
            // `next` is not advanced: when number 1 is a time unit, number 2 takes args[1].
            continue;
        }
        const LocalizationArg* arg = next < count ? &args[next] : nullptr;
        ++next;
        if (arg == nullptr || !ArgumentFits(*param, *arg))
        {
            // No argument of the kind the text asks for: the placeholder stays as written.
            mPlaceholders[slot] = nullptr;
            continue;
        }
        switch (kind)
        {
        case 0:
        case 1:
            // A null or empty tag gives an empty text here; looking it up could put the "Tag not
            // found" message into the sentence.
            param->Set(arg->tag == nullptr || arg->tag[0] == '\0' ? std::wstring() : GetText(arg->tag));
            mArguments[i] = param;
            break;
        case 2:
        case 3:
            // A true result from Set asks for the values to be placed by their order instead of by
            // their position in the text.
            if (arg->tag != nullptr && arg->tag[0] != '\0' && param->Set(GetText(arg->tag)))
            {
                format |= kFormatReorder;
            }
            break;
        case 4:
        case 8:
            param->Set(static_cast<float>(arg->floatValue));
            break;
        case 5:
            param->Set(arg->intValue);
            break;
        // Only kind 6 gets here, since ArgumentFits has refused the unknown kinds.
        default:
            param->Set(arg->text == nullptr ? std::wstring() : std::wstring(arg->text));
            mArguments[i] = param;
            break;
        }
    }
    return BuildFinalString(maxIndex, text, format);
}

// `b` is how far the text has been copied. For "Hit %d0 times" with 5, the placeholder starts at
// 4: "Hit " is copied, "5" added, `b` moves to 7, and the tail " times" follows after the loop.
// With maxIndex -1 both loops do nothing and the text is copied whole.
const wchar_t* LocalizationManager::BuildFinalString(int maxIndex, const std::wstring& text, int format)
{
    CriticalSectionLock lock(criticalSection);
    std::wstring& result = tResultText;
    result.clear();
    size_t b = 0;
    const int last = std::min(maxIndex, kMaxPlaceholders - 1);
    // `at` says where in the text, `value` says what goes there. They differ only when the values
    // are reordered.
    auto place = [&](InternalParam* at, InternalParam* value)
    {
        const size_t start = at->GetStartPos();
        // A start behind `b` would make the unsigned length start - b wrap to a huge count.
        if (start < b || start > text.size())
        {
            return;
        }
        result.append(text, b, start - b);
        const std::wstring valueText = value->GetValueText(format);
        if (at->GetAutoSpacing() && !result.empty() && !valueText.empty())
        {
            result.push_back(L' ');
        }
        result += valueText;
        b = std::min<size_t>(at->GetEndPos(), text.size());
    };
    if ((format & kFormatReorder) == 0)
    {
        for (int k = 0; k <= last; ++k)
        {
            if (mPlaceholders[k] != nullptr)
            {
                place(mPlaceholders[k], mPlaceholders[k]);
            }
        }
    }
    else
    {
        // The places stay fixed and the values move: if slots 0 and 1 have orders 2 and 1, slot 0
        // shows the second value and slot 1 the first. The stable sort keeps equal orders as they
        // stand in the text.
        mReorderList.assign(mPlaceholders, mPlaceholders + last + 1);
        std::stable_sort(mReorderList.begin(), mReorderList.end(),
                         [](InternalParam* a, InternalParam* b2) {
                             return (a != nullptr ? a->GetOrder() : 0) < (b2 != nullptr ? b2->GetOrder() : 0);
                         });
        for (int k = 0; k <= last; ++k)
        {
            if (mPlaceholders[k] != nullptr && mReorderList[k] != nullptr)
            {
                place(mPlaceholders[k], mReorderList[k]);
            }
        }
        mReorderList.clear();
    }
    if (b < text.size())
    {
        result.append(text, b, std::wstring::npos);
    }

    // An empty value can leave "()" behind: "Sword () of Fire" becomes "Sword  of Fire", then
    // "Sword of Fire". Once a pair is removed, double spaces are closed up in the whole result,
    // and the search restarts at the same spot so longer runs shrink to one.
    const size_t brackets = result.find(L"()");
    if (brackets != std::wstring::npos)
    {
        result.erase(brackets, 2);
        for (size_t space = result.find(L"  "); space != std::wstring::npos;
             space = result.find(L"  ", space))
        {
            result.erase(space, 1);
        }
    }
    // Done last, so a text that begins with a placeholder gets the first letter of its value
    // raised.
    if ((format & kFormatCapitalize) != 0 && !result.empty())
    {
        result[0] = ToUpperInLocale(result[0], GetLocale());
    }
    return result.c_str();
}

// Without wholeText, markers count only inside an outer bracket pair: "[[ms]Rey[fs]Reina] X" gives
// "Rey X" or "Reina X". With wholeText the whole string is one group, so "[ms]Rey[fs]Reina" is
// enough.
std::wstring LocalizationManager::GenderizeText(bool masculine, const std::wstring& text, bool wholeText)
{
    const std::wstring wanted = masculine ? L"[ms]" : L"[fs]";
    const std::wstring other = masculine ? L"[fs]" : L"[ms]";
    std::wstring result;
    bool copied = false;
    // A marker's segment runs to the next '[' or ']'; returns where it ends.
    auto segment = [&](size_t at)
    {
        const bool copy = text.compare(at, 4, wanted) == 0;
        const size_t start = at + 4;
        size_t end = text.find_first_of(L"[]", start);
        end = end == std::wstring::npos ? text.size() : end;
        if (copy)
        {
            result.append(text, start, end - start);
            copied = true;
        }
        // Stops on the bracket and not past it, because a '[' there may open the next marker.
        return end;
    };
    auto isMarker = [&](size_t at)
    { return text.compare(at, 4, wanted) == 0 || text.compare(at, 4, other) == 0; };
    // Inside a group (or the whole text): markers' segments chosen, other text dropped.
    auto group = [&](size_t at)
    {
        while (at < text.size() && text[at] != L']')
        {
            if (isMarker(at))
            {
                at = segment(at);
                continue;
            }
            // Not a marker: passed over up to the next bracket (always one step at least).
            const size_t next = text.find_first_of(L"[]", at + 1);
            at = next == std::wstring::npos ? text.size() : next;
        }
        return at;
    };

    size_t at = 0;
    if (wholeText)
    {
        while (at < text.size())
        {
            at = group(at);
            if (at < text.size())
            {
                ++at; // a ']' outside any group is dropped
            }
        }
    }
    else
    {
        while (at < text.size())
        {
            if (text[at] == L'[')
            {
                at = group(at + 1);
                if (at < text.size())
                {
                    ++at;
                }
                continue;
            }
            result.push_back(text[at]);
            ++at;
        }
    }
    // With no segment of the wanted gender the text comes back unchanged, brackets included. An
    // empty wanted segment still counts as found.
    return copied ? result : text;
}

} // namespace GAME
