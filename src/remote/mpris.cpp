// The desktop's media controls (MPRIS) through GDBus. The bus's messages are taken from the pump
// (a GLib main context of our own, iterated without waiting once per tick); a method that changes
// what plays is queued as the player's command and runs between two frames, while the properties
// are read from the player's state when asked. Changes go out as PropertiesChanged, a seek as
// Seeked.
#include "remote/mpris.h"

#include "shell/commands.h"
#include "shell/events.h"
#include "shell/playback.h"
#include "shell/screenshot.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {
constexpr const char* kBusName = "org.mpris.MediaPlayer2.zmxplay";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// mpris_Poll stops after this many dispatches, so a flood of bus messages can't hold up a tick;
// the rest wait for the next one.
constexpr int kMostIterations = 64;   // bus messages handled per tick at most

// The order of the two interfaces matters: mpris_Start registers them by index, 0 for the root and
// 1 for the player. GDBus checks calls against these signatures, so the handlers can unpack their
// arguments without testing the types.
constexpr const char* kIntrospection =
    "<node>"
    " <interface name='org.mpris.MediaPlayer2'>"
    "  <method name='Raise'/><method name='Quit'/>"
    "  <property name='CanQuit' type='b' access='read'/>"
    "  <property name='CanRaise' type='b' access='read'/>"
    "  <property name='HasTrackList' type='b' access='read'/>"
    "  <property name='Identity' type='s' access='read'/>"
    "  <property name='DesktopEntry' type='s' access='read'/>"
    "  <property name='SupportedUriSchemes' type='as' access='read'/>"
    "  <property name='SupportedMimeTypes' type='as' access='read'/>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <method name='Next'/><method name='Previous'/><method name='Pause'/><method name='PlayPause'/>"
    "  <method name='Stop'/><method name='Play'/>"
    "  <method name='Seek'><arg direction='in' name='Offset' type='x'/></method>"
    "  <method name='SetPosition'><arg direction='in' name='TrackId' type='o'/>"
    "   <arg direction='in' name='Position' type='x'/></method>"
    "  <signal name='Seeked'><arg name='Position' type='x'/></signal>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='Rate' type='d' access='readwrite'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    "  <property name='Volume' type='d' access='readwrite'/>"
    "  <property name='Position' type='x' access='read'/>"
    "  <property name='MinimumRate' type='d' access='read'/>"
    "  <property name='MaximumRate' type='d' access='read'/>"
    "  <property name='CanGoNext' type='b' access='read'/>"
    "  <property name='CanGoPrevious' type='b' access='read'/>"
    "  <property name='CanPlay' type='b' access='read'/>"
    "  <property name='CanPause' type='b' access='read'/>"
    "  <property name='CanSeek' type='b' access='read'/>"
    "  <property name='CanControl' type='b' access='read'/>"
    " </interface>"
    "</node>";

// Bus handlers, player events and the per-tick routines meet here. There is no lock, because GDBus
// runs the handlers from within mpris_Poll's iteration of the context.
struct Mpris {
    GMainContext* context = nullptr;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    // Commands asked for over the bus, first in, first out; mpris_Run empties it.
    std::deque<std::vector<std::string>> queue;
    uint32_t track = 0;            // counts the files loaded: the track id's number
    bool playing = false;          // a file is open
    std::string artFolder;         // a folder of our own for the pictures of the tracks
    std::string art;               // the picture of the track, once made
    // Set when a file loads and cleared by mpris_Run at its one attempt to save the picture.
    bool artWanted = false;
    // what was last said of the properties that change
    std::string status;
    // -1 marks a value not sent yet, so the first mpris_Tell finds a difference and announces the
    // real one.
    double rate = -1, volume = -1;
    // Starts equal to track, so a new track number triggers Metadata only once a file has loaded.
    uint32_t trackSent = 0;
    std::string artSent;
} s_mp;

// A property that can't be read counts as false.
bool mpris_Bool(const char* property) {
    const CmdReply r = cmd_GetProperty(property);
    return r.error == std::string(kCmdSuccess) && r.data.b;
}
// The player may answer with an integer or a double; both come out as double. A failed read gives
// 0, so an unknown duration becomes length 0 and an unknown playlist-count turns CanGoNext off.
double mpris_Number(const char* property) {
    const CmdReply r = cmd_GetProperty(property);
    if (r.error != std::string(kCmdSuccess)) return 0;
    return r.data.kind == CmdValue::Kind::Int ? double(r.data.i) : r.data.d;
}
std::string mpris_Text(const char* property) {
    const CmdReply r = cmd_GetProperty(property);
    return r.error == std::string(kCmdSuccess) ? r.data.s : std::string();
}

// The number goes up with each load, so the same file opened twice gets two ids, such as
// /org/zmxplay/track/3 and then /org/zmxplay/track/4. SetPosition relies on this to tell an
// outdated request.
std::string mpris_TrackId() { return "/org/zmxplay/track/" + std::to_string(s_mp.track); }

// "Stopped" means that no file is open. After the Stop method the file is still open and paused,
// so the status is then "Paused".
std::string mpris_Status() {
    if (!s_mp.playing) return "Stopped";
    return mpris_Bool("pause") ? "Paused" : "Playing";
}

// a name as a file:// URL, its bytes outside the unreserved ones percent-encoded
std::string mpris_Url(const std::string& path) {
    // Returns null for a name that is not absolute, which becomes an empty string here; the result
    // belongs to the caller and is freed below.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out = uri;
    g_free(uri);
    return out;
}

// Returns a floating reference, which the receiver takes over: GDBus when it is a property's
// answer, the builder when mpris_Tell adds it. Callers don't unref it.
GVariant* mpris_Metadata() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // The interface reserves this path for "no track"; it is then the only entry in the map.
    const std::string id = s_mp.playing ? mpris_TrackId() : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
    if (s_mp.playing) {
        // The bus counts in microseconds and the player in seconds: 12.5 becomes 12500000.
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(int64_t(mpris_Number("duration") * 1e6)));
        const std::string title = mpris_Text("filename");
        // the title is shown as text: a name that is not UTF-8 is made valid first
        gchar* valid = g_utf8_make_valid(title.c_str(), -1);
        // The variant copies the text, so the buffer can be freed right after.
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(valid));
        g_free(valid);
        // Makes the path absolute, as mpris_Url needs. It is null when the file can't be resolved,
        // for instance because it was deleted while playing; the map then goes out without a URL.
        char* real = realpath(mpris_Text("path").c_str(), nullptr);
        if (real) {
            const std::string url = mpris_Url(real);
            std::free(real);
            if (!url.empty()) g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(url.c_str()));
        }
        if (!s_mp.art.empty()) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(mpris_Url(s_mp.art).c_str()));
    }
    return g_variant_builder_end(&b);
}

// Only two interfaces are registered, so whatever is not the root is the player. Returning null
// obliges the function to set error.
GVariant* mpris_GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                            GError** error, gpointer) {
    const std::string n = name;
    if (std::string(interface) == kRootInterface) {
        if (n == "CanQuit") return g_variant_new_boolean(TRUE);
        if (n == "CanRaise" || n == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (n == "Identity") return g_variant_new_string("ZMX Player");
        if (n == "DesktopEntry") return g_variant_new_string("zmxplay");
        if (n == "SupportedUriSchemes") {
            // The length of -1 below makes GLib count up to the null entry, so that entry must
            // stay last.
            const gchar* schemes[] = {"file", nullptr};
            return g_variant_new_strv(schemes, -1);
        }
        if (n == "SupportedMimeTypes") {
            const gchar* types[] = {"video/x-zmx", nullptr};
            return g_variant_new_strv(types, -1);
        }
    } else {
        if (n == "PlaybackStatus") return g_variant_new_string(mpris_Status().c_str());
        if (n == "Rate") return g_variant_new_double(mpris_Number("speed"));
        // The player's volume runs in percent and the bus's from 0.0 to 1.0: 50 is reported as
        // 0.5.
        if (n == "Volume") return g_variant_new_double(mpris_Number("volume") / 100.0);
        if (n == "Metadata") return mpris_Metadata();
        // Position is answered only on request; mpris_Tell doesn't announce it, and jumps are told
        // by Seeked.
        if (n == "Position") return g_variant_new_int64(s_mp.playing ? int64_t(std::llround(mpris_Number("time-pos") * 1e6)) : 0);
        // Keep this and MaximumRate in step with the range test in mpris_SetProperty.
        if (n == "MinimumRate") return g_variant_new_double(0.25);
        if (n == "MaximumRate") return g_variant_new_double(4.0);
        if (n == "CanGoNext" || n == "CanGoPrevious") return g_variant_new_boolean(mpris_Number("playlist-count") > 1);
        if (n == "CanPlay" || n == "CanPause" || n == "CanSeek") return g_variant_new_boolean(s_mp.playing);
        if (n == "CanControl") return g_variant_new_boolean(TRUE);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

// The command is in the queue before the wake-up, so the pass that follows finds it.
void mpris_Queue(std::vector<std::string> command) {
    s_mp.queue.push_back(std::move(command));
    cmd_WakeUp();
}

// Six decimals keep every microsecond: 1500000 gives "1.500000" and -250000 gives "-0.250000".
std::string mpris_Seconds(int64_t us) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", double(us) / 1e6);
    return text;
}

// TRUE tells the caller that the value was taken, though it is only queued here. The new value
// goes out from mpris_Tell once the command has run and the property has changed.
gboolean mpris_SetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                           GError** error, gpointer) {
    const std::string n = name;
    if (n == "Rate" || n == "Volume") {
        const double v = g_variant_get_double(value);
        char text[48];
        // a rate out of the player's range is ignored, as the interface asks; a volume is clamped
        if (n == "Rate") {
            // Both limits are themselves allowed. The caller still gets a success reply, but
            // nothing is queued.
            if (v < 0.25 || v > 4.0) return TRUE;
            std::snprintf(text, sizeof text, "%.6f", v);
            mpris_Queue({"set", "speed", text});
        } else {
            // Clamped first, then rounded to whole percent: 1.7 gives "100" and 0.256 gives "26".
            std::snprintf(text, sizeof text, "%.0f", std::fmax(0.0, std::fmin(1.0, v)) * 100.0);
            mpris_Queue({"set", "volume", text});
        }
        return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
}

// Runs while mpris_Poll iterates the context, so it only queues; the reply goes out before the
// command has run. Raise is answered but does nothing, in line with CanRaise being false.
void mpris_Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                GDBusMethodInvocation* invocation, gpointer) {
    const std::string m = method;
    if (m == "Quit") mpris_Queue({"quit"});
    else if (m == "Raise") {
    } else if (m == "Next") mpris_Queue({"playlist-next"});
    else if (m == "Previous") mpris_Queue({"playlist-prev"});
    else if (m == "Pause") mpris_Queue({"set", "pause", "yes"});
    else if (m == "Play") mpris_Queue({"set", "pause", "no"});
    else if (m == "PlayPause") mpris_Queue({"cycle", "pause"});
    else if (m == "Stop") {
        // stopped: paused at the start
        mpris_Queue({"set", "pause", "yes"});
        // The queue keeps the order, so the pause takes hold before the jump and nothing plays on
        // from the start.
        mpris_Queue({"seek", "0", "absolute"});
    } else if (m == "Seek") {
        gint64 offset = 0;
        // The offset is signed microseconds; a negative one seeks back.
        g_variant_get(params, "(x)", &offset);
        mpris_Queue({"seek", mpris_Seconds(offset), "relative"});
    } else if (m == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        // The & makes track point into params, so it must not be freed. With a 90 second track,
        // positions 0 to 90000000 pass; a request still carrying the id of the track before is
        // dropped.
        g_variant_get(params, "(&ox)", &track, &position);
        // a position for another track, or out of the track, is ignored
        if (s_mp.playing && track == mpris_TrackId() && position >= 0 && double(position) <= mpris_Number("duration") * 1e6)
            mpris_Queue({"seek", mpris_Seconds(position), "absolute"});
    }
    // The call's one reply, empty for all the methods. It also gives up the invocation, so each
    // path must get here exactly once.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The members are set by position: method call, property read, property write.
const GDBusInterfaceVTable kVTable = {mpris_Call, mpris_GetProperty, mpris_SetProperty, {}};

// Broadcast, as no destination is given. Building the message uses up the builder, so the caller
// must not clear it afterwards. The null stands for an empty list of invalidated properties.
void mpris_Changed(const char* interface, GVariantBuilder* changed) {
    g_dbus_connection_emit_signal(s_mp.bus, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", interface, changed, nullptr), nullptr);
}

// what changed since it was last said goes out
void mpris_Tell() {
    // The bus is null again after mpris_End, which makes a late call harmless.
    if (!s_mp.bus) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    const std::string status = mpris_Status();
    if (status != s_mp.status) {
        s_mp.status = status;
        g_variant_builder_add(&b, "{sv}", "PlaybackStatus", g_variant_new_string(status.c_str()));
        any = true;
    }
    const double rate = mpris_Number("speed"), volume = mpris_Number("volume") / 100.0;
    if (rate != s_mp.rate) {
        s_mp.rate = rate;
        g_variant_builder_add(&b, "{sv}", "Rate", g_variant_new_double(rate));
        any = true;
    }
    if (volume != s_mp.volume) {
        s_mp.volume = volume;
        g_variant_builder_add(&b, "{sv}", "Volume", g_variant_new_double(volume));
        any = true;
    }
    // A new file usually sends Metadata twice: once for its number, and again when mpris_Run has
    // saved its picture.
    if (s_mp.track != s_mp.trackSent || s_mp.art != s_mp.artSent) {
        s_mp.trackSent = s_mp.track;
        s_mp.artSent = s_mp.art;
        g_variant_builder_add(&b, "{sv}", "Metadata", mpris_Metadata());
        any = true;
    }
    // The builder must be released on both paths: sending consumes it, otherwise it is cleared
    // here.
    if (any) mpris_Changed(kPlayerInterface, &b);
    else g_variant_builder_clear(&b);
}

void mpris_Poll() {
    if (!s_mp.context) return;
    // FALSE keeps the iteration from waiting, and it returns false once nothing was dispatched,
    // which ends the loop early.
    for (int i = 0; i < kMostIterations && g_main_context_iteration(s_mp.context, FALSE); ++i) {}
    mpris_Tell();
}

void mpris_Run() {
    while (!s_mp.queue.empty()) {
        // Taken off the queue before it runs, so the queue is consistent if the command leads to
        // another being added; that one runs in this same loop.
        const std::vector<std::string> command = std::move(s_mp.queue.front());
        s_mp.queue.pop_front();
        cmd_Run(command);
    }
    // the track's picture: its first frame shown, written once the frame is there
    if (s_mp.artWanted && s_mp.playing && !s_mp.artFolder.empty()) {
        // Cleared before the attempt, so a failed save is not retried every pass.
        s_mp.artWanted = false;
        // The track number in the name gives each picture a new URL, which lets clients and
        // mpris_Tell notice the change.
        const std::string name = s_mp.artFolder + "/track-" + std::to_string(s_mp.track) + ".png";
        if (scr_SaveTo(play_Frame(), name)) {
            // The former picture goes only after the new one is written, so art keeps naming a
            // file that was saved.
            if (!s_mp.art.empty()) unlink(s_mp.art.c_str());
            s_mp.art = name;
        }
    }
    // Announces the effect of the commands just run without waiting for the next poll.
    mpris_Tell();
}

void mpris_Event(const char* event, const char*) {
    const std::string e = event;
    if (e == "file-loaded") {
        ++s_mp.track;
        s_mp.playing = true;
        s_mp.artWanted = true;
        // The picture is made in mpris_Run, so a pass is asked for.
        cmd_WakeUp();
    } else if (e == "end-file") {
        s_mp.playing = false;
    } else if (e == "seek" && s_mp.bus) {
        // Carries the position as read when the event arrives, in microseconds.
        g_dbus_connection_emit_signal(s_mp.bus, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                      g_variant_new("(x)", int64_t(std::llround(mpris_Number("time-pos") * 1e6))), nullptr);
    }
}

// The picture goes first because rmdir removes only an empty folder. The flush before the close
// lets messages still waiting go out.
void mpris_End() {
    if (!s_mp.art.empty()) unlink(s_mp.art.c_str());
    if (!s_mp.artFolder.empty()) rmdir(s_mp.artFolder.c_str());
    if (s_mp.bus) {
        g_dbus_connection_flush_sync(s_mp.bus, nullptr, nullptr);
        g_dbus_connection_close_sync(s_mp.bus, nullptr, nullptr);
        g_object_unref(s_mp.bus);
        s_mp.bus = nullptr;
    }
}

// a second player takes a name of its own, as the interface asks of more instances
void mpris_NameLost(GDBusConnection* bus, const gchar* name, gpointer) {
    // GDBus also calls this with a null connection when the bus is gone; there is then nothing to
    // own a name on.
    if (!bus || std::string(name) != kBusName) return;
    // The process id keeps instances apart, as in org.mpris.MediaPlayer2.zmxplay.instance4321.
    const std::string instance = std::string(kBusName) + ".instance" + std::to_string(getpid());
    g_bus_own_name_on_connection(bus, instance.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr, nullptr,
                                 nullptr);
}
}

void mpris_Start() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;   // no session bus: nothing to say
    s_mp.context = g_main_context_new();
    // GDBus delivers callbacks to the context that is the thread's default when a connection,
    // object or name is set up. All three must therefore happen before the pop, or mpris_Poll
    // would not see them.
    g_main_context_push_thread_default(s_mp.context);
    GError* error = nullptr;
    s_mp.bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!s_mp.bus) {
        g_clear_error(&error);
        // Each push needs its pop, on the failure path too. No routines have been registered yet,
        // so the player runs on without media controls.
        g_main_context_pop_thread_default(s_mp.context);
        return;
    }
    // With TRUE, GDBus would end the whole process when the bus connection closes.
    g_dbus_connection_set_exit_on_close(s_mp.bus, FALSE);
    s_mp.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    for (int i = 0; i < 2; ++i)
        g_dbus_connection_register_object(s_mp.bus, kObjectPath, s_mp.node->interfaces[i], &kVTable, nullptr, nullptr, nullptr);
    // Asked for after the objects are registered, so a client that sees the name appear finds
    // them. If another player holds it, the flag makes the request fail instead of wait, and
    // mpris_NameLost picks another name.
    g_bus_own_name_on_connection(s_mp.bus, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, mpris_NameLost, nullptr,
                                 nullptr);
    g_main_context_pop_thread_default(s_mp.context);
    // the tracks' pictures in a folder of our own, removed at the end
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime folder is used, since the picture's URL needs an absolute path.
    // mkdtemp writes over the six X in place, so the string must be writable.
    std::string pattern = std::string(runtime && *runtime == '/' ? runtime : g_get_tmp_dir()) + "/zmxplay-art-XXXXXX";
    // On failure artFolder stays empty, which turns the pictures off and leaves the rest working.
    if (char* made = mkdtemp(pattern.data())) s_mp.artFolder = made;
    s_mp.status.clear();
    // Hooked up last, so the events and per-tick routines find the connection and folder already
    // set up.
    event_AddSink(mpris_Event);
    cmd_AddRemote({.poll = mpris_Poll, .run = mpris_Run, .end = mpris_End});
}
