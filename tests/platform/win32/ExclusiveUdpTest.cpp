// Windows: a channel's UDP socket keeps its port to itself. Without SO_EXCLUSIVEADDRUSE a
// second program may bind the same port with SO_REUSEADDR and receive the scanner's
// datagrams.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h must come before windows.h
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/udp.h"

namespace {

struct Winsock {
    Winsock() {
        WSADATA d;
        ok = WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }
    ~Winsock() {
        if (ok) WSACleanup();
    }
    bool ok;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// What another program does to share a port: SO_REUSEADDR, then bind. True when bound.
bool IntruderBinds(uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return false;
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in a = Loopback(port);
    const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return bound;
}

TEST(UdpExclusive, NoOtherSocketSharesTheChannelsPort) {
    Winsock ws;
    ASSERT_TRUE(ws.ok);
    // The control: a plain socket, bound as the channel's was before, does let the intruder
    // in. Where the system (or Wine) refuses that anyway, exclusivity cannot be shown here.
    SOCKET plain = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(plain, INVALID_SOCKET);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(plain, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    ASSERT_EQ(getsockname(plain, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const bool shared = IntruderBinds(ntohs(a.sin_port));
    closesocket(plain);
    if (!shared) {
        GTEST_SKIP() << "this system refuses SO_REUSEADDR beside a plain socket too, so "
                        "SO_EXCLUSIVEADDRUSE makes no difference that can be seen here";
    }

    qds::plat::CUdpSocket ours;
    ASSERT_TRUE(ours.Open("127.0.0.1:0", "127.0.0.1:9")) << ours.OpenErrorText();
    EXPECT_FALSE(IntruderBinds(ours.LocalPort()))
        << "another socket bound the channel's port " << ours.LocalPort();
}

}  // namespace
