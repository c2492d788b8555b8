#pragma once
// Another program's write that lands on a file in the instant after the engine's own rename onto
// it, before the engine's call has returned: what a second process saving the same file at that
// moment does. The world tests' program puts its own rename in front of the C library's to
// make that instant (interjectedrename_test.cpp).
#include <filesystem>
#include <string>

namespace GAME::test
{

// While the object lives, the first rename onto `target` (the file it names now, under any
// spelling) is followed at once by another file holding `bytes` renamed over it.
class InterjectedRename
{
public:
    InterjectedRename(const std::filesystem::path& target, const std::string& bytes);
    ~InterjectedRename();
    InterjectedRename(const InterjectedRename&) = delete;
    InterjectedRename& operator=(const InterjectedRename&) = delete;

    // Whether the other write has landed.
    bool Landed() const;

private:
    std::filesystem::path mOther;
};

// While the object lives, the first rename onto `target` waits, before it is made, until Let: a
// save held between its look at the file and its replacement, for another to run meanwhile.
class HeldRename
{
public:
    explicit HeldRename(const std::filesystem::path& target);
    ~HeldRename();
    HeldRename(const HeldRename&) = delete;
    HeldRename& operator=(const HeldRename&) = delete;

    // Whether the held rename has been reached within the milliseconds given.
    bool WaitReached(int milliseconds) const;
    // Lets the held rename go on.
    void Let();
};

// While the object lives, the first rename onto `target` kills the process before it is made: a
// save cut short at that step by a crash or a power cut.
class KilledRename
{
public:
    explicit KilledRename(const std::filesystem::path& target);
    ~KilledRename();
    KilledRename(const KilledRename&) = delete;
    KilledRename& operator=(const KilledRename&) = delete;
};

} // namespace GAME::test
