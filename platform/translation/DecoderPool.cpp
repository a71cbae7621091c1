#include "DecoderPool.h"

#include <algorithm>
#include <utility>

#include "Bitmap.h"
#include "DecoderProcess.h"

namespace BPrivate {

DecoderPool::DecoderPool(DecoderOptions options)
	:
	fOptions(std::move(options))
{
	std::lock_guard lock(fLock);
	Refill();
}

DecoderPool::~DecoderPool() = default;

void
DecoderPool::Refill()
{
	while (!fUnavailable && int(fIdle.size()) < fOptions.helpers
		&& int(fIdle.size() + fBusy.size()) < fOptions.maxHelpers) {
		std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(fOptions);
		if (process == nullptr) {
			fUnavailable = true;
			return;
		}
		fIdle.push_back(std::move(process));
	}
}

std::unique_ptr<DecoderProcess>
DecoderPool::Take()
{
	std::unique_lock lock(fLock);
	for (;;) {
		if (fUnavailable)
			return nullptr;
		if (!fIdle.empty()) {
			// The one used last: its libraries and memory are the warmest.
			std::unique_ptr<DecoderProcess> process = std::move(fIdle.back());
			fIdle.pop_back();
			fBusy.push_back(process->Process());
			return process;
		}
		if (int(fBusy.size()) < fOptions.maxHelpers) {
			std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(fOptions);
			if (process == nullptr) {
				fUnavailable = true;
				return nullptr;
			}
			fBusy.push_back(process->Process());
			return process;
		}
		fReturned.wait(lock);
	}
}

void
DecoderPool::Return(std::unique_ptr<DecoderProcess> process)
{
	{
		std::lock_guard lock(fLock);
		std::erase(fBusy, process->Process());
		fIdle.push_back(std::move(process));
	}
	fReturned.notify_one();
}

void
DecoderPool::Replace(std::unique_ptr<DecoderProcess> process)
{
	pid_t gone = process->Process();
	// Ended outside the lock: it waits for the process to be gone.
	process.reset();
	{
		std::lock_guard lock(fLock);
		std::erase(fBusy, gone);
		Refill();
	}
	fReturned.notify_one();
}

bool
DecoderPool::Decode(int fd, std::unique_ptr<BBitmap>* bitmap)
{
	bitmap->reset();
	std::unique_ptr<DecoderProcess> process = Take();
	if (process == nullptr)
		return false;
	DecoderProcess::Outcome outcome = process->Decode(fd, bitmap);
	switch (outcome) {
		case DecoderProcess::Outcome::kImage:
		case DecoderProcess::Outcome::kNoImage:
			if (process->Retiring())
				Replace(std::move(process));
			else
				Return(std::move(process));
			return true;
		case DecoderProcess::Outcome::kFailed:
			Replace(std::move(process));
			return true;
		case DecoderProcess::Outcome::kUnavailable:
			break;
	}
	{
		std::lock_guard lock(fLock);
		fUnavailable = true;
		std::erase(fBusy, process->Process());
		fIdle.clear();
	}
	process.reset();
	fReturned.notify_all();
	return false;
}

std::vector<pid_t>
DecoderPool::Processes()
{
	std::lock_guard lock(fLock);
	std::vector<pid_t> processes = fBusy;
	for (const std::unique_ptr<DecoderProcess>& process : fIdle)
		processes.push_back(process->Process());
	return processes;
}

} // namespace BPrivate
