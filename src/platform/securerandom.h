#pragma once
// The system's cryptographic random source (getrandom), in place of the Windows provider.
#include <cstddef>

namespace GAME
{

// Fills every byte from the source; false when the source fails.
bool GetSecureRandomBytes(void* bytes, size_t size);

// A stand-in for the source, for tests that need it to fail or repeat itself.
using SecureRandomHook = bool (*)(void* bytes, size_t size);

// Installs a hook; null restores the system's source. Returns the previous hook.
SecureRandomHook SetSecureRandomHook(SecureRandomHook hook);

} // namespace GAME
