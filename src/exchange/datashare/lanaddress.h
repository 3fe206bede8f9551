#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One network interface with its IPv4 addresses, in the order the system lists them.
struct LanInterface
{
    QString name;
    QStringList addresses;
};

// What a probe learned: the local address of a connected socket, or why it failed.
struct LanProbeResult
{
    std::optional<QString> address;
    QString error;
};

// Where the address choice looks: the system's interfaces and the socket probe towards a host.
// Tests replace both.
struct LanAddressSource
{
    std::function<QList<LanInterface>()> interfaces;
    std::function<QCoro::Task<LanProbeResult>(QString host)> probe;

    // The system's running interfaces, and a UDP "connect" to port 53 of the host (no packet is
    // sent; a host name is resolved first), both with a 2 s limit.
    static LanAddressSource system();
};

// The address to show to other installations: the probe's local address when `probeHost` is set
// and that address is private, else the first private address of the real interface with the
// highest priority. None when no interface qualifies.
QCoro::Task<std::optional<QString>> getLocalIpv4(LanAddressSource source, QString probeHost);

// Tunnels, bridges, loopback, containers, VMs and VPNs (by name, in any case).
bool isVirtualInterface(const QString &name);
// 10/8, 172.16/12 and 192.168/16 by the first two parts of a dotted address.
bool isPrivateIpv4(const QString &address);
// Wireless 100, wired 90 (by name) or 50 (by prefix), others 0.
int interfacePriority(const QString &name);
