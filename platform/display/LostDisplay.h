#ifndef _LOST_DISPLAY_H
#define _LOST_DISPLAY_H

namespace BPrivate {

// Says on standard error that the display has gone: once a process, whichever backend and
// however many connections found it.
void ReportLostDisplay();

} // namespace BPrivate

#endif
