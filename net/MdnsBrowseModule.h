#pragma once

// mDNS browsing through the Avahi daemon, built as the shared library brevio_mdns beside the
// program and loaded the first time the network neighbourhood asks mDNS, so that the Avahi
// client libraries are not part of the program's start.

extern "C" {

// Called for each service found, first with `address` null: a nonzero return asks for the
// service to be resolved, which calls again with its IPv4 address as text.
using TMdnsBrowseEach = int (*)(void* context, const char* service, const char* address);
// Nonzero when the caller wants the browse to stop early.
using TMdnsBrowseStop = int (*)(void* context);

// Connects to the daemon and, when `domain` is not null, lists the workstations and SMB servers
// of that domain over IPv4 until every browser has said all it knows and every resolver has
// answered, `timeoutMs` has passed or `stop` says so. Returns 0, or -1 with the reason in
// `message` (at most `messageSize` bytes, nul-terminated); services found before a failure have
// been reported.
int BrevioMdnsBrowse(const char* domain, int timeoutMs, TMdnsBrowseEach each, TMdnsBrowseStop stop,
                     void* context, char* message, int messageSize);
}
