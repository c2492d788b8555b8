/*
 * Translates errno values to Winsock codes, gives a message for a code, and sorts codes by what a
 * caller should conclude from them. Both translations scan the same table from the top, one by
 * errno and the other by code, so the order of its rows decides which match is used. The two
 * classifiers share no code: a code is harmless, tied to one destination, or neither.
 */
#include "platform/socketerrors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace GAME
{

namespace
{

// One row of the table: a Winsock code and an errno. Either value may occur in several rows.
struct CodePair
{
    int code;
    int error;
};

// Winsock codes and the errno each stands for; the first row of an errno wins when mapping
// back.
constexpr CodePair kCodes[] = {
    {10004, EINTR},         {10013, EACCES},       {10014, EFAULT},          {10022, EINVAL},
    {10024, EMFILE},        {10035, EAGAIN},       {10035, EWOULDBLOCK},     {10036, EINPROGRESS},
    {10037, EALREADY},      {10038, ENOTSOCK},     {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
    {10041, EPROTOTYPE},    {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT}, {10044, ESOCKTNOSUPPORT},
    {10045, EOPNOTSUPP},    {10046, EPFNOSUPPORT}, {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},
    {10049, EADDRNOTAVAIL}, {10050, ENETDOWN},     {10051, ENETUNREACH},     {10052, ENETRESET},
    {10053, ECONNABORTED},  {10054, ECONNRESET},   {10055, ENOBUFS},         {10055, ENOMEM},
    {10056, EISCONN},       {10057, ENOTCONN},     {10058, ESHUTDOWN},       {10059, ETOOMANYREFS},
    {10060, ETIMEDOUT},     {10061, ECONNREFUSED}, {10062, ELOOP},           {10063, ENAMETOOLONG},
    {10064, EHOSTDOWN},     {10065, EHOSTUNREACH}, {10066, ENOTEMPTY},       {10068, EUSERS},
    {10069, EDQUOT},        {10070, ESTALE},       {10071, EREMOTE},
    // A send a firewall rule refused: Winsock's access denied.
    {10013, EPERM},
};

} // namespace

int SocketErrorFromErrno(int error)
{
    for (const CodePair& pair : kCodes)
    {
        // The first match by errno: both ENOBUFS and ENOMEM give 10055, and EPERM reaches its row
        // at the end to give 10013.
        if (pair.error == error)
        {
            return pair.code;
        }
    }
    return kSocketErrorUnknown;
}

std::string GetSocketErrorMessage(int code)
{
    for (const CodePair& pair : kCodes)
    {
        // The first match by code: 10013 gives the text of EACCES, not EPERM, and 10055 that of
        // ENOBUFS.
        if (pair.code == code)
        {
            return strerror(pair.error);
        }
    }
    // The resolver's own codes.
    switch (code)
    {
    // These codes have no errno and so no row in the table; their text comes from gai_strerror
    // instead.
    case 11001:
        return gai_strerror(EAI_NONAME);
    case 11002:
        return gai_strerror(EAI_AGAIN);
    case 11003:
        return gai_strerror(EAI_FAIL);
    case 11004:
        return gai_strerror(EAI_NODATA);
    default:
        return std::string();
    }
}

bool IsHarmlessSocketError(int code)
{
    switch (code)
    {
    case kSocketErrorWouldBlock:
    case kSocketErrorInProgress:
    case kSocketErrorAlreadyInProgress:
    case kSocketErrorAddressFamily:
    case kSocketErrorNoBufferSpace:
    // A resolver code: SocketErrorFromErrno cannot return it, since no row of the table holds it.
    case kSocketErrorTryAgain:
        return true;
    default:
        return false;
    }
}

bool IsDestinationSocketError(int code)
{
    switch (code)
    {
    // A send refused with EPERM also lands here, because the table maps it to this code.
    case kSocketErrorAccessDenied:
    case kSocketErrorInvalidArgument:
    case kSocketErrorAddressNotAvailable:
    case kSocketErrorNetworkUnreachable:
    case kSocketErrorHostDown:
    case kSocketErrorHostUnreachable:
    case kSocketErrorConnectionRefused:
        return true;
    default:
        return false;
    }
}

} // namespace GAME
