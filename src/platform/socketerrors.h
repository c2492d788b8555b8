#pragma once
// Winsock's error codes over POSIX: the socket layer reports errno as the Winsock code the
// engine inspects, and the system's message for such a code comes from strerror.
#include <string>

namespace GAME
{

// Winsock error codes the engine inspects by name.
enum SocketError : int
{
    kSocketErrorNone = 0,
    kSocketErrorUnknown = 10000,
    kSocketErrorInterrupted = 10004,
    kSocketErrorAccessDenied = 10013,
    kSocketErrorInvalidArgument = 10022,
    kSocketErrorWouldBlock = 10035,
    kSocketErrorInProgress = 10036,
    kSocketErrorAlreadyInProgress = 10037,
    kSocketErrorMessageSize = 10040,
    kSocketErrorAddressFamily = 10047,
    kSocketErrorAddressInUse = 10048,
    kSocketErrorAddressNotAvailable = 10049,
    kSocketErrorNetworkUnreachable = 10051,
    kSocketErrorConnectionReset = 10054,
    kSocketErrorNoBufferSpace = 10055,
    kSocketErrorTimedOut = 10060,
    kSocketErrorConnectionRefused = 10061,
    kSocketErrorHostDown = 10064,
    kSocketErrorHostUnreachable = 10065,
    kSocketErrorTryAgain = 11002,
};

// Would-block, in-progress, already, address family, no buffer space and try-again: codes a
// socket passes by itself; any other means it needs rebuilding.
bool IsHarmlessSocketError(int code);

// Invalid argument (an address nothing can be sent to, such as port 0), access denied, address
// not available, network or host unreachable, host down and connection refused: a send's codes
// that belong to the one destination it went to, not to the socket, which rebuilding would not
// mend.
bool IsDestinationSocketError(int code);

// The Winsock code of an errno value; kSocketErrorUnknown (no Winsock name) for values without one.
int SocketErrorFromErrno(int error);
// The system's sentence for a Winsock code, from the errno it stands for; empty for a code
// that stands for none.
std::string GetSocketErrorMessage(int code);

} // namespace GAME
