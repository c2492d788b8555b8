#pragma once
// The listing back-ends of a hosted game, in the order they were added, owned by the list and
// driven together.
#include "engine/core/containers.h"
#include "online/serverlisting.h"

#include <memory>

namespace GAME
{

class ServerListingList
{
public:
    ServerListingList() = default;
    // Deletes the back-ends in the order they were added.
    ~ServerListingList();
    ServerListingList(const ServerListingList&) = delete;
    ServerListingList& operator=(const ServerListingList&) = delete;

    // Makes the back-end of the infrastructure (1 the matchmaking service over IP, 2 the platform's
    // game servers) and keeps it when it starts. False for any other infrastructure, for the
    // platform's when the platform did not start (the Steamworks front end is made all the
    // same), and for a back-end that does not start.
    bool AddListing(int infrastructure, const IPVNetworkAddress& gameAddress);
    // Starts a back-end of the caller's and keeps it when it starts; false (the back-end deleted)
    // when it does not.
    bool AddListing(std::unique_ptr<ServerListing> listing, const IPVNetworkAddress& gameAddress);

    // Each passes the call to every back-end, in the order they were added.
    void SetActive(bool active);
    void Publish();
    void Update(int ms);
    void ForceUpdate();

    const mem::vector<std::unique_ptr<ServerListing>>& GetListings() const { return mListings; }

private:
    mem::vector<std::unique_ptr<ServerListing>> mListings;
};

} // namespace GAME
