#ifndef _VIMB_APPLICATION_H
#define _VIMB_APPLICATION_H

#include "Application.h"
#include "Point.h"

class BMessage;

inline constexpr char kApplicationSignature[] = "application/x-vnd.dorvakin-Vimb";

// Opens one viewer window per batch of documents, or one on the last folder when started
// without any.
class VimbApplication : public BApplication {
public:
	VimbApplication();
	virtual ~VimbApplication();

	void ReadyToRun() override;
	void RefsReceived(BMessage* message) override;

private:
	bool fRefsOpened;
};

// Where a new window's left-top corner goes: beside the task bar when it covers the usual spot.
BPoint StandardWindowLocation();

#endif
