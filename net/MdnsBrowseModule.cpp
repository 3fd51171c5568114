#include "net/MdnsBrowseModule.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// One connection to the daemon with its browsers and resolvers, all freed with the client.
struct TBrowse {
    TMdnsBrowseEach Each = nullptr;
    void* Context = nullptr;
    AvahiSimplePoll* Poll = nullptr;
    AvahiClient* Client = nullptr;
    int Browsers = 0;
    int BrowsersDone = 0;
    int Resolving = 0;
    std::string Failure;

    ~TBrowse() {
        if (Client)
            avahi_client_free(Client);
        if (Poll)
            avahi_simple_poll_free(Poll);
    }

    bool Connect() {
        Poll = avahi_simple_poll_new();
        if (!Poll) {
            Failure = "out of memory";
            return false;
        }
        int error = 0;
        Client = avahi_client_new(avahi_simple_poll_get(Poll), AvahiClientFlags(0),
                                  &TBrowse::ClientChanged, this, &error);
        if (!Client) {
            Failure = avahi_strerror(error);
            return false;
        }
        return true;
    }

    bool Done() const { return Browsers > 0 && BrowsersDone >= Browsers && Resolving == 0; }

    static void ClientChanged(AvahiClient* client, AvahiClientState state, void* data) {
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<TBrowse*>(data)->Failure = avahi_strerror(avahi_client_errno(client));
    }

    static void Browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type,
                        const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<TBrowse*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (self->Each(self->Context, name, nullptr) &&
                avahi_service_resolver_new(self->Client, interface, protocol, name, type, domain,
                                           AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                           &TBrowse::Resolved, self))
                ++self->Resolving;
            return;
        case AVAHI_BROWSER_ALL_FOR_NOW:
            ++self->BrowsersDone;
            return;
        case AVAHI_BROWSER_FAILURE:
            self->Failure = avahi_strerror(avahi_client_errno(self->Client));
            return;
        default:
            return;
        }
    }

    static void Resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*,
                         const char*, const AvahiAddress* address, uint16_t, AvahiStringList*,
                         AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<TBrowse*>(data);
        --self->Resolving;
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            self->Each(self->Context, name, text);
        }
        avahi_service_resolver_free(resolver);
    }
};

int Failed(const std::string& failure, char* message, int messageSize) {
    if (message && messageSize > 0)
        std::snprintf(message, size_t(messageSize), "%s", failure.c_str());
    return -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
BrevioMdnsBrowse(const char* domain, int timeoutMs, TMdnsBrowseEach each, TMdnsBrowseStop stop,
                 void* context, char* message, int messageSize) {
    TBrowse browse;
    browse.Each = each;
    browse.Context = context;
    if (!browse.Connect())
        return Failed(browse.Failure, message, messageSize);
    if (!domain)
        return 0;
    for (const char* type : {"_workstation._tcp", "_smb._tcp"}) {
        AvahiServiceBrowser* browser =
            avahi_service_browser_new(browse.Client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type,
                                      domain, AvahiLookupFlags(0), &TBrowse::Browsed, &browse);
        if (!browser)
            return Failed(avahi_strerror(avahi_client_errno(browse.Client)), message, messageSize);
        ++browse.Browsers;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (browse.Done() || left <= 0 || stop(context) || !browse.Failure.empty())
            break;
        if (avahi_simple_poll_iterate(browse.Poll, int(std::min<long long>(left, 100))) != 0)
            break;
    }
    return browse.Failure.empty() ? 0 : Failed(browse.Failure, message, messageSize);
}
