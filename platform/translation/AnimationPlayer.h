#ifndef _ANIMATION_PLAYER_H
#define _ANIMATION_PLAYER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Handler.h"
#include "SupportDefs.h"
#include "VisibilityListener.h"

class BBitmap;
class BView;
class BWindow;
struct entry_ref;

namespace BPrivate {
class FrameStream;
}

// Plays an animated image in a view: the view draws its first frame as it draws a still
// image, and the player hands it each later frame at its time, looping as the file says.
// Frames are decoded one ahead on a thread of the player's, only while the view's window can
// be seen; at most two frames besides the first exist at any time.
//
// Each frame is shown when the one before it has been shown for its delay, counted from when
// that one was due rather than from when it came, so playback keeps to the clock whatever
// the decoding and drawing take. Delays of 10 ms and less play at 100 ms. Runs in the view's
// window thread, where the view is drawn.
class BAnimationPlayer : public BHandler, private BPrivate::VisibilityListener {
public:
	explicit BAnimationPlayer(BView* view);
	~BAnimationPlayer() override;

	// Plays the file's frames in the view when first, its first frame and just shown, says
	// the file has more; stops what played before either way.
	void Play(const entry_ref* ref, const BBitmap* first);
	// Stops decoding at once; the frame shown stays.
	void Stop();
	// What the view draws in place of first: the frame due now.
	const BBitmap* Frame(const BBitmap* first) const
	{
		return fShown != nullptr ? fShown.get() : first;
	}

	void MessageReceived(BMessage* message) override;

	// Platform use, for checks: frames handed to the view since the last Play, and whether
	// frames are being decoded.
	int32 FramesShown() const { return fFramesShown; }
	bool IsPlaying() const;

private:
	void VisibilityChanged(bool seen) override;
	void _Attach(BWindow* window);
	void _Detach();
	void _Run(std::string path, bigtime_t start);
	// Waits until the window can be seen (or the player stops); false when it stops.
	bool _WaitUntilSeen(std::unique_lock<std::mutex>& lock);

	BView* fView;
	BWindow* fWindow = nullptr;
	std::unique_ptr<BBitmap> fShown;
	int32 fFramesShown = 0;

	mutable std::mutex fLock;
	std::condition_variable fChanged;
	bool fStop = false;
	bool fSeen = false;
	// When the window last came into sight.
	bigtime_t fSeenAt = 0;
	bool fRunning = false;
	// Each Play's frames carry its number, so a frame of an earlier one is never shown.
	uint32 fGeneration = 0;
	// The frame due, handed over by the thread and waiting for the window thread.
	std::unique_ptr<BBitmap> fDue;
	BPrivate::FrameStream* fStream = nullptr;
	std::thread fThread;
};

#endif
