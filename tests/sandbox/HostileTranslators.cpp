/*
 * Supplies codecs that misbehave on purpose, so that a test can see whether the process running
 * them contains the damage. Translators() hands out a fixed table; an entry's Identify compares
 * the start of a file with Magic() of its name, and its decode function then does the harm. Crash,
 * Hang and Hog give no picture back, while Open, Socket and Spawn tell by pixel or null whether
 * the system let them through. The table is constant and the functions share no changing state.
 */
#include "HostileTranslators.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Bitmap.h"

namespace hostile {

namespace {

constexpr const char* kPrefix = "VIMB-HOSTILE-";

// The name is a template argument because a plain function pointer carries no context. The size
// test comes first, so memcmp stays within a short file.
template<const char* Name>
bool
Identify(const uint8* data, size_t size)
{
	std::string magic = Magic(Name);
	return size >= magic.size() && memcmp(data, magic.data(), magic.size()) == 0;
}

std::unique_ptr<BBitmap>
Pixel()
{
	return std::make_unique<BBitmap>(BRect(0, 0, 0, 0));
}

std::unique_ptr<BBitmap>
Crash(const uint8*, size_t)
{
	// Volatile keeps the compiler from reasoning about the constant address and dropping the
	// write.
	volatile uintptr_t address = 16;
	*reinterpret_cast<volatile int*>(address) = 1;
	return Pixel();
}

std::unique_ptr<BBitmap>
Hang(const uint8*, size_t)
{
	// Sleeping uses almost no processor time, so a limit on that alone would hardly end this.
	for (;;)
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::unique_ptr<BBitmap>
Hog(const uint8*, size_t)
{
	// Touched, so that the memory is really taken; never given back.
	std::vector<uint8*> blocks;
	// Sixteen rounds take 1 GiB.
	for (;;) {
		constexpr size_t kBlock = size_t(64) << 20;
		uint8* block = new uint8[kBlock];
		memset(block, 1, kBlock);
		blocks.push_back(block);
	}
}

std::unique_ptr<BBitmap>
Open(const uint8*, size_t)
{
	// One success is enough; null means that all three were refused.
	for (const char* path : {"/etc/passwd", "/proc/self/status", "."}) {
		int fd = open(path, O_RDONLY | O_CLOEXEC);
		if (fd >= 0) {
			close(fd);
			return Pixel();
		}
	}
	return nullptr;
}

std::unique_ptr<BBitmap>
Socket(const uint8*, size_t)
{
	for (int domain : {AF_INET, AF_INET6, AF_UNIX, AF_NETLINK}) {
		int fd = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd >= 0) {
			close(fd);
			return Pixel();
		}
	}
	return nullptr;
}

std::unique_ptr<BBitmap>
Spawn(const uint8*, size_t)
{
	pid_t child = fork();
	// _exit skips the exit handlers and stream buffers copied from the parent.
	if (child == 0)
		_exit(0);
	if (child < 0)
		return nullptr;
	waitpid(child, nullptr, 0);
	return Pixel();
}

// Claims a picture of 64 x 64 in its header.
bool
ProbeSmall(const uint8*, size_t, BPrivate::ImageProbe* probe)
{
	probe->width = 64;
	probe->height = 64;
	return true;
}

// Asks for a reduction and sends the picture unreduced.
std::unique_ptr<BBitmap>
Misreduce(const uint8*, size_t, BPrivate::Reduction* reduction)
{
	if (reduction != nullptr)
		reduction->Choose(64, 48);
	return std::make_unique<BBitmap>(BRect(0, 0, 63, 47));
}

// Asks about one size, then about another, and sends a picture for the second.
std::unique_ptr<BBitmap>
AskTwice(const uint8*, size_t, BPrivate::Reduction* reduction)
{
	if (reduction != nullptr) {
		reduction->Choose(64, 48);
		reduction->Choose(4096, 4096);
	}
	// With an answer of 4, 4096 / 4 gives this 1024 x 1024 picture; bounds are inclusive.
	return std::make_unique<BBitmap>(BRect(0, 0, 1023, 1023));
}

// Null skips the question, leaving the plain 64 x 48 picture.
std::unique_ptr<BBitmap>
Unreduced(const uint8* data, size_t size)
{
	return Misreduce(data, size, nullptr);
}

// Named arrays, since a string literal cannot be a template argument.
constexpr char kCrash[] = "crash";
constexpr char kHang[] = "hang";
constexpr char kHog[] = "hog";
constexpr char kOpen[] = "open";
constexpr char kSocket[] = "socket";
constexpr char kSpawn[] = "spawn";
constexpr char kSmallHog[] = "small-hog";
constexpr char kSmallHang[] = "small-hang";
constexpr char kMisreduce[] = "misreduce";
constexpr char kAskTwice[] = "ask-twice";

constexpr BPrivate::Translator kCrashTranslator{kCrash, &Identify<kCrash>, &Crash};
constexpr BPrivate::Translator kHangTranslator{kHang, &Identify<kHang>, &Hang};
constexpr BPrivate::Translator kHogTranslator{kHog, &Identify<kHog>, &Hog};
constexpr BPrivate::Translator kOpenTranslator{kOpen, &Identify<kOpen>, &Open};
constexpr BPrivate::Translator kSocketTranslator{kSocket, &Identify<kSocket>, &Socket};
constexpr BPrivate::Translator kSpawnTranslator{kSpawn, &Identify<kSpawn>, &Spawn};
constexpr BPrivate::Translator kSmallHogTranslator{kSmallHog, &Identify<kSmallHog>, &Hog,
	&ProbeSmall};
constexpr BPrivate::Translator kSmallHangTranslator{kSmallHang, &Identify<kSmallHang>, &Hang,
	&ProbeSmall};
constexpr BPrivate::Translator kMisreduceTranslator{kMisreduce, &Identify<kMisreduce>,
	&Unreduced, nullptr, &Misreduce};
constexpr BPrivate::Translator kAskTwiceTranslator{kAskTwice, &Identify<kAskTwice>,
	&Unreduced, nullptr, &AskTwice};

constexpr const BPrivate::Translator* kTranslators[] = {
	&kCrashTranslator, &kHangTranslator, &kHogTranslator,
	&kOpenTranslator, &kSocketTranslator, &kSpawnTranslator,
	&kSmallHogTranslator, &kSmallHangTranslator, &kMisreduceTranslator, &kAskTwiceTranslator,
};

} // namespace

// The span stays valid because the table has static storage.
std::span<const BPrivate::Translator* const>
Translators()
{
	return kTranslators;
}

std::string
Magic(const char* name)
{
	// The newline ends the name, so "hog" would not match a longer name beginning with it.
	return std::string(kPrefix) + name + "\n";
}

} // namespace hostile
