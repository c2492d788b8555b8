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

} // namespace GAME::test
