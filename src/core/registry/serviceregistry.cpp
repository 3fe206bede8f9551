/*
 * Keeps instances in a vector in order of registration and finds them by a linear search on type
 * and tag. Every removal, whether by key, by the last owner's release or at destruction, takes the
 * entry out of the vector first and then passes it to destroy. Close hooks can therefore call back
 * into the registry.
 */
#include "core/registry/serviceregistry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <cxxabi.h>

ServiceRegistry::~ServiceRegistry()
{
    // Reverse order of registration: later services may use earlier ones while closing.
    while (!m_entries.empty()) {
        // Read anew from the back each time, so an instance that a close hook registers is
        // destroyed by this loop as well.
        Entry entry = std::move(m_entries.back());
        m_entries.pop_back();
        destroy(entry);
    }
}

// The pointer goes into m_entries and is valid only until the next insertion or removal.
ServiceRegistry::Entry *ServiceRegistry::find(const Key &key)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

const ServiceRegistry::Entry *ServiceRegistry::find(const Key &key) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

// The hook runs while the instance is still whole; the deleter stored at registration then
// destroys it as its real type.
void ServiceRegistry::destroy(Entry &entry)
{
    if (entry.close)
        entry.close(entry.instance.get());
    entry.instance.reset();
}

bool ServiceRegistry::removeKey(const Key &key)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    if (it == m_entries.end())
        return false;
    // Take it out first: a close hook may register or remove other instances.
    Entry entry = std::move(*it);
    m_entries.erase(it);
    destroy(entry);
    return true;
}

void ServiceRegistry::releaseOwner(Owner owner)
{
    // Keys are collected first, because removing moves the vector's elements and close hooks may
    // change it.
    std::vector<Key> orphaned;
    for (auto &e : m_entries) {
        // An entry must have lost this owner just now to qualify. If A has owner 5 and B has
        // owners 5 and 6, releasing 5 removes A and keeps B.
        if (e.owners.erase(owner) > 0 && e.owners.empty() && !e.global)
            orphaned.push_back(e.key);
    }
    // Newest first, as at shutdown.
    for (auto it = orphaned.rbegin(); it != orphaned.rend(); ++it)
        removeKey(*it);
}

QStringList ServiceRegistry::entryNames() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const Entry &e : m_entries) {
        int status = 0;
        // The demangler returns malloc memory, hence std::free as the deleter.
        const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(e.key.type.name(), nullptr,
                                                                                       nullptr, &status),
                                                                   &std::free);
        // The raw type name stands in when demangling fails.
        QString name = QString::fromLatin1(status == 0 && readable ? readable.get() : e.key.type.name());
        if (!e.key.tag.isEmpty())
            name += u'#' + e.key.tag;
        out << name;
    }
    return out;
}
