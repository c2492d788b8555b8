#include "net/uint1024.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

// Inside, numbers are arrays of 64-bit limbs, least significant first: the byte images at the
// interface are those limbs in little-endian order. Odd moduli exponentiate in Montgomery form
// over sliding windows of 4 to 6 bits (by the exponent's length); even moduli square and
// multiply with a full reduction per step.

namespace GAME
{

namespace
{

using Limb = uint64_t;
using Wide = unsigned __int128;
using SignedWide = __int128;

constexpr int kLimbs1024 = 16;
constexpr int kLimbs2048 = 32;

void Load(const uint8_t* bytes, Limb* limbs, int count)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(limbs, bytes, size_t(count) * sizeof(Limb));
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            Limb value = 0;
            for (int b = 7; b >= 0; --b)
            {
                value = (value << 8) | bytes[i * 8 + b];
            }
            limbs[i] = value;
        }
    }
}

void Store(const Limb* limbs, uint8_t* bytes, int count)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(bytes, limbs, size_t(count) * sizeof(Limb));
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            for (int b = 0; b < 8; ++b)
            {
                bytes[i * 8 + b] = uint8_t(limbs[i] >> (8 * b));
            }
        }
    }
}

template <class Number> struct Limbs
{
    static constexpr int kCount = Number::kSize / sizeof(Limb);
    Limb w[kCount];

    Limbs() = default;
    explicit Limbs(const Number& n) { Load(n.bytes, w, kCount); }
    Number ToNumber() const
    {
        Number n;
        Store(w, n.bytes, kCount);
        return n;
    }
};

// The number of limbs up to the highest non-zero one.
int SignificantLimbs(const Limb* a, int count)
{
    while (count > 0 && a[count - 1] == 0)
    {
        --count;
    }
    return count;
}

unsigned LeadingZeros(const Limb* a, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        if (a[i] != 0)
        {
            return unsigned(count - 1 - i) * 64 + unsigned(std::countl_zero(a[i]));
        }
    }
    return unsigned(count) * 64;
}

// -1, 0 or +1 as a is below, equal to or above b.
int Compare(const Limb* a, const Limb* b, int count)
{
    for (int i = count - 1; i >= 0; --i)
    {
        if (a[i] != b[i])
        {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// r := a + b over count limbs; returns the carry out.
Limb AddLimbs(Limb* r, const Limb* a, const Limb* b, int count)
{
    Limb carry = 0;
    for (int i = 0; i < count; ++i)
    {
        const Wide sum = Wide(a[i]) + b[i] + carry;
        r[i] = Limb(sum);
        carry = Limb(sum >> 64);
    }
    return carry;
}

// r := a - b over count limbs; returns the borrow out.
Limb SubtractLimbs(Limb* r, const Limb* a, const Limb* b, int count)
{
    Limb borrow = 0;
    for (int i = 0; i < count; ++i)
    {
        const Wide difference = Wide(a[i]) - b[i] - borrow;
        r[i] = Limb(difference);
        borrow = Limb(difference >> 64) & 1;
    }
    return borrow;
}

void ShiftLeftLimbs(Limb* r, const Limb* a, int count, unsigned bits)
{
    const unsigned whole = bits / 64;
    const unsigned part = bits % 64;
    for (int i = count - 1; i >= 0; --i)
    {
        const long from = long(i) - long(whole);
        Limb value = 0;
        if (from >= 0)
        {
            value = a[from] << part;
            if (part != 0 && from >= 1)
            {
                value |= a[from - 1] >> (64 - part);
            }
        }
        r[i] = value;
    }
}

// r := a * b truncated to count limbs; r must not overlap a or b.
void MultiplyLimbs(Limb* r, const Limb* a, const Limb* b, int count)
{
    std::memset(r, 0, size_t(count) * sizeof(Limb));
    const int aCount = SignificantLimbs(a, count);
    const int bCount = SignificantLimbs(b, count);
    for (int i = 0; i < bCount; ++i)
    {
        Limb carry = 0;
        const int end = aCount + i < count ? aCount + i : count;
        for (int j = i; j < end; ++j)
        {
            const Wide t = Wide(a[j - i]) * b[i] + r[j] + carry;
            r[j] = Limb(t);
            carry = Limb(t >> 64);
        }
        if (end < count)
        {
            r[end] = carry;
        }
    }
}

// Long division of u (uCount limbs) by v (vCount limbs): quotient (uCount limbs) and remainder
// (vCount limbs), either may be null. A zero divisor gives zero for both.
void DivideLimbs(const Limb* u, int uCount, const Limb* v, int vCount, Limb* quotient, Limb* remainder)
{
    const int total = uCount;
    const int divisorLength = vCount;
    if (quotient != nullptr)
    {
        std::memset(quotient, 0, size_t(total) * sizeof(Limb));
    }
    if (remainder != nullptr)
    {
        std::memset(remainder, 0, size_t(divisorLength) * sizeof(Limb));
    }
    const int n = SignificantLimbs(v, vCount);
    const int m = SignificantLimbs(u, uCount);
    if (n == 0)
    {
        return;
    }
    if (m < n || (m == n && Compare(u, v, n) < 0))
    {
        if (remainder != nullptr)
        {
            std::memcpy(remainder, u, size_t(m) * sizeof(Limb));
        }
        return;
    }
    if (n == 1)
    {
        Limb rest = 0;
        for (int i = m - 1; i >= 0; --i)
        {
            const Wide current = (Wide(rest) << 64) | u[i];
            if (quotient != nullptr)
            {
                quotient[i] = Limb(current / v[0]);
            }
            rest = Limb(current % v[0]);
        }
        if (remainder != nullptr)
        {
            remainder[0] = rest;
        }
        return;
    }

    // Normalise so the divisor's top limb has its top bit set; the dividend gains one limb.
    Limb vn[kLimbs2048];
    Limb un[kLimbs2048 + 2]; // up to 2N + 1 limbs of dividend, one more once normalised
    const unsigned s = unsigned(std::countl_zero(v[n - 1]));
    for (int i = n - 1; i > 0; --i)
    {
        vn[i] = (v[i] << s) | (s != 0 ? v[i - 1] >> (64 - s) : 0);
    }
    vn[0] = v[0] << s;
    un[m] = s != 0 ? u[m - 1] >> (64 - s) : 0;
    for (int i = m - 1; i > 0; --i)
    {
        un[i] = (u[i] << s) | (s != 0 ? u[i - 1] >> (64 - s) : 0);
    }
    un[0] = u[0] << s;

    constexpr Wide kBase = Wide(1) << 64;
    for (int j = m - n; j >= 0; --j)
    {
        const Wide top = (Wide(un[j + n]) << 64) | un[j + n - 1];
        Wide qhat = top / vn[n - 1];
        Wide rhat = top % vn[n - 1];
        while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2]))
        {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= kBase)
            {
                break;
            }
        }

        // un[j .. j+n] -= qhat * vn; add one divisor back when that went below zero.
        SignedWide borrow = 0;
        SignedWide t = 0;
        for (int i = 0; i < n; ++i)
        {
            const Wide product = qhat * vn[i];
            t = SignedWide(un[i + j]) - borrow - SignedWide(Limb(product));
            un[i + j] = Limb(t);
            borrow = SignedWide(product >> 64) - (t >> 64);
        }
        t = SignedWide(un[j + n]) - borrow;
        un[j + n] = Limb(t);
        if (t < 0)
        {
            --qhat;
            Limb carry = 0;
            for (int i = 0; i < n; ++i)
            {
                const Wide sum = Wide(un[i + j]) + vn[i] + carry;
                un[i + j] = Limb(sum);
                carry = Limb(sum >> 64);
            }
            un[j + n] += carry;
        }
        if (quotient != nullptr)
        {
            quotient[j] = Limb(qhat);
        }
    }
    if (remainder != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            remainder[i] = (un[i] >> s) | (s != 0 ? un[i + 1] << (64 - s) : 0);
        }
    }
}

// x := x * y mod m over 1024-bit numbers, through the exact 2048-bit product.
void MulModLimbs(Limb* x, const Limb* y, const Limb* m)
{
    Limb wideX[kLimbs2048] = {};
    Limb wideY[kLimbs2048] = {};
    Limb product[kLimbs2048];
    std::memcpy(wideX, x, sizeof(Limb) * kLimbs1024);
    std::memcpy(wideY, y, sizeof(Limb) * kLimbs1024);
    MultiplyLimbs(product, wideX, wideY, kLimbs2048);
    DivideLimbs(product, kLimbs2048, m, kLimbs1024, nullptr, x);
}

// Arithmetic modulo an odd modulus below 2^(64N), in Montgomery form with R = 2^(64N): a
// number x is held as x * R mod m, and a product as a * b / R mod m. kLowAllOnes is for a modulus
// whose lowest limb is 2^64 - 1, as the key agreement's group has: the multiple of it that clears
// a column is then the column's own low limb, and adding it is a shift and an add, no product.
template <int N, bool kLowAllOnes = false> class Montgomery
{
public:
    explicit Montgomery(const Limb* modulus)
    {
        std::memcpy(mModulus, modulus, sizeof mModulus);
        // Newton's iteration doubles the correct low bits of the inverse each step.
        Limb inverse = mModulus[0];
        for (int i = 0; i < 6; ++i)
        {
            inverse *= 2 - mModulus[0] * inverse;
        }
        mFactor = Limb(0) - inverse;
        // R^2 mod m, from the 2N+1-limb number 2^(128N).
        Limb square[2 * N + 1] = {};
        square[2 * N] = 1;
        DivideLimbs(square, 2 * N + 1, mModulus, N, nullptr, mRSquared);
    }

    // r := a * b / R mod m, for a and b below m; r may be a or b. Column by column (product
    // scanning): each column of the product gathers its products and the multiples of the modulus
    // that clear the columns below it in one three-limb sum, so no row of partial sums is written
    // and read back; a column below N fixes the multiple of m that clears it.
    // Out of line, as is Square: inlined into Power's loop they are compiled a third slower.
    [[gnu::noinline]] void Multiply(Limb* r, const Limb* a, const Limb* b) const
    {
        Limb q[N];
        Limb t[N];
        Wide sum = 0;
        Limb top = 0;
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
        {
            Wide column = 0;
            Limb columnTop = 0;
#pragma GCC unroll 16
            for (int i = 0; i < k; ++i)
            {
                Gather(column, columnTop, a[i], b[k - i]);
                Gather(column, columnTop, q[i], mModulus[k - i]);
            }
            Gather(column, columnTop, a[k], b[0]);
            Join(sum, top, column, columnTop);
            q[k] = ColumnMultiple(sum);
            ClearColumn(sum, top, q[k]);
        }
#pragma GCC unroll 16
        for (int k = N; k < 2 * N; ++k)
        {
            Wide column = 0;
            Limb columnTop = 0;
#pragma GCC unroll 16
            for (int i = k - N + 1; i < N; ++i)
            {
                Gather(column, columnTop, a[i], b[k - i]);
                Gather(column, columnTop, q[i], mModulus[k - i]);
            }
            Join(sum, top, column, columnTop);
            t[k - N] = Limb(sum);
            NextColumn(sum, top);
        }
        Finish(r, t, Limb(sum));
    }

    // r := a * a / R mod m; r may be a. The square's columns take each cross product once,
    // doubled; its 2N limbs are then reduced column by column.
    [[gnu::noinline]] void Square(Limb* r, const Limb* a) const
    {
        Limb square[2 * N];
        Wide sum = 0;
        Limb top = 0;
#pragma GCC unroll 32
        for (int k = 0; k < 2 * N - 1; ++k)
        {
            Wide cross = 0;
            Limb crossTop = 0;
#pragma GCC unroll 16
            for (int i = k < N ? 0 : k - N + 1; i < k - i; ++i)
            {
                Gather(cross, crossTop, a[i], a[k - i]);
            }
            crossTop = (crossTop << 1) | Limb(cross >> 127);
            cross <<= 1;
            sum += cross;
            top += crossTop + Limb(sum < cross);
            if (k % 2 == 0)
            {
                Gather(sum, top, a[k / 2], a[k / 2]);
            }
            square[k] = Limb(sum);
            NextColumn(sum, top);
        }
        square[2 * N - 1] = Limb(sum);
        Limb q[N];
        Limb t[N];
        sum = 0;
        top = 0;
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
        {
            Wide column = square[k];
            Limb columnTop = 0;
#pragma GCC unroll 16
            for (int i = 0; i < k; ++i)
            {
                Gather(column, columnTop, q[i], mModulus[k - i]);
            }
            Join(sum, top, column, columnTop);
            q[k] = ColumnMultiple(sum);
            ClearColumn(sum, top, q[k]);
        }
#pragma GCC unroll 16
        for (int k = N; k < 2 * N; ++k)
        {
            Wide column = square[k];
            Limb columnTop = 0;
#pragma GCC unroll 16
            for (int i = k - N + 1; i < N; ++i)
            {
                Gather(column, columnTop, q[i], mModulus[k - i]);
            }
            Join(sum, top, column, columnTop);
            t[k - N] = Limb(sum);
            NextColumn(sum, top);
        }
        Finish(r, t, Limb(sum));
    }

    // x in Montgomery form, for x below 2^1024.
    void ToForm(Limb* r, const Limb* x) const
    {
        Limb reduced[N];
        DivideLimbs(x, kLimbs1024, mModulus, N, nullptr, reduced);
        Multiply(r, reduced, mRSquared);
    }
    // 1 in Montgomery form.
    void One(Limb* r) const
    {
        Limb one[N] = {1};
        Multiply(r, one, mRSquared);
    }
    // The number a stands for, as 1024 bits.
    void FromForm(Limb* result, const Limb* a) const
    {
        Limb one[N] = {1};
        Limb x[N];
        Multiply(x, a, one);
        std::memset(result, 0, sizeof(Limb) * kLimbs1024);
        std::memcpy(result, x, sizeof x);
    }

    // base^e mod m for a non-zero exponent; base may be any 1024-bit number. Left to right over
    // windows of up to w bits that end in a set bit, from the odd powers base^1 to base^(2^w - 1):
    // one squaring per exponent bit and one multiplication per window.
    void Power(const Limb* base, const Limb* e, Limb* result) const
    {
        const int top = int(kLimbs1024 * 64 - LeadingZeros(e, kLimbs1024)) - 1;
        const int window = top < 240 ? 4 : top < 800 ? 5 : 6;
        Limb odd[1 << 5][N];
        Limb squared[N];
        ToForm(odd[0], base);
        Square(squared, odd[0]);
        for (int i = 1; i < (1 << (window - 1)); ++i)
        {
            Multiply(odd[i], odd[i - 1], squared);
        }
        auto bit = [e](int index) { return unsigned(e[index / 64] >> (index % 64)) & 1u; };
        Limb x[N] = {};
        bool started = false;
        int position = top;
        while (position >= 0)
        {
            if (bit(position) == 0)
            {
                Square(x, x);
                --position;
                continue;
            }
            // The longest window from here, at most w bits, whose lowest bit is set.
            int low = position - window + 1 < 0 ? 0 : position - window + 1;
            while (bit(low) == 0)
            {
                ++low;
            }
            unsigned value = 0;
            for (int i = position; i >= low; --i)
            {
                value = (value << 1) | bit(i);
            }
            if (started)
            {
                for (int i = position; i >= low; --i)
                {
                    Square(x, x);
                }
                Multiply(x, x, odd[value >> 1]);
            }
            else
            {
                std::memcpy(x, odd[value >> 1], sizeof x);
                started = true;
            }
            position = low - 1;
        }
        FromForm(result, x);
    }

private:
    // A column's sum of products: the low two limbs and the limb above them.
    static void Gather(Wide& sum, Limb& top, Limb x, Limb y)
    {
        const Wide product = Wide(x) * y;
        sum += product;
        top += Limb(sum < product);
    }
    // sum += a column gathered apart: its products wait on no carry of the column before.
    static void Join(Wide& sum, Limb& top, Wide column, Limb columnTop)
    {
        sum += column;
        top += columnTop + Limb(sum < column);
    }
    // The column is written: its carries are the next column's sum.
    static void NextColumn(Wide& sum, Limb& top)
    {
        sum = (sum >> 64) | (Wide(top) << 64);
        top = 0;
    }
    // The multiple of the modulus that clears the column's low limb. Kept a product even where
    // the factor is 1: the compiler handles the column worse when told so, twice as slow.
    Limb ColumnMultiple(Wide sum) const
    {
        return Limb(sum) * mFactor;
    }
    // Adds q times the modulus's lowest limb, which clears the column, and moves to the next.
    void ClearColumn(Wide& sum, Limb& top, Limb q) const
    {
        if constexpr (kLowAllOnes)
        {
            // q (2^64 - 1) = q 2^64 - q, and the low limb is q: what is left is a carry of q.
            NextColumn(sum, top);
            sum += q;
            top += Limb(sum < q);
        }
        else
        {
            Gather(sum, top, q, mModulus[0]);
            NextColumn(sum, top);
        }
    }
    // r := t, less m once when t (with the limb above it) is m or more: the result of a product
    // of two numbers below m is below 2m.
    void Finish(Limb* r, const Limb* t, Limb above) const
    {
        if (above != 0 || Compare(t, mModulus, N) >= 0)
        {
            SubtractLimbs(r, t, mModulus, N);
        }
        else
        {
            std::memcpy(r, t, sizeof(Limb) * N);
        }
    }

    Limb mModulus[N];
    Limb mRSquared[N];
    Limb mFactor;
};

template <int N> void PowerOdd(const Limb* base, const Limb* e, const Limb* m, Limb* result)
{
    if constexpr (N == kLimbs1024)
    {
        if (m[0] == ~Limb(0))
        {
            Montgomery<N, true>(m).Power(base, e, result);
            return;
        }
    }
    Montgomery<N>(m).Power(base, e, result);
}

using PowerOddFunction = void (*)(const Limb*, const Limb*, const Limb*, Limb*);

template <int... N> constexpr auto MakePowerOddTable(std::integer_sequence<int, N...>)
{
    return std::array<PowerOddFunction, sizeof...(N)>{&PowerOdd<N + 1>...};
}

constexpr auto kPowerOdd = MakePowerOddTable(std::make_integer_sequence<int, kLimbs1024>());

std::atomic<PowModObserver> gPowModObserver{nullptr};

} // namespace

UInt1024 UInt1024::FromBytes(const void* data, size_t length)
{
    UInt1024 n;
    if (length <= kSize && length > 0)
    {
        std::memcpy(n.bytes, data, length);
    }
    return n;
}

UInt2048 UInt2048::FromBytes(const void* data, size_t length)
{
    UInt2048 n;
    if (length <= kSize && length > 0)
    {
        std::memcpy(n.bytes, data, length);
    }
    return n;
}

bool IsZero(const UInt1024& a)
{
    const Limbs<UInt1024> l(a);
    return SignificantLimbs(l.w, l.kCount) == 0;
}

unsigned LeadingZeroBits(const UInt1024& a)
{
    const Limbs<UInt1024> l(a);
    return LeadingZeros(l.w, l.kCount);
}

unsigned LeadingZeroBits(const UInt2048& a)
{
    const Limbs<UInt2048> l(a);
    return LeadingZeros(l.w, l.kCount);
}

namespace
{

template <class Number> bool AtLeast(const Number& a, const Number& b)
{
    const Limbs<Number> la(a);
    const Limbs<Number> lb(b);
    return Compare(la.w, lb.w, la.kCount) >= 0;
}

template <class Number> Number Sum(const Number& a, const Number& b)
{
    const Limbs<Number> la(a);
    const Limbs<Number> lb(b);
    Limbs<Number> r;
    AddLimbs(r.w, la.w, lb.w, r.kCount);
    return r.ToNumber();
}

template <class Number> Number Difference(const Number& a, const Number& b)
{
    const Limbs<Number> la(a);
    const Limbs<Number> lb(b);
    Limbs<Number> r;
    SubtractLimbs(r.w, la.w, lb.w, r.kCount);
    return r.ToNumber();
}

template <class Number> Number Shifted(const Number& a, unsigned bits)
{
    if (bits >= Number::kBits)
    {
        return Number();
    }
    const Limbs<Number> la(a);
    Limbs<Number> r;
    ShiftLeftLimbs(r.w, la.w, r.kCount, bits);
    return r.ToNumber();
}

template <class Number> Number Product(const Number& a, const Number& b)
{
    const Limbs<Number> la(a);
    const Limbs<Number> lb(b);
    Limbs<Number> r;
    MultiplyLimbs(r.w, la.w, lb.w, r.kCount);
    return r.ToNumber();
}

template <class Number> void Quotient(const Number& a, const Number& d, Number& quotient, Number& remainder)
{
    const Limbs<Number> la(a);
    const Limbs<Number> ld(d);
    Limbs<Number> q;
    Limbs<Number> r;
    DivideLimbs(la.w, la.kCount, ld.w, ld.kCount, q.w, r.w);
    quotient = q.ToNumber();
    remainder = r.ToNumber();
}

template <class Number> Number Rest(const Number& a, const Number& m)
{
    const Limbs<Number> la(a);
    const Limbs<Number> lm(m);
    Limbs<Number> r;
    DivideLimbs(la.w, la.kCount, lm.w, lm.kCount, nullptr, r.w);
    return r.ToNumber();
}

} // namespace

bool IsAtLeast(const UInt1024& a, const UInt1024& b)
{
    return AtLeast(a, b);
}

bool IsAtLeast(const UInt2048& a, const UInt2048& b)
{
    return AtLeast(a, b);
}

UInt1024 Add(const UInt1024& a, const UInt1024& b)
{
    return Sum(a, b);
}

UInt2048 Add(const UInt2048& a, const UInt2048& b)
{
    return Sum(a, b);
}

UInt1024 Subtract(const UInt1024& a, const UInt1024& b)
{
    return Difference(a, b);
}

UInt2048 Subtract(const UInt2048& a, const UInt2048& b)
{
    return Difference(a, b);
}

void SubtractInPlace(UInt2048& a, const UInt2048& b)
{
    a = Difference(a, b);
}

UInt1024 ShiftLeft(const UInt1024& a, unsigned bits)
{
    return Shifted(a, bits);
}

UInt2048 ShiftLeft(const UInt2048& a, unsigned bits)
{
    return Shifted(a, bits);
}

UInt1024 ShiftRightOne(const UInt1024& a)
{
    const Limbs<UInt1024> la(a);
    Limbs<UInt1024> r;
    for (int i = 0; i < r.kCount; ++i)
    {
        r.w[i] = (la.w[i] >> 1) | (i + 1 < r.kCount ? la.w[i + 1] << 63 : 0);
    }
    return r.ToNumber();
}

UInt1024 Multiply(const UInt1024& a, const UInt1024& b)
{
    return Product(a, b);
}

UInt2048 Multiply(const UInt2048& a, const UInt2048& b)
{
    return Product(a, b);
}

void Divide(const UInt1024& a, const UInt1024& d, UInt1024& quotient, UInt1024& remainder)
{
    Quotient(a, d, quotient, remainder);
}

void Divide(const UInt2048& a, const UInt2048& d, UInt2048& quotient, UInt2048& remainder)
{
    Quotient(a, d, quotient, remainder);
}

UInt1024 Remainder(const UInt1024& a, const UInt1024& m)
{
    return Rest(a, m);
}

UInt2048 Remainder(const UInt2048& a, const UInt2048& m)
{
    return Rest(a, m);
}

void MulMod(UInt1024& x, const UInt1024& y, const UInt1024& m)
{
    Limbs<UInt1024> lx(x);
    const Limbs<UInt1024> ly(y);
    const Limbs<UInt1024> lm(m);
    MulModLimbs(lx.w, ly.w, lm.w);
    x = lx.ToNumber();
}

void SetPowModObserver(PowModObserver observer)
{
    gPowModObserver.store(observer);
}

UInt1024 PowMod(const UInt1024& base, const UInt1024& e, const UInt1024& m)
{
    const Limbs<UInt1024> lb(base);
    const Limbs<UInt1024> le(e);
    const Limbs<UInt1024> lm(m);
    if (const PowModObserver observer = gPowModObserver.load())
    {
        observer(kLimbs1024 * 64 - LeadingZeros(le.w, kLimbs1024));
    }
    Limbs<UInt1024> result{};
    const int modulusLimbs = SignificantLimbs(lm.w, lm.kCount);
    if (SignificantLimbs(le.w, le.kCount) == 0)
    {
        result.w[0] = 1;
        return result.ToNumber();
    }
    if (modulusLimbs == 0 || (modulusLimbs == 1 && lm.w[0] == 1))
    {
        return result.ToNumber();
    }
    if ((lm.w[0] & 1) != 0)
    {
        kPowerOdd[size_t(modulusLimbs - 1)](lb.w, le.w, lm.w, result.w);
        return result.ToNumber();
    }

    // Even modulus: left to right, squaring for every bit and multiplying for every set bit.
    Limb power[kLimbs1024];
    DivideLimbs(lb.w, kLimbs1024, lm.w, kLimbs1024, nullptr, power);
    std::memcpy(result.w, power, sizeof power);
    const int top = int(kLimbs1024 * 64 - LeadingZeros(le.w, kLimbs1024)) - 1;
    for (int i = top - 1; i >= 0; --i)
    {
        MulModLimbs(result.w, result.w, lm.w);
        if (((le.w[i / 64] >> (i % 64)) & 1) != 0)
        {
            MulModLimbs(result.w, power, lm.w);
        }
    }
    return result.ToNumber();
}

struct FixedBasePowers::Table
{
    explicit Table(const Limb* modulus) : arithmetic(modulus) {}

    // Twelve exponent bits a window: 14 windows of a 160-bit exponent, 13 multiplications a power
    // where bytes took 19, for 7 MB of table where bytes took 0.6.
    static constexpr unsigned kWindowBits = 12;
    static constexpr unsigned kWindowValues = (1u << kWindowBits) - 1;

    // The window of `bits` bits at bit `at` of a little-endian exponent of `length` bytes.
    static unsigned Window(const uint8_t* exponent, size_t length, size_t at)
    {
        unsigned value = 0;
        for (size_t byte = at / 8, shift = 0; byte < length && shift < kWindowBits + 8; ++byte, shift += 8)
        {
            value |= unsigned(exponent[byte]) << shift;
        }
        return (value >> (at % 8)) & kWindowValues;
    }

    Montgomery<kLimbs1024> arithmetic;
    // For each window i, base^(j * 2^(12 i)) in Montgomery form for j from 1 to 4095.
    std::vector<std::array<Limb, kLimbs1024>> powers;
    unsigned bytes = 0;
    unsigned windows = 0;
};

FixedBasePowers::FixedBasePowers(const UInt1024& base, const UInt1024& modulus, unsigned exponentBytes)
{
    const Limbs<UInt1024> lm(modulus);
    if ((lm.w[0] & 1) == 0 || (SignificantLimbs(lm.w, lm.kCount) == 1 && lm.w[0] == 1))
    {
        return;
    }
    mTable = std::make_unique<Table>(lm.w);
    Table& table = *mTable;
    table.bytes = exponentBytes;
    table.windows = (exponentBytes * 8 + Table::kWindowBits - 1) / Table::kWindowBits;
    table.powers.resize(size_t(table.windows) * Table::kWindowValues);
    const Limbs<UInt1024> lb(base);
    // base^(2^(12 i)), squared twelve times from one window to the next.
    std::array<Limb, kLimbs1024> step;
    table.arithmetic.ToForm(step.data(), lb.w);
    for (unsigned i = 0; i < table.windows; ++i)
    {
        std::array<Limb, kLimbs1024>* row = &table.powers[size_t(i) * Table::kWindowValues];
        row[0] = step;
        for (unsigned j = 1; j < Table::kWindowValues; ++j)
        {
            table.arithmetic.Multiply(row[j].data(), row[j - 1].data(), step.data());
        }
        for (unsigned k = 0; k < Table::kWindowBits; ++k)
        {
            table.arithmetic.Square(step.data(), step.data());
        }
    }
}

FixedBasePowers::~FixedBasePowers() = default;

UInt1024 FixedBasePowers::Power(const uint8_t* exponent, size_t length) const
{
    Limbs<UInt1024> result{};
    if (mTable == nullptr || length > mTable->bytes)
    {
        return result.ToNumber();
    }
    const Table& table = *mTable;
    // Each window reads one entry of its own row, seldom in the cache in a table of 7 MB: all are
    // asked for at once, so that their misses overlap the multiplications instead of each one
    // waiting for its own.
    for (size_t i = 0; i * Table::kWindowBits < length * 8; ++i)
    {
        if (const unsigned window = Table::Window(exponent, length, i * Table::kWindowBits))
        {
            const auto* power = table.powers[i * Table::kWindowValues + window - 1].data();
            // 128 bytes over two or three lines, as the vector's alignment falls.
            __builtin_prefetch(power);
            __builtin_prefetch(power + kLimbs1024 / 2);
            __builtin_prefetch(power + kLimbs1024 - 1);
        }
    }
    std::array<Limb, kLimbs1024> x;
    bool started = false;
    for (size_t i = 0; i * Table::kWindowBits < length * 8; ++i)
    {
        const unsigned window = Table::Window(exponent, length, i * Table::kWindowBits);
        if (window == 0)
        {
            continue;
        }
        const std::array<Limb, kLimbs1024>& power = table.powers[i * Table::kWindowValues + window - 1];
        if (started)
        {
            table.arithmetic.Multiply(x.data(), x.data(), power.data());
        }
        else
        {
            x = power;
            started = true;
        }
    }
    if (!started)
    {
        result.w[0] = 1;
        return result.ToNumber();
    }
    table.arithmetic.FromForm(result.w, x.data());
    return result.ToNumber();
}

} // namespace GAME
