/*
 * Reports whether an SDL window is on an X display with no window manager by taking the X display
 * from SDL, finding Xlib's functions at run time and reading the root window's
 * _NET_SUPPORTING_WM_CHECK property. A failed SDL query or a missing Xlib function gives false, as
 * do builds without SDL's X11 driver.
 */
#include "app/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

bool x11_without_window_manager(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // Xlib is looked up in the library SDL loaded: corvane does not link it.
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  auto intern = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "XInternAtom"));
  auto get = reinterpret_cast<GetProperty>(dlsym(RTLD_DEFAULT, "XGetWindowProperty"));
  auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "XFree"));
  if (!intern || !get || !release) return false;
  // A running window manager names its check window on the root window.
  Display* display = info.info.x11.display;
  const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
  // With only-if-exists set, None means no client ever made this atom, so no window manager has
  // announced itself.
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  // Asks for one item and counts it only if it is exactly one window.
  const bool named = get(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                         &left, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  // Xlib may hand back data even when the property is rejected, so it is freed either way.
  if (data) release(data);
  return !named;
#else
  (void)window;
  return false;
#endif
}
