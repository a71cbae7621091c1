#include "AnimationPlayer.h"

#include <algorithm>
#include <climits>

#include "Bitmap.h"
#include "EntryRef.h"
#include "FrameReader.h"
#include "FrameStream.h"
#include "Message.h"
#include "OS.h"
#include "View.h"
#include "Window.h"

using BPrivate::FrameStream;
using BPrivate::PlayedDelay;

namespace {

// The message that tells the window thread a frame is due.
constexpr uint32 kFrameDue = '_FRD';

// A frame later than this behind its time (the machine was busy) sets the clock anew, rather
// than the frames after it rushing to catch up.
constexpr bigtime_t kMaxLateness = 250000;

} // namespace

BAnimationPlayer::BAnimationPlayer(BView* view)
	:
	BHandler("animation player"),
	fView(view)
{
}

BAnimationPlayer::~BAnimationPlayer()
{
	Stop();
	_Detach();
}

void
BAnimationPlayer::_Attach(BWindow* window)
{
	if (fWindow == window)
		return;
	_Detach();
	fWindow = window;
	fWindow->AddHandler(this);
	fWindow->_AddVisibilityListener(this);
}

void
BAnimationPlayer::_Detach()
{
	if (fWindow == nullptr)
		return;
	fWindow->_RemoveVisibilityListener(this);
	fWindow->RemoveHandler(this);
	fWindow = nullptr;
}

void
BAnimationPlayer::Play(const entry_ref* ref, const BBitmap* first)
{
	Stop();
	fShown.reset();
	fFramesShown = 0;
	char path[PATH_MAX];
	BWindow* window = fView->Window();
	if (ref == nullptr || first == nullptr || !first->IsAnimated() || window == nullptr
		|| !ref->GetPath(path, sizeof(path)) || path[0] == '\0')
		return;
	_Attach(window);
	std::lock_guard lock(fLock);
	fStop = false;
	fSeen = window->_IsSeen();
	fRunning = true;
	try {
		fThread = std::thread(&BAnimationPlayer::_Run, this, std::string(path), system_time());
	} catch (const std::system_error&) {
		// No thread to be had: the first frame stays.
		fRunning = false;
	}
}

void
BAnimationPlayer::Stop()
{
	{
		std::lock_guard lock(fLock);
		fStop = true;
		fGeneration++;
		fDue.reset();
		// A frame under way is abandoned at once (its helper ended).
		if (fStream != nullptr)
			fStream->Cancel();
		fChanged.notify_all();
	}
	if (fThread.joinable())
		fThread.join();
}

bool
BAnimationPlayer::IsPlaying() const
{
	std::lock_guard lock(fLock);
	return fRunning;
}

void
BAnimationPlayer::VisibilityChanged(bool seen)
{
	std::lock_guard lock(fLock);
	if (seen && !fSeen)
		fSeenAt = system_time();
	fSeen = seen;
	fChanged.notify_all();
}

void
BAnimationPlayer::MessageReceived(BMessage* message)
{
	if (message->what != kFrameDue) {
		BHandler::MessageReceived(message);
		return;
	}
	std::unique_ptr<BBitmap> frame;
	{
		std::lock_guard lock(fLock);
		if (uint32(message->GetInt32("generation", -1)) != fGeneration || fDue == nullptr)
			return;
		frame = std::move(fDue);
		fChanged.notify_all();
	}
	fShown = std::move(frame);
	fFramesShown++;
	fView->Invalidate();
}

bool
BAnimationPlayer::_WaitUntilSeen(std::unique_lock<std::mutex>& lock)
{
	fChanged.wait(lock, [this] { return fStop || fSeen; });
	return !fStop;
}

void
BAnimationPlayer::_Run(std::string path, bigtime_t start)
{
	uint32 generation;
	{
		std::lock_guard lock(fLock);
		generation = fGeneration;
	}
	std::unique_ptr<FrameStream> stream = FrameStream::Open(path.c_str());
	std::unique_lock lock(fLock);
	if (stream == nullptr || fStop) {
		fRunning = false;
		lock.unlock();
		stream.reset();
		return;
	}
	fStream = stream.get();

	// The first frame is on the screen already, as the still image; the stream gives it again
	// (the frames after it are composited onto it), due at once, which also shows the first
	// frame of an animation whose still image is not one of its frames.
	bigtime_t deadline = start;
	bool first = true;
	int32 pass = 1;
	int32 framesInPass = 0;
	while (_WaitUntilSeen(lock)) {
		lock.unlock();
		std::unique_ptr<BBitmap> frame;
		int32 delay = 0;
		status_t status = stream->Next(&frame, &delay);
		int32 plays = stream->Plays();
		lock.lock();
		if (fStop || status != B_OK)
			break;
		if (frame == nullptr) {
			// One frame only, or the last pass: the last frame stays.
			if (framesInPass <= 1 || (plays > 0 && pass >= plays))
				break;
			pass++;
			framesInPass = 0;
			continue;
		}
		framesInPass++;
		if (first) {
			// A window shown after the first frame was drawn shows it from then on.
			first = false;
			deadline = std::max(start, fSeenAt);
		}

		// Out of sight, nothing is shown; once seen again, the frame due shows at once.
		for (;;) {
			bool hidden = !fSeen;
			if (!_WaitUntilSeen(lock))
				break;
			if (hidden)
				deadline = std::max(deadline, fSeenAt);
			bigtime_t now = system_time();
			if (now >= deadline)
				break;
			fChanged.wait_for(lock, std::chrono::microseconds(deadline - now));
		}
		if (fStop)
			break;
		bigtime_t now = system_time();
		if (now - deadline > kMaxLateness)
			deadline = now;
		fDue = std::move(frame);
		BMessage due(kFrameDue);
		due.AddInt32("generation", int32(generation));
		if (fWindow == nullptr || fWindow->PostMessage(&due, this) != B_OK)
			break;
		// The next frame is decoded once this one is taken, so that no more than one waits.
		fChanged.wait(lock, [this] { return fStop || fDue == nullptr; });
		deadline += bigtime_t(PlayedDelay(delay)) * 1000;
	}
	fStream = nullptr;
	fRunning = false;
	fDue.reset();
	lock.unlock();
	// Gives the helper back (or ends it, when a frame was cut off).
	stream.reset();
}
