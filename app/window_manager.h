// Whether the display has a window manager. SDL's fullscreen asks the window
// manager for it; on a bare X display (none running) the window keeps its
// size while SDL draws for the screen's, a magnified corner of the picture,
// so the window makes its fullscreen itself there.
#pragma once

struct SDL_Window;

// True on an X display where no window manager runs; false elsewhere
// (a window manager, Wayland, another system).
bool x11_without_window_manager(SDL_Window* window);
