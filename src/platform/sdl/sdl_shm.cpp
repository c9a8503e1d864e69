// The window's own image under X11, made here rather than by SDL: a shared-memory X image of the
// window's size, sent with XShmPutImage and a flush. SDL's window surface is the same kind of
// image, but SDL waits for the X server to answer after every update, which puts the player to
// sleep and wakes it again at every frame. Not waiting is safe: the image always holds the latest
// picture and every row that changes is sent after it was written, so a request the server takes
// late can only show a newer picture for a moment. Xlib and its shared-memory extension are the
// ones SDL has loaded already; nothing links them. Where they are missing, or the server refuses
// the memory, SDL's window surface is used instead.
#include "platform/sdl/sdl_internal.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstring>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
constexpr const char* kXlibName = "libX11.so.6";
constexpr const char* kXextName = "libXext.so.6";
constexpr uint32_t kRedMask = 0xFF0000, kGreenMask = 0x00FF00, kBlueMask = 0x0000FF;

struct Xlib {
    Status (*getWindowAttributes)(Display*, Window, XWindowAttributes*);
    GC (*createGC)(Display*, Drawable, unsigned long, XGCValues*);
    int (*freeGC)(Display*, GC);
    int (*flush)(Display*);
    int (*sync)(Display*, Bool);
    Bool (*shmQueryExtension)(Display*);
    XImage* (*shmCreateImage)(Display*, Visual*, unsigned int, int, char*, XShmSegmentInfo*, unsigned int, unsigned int);
    Bool (*shmAttach)(Display*, XShmSegmentInfo*);
    Bool (*shmDetach)(Display*, XShmSegmentInfo*);
    Bool (*shmPutImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int, unsigned int, Bool);
};

struct Shm {
    bool loaded = false, unusable = false;
    Xlib x{};
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    SDL_Surface* surface = nullptr;   // the image's pixels seen as an SDL surface
} s_shm;

template <typename Fn>
bool sdl_Load(void* lib, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(dlsym(lib, name));
    return *fn != nullptr;
}

bool sdl_LoadXlib() {
    void* xlib = dlopen(kXlibName, RTLD_NOW | RTLD_NOLOAD);
    void* xext = dlopen(kXextName, RTLD_NOW | RTLD_NOLOAD);
    Xlib& x = s_shm.x;
    const bool ok = xlib && xext && sdl_Load(xlib, "XGetWindowAttributes", &x.getWindowAttributes) &&
                    sdl_Load(xlib, "XCreateGC", &x.createGC) && sdl_Load(xlib, "XFreeGC", &x.freeGC) &&
                    sdl_Load(xlib, "XFlush", &x.flush) && sdl_Load(xlib, "XSync", &x.sync) &&
                    sdl_Load(xext, "XShmQueryExtension", &x.shmQueryExtension) &&
                    sdl_Load(xext, "XShmCreateImage", &x.shmCreateImage) && sdl_Load(xext, "XShmAttach", &x.shmAttach) &&
                    sdl_Load(xext, "XShmDetach", &x.shmDetach) && sdl_Load(xext, "XShmPutImage", &x.shmPutImage);
    // SDL keeps both loaded while its video runs
    if (xext) dlclose(xext);
    if (xlib) dlclose(xlib);
    return ok;
}

void sdl_FreeImage() {
    if (s_shm.surface) SDL_FreeSurface(s_shm.surface);
    s_shm.surface = nullptr;
    if (s_shm.image) {
        s_shm.x.shmDetach(s_shm.display, &s_shm.segment);
        s_shm.image->data = nullptr;   // the segment is not Xlib's to free
        XDestroyImage(s_shm.image);
        shmdt(s_shm.segment.shmaddr);
        s_shm.image = nullptr;
    }
}

// a new image of w x h for the window; false (and SDL's surface from then on) when it cannot be had
bool sdl_MakeImage(int w, int h) {
    const Xlib& x = s_shm.x;
    XWindowAttributes attributes;
    if (!x.getWindowAttributes(s_shm.display, s_shm.window, &attributes)) return false;
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || v->red_mask != kRedMask || v->green_mask != kGreenMask || v->blue_mask != kBlueMask)
        return false;
    XImage* image = x.shmCreateImage(s_shm.display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                     &s_shm.segment, unsigned(w), unsigned(h));
    if (!image) return false;
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return false;
    }
    s_shm.segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    void* memory = s_shm.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(s_shm.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        if (s_shm.segment.shmid >= 0) shmctl(s_shm.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    s_shm.segment.shmaddr = image->data = static_cast<char*>(memory);
    s_shm.segment.readOnly = False;
    // a server that cannot reach the memory (a remote one) answers the attach with an error
    const uint32_t errors = sdl_XErrorCount();
    x.shmAttach(s_shm.display, &s_shm.segment);
    x.sync(s_shm.display, False);
    shmctl(s_shm.segment.shmid, IPC_RMID, nullptr);   // gone once both sides let go of it
    if (sdl_XErrorCount() != errors) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(memory);
        return false;
    }
    s_shm.image = image;
    s_shm.surface = SDL_CreateRGBSurfaceWithFormatFrom(memory, w, h, 32, image->bytes_per_line, SDL_PIXELFORMAT_RGB888);
    if (!s_shm.surface) {
        sdl_FreeImage();
        return false;
    }
    return true;
}
}

SDL_Surface* sdl_ShmImage(SDL_Window* window) {
    if (s_shm.unusable || !window || sdl_WindowWasLost()) return nullptr;
    if (!s_shm.loaded) {
        s_shm.loaded = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        s_shm.unusable = !driver || std::strcmp(driver, "x11") != 0 || !sdl_LoadXlib();
        if (s_shm.unusable) return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        s_shm.unusable = true;
        return nullptr;
    }
    if (s_shm.display != info.info.x11.display || s_shm.window != info.info.x11.window) {
        sdl_ShmRelease();
        s_shm.display = info.info.x11.display;
        s_shm.window = info.info.x11.window;
        if (!s_shm.x.shmQueryExtension(s_shm.display) ||
            !(s_shm.gc = s_shm.x.createGC(s_shm.display, s_shm.window, 0, nullptr))) {
            s_shm.unusable = true;
            return nullptr;
        }
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w < 1 || h < 1) return nullptr;
    if (s_shm.surface && s_shm.surface->w == w && s_shm.surface->h == h) return s_shm.surface;
    sdl_FreeImage();
    if (!sdl_MakeImage(w, h)) {
        sdl_ShmRelease();
        s_shm.unusable = true;
        return nullptr;
    }
    return s_shm.surface;
}

bool sdl_IsShmImage(const SDL_Surface* surface) { return surface && surface == s_shm.surface; }

void sdl_ShmSend(const SDL_Rect* rects, int count) {
    if (!s_shm.image || sdl_WindowWasLost()) return;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        if (r.w > 0 && r.h > 0)
            s_shm.x.shmPutImage(s_shm.display, s_shm.window, s_shm.gc, s_shm.image, r.x, r.y, r.x, r.y, unsigned(r.w),
                                unsigned(r.h), False);
    }
    s_shm.x.flush(s_shm.display);
}

void sdl_ShmRelease() {
    if (!s_shm.display) return;
    sdl_FreeImage();
    if (s_shm.gc) s_shm.x.freeGC(s_shm.display, s_shm.gc);
    s_shm.gc = nullptr;
    s_shm.display = nullptr;
    s_shm.window = 0;
}
