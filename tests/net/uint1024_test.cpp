/*
 * Checks the fixed-width 1024-bit and 2048-bit unsigned arithmetic against GMP, which computes the
 * same results at unlimited size. A test builds operands from a seeded generator, runs the
 * operation under test, repeats it on Z wrappers made from the same bytes, and compares
 * little-endian byte strings: Of gives the tested side, Z::Bytes the expected side cut to the
 * fixed width. Cases that GMP cannot divide, such as a zero modulus, are compared with fixed
 * values before GMP is called. The fixed-base power table is compared with PowMod instead, so its
 * results rest on the PowMod tests.
 */
#include "net/uint1024.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A GMP integer for the duration of a check.
class Z
{
public:
    // mpz_init also sets the value to 0, and PowModAgreesWithGmp relies on that for its
    // zero-modulus expectation.
    Z() { mpz_init(v); }
    explicit Z(const uint8_t* bytes, size_t size)
    {
        mpz_init(v);
        // Order -1 with one-byte words reads the least significant byte first, matching the layout
        // of the bytes member: {0x01, 0x02} becomes 0x0201 = 513.
        mpz_import(v, size, -1, 1, 0, 0, bytes);
    }
    explicit Z(const UInt1024& n) : Z(n.bytes, n.kSize) {}
    explicit Z(const UInt2048& n) : Z(n.bytes, n.kSize) {}
    ~Z() { mpz_clear(v); }
    // The mpz_t owns heap storage that the destructor releases, so a memberwise copy would release
    // it twice.
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;

    // The value modulo 2^(8 * size) as size bytes, least significant first.
    std::vector<uint8_t> Bytes(size_t size) const
    {
        Z wrapped;
        // Floor remainder is never negative, so a negative difference wraps as fixed-width
        // subtraction does: -1 with size 128 becomes 2^1024 - 1, all bytes 0xFF. mpz_export
        // ignores the sign, so without this step -1 would come out as 1.
        mpz_fdiv_r_2exp(wrapped.v, v, size * 8);
        // The zero fill supplies the high bytes, because mpz_export writes only the significant
        // ones and writes none for the value 0. The reduction above bounds the output to size
        // bytes.
        std::vector<uint8_t> bytes(size + 1, 0);
        size_t count = 0;
        mpz_export(bytes.data(), &count, -1, 1, 0, 0, wrapped.v);
        bytes.resize(size);
        return bytes;
    }

    // Public so that the tests can hand it straight to GMP functions, as source or destination.
    mpz_t v;
};

// Copies the whole fixed width, high zero bytes included, so the vector has the same length as
// Z::Bytes(kSize) and the two compare directly.
template <class Number> std::vector<uint8_t> Of(const Number& n)
{
    return std::vector<uint8_t>(n.bytes, n.bytes + n.kSize);
}

// Operands of every length class: empty, one byte, around limb and half-width edges, full,
// all ones and lone top bits, random bytes below.
template <class Number> std::vector<Number> Operands(std::mt19937_64& random)
{
    std::vector<Number> numbers;
    std::vector<size_t> lengths = {0, 1, 2, 7, 8, 9, 31, 63, 64, 65, 120, 127, 128};
    // These lengths would write past the end of a 128-byte number.
    if (Number::kSize > 128)
    {
        lengths.insert(lengths.end(), {129, 200, 255, 256});
    }
    for (size_t length : lengths)
    {
        // Bytes from length upward are never written, so the number has the intended length only
        // because a default one is zero.
        Number n;
        for (size_t i = 0; i < length; ++i)
        {
            n.bytes[i] = uint8_t(random());
        }
        // A random top byte of 0 would shorten the number and lose the length class being tested,
        // so it is replaced by 1.
        if (length > 0 && n.bytes[length - 1] == 0)
        {
            n.bytes[length - 1] = 1;
        }
        numbers.push_back(n);
    }
    Number ones;
    std::fill(std::begin(ones.bytes), std::end(ones.bytes), 0xFF);
    // The order of the list matters: PowModAgreesWithGmp picks by index. For UInt1024 the lengths
    // fill 0 to 12, then come all ones at 13, the top bit at 14 and one at 15.
    numbers.push_back(ones);
    Number top;
    top.bytes[Number::kSize - 1] = 0x80;
    numbers.push_back(top);
    Number one;
    one.bytes[0] = 1;
    numbers.push_back(one);
    return numbers;
}

template <class Number> void CheckAgainstGmp()
{
    // The constant seed yields the same operands on every run, so a failure can be reproduced.
    std::mt19937_64 random(1024);
    const std::vector<Number> numbers = Operands<Number>(random);
    const size_t size = Number::kSize;
    for (const Number& a : numbers)
    {
        const Z za(a);
        const size_t bits = mpz_sizeinbase(za.v, 2);
        // mpz_sizeinbase reports 1 for the value 0, so zero is handled apart and must give the
        // full width. For the 1024-bit value 2 it reports 2, giving 1022.
        EXPECT_EQ(LeadingZeroBits(a), mpz_sgn(za.v) == 0 ? Number::kBits : Number::kBits - bits);
        // Shifts within a byte, around byte and 64-bit edges, then at the width: kBits - 1 keeps
        // only the lowest bit, while kBits and 5000 push everything out and must give zero.
        for (unsigned shift :
             {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 511u, Number::kBits - 1, Number::kBits, 5000u})
        {
            Z expected;
            mpz_mul_2exp(expected.v, za.v, shift);
            EXPECT_EQ(Of(ShiftLeft(a, shift)), expected.Bytes(size)) << "shift " << shift;
        }
        // Every ordered pair is tried, so a number also meets itself and subtraction runs both
        // ways. Sums, differences and products are expected modulo 2^kBits.
        for (const Number& b : numbers)
        {
            const Z zb(b);
            Z expected;
            EXPECT_EQ(IsAtLeast(a, b), mpz_cmp(za.v, zb.v) >= 0);
            mpz_add(expected.v, za.v, zb.v);
            EXPECT_EQ(Of(Add(a, b)), expected.Bytes(size));
            mpz_sub(expected.v, za.v, zb.v);
            EXPECT_EQ(Of(Subtract(a, b)), expected.Bytes(size));
            mpz_mul(expected.v, za.v, zb.v);
            EXPECT_EQ(Of(Multiply(a, b)), expected.Bytes(size));

            Number quotient;
            Number remainder;
            Divide(a, b, quotient, remainder);
            // Division by zero is defined here as quotient 0 and remainder 0. The loop must move
            // on before mpz_tdiv_qr, since GMP raises an error on a zero divisor.
            if (mpz_sgn(zb.v) == 0)
            {
                EXPECT_EQ(quotient, Number());
                EXPECT_EQ(remainder, Number());
                EXPECT_EQ(Remainder(a, b), Number());
                continue;
            }
            Z q;
            Z r;
            mpz_tdiv_qr(q.v, r.v, za.v, zb.v);
            EXPECT_EQ(Of(quotient), q.Bytes(size));
            EXPECT_EQ(Of(remainder), r.Bytes(size));
            EXPECT_EQ(Of(Remainder(a, b)), r.Bytes(size));
        }
    }
}

TEST(UInt1024, ArithmeticAgreesWithGmp)
{
    CheckAgainstGmp<UInt1024>();
}

TEST(UInt2048, ArithmeticAgreesWithGmp)
{
    CheckAgainstGmp<UInt2048>();
    // The exact product of two widened 1024-bit numbers, and subtraction in place.
    std::mt19937_64 random(2048);
    for (const UInt1024& a : Operands<UInt1024>(random))
    {
        // A widened value is below 2^1024, so its square is below 2^2048 and loses nothing.
        UInt2048 wide = UInt2048::Widen(a);
        const UInt2048 square = Multiply(wide, wide);
        Z expected;
        mpz_mul(expected.v, Z(a).v, Z(a).v);
        EXPECT_EQ(Of(square), expected.Bytes(256));
        // For a of 2 or more the difference is negative and wraps: a = 2 gives 2 - 4 = -2, which
        // is the byte 0xFE followed by 255 bytes of 0xFF.
        SubtractInPlace(wide, square);
        // expected still holds the square here and is overwritten by the difference, so the check
        // of the square has to come first.
        mpz_sub(expected.v, Z(a).v, expected.v);
        EXPECT_EQ(Of(wide), expected.Bytes(256));
    }
}

TEST(UInt1024, ConversionAndSmallCases)
{
    const std::vector<uint8_t> longString(129, 0x11);
    // One byte more than the width gives zero, not a truncated number; an empty input gives zero
    // as well.
    EXPECT_EQ(UInt1024::FromBytes(longString.data(), 129), UInt1024());
    EXPECT_EQ(UInt1024::FromBytes(longString.data(), 0), UInt1024());
    const uint8_t two = 2;
    const UInt1024 n = UInt1024::FromBytes(&two, 1);
    EXPECT_EQ(n.bytes[0], 2);
    EXPECT_EQ(LeadingZeroBits(n), 1022u);
    EXPECT_FALSE(IsZero(n));
    EXPECT_TRUE(IsZero(UInt1024()));
    const UInt1024 full = UInt1024::FromBytes(longString.data(), 128);
    EXPECT_EQ(full.bytes[127], 0x11);
    EXPECT_EQ(UInt2048::FromBytes(std::vector<uint8_t>(257, 1).data(), 257), UInt2048());
    EXPECT_EQ(UInt2048::Widen(full).bytes[127], 0x11);
    EXPECT_EQ(UInt2048::Widen(full).bytes[128], 0);

    // Decided at the highest differing byte, here byte 0; equal numbers are at least each other.
    UInt1024 a = full;
    UInt1024 b = full;
    EXPECT_TRUE(IsAtLeast(a, b));
    a.bytes[0] = 0x12;
    EXPECT_TRUE(IsAtLeast(a, b));
    EXPECT_FALSE(IsAtLeast(b, a));

    // The top carry is lost: (2^1024 - 1) + 2 = 1.
    UInt1024 ones;
    std::fill(std::begin(ones.bytes), std::end(ones.bytes), 0xFF);
    EXPECT_EQ(Add(ones, n), UInt1024::FromBytes("\x01", 1));
    // A zero bit enters at the top, so the highest byte goes from 0xFF to 0x7F.
    EXPECT_EQ(ShiftRightOne(ones).bytes[127], 0x7F);
    EXPECT_EQ(ShiftRightOne(n), UInt1024::FromBytes("\x01", 1));
}

// x * y mod m against GMP: operands from both sides of the 1024-bit product limit.
TEST(UInt1024, MulModAgreesWithGmp)
{
    std::mt19937_64 random(77);
    const std::vector<UInt1024> numbers = Operands<UInt1024>(random);
    for (const UInt1024& x : numbers)
    {
        for (const UInt1024& y : numbers)
        {
            for (const UInt1024& m : numbers)
            {
                // MulMod takes its first operand as the place for the result, so x is copied to
                // stay usable for the GMP side.
                UInt1024 result = x;
                MulMod(result, y, m);
                // A zero modulus must give 0, and GMP cannot reduce by it.
                if (IsZero(m))
                {
                    EXPECT_EQ(result, UInt1024());
                    continue;
                }
                Z expected;
                mpz_mul(expected.v, Z(x).v, Z(y).v);
                mpz_mod(expected.v, expected.v, Z(m).v);
                ASSERT_EQ(Of(result), expected.Bytes(128));
            }
        }
    }
    // A 600-bit by 400-bit product fits; two full-length values do not; both are exact.
    UInt1024 x600;
    UInt1024 x400;
    UInt1024 m;
    // 75 bytes are 600 bits and 50 bytes are 400, so their product needs at most 1000 bits and
    // stays under 1024. The OR with 1 keeps every byte nonzero; the OR with 0x80 sets each byte's
    // top bit, so x400 and m have exactly their full length.
    for (int i = 0; i < 75; ++i)
    {
        x600.bytes[i] = uint8_t(random() | 1);
    }
    for (int i = 0; i < 50; ++i)
    {
        x400.bytes[i] = uint8_t(random() | 0x80);
    }
    for (int i = 0; i < 128; ++i)
    {
        m.bytes[i] = uint8_t(random() | 0x80);
    }
    for (const UInt1024* y : {&x400, &m})
    {
        UInt1024 result = x600;
        MulMod(result, *y, m);
        Z expected;
        mpz_mul(expected.v, Z(x600).v, Z(*y).v);
        mpz_mod(expected.v, expected.v, Z(m).v);
        EXPECT_EQ(Of(result), expected.Bytes(128));
    }
}

TEST(UInt1024, PowModAgreesWithGmp)
{
    std::mt19937_64 random(1021);
    std::vector<UInt1024> numbers = Operands<UInt1024>(random);
    for (unsigned small : {2u, 3u, 4u, 5u, 255u, 256u, 65537u})
    {
        // Reads the integer's four bytes as they lie in memory, which gives the value itself on a
        // little-endian machine: 65537 is 01 00 01 00. These go to the end of the list, so the
        // indices picked below keep their meaning.
        numbers.push_back(UInt1024::FromBytes(&small, 4));
    }
    const UInt1024 zero;
    const UInt1024 one = UInt1024::FromBytes("\x01", 1);
    // Every modulus; bases and exponents from each length class but not all of them (the
    // exponentiations of full-length exponents are the slow ones).
    std::vector<UInt1024> picked;
    // In order: zero, then lengths of 1, 7, 9, 65 and 128 bytes, all ones, the lone top bit, and
    // one.
    for (size_t i : {0u, 1u, 3u, 5u, 9u, 12u, 13u, 14u, 15u})
    {
        picked.push_back(numbers[i]);
    }
    for (const UInt1024& m : numbers)
    {
        for (const UInt1024& base : picked)
        {
            for (const UInt1024& e : picked)
            {
                const UInt1024 result = PowMod(base, e, m);
                // This comes before any GMP call because the result is 1 even where GMP differs:
                // modulo 1 it would give 0, and modulo 0 it would raise an error.
                if (IsZero(e))
                {
                    ASSERT_EQ(result, one);
                    continue;
                }
                Z expected;
                // With a zero modulus and a nonzero exponent, expected keeps its initial 0, which
                // is the required result.
                if (mpz_sgn(Z(m).v) != 0)
                {
                    mpz_powm(expected.v, Z(base).v, Z(e).v, Z(m).v);
                }
                ASSERT_EQ(Of(result), expected.Bytes(128))
                    << "modulus bits " << 1024 - LeadingZeroBits(m) << (m.bytes[0] & 1 ? " odd" : " even")
                    << ", base bits " << 1024 - LeadingZeroBits(base) << ", exponent bits "
                    << 1024 - LeadingZeroBits(e);
            }
        }
    }
    // Exponent zero gives 1 whatever the modulus, 0 and 1 included.
    for (const UInt1024& m : {zero, one, numbers[5]})
    {
        EXPECT_EQ(PowMod(numbers[3], zero, m), one);
    }
}

// The table's powers are the exponentiation's, for every exponent byte position and value, for
// a lone set byte, a run of zero bytes and every byte set; an exponent past the table and an even
// modulus give zero.
TEST(FixedBasePowers, PowersAreThoseOfTheExponentiation)
{
    std::mt19937_64 random(2048);
    UInt1024 m;
    for (uint8_t& b : m.bytes)
    {
        b = uint8_t(random());
    }
    // The table needs an odd modulus, as the even case at the end shows; the top bit makes it a
    // full 1024 bits long.
    m.bytes[0] |= 1;
    m.bytes[127] |= 0x80;
    for (const UInt1024& base : {UInt1024::FromBytes("\x02", 1), UInt1024::FromBytes(m.bytes, 100)})
    {
        constexpr unsigned kBytes = 20;
        const FixedBasePowers table(base, m, kBytes);
        // Starts with the two extremes: the empty exponent, whose power is 1, and the largest one
        // the table covers.
        std::vector<std::vector<uint8_t>> exponents = {{}, std::vector<uint8_t>(kBytes, 0xFF)};
        for (unsigned at = 0; at < kBytes; ++at)
        {
            // Each position gets its lowest bit, its highest bit, all bits, and a random value
            // from 1 to 254. The exponent is value * 256^at, so 0x80 at position 2 stands for
            // 2^23.
            for (unsigned value : {1u, 0x80u, 0xFFu, unsigned(1 + random() % 254)})
            {
                std::vector<uint8_t> e(kBytes, 0);
                e[at] = uint8_t(value);
                exponents.push_back(e);
            }
        }
        std::vector<uint8_t> sparse(kBytes, 0);
        sparse[0] = 0x11;
        sparse[kBytes - 1] = 0xC0;
        exponents.push_back(sparse);
        for (int i = 0; i < 16; ++i)
        {
            // Lengths run from 1 to kBytes, so exponents shorter than the table's capacity are
            // covered too.
            std::vector<uint8_t> e(1 + random() % kBytes);
            for (uint8_t& b : e)
            {
                b = uint8_t(random());
            }
            exponents.push_back(e);
        }
        for (const std::vector<uint8_t>& e : exponents)
        {
            const UInt1024 expected = PowMod(base, UInt1024::FromBytes(e.data(), e.size()), m);
            EXPECT_EQ(table.Power(e.data(), e.size()), expected) << "exponent of " << e.size() << " bytes";
        }
        const std::vector<uint8_t> tooLong(kBytes + 1, 1);
        EXPECT_EQ(table.Power(tooLong.data(), tooLong.size()), UInt1024());
    }
    // Clearing the lowest bit changes only the parity. The table can still be constructed with
    // such a modulus, and it is Power that reports it by returning zero.
    UInt1024 even = m;
    even.bytes[0] &= 0xFE;
    const uint8_t one = 1;
    EXPECT_EQ(FixedBasePowers(UInt1024::FromBytes("\x02", 1), even, 4).Power(&one, 1), UInt1024());
}

// Full-length odd and even moduli with full-length exponents, the key agreement's case.
TEST(UInt1024, PowModFullLengthAgreesWithGmp)
{
    std::mt19937_64 random(4096);
    auto full = [&random]()
    {
        UInt1024 n;
        for (uint8_t& b : n.bytes)
        {
            b = uint8_t(random());
        }
        n.bytes[127] |= 0x80;
        return n;
    };
    for (int round = 0; round < 8; ++round)
    {
        UInt1024 m = full();
        // Even rounds get an odd modulus and odd rounds an even one, four of each. Clearing the
        // bit first makes the parity independent of the random byte.
        m.bytes[0] = uint8_t((m.bytes[0] & 0xFE) | (round % 2 == 0 ? 1 : 0));
        const UInt1024 base = full();
        const UInt1024 e = full();
        Z expected;
        mpz_powm(expected.v, Z(base).v, Z(e).v, Z(m).v);
        EXPECT_EQ(Of(PowMod(base, e, m)), expected.Bytes(128)) << "round " << round;
    }
}

// Moduli whose lowest limb is 2^64 - 1, as the key agreement's group's is, reduce without a
// product for the multiple that clears a column; the results agree with GMP for bases at the
// edges (zero, one, m - 1, numbers above the modulus) and exponents short and full.
TEST(UInt1024, PowModOfModuliEndingInAllOnesAgreesWithGmp)
{
    std::mt19937_64 random(6464);
    auto randomBytes = [&random](unsigned count)
    {
        UInt1024 n;
        for (unsigned i = 0; i < count; ++i)
        {
            n.bytes[i] = uint8_t(random());
        }
        return n;
    };
    std::vector<UInt1024> moduli;
    // Three moduli of 1024 bits and one of 960, whose highest 64-bit limb is zero. Setting the top
    // bit fixes these lengths.
    for (unsigned bytes : {128u, 128u, 128u, 120u})
    {
        UInt1024 m = randomBytes(bytes);
        m.bytes[bytes - 1] |= 0x80;
        moduli.push_back(m);
    }
    UInt1024 allOnes;
    for (uint8_t& b : allOnes.bytes)
    {
        b = 0xFF;
    }
    moduli.push_back(allOnes);
    UInt1024 onesAtBothEnds = randomBytes(128);
    for (unsigned i = 120; i < 128; ++i)
    {
        onesAtBothEnds.bytes[i] = 0xFF;
    }
    moduli.push_back(onesAtBothEnds);
    // Runs after every modulus has been added, so all of them share the low limb 2^64 - 1. If a
    // number's lowest limb is c, adding c * m clears it, because c + c * (2^64 - 1) = c * 2^64;
    // the multiplier is the limb itself.
    for (UInt1024& m : moduli)
    {
        for (unsigned i = 0; i < 8; ++i)
        {
            m.bytes[i] = 0xFF;
        }
    }
    const UInt1024 one = UInt1024::FromBytes("\x01", 1);
    const UInt1024 two = UInt1024::FromBytes("\x02", 1);
    for (const UInt1024& m : moduli)
    {
        // m - 1 acts as -1, so its powers are 1 for even exponents and m - 1 for odd ones. allOnes
        // is at least as large as every modulus and equals one of them, where it reduces to 0.
        const std::vector<UInt1024> bases = {
            UInt1024(),     one, two, Subtract(m, one), Subtract(m, two), allOnes, randomBytes(128),
            randomBytes(64)};
        const std::vector<UInt1024> exponents = {
            one, two, randomBytes(20), randomBytes(20), randomBytes(128), allOnes};
        for (const UInt1024& base : bases)
        {
            for (const UInt1024& e : exponents)
            {
                Z expected;
                mpz_powm(expected.v, Z(base).v, Z(e).v, Z(m).v);
                ASSERT_EQ(Of(PowMod(base, e, m)), expected.Bytes(128))
                    << "modulus bits " << 1024 - LeadingZeroBits(m) << ", base bits "
                    << 1024 - LeadingZeroBits(base) << ", exponent bits " << 1024 - LeadingZeroBits(e);
            }
        }
    }
}

} // namespace
