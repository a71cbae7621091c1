#ifndef _VIMB_ADD_ON_H
#define _VIMB_ADD_ON_H

#include "EntryRef.h"

class BMessage;

// The file manager's entry point, found by its plain name: opens one viewer window on the
// first selected folder, or on dir, the folder the file manager shows, and returns when that
// window has closed. The last argument is the host's and is not used.
extern "C" __attribute__((visibility("default"))) void process_refs(entry_ref dir,
	BMessage* message, void* reserved);

// The folder process_refs opens: the first entry under "refs" that is a folder (a link to a
// folder counts, and the link's own reference is kept), otherwise dir. Files are passed over.
entry_ref AddOnTarget(const entry_ref& dir, const BMessage* message);

#endif
