#pragma once
// Fixed-width unsigned arithmetic for the link's 1024-bit key agreement: numbers of exactly
// 128 bytes, full products of exactly 256 bytes, least significant byte first at every
// interface. Results wrap like the byte-wise arithmetic peers compute: sums, differences,
// shifts and products are taken modulo 2^width; a division by zero gives quotient and
// remainder zero. Nothing here runs in constant time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace GAME
{

// An unsigned integer of 1024 bits; byte 0 holds bits 0 to 7.
struct UInt1024
{
    static constexpr unsigned kSize = 128;
    static constexpr unsigned kBits = kSize * 8;

    uint8_t bytes[kSize] = {};

    // A string of at most 128 bytes fills the low bytes, the rest are zero; a longer one gives zero.
    static UInt1024 FromBytes(const void* data, size_t length);
    bool operator==(const UInt1024&) const = default;
};

// An unsigned integer of 2048 bits: the full product of two UInt1024 and its reduction.
struct UInt2048
{
    static constexpr unsigned kSize = 256;
    static constexpr unsigned kBits = kSize * 8;

    uint8_t bytes[kSize] = {};

    // A string of at most 256 bytes fills the low bytes, the rest are zero; a longer one gives zero.
    static UInt2048 FromBytes(const void* data, size_t length);
    // The number zero-extended to 256 bytes.
    static UInt2048 Widen(const UInt1024& value) { return FromBytes(value.bytes, UInt1024::kSize); }
    bool operator==(const UInt2048&) const = default;
};

bool IsZero(const UInt1024& a);

// The zero bits above the highest set bit: 1024 (2048) for zero.
unsigned LeadingZeroBits(const UInt1024& a);
unsigned LeadingZeroBits(const UInt2048& a);

// a >= b.
bool IsAtLeast(const UInt1024& a, const UInt1024& b);
bool IsAtLeast(const UInt2048& a, const UInt2048& b);

UInt1024 Add(const UInt1024& a, const UInt1024& b);
UInt2048 Add(const UInt2048& a, const UInt2048& b);
UInt1024 Subtract(const UInt1024& a, const UInt1024& b);
UInt2048 Subtract(const UInt2048& a, const UInt2048& b);
// a := a - b.
void SubtractInPlace(UInt2048& a, const UInt2048& b);

// Bits shifted past the top are lost; a shift of the width or more gives zero.
UInt1024 ShiftLeft(const UInt1024& a, unsigned bits);
UInt2048 ShiftLeft(const UInt2048& a, unsigned bits);
UInt1024 ShiftRightOne(const UInt1024& a);

// The product truncated to the width; UInt2048::Widen of both operands gives the exact product.
UInt1024 Multiply(const UInt1024& a, const UInt1024& b);
UInt2048 Multiply(const UInt2048& a, const UInt2048& b);

// quotient = a / d, remainder = a mod d; both zero when d is zero.
void Divide(const UInt1024& a, const UInt1024& d, UInt1024& quotient, UInt1024& remainder);
void Divide(const UInt2048& a, const UInt2048& d, UInt2048& quotient, UInt2048& remainder);
UInt1024 Remainder(const UInt1024& a, const UInt1024& m);
UInt2048 Remainder(const UInt2048& a, const UInt2048& m);

// x := x * y mod m, from the exact product (zero when m is zero).
void MulMod(UInt1024& x, const UInt1024& y, const UInt1024& m);

// base^e mod m. A zero exponent gives 1 whatever the modulus; otherwise a modulus of 0 or 1
// gives 0.
UInt1024 PowMod(const UInt1024& base, const UInt1024& e, const UInt1024& m);

// Told the bit length of the exponent of every PowMod call: a count of the exponentiations a
// path makes, for benchmarks and tests. None (null) is told by default.
using PowModObserver = void (*)(unsigned exponentBits);
void SetPowModObserver(PowModObserver observer);

// The powers of one base modulo one odd modulus, for exponents of up to a fixed number of bytes:
// a table of base^(j * 4096^i) for every value j of the exponent's i-th twelve bits, so that a
// power costs one modular multiplication per non-zero window and no squaring at all. A table for
// 20-byte exponents holds 57,330 numbers (7 MB) and is made with as many multiplications.
class FixedBasePowers
{
public:
    // An even modulus, or 1, makes an empty table whose every power is zero.
    FixedBasePowers(const UInt1024& base, const UInt1024& modulus, unsigned exponentBytes);
    ~FixedBasePowers();
    FixedBasePowers(const FixedBasePowers&) = delete;
    FixedBasePowers& operator=(const FixedBasePowers&) = delete;

    // base^e mod m for the exponent's `length` bytes, least significant first; zero for an
    // exponent longer than the table's.
    UInt1024 Power(const uint8_t* exponent, size_t length) const;

private:
    struct Table;
    std::unique_ptr<Table> mTable;
};

} // namespace GAME
