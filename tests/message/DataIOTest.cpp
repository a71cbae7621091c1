/*
 * Checks the in-memory streams at their edges: BMallocIO grows when written past its end and can
 * be cut with SetSize(), while BMemoryIO stays within the block it was given and refuses writes to
 * a const one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DataIO.h"

TEST(MallocIO, GrowsReadsBackAndSeeks)
{
	BMallocIO io;
	EXPECT_EQ(5, io.Write("hello", 5));
	EXPECT_EQ(3, io.WriteAt(10, "end", 3));
	off_t size;
	ASSERT_EQ(B_OK, io.GetSize(&size));
	EXPECT_EQ(13, size);
	// The gap reads as zeros.
	char buffer[16] = {};
	EXPECT_EQ(13, io.ReadAt(0, buffer, sizeof(buffer)));
	EXPECT_EQ(0, memcmp("hello\0\0\0\0\0end", buffer, 13));
	EXPECT_EQ(0, io.ReadAt(13, buffer, 4));

	EXPECT_EQ(11, io.Seek(-2, B_SEEK_END));
	EXPECT_EQ(2, io.Read(buffer, 4));
	EXPECT_EQ(13, io.Position());
	// 13 - 20 lies before the start, so the seek fails and the position stays at 13.
	EXPECT_LT(io.Seek(-20, B_SEEK_CUR), 0);
	EXPECT_EQ(13, io.Position());

	ASSERT_EQ(B_OK, io.SetSize(2));
	EXPECT_EQ(2u, io.BufferLength());
	size_t got = 0;
	io.Seek(0, B_SEEK_SET);
	EXPECT_EQ(B_PARTIAL_READ, io.ReadExactly(buffer, 4, &got));
	EXPECT_EQ(2u, got);
}

TEST(MemoryIO, NeverWritesPastItsBuffer)
{
	char block[8] = {};
	BMemoryIO io(block, sizeof(block));
	// Only 8 - 2 = 6 bytes fit; a partial write returns its count, not an error.
	EXPECT_EQ(6, io.WriteAt(2, "abcdefgh", 8));
	EXPECT_EQ(0, memcmp("\0\0abcdef", block, 8));
	EXPECT_EQ(B_DEVICE_FULL, io.WriteAt(8, "x", 1));
	size_t written = 0;
	EXPECT_EQ(B_DEVICE_FULL, io.WriteExactly("123456789", 9, &written));
	EXPECT_EQ(8u, written);

	const char text[] = "read only";
	BMemoryIO readOnly(static_cast<const void*>(text), sizeof(text));
	EXPECT_EQ(B_NOT_ALLOWED, readOnly.WriteAt(0, "x", 1));
	char buffer[16];
	EXPECT_EQ(static_cast<ssize_t>(sizeof(text)), readOnly.Read(buffer, sizeof(buffer)));
	EXPECT_STREQ(text, buffer);
}
