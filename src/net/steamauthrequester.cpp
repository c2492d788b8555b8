/*
 * Obtains the local user's session ticket and keeps its handle and bytes in step: a successful
 * request sets both, and a failed request or a cancel clears both. A ticket with bytes therefore
 * has a handle that still needs cancelling.
 */
#include "net/steamauthrequester.h"

#include "engine/core/log.h"

namespace GAME
{

bool SteamAuthRequester::RequestTicket()
{
    if (mTicketHandle != k_HAuthTicketInvalid)
    {
        // Asking again would overwrite the one handle through which the held ticket can be
        // cancelled.
        return false;
    }
    SteamUser* user = SteamUser::Get();
    mTicketLength = 0;
    const HAuthTicket handle =
        user != nullptr ? user->GetAuthSessionTicket(mTicketBuffer, int(kTicketBufferSize), &mTicketLength)
                        : k_HAuthTicketInvalid;
    // The copy below reads mTicketLength bytes from the buffer, so a reported length of 2048
    // passes and 2049 does not.
    if (handle != k_HAuthTicketInvalid && mTicketLength != 0 && mTicketLength <= kTicketBufferSize)
    {
        mTicketHandle = handle;
        mTicket.assign(mTicketBuffer, mTicketBuffer + mTicketLength);
        return true;
    }
    LogRelease(kLogWarning, "SteamAuthRequester: Auth ticket generation failed. Ticket length %u.",
               mTicketLength);
    if (handle != k_HAuthTicketInvalid && user != nullptr)
    {
        // A handle without usable bytes is still a ticket the platform holds for us.
        user->CancelAuthTicket(handle);
    }
    mTicketHandle = k_HAuthTicketInvalid;
    mTicket.clear();
    return false;
}

void SteamAuthRequester::CancelTicket()
{
    if (mTicketHandle == k_HAuthTicketInvalid)
    {
        return;
    }
    if (SteamUser* user = SteamUser::Get())
    {
        user->CancelAuthTicket(mTicketHandle);
    }
    mTicketHandle = k_HAuthTicketInvalid;
    mTicket.clear();
}

} // namespace GAME
