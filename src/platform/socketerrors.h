#pragma once
// Winsock's error codes over POSIX: the socket layer reports errno as the Winsock code the
// engine inspects, and the system's message for such a code comes from strerror.
#include <string>

namespace GAME
{

// The Winsock code of an errno value; 10000 (no Winsock name) for values without one.
int SocketErrorFromErrno(int error);
// The system's sentence for a Winsock code, from the errno it stands for; empty for a code
// that stands for none.
std::string GetSocketErrorMessage(int code);

} // namespace GAME
