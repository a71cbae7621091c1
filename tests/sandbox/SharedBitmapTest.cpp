// Bitmaps over shared memory from a helper: only memory that can be sealed against shrinking,
// and enough of it; reusable buffers stay mapped and go back to the helper, which uses them
// again.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Bitmap.h"
#include "DecoderBuffers.h"
#include "DecoderChannel.h"
#include "HelperPixels.h"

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
	};
	auto buffers = std::make_shared<BPrivate::DecoderBuffers>();
	uint32 id = 1;
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<BBitmap> bitmap = buffers->Adopt(kBounds, B_RGBA32, id++, false, c.fd);
		EXPECT_EQ(bitmap != nullptr, c.valid);
		if (!c.valid)
			continue;
		EXPECT_EQ(bitmap->SharedPixels(), c.fd);
		EXPECT_EQ(bitmap->BytesPerRow(), 400);
		// Sealed: whoever else holds the memory cannot cut it from under the bitmap.
		EXPECT_NE(ftruncate(c.fd, 0), 0);
		memset(bitmap->Bits(), 0x5a, kSize);
		EXPECT_NE(bitmap->Surface(), nullptr);
	}
}

TEST(SharedBitmapTest, ReusableBuffersStayMappedAndGoBack)
{
	const BRect kBounds(0, 0, 9, 9);
	auto buffers = std::make_shared<BPrivate::DecoderBuffers>();
	int fd = Memfd(400, MFD_ALLOW_SEALING);
	std::unique_ptr<BBitmap> first = buffers->Adopt(kBounds, B_RGBA32, 7, true, fd);
	ASSERT_NE(first, nullptr);
	void* bits = first->Bits();
	// In use: the same buffer cannot come again meanwhile.
	EXPECT_EQ(buffers->Adopt(kBounds, B_RGBA32, 7, true, dup(fd)), nullptr);
	first.reset();

	BPrivate::DecoderMessage request;
	buffers->Collect(&request);
	ASSERT_EQ(request.reuseCount, 1u);
	EXPECT_EQ(request.reuse[0], 7u);
	// Filled again by the helper: the same pages, mapped once.
	std::unique_ptr<BBitmap> second = buffers->Adopt(kBounds, B_RGBA32, 7, true, dup(fd));
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->Bits(), bits);
	// Larger than the buffer: refused, and the buffer stays the helper's to use again.
	second.reset();
	buffers->Collect(&request);
	ASSERT_EQ(request.reuseCount, 1u);
	EXPECT_EQ(buffers->Adopt(BRect(0, 0, 99, 99), B_RGBA32, 7, true, dup(fd)), nullptr);
	buffers->Collect(&request);
	ASSERT_EQ(request.reuseCount, 1u) << "the refused buffer goes back with the next request";
	EXPECT_EQ(request.reuse[0], 7u);
	EXPECT_EQ(request.dropCount, 0u);
	std::unique_ptr<BBitmap> third = buffers->Adopt(kBounds, B_RGBA32, 7, true, dup(fd));
	ASSERT_NE(third, nullptr);
	EXPECT_EQ(third->Bits(), bits);
}

TEST(SharedBitmapTest, BuffersKeptForReuseAreLentAndUsedAgainOnceBack)
{
	BPrivate::HelperPixels pixels(2);
	BBitmap::SharedBuffer first;
	ASSERT_TRUE(pixels.Take(400, &first));
	memset(first.bits, 0x11, 400);
	EXPECT_TRUE(pixels.Lend(first.id));
	pixels.Give(first);
	// Lent: not used again until the viewer is done with it.
	BBitmap::SharedBuffer second;
	ASSERT_TRUE(pixels.Take(400, &second));
	EXPECT_NE(second.id, first.id);
	EXPECT_TRUE(pixels.Lend(second.id));
	pixels.Give(second);
	// Two are kept at most: the third goes with its image.
	BBitmap::SharedBuffer third;
	ASSERT_TRUE(pixels.Take(400, &third));
	EXPECT_FALSE(pixels.Lend(third.id));
	pixels.Give(third);

	pixels.Returned(first.id);
	BBitmap::SharedBuffer again;
	ASSERT_TRUE(pixels.Take(400, &again));
	EXPECT_EQ(again.id, first.id);
	EXPECT_EQ(again.bits, first.bits);
	EXPECT_EQ(again.bits[399], 0x11);
	// Let go by the viewer: gone here too; ids that are not lent change nothing.
	pixels.Dropped(second.id);
	pixels.Dropped(third.id);
	pixels.Returned(12345);
	pixels.Give(again);

	// A picture too large to keep a buffer for: the spare ones make room first.
	BBitmap::SharedBuffer large;
	ASSERT_TRUE(pixels.Take((size_t(256) << 20) + 4096, &large));
	pixels.Give(large);
	BBitmap::SharedBuffer after;
	ASSERT_TRUE(pixels.Take(400, &after));
	EXPECT_NE(after.id, first.id);
	pixels.Give(after);
}

TEST(SharedBitmapTest, TheHelperKeepsNoBufferOnceItsImageIsSent)
{
	BPrivate::HelperPixels pixels;
	BBitmap::SharedBuffer first;
	ASSERT_TRUE(pixels.Take(400, &first));
	EXPECT_FALSE(pixels.Lend(first.id));
	pixels.Give(first);
	// Let go with its image: the next image has a buffer of its own.
	BBitmap::SharedBuffer second;
	ASSERT_TRUE(pixels.Take(400, &second));
	EXPECT_NE(second.id, first.id);
	pixels.Give(second);
}

} // namespace
