/*
 * Hands out decoder helper processes to decoding threads and takes them back. A request takes a
 * helper with Take, uses it without holding the lock, and passes the outcome to Settle, which
 * returns it, replaces it or gives up on helpers. Idle helpers are owned by fIdle, while a busy
 * one is owned by its borrower and known here only by its process id. fLock guards these lists and
 * both flags, and fReturned wakes threads waiting for a change in them. Once fUnavailable is set
 * it stays set, and Take gives null from then on.
 */
#include "DecoderPool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Bitmap.h"
#include "DecoderProcess.h"

namespace BPrivate {

DecoderPool::DecoderPool(DecoderOptions options)
	:
	fOptions(std::move(options))
{
	if (fOptions.helper.empty()) {
		fUnavailable = true;
		return;
	}
	// Set before the thread exists, so that a Take arriving before StartFirst runs waits for the
	// first helpers instead of starting its own.
	fStarting = true;
	try {
		fStarter = std::thread(&DecoderPool::StartFirst, this);
	} catch (const std::system_error&) {
		// No thread to be had: they are started here.
		StartFirst();
	}
}

DecoderPool::~DecoderPool()
{
	// StartFirst works on the members, so it has to be over before they go. Destroying a joinable
	// thread would also end the program.
	if (fStarter.joinable())
		fStarter.join();
}

bool
DecoderPool::Unavailable()
{
	std::lock_guard lock(fLock);
	return fUnavailable;
}

void
DecoderPool::StartFirst()
{
	// The core helpers first: the first image is most likely theirs. Each one is started
	// outside the lock and handed out as soon as it is there.
	for (bool core : {true, false}) {
		int wanted = core ? fOptions.helpers : fOptions.fullHelpers;
		for (int i = 0; i < wanted && !Unavailable(); i++) {
			std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(fOptions, core);
			std::unique_lock lock(fLock);
			if (process == nullptr)
				fUnavailable = true;
			// Looked at again because a decode may have given up on helpers while Start ran
			// without the lock.
			if (fUnavailable) {
				// Helpers cannot run here after all: this one is ended, outside the lock.
				lock.unlock();
				process.reset();
				break;
			}
			fIdle.push_back(std::move(process));
			fReturned.notify_all();
		}
	}
	// Reached after a failed start too, since the break leaves only the inner loop. Were fStarting
	// left set, Take and Processes could wait for ever.
	std::lock_guard lock(fLock);
	fStarting = false;
	fReturned.notify_all();
}

int
DecoderPool::Count(const std::vector<std::unique_ptr<DecoderProcess>>& processes, bool core) const
{
	return int(std::count_if(processes.begin(), processes.end(),
		[core](const std::unique_ptr<DecoderProcess>& process) { return process->Core() == core; }));
}

void
DecoderPool::Refill()
{
	// The core helpers first: the first image is most likely theirs.
	Refill(true);
	Refill(false);
}

// The caller holds fLock. With helpers at 1 and maxHelpers at 4, one busy and none idle starts
// one, while four busy start none, as 0 + 4 is not below 4.
void
DecoderPool::Refill(bool core)
{
	int wanted = core ? fOptions.helpers : fOptions.fullHelpers;
	const std::vector<pid_t>& busy = core ? fBusyCore : fBusy;
	while (!fUnavailable && Count(fIdle, core) < wanted
		&& Count(fIdle, core) + int(busy.size()) < fOptions.maxHelpers) {
		std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(fOptions, core);
		if (process == nullptr) {
			fUnavailable = true;
			return;
		}
		fIdle.push_back(std::move(process));
	}
}

std::unique_ptr<DecoderProcess>
DecoderPool::Take(bool core)
{
	std::unique_lock lock(fLock);
	std::vector<pid_t>& busy = core ? fBusyCore : fBusy;
	for (;;) {
		if (fUnavailable)
			return nullptr;
		// The one of its kind used last, of those that have started: its libraries and
		// memory are the warmest. While none has, the one started first, which will be
		// ready first.
		auto ofKind = [core](const std::unique_ptr<DecoderProcess>& process) {
			return process->Core() == core;
		};
		auto found = std::find_if(fIdle.rbegin(), fIdle.rend(),
			[&](const std::unique_ptr<DecoderProcess>& process) {
				return ofKind(process) && process->Started();
			});
		// Turns the reverse iterator into a forward one to the same element, as erase needs: with
		// three idle helpers and the last one found, next(rbegin).base() is end - 1, index 2.
		auto taken = found != fIdle.rend() ? std::next(found).base()
			: std::find_if(fIdle.begin(), fIdle.end(), ofKind);
		if (taken != fIdle.end()) {
			std::unique_ptr<DecoderProcess> process = std::move(*taken);
			fIdle.erase(taken);
			busy.push_back(process->Process());
			return process;
		}
		if (fStarting) {
			fReturned.wait(lock);
			continue;
		}
		// No helper of this kind is idle here, so the busy ones, leased ones included, are all
		// that count towards the limit.
		if (int(busy.size()) < fOptions.maxHelpers) {
			std::unique_ptr<DecoderProcess> process = DecoderProcess::Start(fOptions, core);
			if (process == nullptr) {
				fUnavailable = true;
				return nullptr;
			}
			busy.push_back(process->Process());
			return process;
		}
		// The limit is reached: a helper given back, replaced or given up wakes this thread, and
		// the loop checks everything anew.
		fReturned.wait(lock);
	}
}

void
DecoderPool::Return(std::unique_ptr<DecoderProcess> process)
{
	{
		std::lock_guard lock(fLock);
		std::erase(process->Core() ? fBusyCore : fBusy, process->Process());
		// Added at the end, which is how Take's search from the back finds the one used last.
		fIdle.push_back(std::move(process));
	}
	// Waiters may want different kinds, so waking just one could pick a thread that this helper
	// does not suit.
	fReturned.notify_all();
}

void
DecoderPool::Replace(std::unique_ptr<DecoderProcess> process)
{
	pid_t gone = process->Process();
	bool core = process->Core();
	// Ended outside the lock: it waits for the process to be gone.
	process.reset();
	{
		std::lock_guard lock(fLock);
		std::erase(core ? fBusyCore : fBusy, gone);
		// Starts one only when too few are idle: with fullHelpers at 0, the next Take that needs a
		// full helper starts it.
		Refill(core);
	}
	fReturned.notify_all();
}

bool
DecoderPool::Decode(int fd, std::unique_ptr<BBitmap>* bitmap, bool core, Reduction* reduction)
{
	bitmap->reset();
	std::unique_ptr<DecoderProcess> process = Take(core);
	if (process == nullptr)
		return false;
	DecoderProcess::Outcome outcome = process->Decode(fd, bitmap, reduction);
	return Settle(std::move(process), outcome);
}

std::unique_ptr<DecoderProcess>
DecoderPool::Lease(bool core)
{
	std::unique_ptr<DecoderProcess> process = Take(core);
	if (process != nullptr) {
		std::lock_guard lock(fLock);
		Refill(core);
	}
	return process;
}

void
DecoderPool::EndLease(std::unique_ptr<DecoderProcess> process, bool healthy)
{
	if (process == nullptr)
		return;
	if (healthy && !process->Retiring())
		Return(std::move(process));
	else
		Replace(std::move(process));
}

bool
DecoderPool::Probe(int fd, ImageProbe* probe, bool* declared, bool core)
{
	*declared = false;
	std::unique_ptr<DecoderProcess> process = Take(core);
	if (process == nullptr)
		return false;
	DecoderProcess::Outcome outcome = process->Probe(fd, probe);
	*declared = outcome == DecoderProcess::Outcome::kImage;
	return Settle(std::move(process), outcome);
}

bool
DecoderPool::Settle(std::unique_ptr<DecoderProcess> process, DecoderProcess::Outcome outcome)
{
	switch (outcome) {
		case DecoderProcess::Outcome::kImage:
		case DecoderProcess::Outcome::kNoImage:
			if (process->Retiring())
				Replace(std::move(process));
			else
				Return(std::move(process));
			return true;
		// Still true: the file counts as undecodable, and the caller is not told to decode by
		// itself something that may have brought a helper down.
		case DecoderProcess::Outcome::kFailed:
			Replace(std::move(process));
			return true;
		case DecoderProcess::Outcome::kUnavailable:
			break;
	}
	{
		std::lock_guard lock(fLock);
		fUnavailable = true;
		std::erase(process->Core() ? fBusyCore : fBusy, process->Process());
		// Helpers still busy elsewhere are not touched; their borrowers give them back later, and
		// Take no longer hands them out.
		fIdle.clear();
	}
	process.reset();
	fReturned.notify_all();
	return false;
}

std::vector<pid_t>
DecoderPool::Processes()
{
	std::unique_lock lock(fLock);
	fReturned.wait(lock, [this] { return !fStarting; });
	std::vector<pid_t> processes = fBusy;
	processes.insert(processes.end(), fBusyCore.begin(), fBusyCore.end());
	for (const std::unique_ptr<DecoderProcess>& process : fIdle)
		processes.push_back(process->Process());
	std::sort(processes.begin(), processes.end());
	return processes;
}

std::vector<pid_t>
DecoderPool::BusyProcesses()
{
	std::lock_guard lock(fLock);
	std::vector<pid_t> processes = fBusy;
	processes.insert(processes.end(), fBusyCore.begin(), fBusyCore.end());
	std::sort(processes.begin(), processes.end());
	return processes;
}

} // namespace BPrivate
