/*
 * Offers the player on the session bus as an MPRIS object and turns what bus clients ask into
 * requests for the player's own thread. State goes out through the setters, which store it under
 * stateMutex and then emit PropertiesChanged or Seeked; property reads answer from the same stored
 * state. Commands come in on the bus thread, are queued, and signal an eventfd; the player drains
 * the queue with takeRequest(). start() launches the bus thread and waits until a bus name is
 * acquired or refused, and stop() ends it. Since stateMutex is not recursive, the emitting and
 * queueing methods must be called without it.
 */
#include "MprisService.h"

#include <gio/gio.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QuorvaneHost {

namespace {

// GDBus reads this to check arguments and access before it calls the handlers. runBusThread()
// registers the first two interfaces by index, so a third one added here would stay unregistered
// until that loop grows. Volume is the one property marked writable.
const char kIntrospectionXML[] =
    "<node>"
    "  <interface name='org.mpris.MediaPlayer2'>"
    "    <method name='Raise'/>"
    "    <method name='Quit'/>"
    "    <property name='CanQuit' type='b' access='read'/>"
    "    <property name='DesktopEntry' type='s' access='read'/>"
    "    <property name='CanRaise' type='b' access='read'/>"
    "    <property name='HasTrackList' type='b' access='read'/>"
    "    <property name='Identity' type='s' access='read'/>"
    "    <property name='SupportedUriSchemes' type='as' access='read'/>"
    "    <property name='SupportedMimeTypes' type='as' access='read'/>"
    "  </interface>"
    "  <interface name='org.mpris.MediaPlayer2.Player'>"
    "    <method name='Next'/>"
    "    <method name='Previous'/>"
    "    <method name='Pause'/>"
    "    <method name='PlayPause'/>"
    "    <method name='Stop'/>"
    "    <method name='Play'/>"
    "    <method name='Seek'><arg direction='in' name='Offset' type='x'/></method>"
    "    <method name='SetPosition'>"
    "      <arg direction='in' name='TrackId' type='o'/><arg direction='in' name='Position' type='x'/>"
    "    </method>"
    "    <method name='OpenUri'><arg direction='in' name='Uri' type='s'/></method>"
    "    <signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "    <property name='PlaybackStatus' type='s' access='read'/>"
    "    <property name='Rate' type='d' access='read'/>"
    "    <property name='Metadata' type='a{sv}' access='read'/>"
    "    <property name='Volume' type='d' access='readwrite'/>"
    "    <property name='Position' type='x' access='read'/>"
    "    <property name='MinimumRate' type='d' access='read'/>"
    "    <property name='MaximumRate' type='d' access='read'/>"
    "    <property name='CanGoNext' type='b' access='read'/>"
    "    <property name='CanGoPrevious' type='b' access='read'/>"
    "    <property name='CanPlay' type='b' access='read'/>"
    "    <property name='CanPause' type='b' access='read'/>"
    "    <property name='CanSeek' type='b' access='read'/>"
    "    <property name='CanControl' type='b' access='read'/>"
    "  </interface>"
    "</node>";

const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

const char* statusText(MprisService::PlaybackStatus status) {
    switch (status) {
        case MprisService::PlaybackStatus::kPlaying: return "Playing";
        case MprisService::PlaybackStatus::kPaused: return "Paused";
        case MprisService::PlaybackStatus::kStopped: return "Stopped";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can still warn about a new status that lacks a case.
    return "Stopped";
}

/// A file:// URL of an absolute path, with every byte outside the unreserved set escaped.
std::string fileURL(const std::string& path) {
    std::string url = "file://";
    for (const char c : path) {
        // A plain char may be negative for bytes from 0x80 up, and std::isalnum is undefined for
        // such values, hence the unsigned copy. The same copy keeps %02X at two digits.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += c;
        } else {
            // Room for the percent sign, two hex digits and the terminator. A space becomes %20,
            // and an é stored as the UTF-8 bytes C3 A9 becomes %C3%A9.
            char escape[4];
            std::snprintf(escape, sizeof(escape), "%%%02X", byte);
            url += escape;
        }
    }
    return url;
}

std::string absolutePath(const std::string& path) {
    // An empty path stays empty instead of turning into the working folder, and an absolute one is
    // kept as given, with its symbolic links unresolved.
    if (path.empty() || path[0] == '/') return path;
    // With a null buffer realpath allocates the result itself, so it has to be freed here. It
    // fails when the file does not exist, and the relative path is then returned unchanged.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

/// GVariant strings must be UTF-8; tags were checked on the way in, this keeps a stray byte from
/// making GLib refuse the whole metadata.
GVariant* utf8Variant(const std::string& text) {
    // The length is passed explicitly, so a zero byte inside the text also counts as invalid
    // instead of silently ending the check. The variant returned is floating: the builder it is
    // added to takes it over, and callers must not unref it.
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return g_variant_new_string(text.c_str());
    // Invalid bytes are replaced by U+FFFD, so the rest of the text survives. The repaired copy
    // belongs to this function, and g_variant_new_string makes its own copy before it is freed.
    gchar* repaired = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    GVariant* variant = g_variant_new_string(repaired);
    g_free(repaired);
    return variant;
}

/// The name MPRIS gives a second instance of a player: the usual one with a suffix.
std::string instanceBusName(const std::string& baseName) {
    // For process 4321 this appends ".instance4321" to the base name.
    return baseName + ".instance" + std::to_string(::getpid());
}

/// Whether a process owns the name on the bus now; false when the bus does not answer.
bool nameHasOwner(GDBusConnection* connection, const char* name) {
    // Blocks the bus thread for at most 2000 ms; this happens before its loop runs. A wrong "no"
    // costs little: the base name is then requested, and if that is refused nameLost() falls back
    // to the instance name.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

}  // namespace

// The handlers GDBus calls, each with the service as userData. They are dispatched by the main
// context that was current when runBusThread() registered the object and asked for the name, so
// they run from that loop. playerProperty() and metadata() are the exception:
// emitPlayerPropertiesChanged() also uses them, on whatever thread calls it.
struct MprisCallbacks {
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                           const gchar* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer userData) {
        auto* service = static_cast<MprisService*>(userData);
        const std::string method = methodName;
        using Command = MprisService::Command;
        // Raise and Quit both get an empty reply, but only Quit queues something, in keeping with
        // CanRaise being false.
        if (g_strcmp0(interfaceName, "org.mpris.MediaPlayer2") == 0) {
            if (method == "Quit") service->pushRequest({Command::kQuit, 0});
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // An invocation must be answered exactly once, so this branch returns before the common
        // empty reply at the end.
        if (method == "OpenUri") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "quorvane-player plays the files it was started with");
            return;
        }
        // A render follows Stop (it ends there, its output complete) but cannot pause, seek or skip:
        // its Can* properties say so, and those methods have no effect, as MPRIS asks.
        if (method == "Stop") service->pushRequest({Command::kStop, 0});
        // Skipped methods still reach the reply below, so the client gets a normal empty answer
        // and not an error or a timeout.
        if (service->interactive) {
            if (method == "Next") service->pushRequest({Command::kNext, 0});
            else if (method == "Previous") service->pushRequest({Command::kPrevious, 0});
            else if (method == "Pause") service->pushRequest({Command::kPause, 0});
            else if (method == "PlayPause") service->pushRequest({Command::kPlayPause, 0});
            else if (method == "Play") service->pushRequest({Command::kPlay, 0});
            else if (method == "Seek") {
                gint64 offset = 0;
                // GDBus has already compared the arguments with the introspection data, so the
                // format string here must stay in step with the XML. The offset is relative and
                // may be negative; it is queued as it came, without being compared to the track's
                // length.
                g_variant_get(parameters, "(x)", &offset);
                service->pushRequest({Command::kSeek, offset});
            } else if (method == "SetPosition") {
                const gchar* trackId = nullptr;
                gint64 position = 0;
                // "&o" borrows the string from parameters instead of copying it, so trackId must
                // not be freed or kept after this call.
                g_variant_get(parameters, "(&ox)", &trackId, &position);
                // A stale track id (the track changed meanwhile) or a position outside the track
                // is ignored.
                if (service->acceptsPosition(trackId, position))
                    service->pushRequest({Command::kSetPosition, position});
            }
        }
        // The reply says only that the call was received: the command waits in the queue until the
        // player takes it, and a SetPosition that was ignored is answered the same way.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // These answers are constants and read no service state. A null result means an unknown name,
    // which getProperty() turns into a D-Bus error.
    static GVariant* rootProperty(const std::string& name) {
        if (name == "CanQuit") return g_variant_new_boolean(TRUE);
        if (name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string("Quorvane Player");
        if (name == "DesktopEntry") return g_variant_new_string(MprisService::kDesktopEntry);
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    // Reads the track fields without locking, so the caller must hold stateMutex; both
    // getProperty() and emitPlayerPropertiesChanged() do.
    static GVariant* metadata(MprisService& service) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // Number 0 means no track has been set; the dictionary is then empty. Real tracks must
        // therefore be numbered from 1.
        if (service.trackNumber > 0) {
            const std::string trackId = service.currentTrackId();
            g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackId.c_str()));
            g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(service.lengthInMicroseconds));
            g_variant_builder_add(&builder, "{sv}", "xesam:title", utf8Variant(service.title));
            GVariantBuilder artists;
            // The artist entry is a list of strings. An unknown artist gives an empty list, not a
            // list holding one empty string.
            g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
            if (!service.artist.empty()) g_variant_builder_add_value(&artists, utf8Variant(service.artist));
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
            g_variant_builder_add(&builder, "{sv}", "xesam:album", utf8Variant(service.album));
            g_variant_builder_add(&builder, "{sv}", "xesam:asText", utf8Variant(service.lyrics));
            // The two URLs are left out when empty, unlike title, album and lyrics, which are sent
            // even as empty strings.
            if (!service.artUrl.empty())
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", utf8Variant(service.artUrl));
            if (!service.url.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:url", utf8Variant(service.url));
        }
        return g_variant_builder_end(&builder);
    }

    // The caller must hold stateMutex. Every name passed to emitPlayerPropertiesChanged() has to
    // be answered here, because a null result cannot be packed into the signal's dictionary.
    static GVariant* playerProperty(MprisService& service, const std::string& name) {
        if (name == "PlaybackStatus") return g_variant_new_string(statusText(service.status));
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
        if (name == "Volume") return g_variant_new_double(service.volume);
        if (name == "Metadata") return metadata(service);
        // The last stored value, not one advanced by the clock, so it is as fresh as the player's
        // latest setPosition(), announceSeek() or setTrack().
        if (name == "Position") return g_variant_new_int64(service.positionInMicroseconds);
        if (name == "CanGoNext") return g_variant_new_boolean(service.interactive && service.hasNext);
        if (name == "CanGoPrevious") return g_variant_new_boolean(service.interactive && service.hasPrevious);
        // These depend on a track being set, which is why setTrack() announces them together with
        // the metadata.
        if (name == "CanPlay" || name == "CanPause" || name == "CanSeek")
            return g_variant_new_boolean(service.interactive && service.trackNumber > 0);
        if (name == "CanControl") return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                 const gchar* propertyName, GError** error, gpointer userData) {
        auto* service = static_cast<MprisService*>(userData);
        std::lock_guard<std::mutex> lock(service->stateMutex);
        // The object has just two interfaces, so whatever is not the player interface is looked up
        // among the root properties.
        GVariant* value = g_strcmp0(interfaceName, kPlayerInterface) == 0 ? playerProperty(*service, propertyName)
                                                                           : rootProperty(propertyName);
        // GDBus expects either a value or a set error; returning null without an error would break
        // that contract.
        if (value == nullptr)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", propertyName);
        return value;
    }

    static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                const gchar* propertyName, GVariant* value, GError** error, gpointer userData) {
        auto* service = static_cast<MprisService*>(userData);
        // Checked by name again here, so a property made writable in the XML is still refused
        // until it gets its own handling.
        if (g_strcmp0(interfaceName, kPlayerInterface) != 0 || g_strcmp0(propertyName, "Volume") != 0) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", propertyName);
            return FALSE;
        }
        {
            std::lock_guard<std::mutex> lock(service->stateMutex);
            // Refused before anything is stored, so the volume that clients read stays the one the
            // player gave in setVolumeControl().
            if (!service->volumeIsSettable) {
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "there is no sound output");
                return FALSE;
            }
            // Below 0 counts as 0; above 1 the sound would clip, so 1 is the loudest.
            service->volume = std::clamp(g_variant_get_double(value), 0.0, 1.0);
            // Pushed directly and not through pushRequest(), which would lock stateMutex a second
            // time. The request carries the limited volume: a client that sends 1.4 queues 1.0.
            service->requests.push_back({MprisService::Command::kSetVolume, 0, service->volume});
        }
        // Both calls come after the block has released stateMutex; emitPlayerPropertiesChanged()
        // takes it itself and would deadlock inside.
        service->wakePlayer();
        static const char* const names[] = {"Volume", nullptr};
        service->emitPlayerPropertiesChanged(names);
        return TRUE;
    }

    // Ends the wait in start(). The name stored is the one really granted, base or instance, and a
    // non-empty busName is what start() takes as success.
    static void nameAcquired(GDBusConnection*, const gchar* name, gpointer userData) {
        auto* service = static_cast<MprisService*>(userData);
        std::lock_guard<std::mutex> lock(service->stateMutex);
        service->busName = name;
        service->startFinished = true;
        service->startedCondition.notify_all();
    }

    static void nameLost(GDBusConnection* connection, const gchar* name, gpointer userData) {
        auto* service = static_cast<MprisService*>(userData);
        std::lock_guard<std::mutex> lock(service->stateMutex);
        if (service->startFinished) return;  // lost later (bus gone): nothing to wait for
        // Only a refusal of the base name leads to a second attempt. If the instance name is
        // refused too, the comparison fails and the error below is reported, so this cannot loop.
        if (connection != nullptr && service->baseBusName == name) {
            // Another player took the name after we looked: the instance's name, as at the start.
            g_bus_unown_name(service->nameOwnerId);
            const std::string instanceName = instanceBusName(service->baseBusName);
            // The new id replaces the old one in nameOwnerId, so the cleanup in runBusThread()
            // gives back the request that is current. startFinished stays false, and start() goes
            // on waiting for the second answer.
            service->nameOwnerId = g_bus_own_name_on_connection(connection, instanceName.c_str(),
                                                                G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nameAcquired,
                                                                nameLost, service, nullptr);
            return;
        }
        service->startError = std::string("the session bus refused the name ") + name;
        service->startFinished = true;
        service->startedCondition.notify_all();
    }
};

MprisService::MprisService(bool isInteractive, std::string busName)
    : interactive(isInteractive), baseBusName(std::move(busName)) {
    // Non-blocking, because takeRequest() reads it even when nothing was signalled and must not
    // hang the player there.
    wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The bus thread is stopped before the descriptor is closed, since its handlers write to it
// through wakePlayer().
MprisService::~MprisService() {
    stop();
    if (wakeDescriptor >= 0) ::close(wakeDescriptor);
}

// Looks for signs of a bus without connecting: a non-empty address variable, or a socket named
// "bus" in the runtime folder. True does not promise that the bus answers; start() finds that out.
bool MprisService::sessionBusIsAvailable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    if (!runtimeFolder || !*runtimeFolder) return false;
    struct stat status;
    const std::string socketPath = std::string(runtimeFolder) + "/bus";
    return ::stat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool MprisService::start(std::string& error) {
    if (running) return true;
    if (!sessionBusIsAvailable()) {
        error = "no session bus";
        return false;
    }
    loopThread.start([this] { runBusThread(); });
    std::unique_lock<std::mutex> lock(stateMutex);
    // The predicate is checked before sleeping, so an answer that arrived before this thread took
    // the lock is not missed.
    if (!startedCondition.wait_for(lock, std::chrono::seconds(10), [this] { return startFinished; })) {
        startError = "the session bus did not answer within 10 s";
    }
    if (!startError.empty() || busName.empty()) {
        error = startError.empty() ? "no name on the session bus" : startError;
        // The bus thread locks stateMutex on its way out to clear the connection, so holding it
        // while stop() ends that thread could block both.
        lock.unlock();
        running = true;  // let stop() end the thread
        stop();
        return false;
    }
    running = true;
    return true;
}

// The body of the bus thread: connect, register the objects, ask for the name, serve the loop,
// then undo it all in roughly the reverse order. Failure to connect is handed to start() through
// startError and startFinished.
void MprisService::runBusThread() {
    GError* gerror = nullptr;
    GDBusConnection* busConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (busConnection == nullptr) {
        std::lock_guard<std::mutex> lock(stateMutex);
        startError = std::string("cannot connect to the session bus: ") + (gerror ? gerror->message : "unknown error");
        startFinished = true;
        startedCondition.notify_all();
    } else {
        // A bus that goes away (the player's private one ends with the run) must not end the
        // player, as GDBus's default for the session bus would.
        g_dbus_connection_set_exit_on_close(busConnection, FALSE);
        static const GDBusInterfaceVTable vtable = {MprisCallbacks::methodCall, MprisCallbacks::getProperty,
                                                    MprisCallbacks::setProperty, {}};
        introspection = g_dbus_node_info_new_for_xml(kIntrospectionXML, nullptr);
        {
            // From here on the setters on other threads may emit signals through this connection.
            std::lock_guard<std::mutex> lock(stateMutex);
            connection = busConnection;
        }
        // The objects are registered before the name is requested, so a client that sees the name
        // appear already finds them. Both share one table of handlers, which tell the interfaces
        // apart by name.
        for (int index = 0; index < 2; ++index)
            registrationIds[index] = g_dbus_connection_register_object(
                busConnection, kObjectPath, introspection->interfaces[index], &vtable, this, nullptr, nullptr);
        // Another player has the name: MPRIS lets a second instance add a suffix. Asked first,
        // because giving back a name that was refused makes GLib print a warning.
        const std::string busName =
            nameHasOwner(busConnection, baseBusName.c_str()) ? instanceBusName(baseBusName) : baseBusName;
        {
            // The local busName is only the name asked for and hides the member, which
            // nameAcquired() fills once the bus grants it.
            std::lock_guard<std::mutex> lock(stateMutex);
            nameOwnerId = g_bus_own_name_on_connection(busConnection, busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                       MprisCallbacks::nameAcquired, MprisCallbacks::nameLost, this,
                                                       nullptr);
        }
        // Serves calls until the loop is ended; everything below is cleanup and relies on no
        // handler being dispatched meanwhile.
        loopThread.runLoop();
        g_bus_unown_name(nameOwnerId);
        // An id of 0 means that the registration failed, so there is nothing to take back.
        for (const unsigned int registration : registrationIds)
            if (registration != 0) g_dbus_connection_unregister_object(busConnection, registration);
        // Sends what is still queued, such as the release of the name, before this thread lets go
        // of the connection.
        g_dbus_connection_flush_sync(busConnection, nullptr, nullptr);
        {
            // Setters called after this find no connection and send nothing. One that is already
            // emitting holds its own reference, so the unref below does not pull the connection
            // away from it.
            std::lock_guard<std::mutex> lock(stateMutex);
            connection = nullptr;
        }
        g_object_unref(busConnection);
        g_dbus_node_info_unref(introspection);
        introspection = nullptr;
    }
    if (gerror) g_error_free(gerror);
}

void MprisService::stop() {
    // Makes a repeated call harmless, such as the destructor's after an explicit stop. running is
    // used without the lock, so start() and stop() belong on one thread.
    if (!running) return;
    running = false;
    loopThread.stop();
}

std::string MprisService::getBusName() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return busName;
}

// Builds the signal from a null-terminated list of property names, reading their current values in
// one locked step so that they fit together. Must be called without stateMutex.
void MprisService::emitPlayerPropertiesChanged(const char* const* names) {
    GDBusConnection* busConnection;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        busConnection = connection;
        if (busConnection == nullptr) {
            // A builder that is never ended still owns memory, so it is cleared before the early
            // return.
            g_variant_builder_clear(&changed);
            return;
        }
        // The signal is sent after the lock is released; this reference keeps the connection alive
        // if the bus thread drops its own in between.
        g_object_ref(busConnection);
        for (const char* const* name = names; *name != nullptr; ++name)
            g_variant_builder_add(&changed, "{sv}", *name, MprisCallbacks::playerProperty(*this, *name));
    }
    // GDBus connections may be used from any thread.
    g_dbus_connection_emit_signal(busConnection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
    g_object_unref(busConnection);
}

// Writes the cover file first, outside the lock, so property reads are not held up by the disk.
// Then it replaces all track fields in one locked step, so a client never reads one track's title
// with another's length.
void MprisService::setTrack(const LoadedTrack& track, int number, bool trackHasNext, bool trackHasPrevious) {
    std::string newArtUrl;
    if (!track.cover.isEmpty()) {
        // A new file name per track, so that clients that cache by URL show the new cover.
        const std::string path =
            coverFolder.pathOf("cover-" + std::to_string(number) + "." + track.cover.fileExtension());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        // The URL is set only if there is a path and the write succeeded; otherwise the track is
        // announced without a cover.
        if (!path.empty() && file.write(reinterpret_cast<const char*>(track.cover.getBytes().data()),
                                        static_cast<std::streamsize>(track.cover.getBytes().size()))) {
            newArtUrl = fileURL(path);
        }
        file.close();
        // The previous cover is removed once the new one is written. The comparison protects the
        // file when the same track number is set again, since old and new path are then equal.
        if (!coverPath.empty() && coverPath != path) ::unlink(coverPath.c_str());
        coverPath = path;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        title = track.description.name;
        artist = track.description.artist;
        album = track.description.album;
        lyrics = track.lyrics;
        artUrl = newArtUrl;
        url = track.sourcePath.empty() ? std::string() : fileURL(absolutePath(track.sourcePath));
        // Seconds to microseconds, cut to a whole number: 2.5 s becomes 2500000. Without audio the
        // length is 0, and acceptsPosition() then accepts position 0 alone.
        lengthInMicroseconds = static_cast<int64_t>(track.audio ? track.audio->durationInSeconds() * 1e6 : 0.0);
        trackNumber = number;
        hasNext = trackHasNext;
        hasPrevious = trackHasPrevious;
        positionInMicroseconds = 0;
    }
    static const char* const names[] = {"Metadata", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek",
                                        nullptr};
    emitPlayerPropertiesChanged(names);
}

void MprisService::setStatus(PlaybackStatus newStatus) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // An unchanged status sends no signal, so the player may report it as often as it likes.
        if (status == newStatus) return;
        status = newStatus;
    }
    static const char* const names[] = {"PlaybackStatus", nullptr};
    emitPlayerPropertiesChanged(names);
}

// Stores without a signal, as it is meant for normal progress; clients read Position when they
// need it. Jumps go through announceSeek().
void MprisService::setPosition(int64_t microseconds) {
    std::lock_guard<std::mutex> lock(stateMutex);
    positionInMicroseconds = microseconds;
}

void MprisService::announceSeek(int64_t microseconds) {
    GDBusConnection* busConnection;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Stored before the connection is checked, so the position is right even when no signal
        // can be sent.
        positionInMicroseconds = microseconds;
        busConnection = connection;
        if (busConnection == nullptr) return;
        g_object_ref(busConnection);
    }
    g_dbus_connection_emit_signal(busConnection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(microseconds)), nullptr);
    g_object_unref(busConnection);
}

// The request is queued before the wake-up, so a player that wakes finds it there. Requests are
// taken in the order they came.
void MprisService::pushRequest(Request request) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        requests.push_back(request);
    }
    wakePlayer();
}

void MprisService::wakePlayer() {
    // An eventfd takes writes of exactly eight bytes and adds the value to its counter, so several
    // wake-ups before a read merge into one.
    const uint64_t one = 1;
    if (wakeDescriptor >= 0) (void)!::write(wakeDescriptor, &one, sizeof(one));
}

std::string MprisService::currentTrackId() const {
    // Called with the state lock held.
    return "/org/quorvane/player/track/" + std::to_string(trackNumber);
}

// Takes stateMutex itself, so methodCall() must not hold it. Both ends are allowed: with a length
// of 180000000, position 180000000 passes and 180000001 does not.
bool MprisService::acceptsPosition(const std::string& trackId, int64_t microseconds) const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return trackNumber > 0 && trackId == currentTrackId() && microseconds >= 0 && microseconds <= lengthInMicroseconds;
}

// Tells clients the volume the player already uses. No request is queued, so the value does not
// come back to the player as a command.
void MprisService::setVolumeControl(bool settable, double currentVolume) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        volumeIsSettable = settable;
        volume = currentVolume;
    }
    static const char* const names[] = {"Volume", nullptr};
    emitPlayerPropertiesChanged(names);
}

bool MprisService::takeRequest(Request& request) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The counter is cleared only when the queue is empty, so the descriptor stays readable while
    // requests remain. No wake-up is lost: a request pushed after this check writes to the
    // descriptor after the read. At worst a late write wakes the player for a request already
    // taken, and the next call returns false and clears it.
    if (requests.empty()) {
        uint64_t count;
        if (wakeDescriptor >= 0) (void)!::read(wakeDescriptor, &count, sizeof(count));
        return false;
    }
    request = requests.front();
    requests.pop_front();
    return true;
}

}  // namespace QuorvaneHost
