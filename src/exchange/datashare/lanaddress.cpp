/*
 * Picks the one IPv4 address of this machine that others on the network can be told to use. A
 * socket probe towards a given host comes first, because it shows which address the system itself
 * would send from; if it yields nothing private, the interfaces are walked in order of a priority
 * taken from their names. Both lookups are passed in as functions, while the rules for names and
 * addresses depend on their string argument alone.
 */
#include "exchange/datashare/lanaddress.h"

#include "core/log/applogger.h"

#include <QCoroAbstractSocket>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int kProbeTimeoutMs = 2000;

QList<LanInterface> systemInterfaces()
{
    QList<LanInterface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : all) {
        // Up means enabled; running adds that the interface is operational, which rules out an
        // adapter with no cable, for example.
        if (!i.flags().testFlag(QNetworkInterface::IsUp) || !i.flags().testFlag(QNetworkInterface::IsRunning))
            continue;
        LanInterface entry{i.name(), {}};
        const QList<QNetworkAddressEntry> entries = i.addressEntries();
        for (const QNetworkAddressEntry &e : entries)
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                entry.addresses << e.ip().toString();
        // An interface without IPv4 could never be chosen, so it does not enter the list or the
        // log.
        if (!entry.addresses.isEmpty())
            out << entry;
    }
    return out;
}

QCoro::Task<LanProbeResult> udpProbe(QString host)
{
    QUdpSocket socket;
    // Connecting a UDP socket makes the system choose a route to the host, and with it the local
    // address read below.
    socket.connectToHost(host, 53, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    const bool connected = co_await qCoro(socket).waitForConnected(kProbeTimeoutMs);
    if (!connected)
        co_return LanProbeResult{std::nullopt, socket.errorString()};
    bool mapped = false;
    // Has to be read before abort, which resets the socket and its addresses.
    const quint32 v4 = socket.localAddress().toIPv4Address(&mapped);
    socket.abort();
    if (!mapped)
        co_return LanProbeResult{std::nullopt, u"no IPv4 address"_s};
    co_return LanProbeResult{QHostAddress(v4).toString(), {}};
}

} // namespace

LanAddressSource LanAddressSource::system()
{
    return {systemInterfaces, udpProbe};
}

// source is taken by value so that its functions stay alive in the coroutine while the probe is
// awaited.
QCoro::Task<std::optional<QString>> getLocalIpv4(LanAddressSource source, QString probeHost)
{
    if (!probeHost.trimmed().isEmpty() && source.probe) {
        AppLogger::debug(u"开始通过Socket获取本地ip"_s);
        const LanProbeResult probed = co_await source.probe(probeHost.trimmed());
        if (probed.address) {
            if (isPrivateIpv4(*probed.address)) {
                AppLogger::debug(u"Socket探测到IP: "_s + *probed.address);
                co_return probed.address;
            }
        } else {
            AppLogger::warning(u"Socket探测失败，回退到接口列表: "_s + probed.error);
        }
    }
    try {
        AppLogger::debug(u"开始通过接口遍历方式获取本地ip"_s);
        QList<LanInterface> interfaces = source.interfaces ? source.interfaces() : QList<LanInterface>{};
        // The stable sort keeps the system's order among equals. Listed as docker0, eth0, wlan0,
        // they become wlan0 (100), eth0 (90), docker0 (0).
        std::stable_sort(interfaces.begin(), interfaces.end(), [](const LanInterface &a, const LanInterface &b) {
            return interfacePriority(a.name) > interfacePriority(b.name);
        });
        QStringList listed;
        for (const LanInterface &i : std::as_const(interfaces))
            listed << i.name + u": "_s + i.addresses.join(u',');
        AppLogger::debug(u"可用接口: "_s + listed.join(u", "_s));
        for (const LanInterface &i : std::as_const(interfaces)) {
            // Tested apart from the priority, because a name can score high and still be virtual:
            // "vEthernet (WSL)" contains "ethernet" and gets 90, but starts with "veth".
            if (isVirtualInterface(i.name)) {
                AppLogger::debug(u"跳过虚拟接口: "_s + i.name);
                continue;
            }
            for (const QString &address : i.addresses) {
                if (isPrivateIpv4(address) && !address.startsWith(u"127."_s)) {
                    AppLogger::debug(u"选中IP: "_s + address + u"，接口: "_s + i.name);
                    co_return address;
                }
            }
        }
    } catch (const std::exception &e) {
        AppLogger::error(u"获取本地IP失败: "_s + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

bool isVirtualInterface(const QString &name)
{
    const QString n = name.toLower();
    // Short names are matched at the start only. "lo" sought anywhere would also hit wlo1, a
    // wireless card.
    static const QStringList prefixes{u"utun"_s,   u"tun"_s,       u"tap"_s,   u"ppp"_s, u"lo"_s,   u"gif"_s,
                                      u"stf"_s,    u"anpi"_s,      u"virbr"_s, u"br-"_s, u"veth"_s, u"vnet"_s,
                                      u"docker"_s, u"tailscale"_s, u"zt"_s,    u"wg"_s};
    static const QStringList parts{u"awdl"_s,  u"llw"_s,    u"bridge"_s,  u"vbox"_s,
                                   u"vmnet"_s, u"docker"_s, u"virtual"_s, u"hamachi"_s};
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return n.startsWith(p); })
           || std::any_of(parts.begin(), parts.end(), [&](const QString &p) { return n.contains(p); });
}

// Narrower than isServedPeer: loopback and 169.254/16 are served but not offered as an address to
// show. The last two parts are counted, not read, so this does not validate a text as an address.
bool isPrivateIpv4(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    bool firstOk = false;
    bool secondOk = false;
    const int first = parts[0].toInt(&firstOk);
    const int second = parts[1].toInt(&secondOk);
    if (!firstOk)
        return false;
    if (first == 10)
        return true;
    if (!secondOk)
        return false;
    return (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

int interfacePriority(const QString &name)
{
    const QString n = name.toLower();
    // The order of the tests matters: en0 and eth0 would also match the prefixes further down and
    // drop to 50, the value that enp3s0 or eth1 get.
    if (n == u"wlan0"_s || n == u"en0"_s || n.startsWith(u"wl"_s) || n.contains(u"wi-fi"_s) || n.contains(u"wifi"_s)
        || n.contains(u"wlan"_s))
        return 100;
    if (n == u"eth0"_s || n.contains(u"ethernet"_s) || n.contains(u"以太网"_s) || n.contains(u"有线"_s))
        return 90;
    if (n.startsWith(u"en"_s) || n.startsWith(u"eth"_s))
        return 50;
    return 0;
}
