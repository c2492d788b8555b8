#pragma once
// The placeholders of localized texts: '%', the kind's options, the kind letter, the argument
// number. Each kind is one parameter class; the localization manager keeps 32 of each in a bank.
#include <cstdint>
#include <string>

namespace GAME
{

class LocalizationManager;

// Flags of one final text.
enum SpecialFormat
{
    kFormatNone = 0,
    kFormatCapitalize = 1, // the text began with '$'
    kFormatReorder = 2,    // some gendered value asked for another word order
};

class InternalParam
{
public:
    enum Gender
    {
        kGenderNone = -1,
        kGenderMasculineSingular = 0, // "[ms]"
        kGenderMasculinePlural = 1,   // "[mp]"
        kGenderFeminineSingular = 2,  // "[fs]"
        kGenderFemininePlural = 3,    // "[fp]"
        kGenderNeuterSingular = 4,    // "[ns]"
        kGenderNeuterPlural = 5,      // "[np]"
    };

    virtual ~InternalParam() = default;
    // Reads the placeholder whose options start at `position` (just after the '%'); sets the
    // end position just past the kind letter; false when the letter is not where it belongs.
    virtual bool ParseToken(const wchar_t* text, int position) = 0;
    // The text that replaces the placeholder.
    virtual std::wstring GetValueText(int format) = 0;
    virtual void Set(int) {}
    virtual void Set(float) {}
    virtual bool Set(std::wstring) { return false; }
    virtual float GetFloat() { return 0.0f; }
    virtual int GetKind() = 0;
    virtual Gender GetGender() { return kGenderNone; }
    virtual void Reset() = 0;

    void Init();
    bool GetAutoSpacing() const { return mAutoSpacing; }
    int GetOrder() const { return mOrder; }
    uint32_t GetStartPos() const { return mStartPos; }
    void SetStartPos(uint32_t position) { mStartPos = position; }
    uint32_t GetEndPos() const { return mEndPos; }
    void SetEndPos(uint32_t position) { mEndPos = position; }
    uint32_t GetIndex() const { return mIndex; }
    void SetIndex(uint32_t index) { mIndex = index; }

    // The gender of a marker at the start of `text`; `position` is then just past the text's
    // first ']' (0 when it has none). No marker: kGenderNone, position untouched.
    static Gender StringToGender(const std::wstring& text, int& position);
    // The decimal number at `position` (leading white space and a sign accepted, clamped to
    // int); `position` moves past the digits that follow directly.
    static int ReadInt(const wchar_t* text, int& position);

protected:
    // Takes a '|' order prefix off a tag's text, in place.
    void TakeOrder(std::wstring& value);

    bool mAutoSpacing = false;
    int mOrder = 0;
    uint32_t mStartPos = uint32_t(-1);
    uint32_t mEndPos = uint32_t(-1);
    uint32_t mIndex = uint32_t(-1);
};

// 's' (and 'S', which capitalises): the text of a tag, with the gender its marker gives.
class InternalParamTag : public InternalParam
{
public:
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int format) override;
    bool Set(std::wstring value) override;
    int GetKind() override { return 0; }
    Gender GetGender() override { return mGender; }
    void Reset() override;
    virtual wchar_t GetSymbol() { return L's'; }

protected:
    std::wstring mText;
    Gender mGender = kGenderNone;
};

class InternalParamTagCapital : public InternalParamTag
{
public:
    std::wstring GetValueText(int format) override;
    int GetKind() override { return 1; }
    wchar_t GetSymbol() override { return L'S'; }
};

// 'a' (and 'A'): a tag's text whose variant agrees with the gender of another argument.
class InternalParamGendered : public InternalParam
{
public:
    explicit InternalParamGendered(LocalizationManager* manager) : mManager(manager) {}
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int format) override;
    bool Set(std::wstring value) override;
    int GetKind() override { return 2; }
    void Reset() override;
    virtual wchar_t GetSymbol() { return L'a'; }

protected:
    LocalizationManager* mManager;
    int mDependency = -1;
    bool mKeepCase = false;
    std::wstring mText;
};

class InternalParamGenderedCapital : public InternalParamGendered
{
public:
    using InternalParamGendered::InternalParamGendered;
    std::wstring GetValueText(int format) override;
    int GetKind() override { return 3; }
    wchar_t GetSymbol() override { return L'A'; }
};

// 'g': a number with a fixed precision (3 unless given).
class InternalParamFloat : public InternalParam
{
public:
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int format) override;
    void Set(float value) override { mValue = value; }
    float GetFloat() override { return mValue; }
    int GetKind() override { return 4; }
    void Reset() override;

protected:
    virtual wchar_t GetSymbol() { return L'g'; }

    float mValue = 0.0f;
    int mPrecision = 3;
    bool mPlusSign = false;
};

// 'f': as 'g', without a trailing ".0".
class InternalParamFloatShort : public InternalParamFloat
{
public:
    std::wstring GetValueText(int format) override;
    int GetKind() override { return 8; }

protected:
    wchar_t GetSymbol() override { return L'f'; }
};

// 'd': an integer, with '+' shown before positive values on request.
class InternalParamInt : public InternalParam
{
public:
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int format) override;
    void Set(int value) override { mValue = value; }
    float GetFloat() override { return static_cast<float>(mValue); }
    int GetKind() override { return 5; }
    void Reset() override { mPlusSign = false; }

private:
    int mValue = 0;
    bool mPlusSign = false;
};

// 't': a wide text given by the caller.
class InternalParamText : public InternalParam
{
public:
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int) override { return mText; }
    bool Set(std::wstring value) override;
    float GetFloat() override;
    int GetKind() override { return 6; }
    Gender GetGender() override { return mGender; }
    void Reset() override;

private:
    std::wstring mText;
    Gender mGender = kGenderNone;
};

// 'z': "second" or "seconds" by the number before it; takes no argument.
class InternalParamTimeUnit : public InternalParam
{
public:
    bool ParseToken(const wchar_t* text, int position) override;
    std::wstring GetValueText(int) override { return mText; }
    bool Set(std::wstring value) override;
    int GetKind() override { return 7; }
    void Reset() override { mText.clear(); }

private:
    std::wstring mText;
};

// 32 preallocated parameters of one kind, handed out in order.
class InternalParamBank
{
public:
    static constexpr int kSize = 32;

    InternalParamBank(wchar_t symbol, LocalizationManager* manager);
    virtual ~InternalParamBank();
    InternalParamBank(const InternalParamBank&) = delete;
    InternalParamBank& operator=(const InternalParamBank&) = delete;

    // The next unused parameter, reset; null once all 32 are out.
    virtual InternalParam* TakeNext();
    void Clear() { mCount = 0; }

private:
    InternalParam* mParams[kSize];
    int mCount = 0;
};

} // namespace GAME
