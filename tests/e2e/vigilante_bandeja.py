#!/usr/bin/python3
# A stand-in status-notifier watcher on the session bus: the part of a desktop's tray that the
# client looks for. It owns the watcher's name, accepts items and says a host is there. Ends on
# SIGTERM. With --rechaza-primero it refuses the first registration as a watcher whose object is
# not on the bus yet does (Debian's host takes its name first), then says a host registered, as
# that host does right after.
import signal
import sys

from gi.repository import Gio, GLib

INTERFAZ = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
rechazar = "--rechaza-primero" in sys.argv[1:]


def anfitrion_registrado(conexion):
    conexion.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered",
                         None)
    return GLib.SOURCE_REMOVE


def llamada(conexion, remitente, ruta, interfaz, metodo, args, invocacion):
    global rechazar
    if metodo == "RegisterStatusNotifierItem" and rechazar:
        rechazar = False
        invocacion.return_dbus_error("org.freedesktop.DBus.Error.UnknownObject", "")
        GLib.idle_add(anfitrion_registrado, conexion)
        return
    if metodo == "RegisterStatusNotifierItem":
        # An item that gives only its object path lives at the sender's name, as desktop watchers take it.
        servicio = args.unpack()[0]
        items.append(remitente + servicio if servicio.startswith("/") else servicio or remitente)
    invocacion.return_value(None)


def propiedad(conexion, remitente, ruta, interfaz, nombre):
    return {
        "RegisteredStatusNotifierItems": GLib.Variant("as", items),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
        "ProtocolVersion": GLib.Variant("i", 0),
    }[nombre]


def al_conectar(conexion, nombre):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFAZ).interfaces[0]
    conexion.register_object("/StatusNotifierWatcher", info, llamada, propiedad, None)


bucle = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, al_conectar, None,
                 lambda *_: bucle.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, bucle.quit)
bucle.run()
