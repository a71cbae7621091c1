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
	SCMP_SYS(fcntl), SCMP_SYS(dup), SCMP_SYS(ftruncate), SCMP_SYS(memfd_create),
	SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
	SCMP_SYS(brk), SCMP_SYS(mincore),
	SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
	SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_getparam),
	SCMP_SYS(sched_getscheduler), SCMP_SYS(membarrier),
	SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
	SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(getrandom), SCMP_SYS(getrusage),
	SCMP_SYS(getrlimit), SCMP_SYS(prlimit64), SCMP_SYS(sysinfo), SCMP_SYS(uname),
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
