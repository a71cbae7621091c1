// Bitmaps over shared memory: only memory that can be sealed against shrinking, and enough of it.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Bitmap.h"

namespace {

int
Memfd(size_t size, unsigned flags)
{
	int fd = memfd_create("test", MFD_CLOEXEC | flags);
	if (fd >= 0 && ftruncate(fd, off_t(size)) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

TEST(SharedBitmapTest, TakesOnlySealableMemoryOfTheRightSize)
{
	const BRect kBounds(0, 0, 99, 49);
	const size_t kSize = 100 * 4 * 50;
	struct Case {
		const char* name;
		int fd;
		bool valid;
	};
	FILE* file = tmpfile();
	ASSERT_NE(file, nullptr);
	int fileFD = dup(fileno(file));
	fclose(file);
	ASSERT_EQ(ftruncate(fileFD, off_t(kSize)), 0);
	const Case kCases[] = {
		{"sealable memfd of the size", Memfd(kSize, MFD_ALLOW_SEALING), true},
		{"sealable memfd larger than needed", Memfd(kSize * 2, MFD_ALLOW_SEALING), true},
		{"sealable memfd a row short", Memfd(kSize - 400, MFD_ALLOW_SEALING), false},
		{"memfd that cannot be sealed", Memfd(kSize, 0), false},
		{"regular file", fileFD, false},
		{"no descriptor", -1, false},
	};
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		BBitmap bitmap(kBounds, B_RGBA32, c.fd);
		EXPECT_EQ(bitmap.IsValid(), c.valid);
		if (!c.valid)
			continue;
		EXPECT_EQ(bitmap.SharedPixels(), c.fd);
		EXPECT_EQ(bitmap.BytesPerRow(), 400);
		// Sealed: whoever else holds the memory cannot cut it from under the bitmap.
		EXPECT_NE(ftruncate(c.fd, 0), 0);
		memset(bitmap.Bits(), 0x5a, kSize);
		EXPECT_NE(bitmap.Surface(), nullptr);
	}
}

TEST(SharedBitmapTest, PixelsMadeSharedAreSeenThroughTheirDescriptor)
{
	BBitmap::SetPixelsShared(true);
	BBitmap bitmap(BRect(0, 0, 9, 9));
	BBitmap::SetPixelsShared(false);
	ASSERT_TRUE(bitmap.IsValid());
	ASSERT_GE(bitmap.SharedPixels(), 0);
	memset(bitmap.Bits(), 0x7f, size_t(bitmap.BitsLength()));

	BBitmap view(BRect(0, 0, 9, 9), B_RGBA32, dup(bitmap.SharedPixels()));
	ASSERT_TRUE(view.IsValid());
	EXPECT_EQ(memcmp(view.Bits(), bitmap.Bits(), size_t(bitmap.BitsLength())), 0);

	BBitmap plain(BRect(0, 0, 9, 9));
	EXPECT_EQ(plain.SharedPixels(), -1);
}

} // namespace
