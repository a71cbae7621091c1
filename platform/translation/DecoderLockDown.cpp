#include "DecoderLockDown.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

namespace BPrivate {

namespace {

// What decoding needs once the codec libraries are loaded and set up.
constexpr int kAllowed[] = {
	SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
	SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
	SCMP_SYS(dup), SCMP_SYS(ftruncate), SCMP_SYS(memfd_create),
	SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
	SCMP_SYS(brk), SCMP_SYS(mincore),
	SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
	SCMP_SYS(sched_yield), SCMP_SYS(membarrier),
	// Threads ask these of themselves by their thread number, which the filter cannot know;
	// the kernel answers them about any process anyway.
	SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getparam), SCMP_SYS(sched_getscheduler),
	SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
	SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getrandom),
	SCMP_SYS(getrlimit), SCMP_SYS(sysinfo), SCMP_SYS(uname),
	SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
	SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time),
	SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
	SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall),
	SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(poll), SCMP_SYS(ppoll),
	SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// Reaching outside: refused, so that a library that tries something on the side fails the
// way it would without permission, rather than ending the process.
constexpr int kRefused[] = {
	SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat),
	SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(stat),
	SCMP_SYS(lstat), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getcwd),
	SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
	SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(ioctl), SCMP_SYS(sched_setaffinity),
	SCMP_SYS(prctl),
	// The library logger asks whether the standard error is the system journal's socket.
	SCMP_SYS(getpeername), SCMP_SYS(getsockname),
};

// Calls whose first argument is a process (or thread group), allowed on this process only.
constexpr int kOwnProcess[] = {
	SCMP_SYS(prlimit64), SCMP_SYS(get_robust_list),
};

// fcntl commands on its own descriptors; the ones that reach further are refused.
constexpr int kDescriptorCommands[] = {
	F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_ADD_SEALS, F_GET_SEALS,
};
constexpr int kRefusedCommands[] = {
	F_SETOWN, F_GETOWN, F_SETOWN_EX, F_GETOWN_EX, F_SETSIG, F_GETSIG, F_SETLEASE, F_GETLEASE,
	F_NOTIFY, F_GETLK, F_SETLK, F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW,
	F_SETPIPE_SZ, F_GETPIPE_SZ,
};

struct FilterDeleter {
	void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};

status_t
InstallFilter()
{
	std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
	if (filter == nullptr)
		return B_NO_MEMORY;
	for (int call : kAllowed) {
		if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0)
			return B_ERROR;
	}
	for (int call : kRefused) {
		if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), call, 0) != 0)
			return B_ERROR;
	}
	// Threads only, no processes: clone must share the address space and be a thread.
	// clone3 passes its flags in memory the filter cannot read, so it is reported missing
	// and the C library falls back to clone.
	constexpr scmp_datum_t kThread = CLONE_VM | CLONE_THREAD;
	if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
			SCMP_A0(SCMP_CMP_MASKED_EQ, kThread, kThread)) != 0
		|| seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0)
		return B_ERROR;
	// Signals to this process only (abort, a thread's own signals).
	scmp_datum_t self = scmp_datum_t(getpid());
	if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
			SCMP_A0(SCMP_CMP_EQ, self)) != 0
		|| seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(kill), 1,
			SCMP_A0(SCMP_CMP_EQ, self)) != 0)
		return B_ERROR;
	// Calls that name a process: this one only, as 0 or by its number. prlimit64 sets the
	// limit of each decode; on another process it could lower or read the viewer's.
	for (int call : kOwnProcess) {
		for (scmp_datum_t process : {scmp_datum_t(0), self}) {
			if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 1,
					SCMP_A0(SCMP_CMP_EQ, process)) != 0)
				return B_ERROR;
		}
	}
	// Usage of this process or this thread, not of children (it has none).
	for (scmp_datum_t who : {scmp_datum_t(RUSAGE_SELF), scmp_datum_t(RUSAGE_THREAD)}) {
		if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(getrusage), 1,
				SCMP_A0(SCMP_CMP_EQ, who)) != 0)
			return B_ERROR;
	}
	// fcntl on its own descriptors: flags, duplicates and memfd seals; not a signal owner
	// (F_SETOWN would aim SIGIO at another process), leases, notifications or locks.
	for (int command : kDescriptorCommands) {
		if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
				SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))) != 0)
			return B_ERROR;
	}
	for (int command : kRefusedCommands) {
		if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(fcntl), 1,
				SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))) != 0)
			return B_ERROR;
	}
	// An int argument: only its low 32 bits are set.
	if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(getrusage), 1,
			SCMP_A0(SCMP_CMP_MASKED_EQ, 0xffffffffu, scmp_datum_t(uint32(RUSAGE_CHILDREN))))
		!= 0)
		return B_ERROR;
	return seccomp_load(filter.get()) == 0 ? B_OK : B_NOT_ALLOWED;
}

} // namespace

status_t
LockDownDecoder(size_t memoryLimit)
{
	rlimit none{0, 0};
	rlimit memory{rlim_t(memoryLimit), rlim_t(memoryLimit)};
	if (setrlimit(RLIMIT_CORE, &none) != 0 || setrlimit(RLIMIT_AS, &memory) != 0)
		return B_ERROR;
	// Not dumpable: another process of the user cannot attach to it or read its memory.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
		return B_NOT_ALLOWED;
	return InstallFilter();
}

} // namespace BPrivate
