/*
 * Fills buffers with random bytes from getrandom, or from an installed hook that then replaces it
 * completely.
 */
#include "platform/securerandom.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace GAME
{

namespace
{
std::atomic<SecureRandomHook> gSecureRandomHook{nullptr};
}

bool GetSecureRandomBytes(void* bytes, size_t size)
{
    // Loaded once, so a concurrent swap cannot turn the pointer null between the test and the
    // call.
    SecureRandomHook hook = gSecureRandomHook.load();
    if (hook != nullptr)
    {
        return hook(bytes, size);
    }
    uint8_t* out = static_cast<uint8_t*>(bytes);
    size_t got = 0;
    // getrandom may return fewer bytes than asked, so each pass continues after the part already
    // filled.
    while (got < size)
    {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        got += size_t(n);
    }
    return true;
}

SecureRandomHook SetSecureRandomHook(SecureRandomHook hook)
{
    return gSecureRandomHook.exchange(hook);
}

} // namespace GAME
