#ifndef _ALERT_H
#define _ALERT_H

#include "String.h"
#include "SupportDefs.h"

#include "InterfaceDefs.h"

class BInvoker;

// A small window with a text and up to three buttons. Go() shows it, waits for a button and
// deletes the alert.
class BAlert {
public:
	static constexpr int32 kMaxButtons = 3;

	// Null or empty labels after the first are no buttons; without any label there is one
	// button "OK".
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1 = nullptr, const char* button2 = nullptr,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	virtual ~BAlert();

	BAlert(const BAlert&) = delete;
	BAlert& operator=(const BAlert&) = delete;

	// Runs in the calling window's thread (that window stays drawn and takes no other input),
	// returns the index of the button pressed and deletes the alert. Enter presses the last
	// button, Escape the first; a click outside the buttons changes nothing.
	int32 Go();
	// Runs as Go() and then, when invoker is not null, invokes it with a copy of its message
	// carrying the button index as int32 "which". Deletes the alert and the invoker.
	status_t Go(BInvoker* invoker);

	const char* Title() const { return fTitle.String(); }
	const char* Text() const { return fText.String(); }
	void SetText(const char* text) { fText = text; }
	alert_type Type() const { return fType; }
	button_width ButtonWidth() const { return fWidth; }
	int32 CountButtons() const { return fButtonCount; }
	// Null for an index out of range.
	const char* ButtonLabel(int32 index) const;

	// A key that presses the button at index, besides Enter and Escape.
	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;

private:
	int32 _Run();

	BString fTitle;
	BString fText;
	BString fLabels[kMaxButtons];
	char fShortcuts[kMaxButtons] = {};
	int32 fButtonCount = 0;
	button_width fWidth;
	alert_type fType;
};

#endif
