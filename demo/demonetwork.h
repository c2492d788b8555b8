#pragma once
// The demo's network: a burst of packets through a connection to itself (nothing leaves the
// process), one of them larger than the MTU, then the link's statistics.

// Sends the burst, runs the link's updates and prints what came back and the statistics; false
// unless every packet came back in order.
bool RunDemoNetwork();
