#ifndef _SCREEN_PROFILE_H
#define _SCREEN_PROFILE_H

namespace BPrivate {

// Makes the screen's colour profile the output profile, once a display backend is in use
// (the first window chooses it before its views decode). Done once per process; before a
// backend is chosen (a program that decodes without windows) it does nothing.
void TakeScreenProfile();

} // namespace BPrivate

#endif
