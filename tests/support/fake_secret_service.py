#!/usr/bin/python3
"""A small Secret Service (org.freedesktop.Secret.*) for tests, written from the freedesktop.org
Secret Service API. It keeps items in memory in one collection (the "default" alias), speaks the
"plain" session algorithm only, and can hold the answers of chosen methods until the test lets
them go, so a test can make the store answer after the client's time-out.

Usage: fake_secret_service.py BUS_NAME
Commands on stdin, one a line:
  hold METHOD      keep answers of METHOD (CreateItem, SearchItems, Delete) until released
  release METHOD   answer every held call of METHOD now and stop holding it
  clear            forget every item
Events on stdout, one a line: "ready", "held METHOD", "answered METHOD".
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
ITEM_IFACE = "org.freedesktop.Secret.Item"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
BASE = "/org/freedesktop/secrets"
COLLECTION_PATH = BASE + "/collection/login"
ALIAS_PATH = BASE + "/aliases/default"


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class UnknownProperty(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.UnknownProperty"


class Holds:
    """Answers of held methods wait here until released."""

    def __init__(self):
        self.held = set()
        self.waiting = {}

    def run(self, method, answer):
        if method in self.held:
            self.waiting.setdefault(method, []).append(answer)
            emit("held " + method)
        else:
            answer()
            emit("answered " + method)

    def release(self, method):
        self.held.discard(method)
        for answer in self.waiting.pop(method, []):
            answer()
            emit("answered " + method)


class PropertiesMixin:
    """org.freedesktop.DBus.Properties over a dict built by properties()."""

    def all_properties(self, interface):
        raise NotImplementedError

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.all_properties(interface)
        if name not in props:
            raise UnknownProperty(name)
        return props[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.all_properties(interface)

    @dbus.service.method(PROPS_IFACE, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        if interface == ITEM_IFACE and name == "Label":
            self.label = str(value)
        elif interface == ITEM_IFACE and name == "Attributes":
            self.attributes = {str(k): str(v) for k, v in value.items()}


class Item(PropertiesMixin, dbus.service.Object):
    def __init__(self, store, path, label, attributes, secret, content_type):
        dbus.service.Object.__init__(self, store.bus, path)
        self.store = store
        self.path = path
        self.label = label
        self.attributes = attributes
        self.secret = secret
        self.content_type = content_type

    def all_properties(self, interface):
        if interface != ITEM_IFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({
            "Locked": dbus.Boolean(False),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Label": dbus.String(self.label),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }, signature="sv")

    def secret_struct(self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                            dbus.String(self.content_type)), signature="oayays")

    @dbus.service.method(ITEM_IFACE, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.secret_struct(session)

    @dbus.service.method(ITEM_IFACE, in_signature="(oayays)", out_signature="", byte_arrays=True)
    def SetSecret(self, secret):
        self.secret = bytes(secret[2])
        self.content_type = str(secret[3])

    @dbus.service.method(ITEM_IFACE, in_signature="", out_signature="o",
                         async_callbacks=("reply", "error"))
    def Delete(self, reply, error):
        def answer():
            self.store.remove(self)
            reply(dbus.ObjectPath("/"))
        self.store.holds.run("Delete", answer)


class Collection(PropertiesMixin, dbus.service.Object):
    def __init__(self, store, path):
        dbus.service.Object.__init__(self, store.bus, path)
        self.store = store

    def all_properties(self, interface):
        if interface != COLLECTION_IFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({
            "Items": dbus.Array([dbus.ObjectPath(i.path) for i in self.store.items], signature="o"),
            "Label": dbus.String("Login"),
            "Locked": dbus.Boolean(False),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }, signature="sv")

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo",
                         byte_arrays=True, async_callbacks=("reply", "error"))
    def CreateItem(self, properties, secret, replace, reply, error):
        label = str(properties.get(ITEM_IFACE + ".Label", ""))
        attributes = {str(k): str(v) for k, v in properties.get(ITEM_IFACE + ".Attributes", {}).items()}
        value = bytes(secret[2])
        content_type = str(secret[3])

        def answer():
            path = self.store.put(label, attributes, value, content_type, bool(replace))
            reply(dbus.ObjectPath(path), dbus.ObjectPath("/"))
        self.store.holds.run("CreateItem", answer)

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([dbus.ObjectPath(i.path) for i in self.store.matching(attributes)], signature="o")

    @dbus.service.method(COLLECTION_IFACE, in_signature="", out_signature="o")
    def Delete(self):
        return dbus.ObjectPath("/")


class Service(PropertiesMixin, dbus.service.Object):
    def __init__(self, bus):
        dbus.service.Object.__init__(self, bus, BASE)
        self.bus = bus
        self.holds = Holds()
        self.items = []
        self.next_item = 1
        self.next_session = 1
        self.sessions = []
        self.collections = [Collection(self, COLLECTION_PATH), Collection(self, ALIAS_PATH)]

    def all_properties(self, interface):
        if interface != SERVICE_IFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({
            "Collections": dbus.Array([dbus.ObjectPath(COLLECTION_PATH)], signature="o"),
        }, signature="sv")

    def matching(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        return [i for i in self.items if all(i.attributes.get(k) == v for k, v in wanted.items())]

    def put(self, label, attributes, secret, content_type, replace):
        if replace:
            for item in self.matching(attributes):
                if item.attributes == attributes:
                    item.label = label
                    item.secret = secret
                    item.content_type = content_type
                    return item.path
        path = "%s/%d" % (COLLECTION_PATH, self.next_item)
        self.next_item += 1
        self.items.append(Item(self, path, label, attributes, secret, content_type))
        return path

    def remove(self, item):
        if item in self.items:
            self.items.remove(item)
            item.remove_from_connection()

    def clear(self):
        for item in list(self.items):
            self.remove(item)

    def item(self, path):
        for i in self.items:
            if i.path == str(path):
                return i
        return None

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise NotSupported("only the plain algorithm")
        path = "%s/session/%d" % (BASE, self.next_session)
        self.next_session += 1
        self.sessions.append(dbus.service.Object(self.bus, path))
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IFACE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, _properties, _alias):
        return dbus.ObjectPath(COLLECTION_PATH), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao",
                         async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        def answer():
            found = dbus.Array([dbus.ObjectPath(i.path) for i in self.matching(attributes)], signature="o")
            reply(found, dbus.Array([], signature="o"))
        self.holds.run("SearchItems", answer)

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Lock(self, _objects):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        result = {}
        for path in items:
            item = self.item(path)
            if item is not None:
                result[dbus.ObjectPath(item.path)] = item.secret_struct(session)
        return dbus.Dictionary(result, signature="o(oayays)")

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION_PATH if name == "default" else "/")

    @dbus.service.method(SERVICE_IFACE, in_signature="so", out_signature="")
    def SetAlias(self, _name, _collection):
        pass


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus)
    name = dbus.service.BusName(sys.argv[1], bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_command(source, _condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "hold":
            service.holds.held.add(words[1])
        elif len(words) == 2 and words[0] == "release":
            service.holds.release(words[1])
        elif words == ["clear"]:
            service.clear()
        emit("ok " + line.strip())
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    emit("ready")
    loop.run()
    del name
    return 0


if __name__ == "__main__":
    sys.exit(main())
