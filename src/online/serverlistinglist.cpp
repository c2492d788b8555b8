/*
 * Owns a hosted game's listing back-ends and fans each call out to them. The infrastructure number
 * only decides which object to construct; both ways of adding meet in the second AddListing, which
 * calls Start before storing. The forwarding methods therefore need no null or started checks, and
 * with an empty list they do nothing.
 */
#include "online/serverlistinglist.h"

#include "net/networkaddress.h"
#include "online/matchmakingclient.h"
#include "online/matchmakingservice.h"
#include "online/steamgameserverlisting.h"
#include "online/steamworks.h"

namespace GAME
{

ServerListingList::~ServerListingList()
{
    // Resetting one by one fixes the deletion order, which the vector's own destructor does not
    // promise.
    for (std::unique_ptr<ServerListing>& listing : mListings)
    {
        listing.reset();
    }
}

bool ServerListingList::AddListing(int infrastructure, const IPVNetworkAddress& gameAddress)
{
    std::unique_ptr<ServerListing> listing;
    if (infrastructure == kNetworkIP)
    {
        // Without the service's settings nothing is made, so nothing is sent.
        uint32_t service = 0;
        if (GetMatchmakingServiceAddress(service))
        {
            listing = std::make_unique<MatchmakingClient>();
        }
    }
    else if (infrastructure == kNetworkSteam)
    {
        if (!Steamworks::Get()->IsInitialized())
        {
            return false;
        }
        listing = std::make_unique<SteamGameServerListing>();
    }
    // Still null here for an unknown infrastructure or when no service address was obtained, so
    // Start is not reached.
    return listing != nullptr && AddListing(std::move(listing), gameAddress);
}

bool ServerListingList::AddListing(std::unique_ptr<ServerListing> listing,
                                   const IPVNetworkAddress& gameAddress)
{
    if (listing == nullptr || !listing->Start(gameAddress))
    {
        return false;
    }
    // Ownership moves only after a successful Start; on the failure path the parameter deletes the
    // back-end on return.
    mListings.push_back(std::move(listing));
    return true;
}

void ServerListingList::SetActive(bool active)
{
    for (const std::unique_ptr<ServerListing>& listing : mListings)
    {
        listing->SetActive(active);
    }
}

void ServerListingList::Publish()
{
    for (const std::unique_ptr<ServerListing>& listing : mListings)
    {
        listing->Publish();
    }
}

void ServerListingList::Update(int ms)
{
    for (const std::unique_ptr<ServerListing>& listing : mListings)
    {
        listing->Update(ms);
    }
}

void ServerListingList::ForceUpdate()
{
    for (const std::unique_ptr<ServerListing>& listing : mListings)
    {
        listing->ForceUpdate();
    }
}

} // namespace GAME
