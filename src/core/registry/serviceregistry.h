#pragma once

#include <QString>
#include <QStringList>

#include <concepts>
#include <memory>
#include <set>
#include <typeindex>
#include <vector>

// Owns the program's services and page controllers by type and optional tag.
//
// An instance registered with owner 0 is global and lives until the registry is destroyed
// (instances are destroyed in reverse order of registration). An instance registered by a route
// names that route as an owner; registering the same type and tag from another route adds an
// owner, and the instance is removed when its last owner is released.
//
// A type may offer `void onStart()` (run once when first registered) and `void onClose()`
// (run before it is dropped).
class ServiceRegistry
{
public:
    using Owner = quint64;

    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;
    ~ServiceRegistry();

    // Registers `instance` under its type and `tag` and returns it; when one is registered already
    // under the same type and tag, that one is kept and returned and `instance` is dropped.
    template<typename T>
    T *registerService(std::unique_ptr<T> instance, const QString &tag = {}, Owner owner = 0)
    {
        const Key key{std::type_index(typeid(T)), tag};
        if (Entry *existing = find(key)) {
            if (owner != 0 && !existing->global)
                existing->owners.insert(owner);
            else if (owner == 0)
                existing->global = true;
            return static_cast<T *>(existing->instance.get());
        }
        Entry entry;
        entry.key = key;
        entry.global = owner == 0;
        if (owner != 0)
            entry.owners.insert(owner);
        T *raw = instance.get();
        entry.instance = std::shared_ptr<void>(instance.release(), [](void *p) { delete static_cast<T *>(p); });
        if constexpr (requires(T & t) { t.onClose(); })
            entry.close = [](void *p) { static_cast<T *>(p)->onClose(); };
        m_entries.push_back(std::move(entry));
        if constexpr (requires(T & t) { t.onStart(); })
            raw->onStart();
        return raw;
    }

    // The instance under T and `tag`; when there is none, `make()` (a std::unique_ptr<T>) is
    // registered globally and answered. `make` runs only then: a page controller made for the
    // views that share it is made once.
    template<typename T, typename Make>
    T *findOrRegister(const QString &tag, Make make)
    {
        if (const Entry *e = find(Key{std::type_index(typeid(T)), tag}))
            return static_cast<T *>(e->instance.get());
        return registerService(std::unique_ptr<T>(make()), tag);
    }

    // The instance under T and `tag` with `owner` (a route) added to its owners; nullptr, and
    // nothing registered, when there is none.
    template<typename T>
    T *holdExisting(const QString &tag, Owner owner)
    {
        if (!find(Key{std::type_index(typeid(T)), tag}))
            return nullptr;
        return registerService(std::unique_ptr<T>(), tag, owner);
    }

    // The instance registered under T and `tag`, or nullptr when there is none.
    template<typename T>
    T *lookup(const QString &tag = {}) const
    {
        const Entry *e = find(Key{std::type_index(typeid(T)), tag});
        return e ? static_cast<T *>(e->instance.get()) : nullptr;
    }

    template<typename T>
    bool contains(const QString &tag = {}) const
    {
        return lookup<T>(tag) != nullptr;
    }

    // Runs the close hook of the instance under T and `tag` and destroys it.
    template<typename T>
    bool remove(const QString &tag = {})
    {
        return removeKey(Key{std::type_index(typeid(T)), tag});
    }

    // Releases `owner` (a route) from every instance it holds; instances left without an owner
    // are closed and destroyed.
    void releaseOwner(Owner owner);

    // A fresh owner id for a route.
    Owner newOwner() { return ++m_lastOwner; }

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }

    // What is registered, in order of registration: the type's name, and "#" and the tag when it
    // has one ("HomeCtr", "AudiobookDetailCtr#3&x1"). For checks that a closed page left nothing.
    QStringList entryNames() const;

private:
    struct Key
    {
        std::type_index type;
        QString tag;
        bool operator==(const Key &o) const { return type == o.type && tag == o.tag; }
    };
    struct Entry
    {
        Key key{std::type_index(typeid(void)), {}};
        std::shared_ptr<void> instance;
        void (*close)(void *) = nullptr;
        bool global = false;
        std::set<Owner> owners;
    };

    Entry *find(const Key &key);
    const Entry *find(const Key &key) const;
    bool removeKey(const Key &key);
    static void destroy(Entry &entry);

    std::vector<Entry> m_entries;
    Owner m_lastOwner = 0;
};
