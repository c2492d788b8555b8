// The archive reader over arbitrary bytes: attach, look every entry up by name, read each
// whole and in pieces through the file source.
#include "io/archive.h"
#include "io/filesourcearchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Copies the input into an anonymous memory file, attaches it as an archive under the name "sub",
// and reads back what its entry table lists. Each entry's name goes back through OpenFile, so
// lookup is exercised as well as reading. A refused archive or entry is an ordinary outcome; the
// explicit abort is kept for a lock that reaches past a file's end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int descriptor = memfd_create("archive", MFD_CLOEXEC);
    if (descriptor < 0)
    {
        return 0;
    }
    if (size != 0 && write(descriptor, data, size) != ssize_t(size))
    {
        close(descriptor);
        return 0;
    }
    // The source attaches by path, and this one names the memory file only while the descriptor is
    // open, so the close waits until the reads are over.
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    GAME::FileSourceArchive source(true);
    if (source.Attach(path, "sub"))
    {
        GAME::Archive* archive = source.GetArchive();
        const std::string prefix = source.GetName();
        // The cap bounds the time one input can take, whatever count its header claims.
        const unsigned int count = archive->GetNumFiles() < 64 ? archive->GetNumFiles() : 64;
        for (unsigned int i = 0; i < count; ++i)
        {
            const GAME::Archive::FileEntry& entry = archive->GetFileEntry(i);
            // An entry claiming exactly 8 MiB is still read; one byte more and it is skipped.
            if ((entry.mFlags & GAME::Archive::kFlagFile) == 0 || entry.mRealSize > (8u << 20))
            {
                continue;
            }
            // The stored length sets the name's extent, so a zero byte inside it does not cut it
            // short.
            const std::string name(entry.mName, entry.mNameLength);
            GAME::File* file = source.OpenFile(prefix + "/" + name, GAME::kFileModeRead, nullptr);
            if (file == nullptr)
            {
                continue;
            }
            const unsigned int length = file->GetLength();
            if (const void* whole = file->Lock())
            {
                // Every byte handed out must be readable.
                volatile uint8_t sum = 0;
                // The volatile sum keeps the compiler from dropping these reads.
                for (unsigned int k = 0; k < length; ++k)
                {
                    sum = uint8_t(sum + static_cast<const uint8_t*>(whole)[k]);
                }
                file->Unlock();
            }
            // From three bytes up the offset is inside the file and not zero: length 7 locks 4
            // bytes at offset 3, ending exactly at the end.
            if (length > 2)
            {
                if (file->Lock(length / 2, length - length / 2) != nullptr)
                {
                    file->Unlock();
                }
            }
            if (file->Lock(length, 1) != nullptr)
            {
                abort(); // past the end must be refused
            }
            source.CloseFile(file);
        }
        mem::vector<std::string> names;
        source.GetMatchingFiles("", true, names);
        source.GetMatchingFiles("*.txt", false, names);
    }
    close(descriptor);
    return 0;
}
