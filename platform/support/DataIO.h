#ifndef _DATA_IO_H
#define _DATA_IO_H

#include <vector>

#include "SupportDefs.h"

// A stream of bytes. Read and Write return the number of bytes moved, or a negative status.
class BDataIO {
public:
	BDataIO() = default;
	BDataIO(const BDataIO&) = delete;
	BDataIO& operator=(const BDataIO&) = delete;
	virtual ~BDataIO();

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
	virtual status_t Flush();

	// Loop until all bytes are moved; B_OK, B_PARTIAL_READ/B_PARTIAL_WRITE or an error.
	status_t ReadExactly(void* buffer, size_t size, size_t* bytesRead = nullptr);
	status_t WriteExactly(const void* buffer, size_t size, size_t* bytesWritten = nullptr);
};

// Seek modes, as lseek has them.
enum {
	B_SEEK_SET = 0,
	B_SEEK_CUR = 1,
	B_SEEK_END = 2,
};

enum : int32 {
	B_PARTIAL_READ = B_STORAGE_ERROR_BASE + 0x100,
	B_PARTIAL_WRITE = B_STORAGE_ERROR_BASE + 0x101,
};

// A stream with a position: Read and Write go through ReadAt and WriteAt at Position().
class BPositionIO : public BDataIO {
public:
	BPositionIO() = default;
	~BPositionIO() override;

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

	// The new position, or a negative status.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size) const;
};

// A fixed block of caller-owned memory; writes past its end fail, it never grows.
class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* data, size_t length);
	BMemoryIO(const void* data, size_t length);

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override { return fPosition; }
	// Shrinks the visible length, or grows it back up to the buffer's length.
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;

private:
	char* fData;
	size_t fLength;
	size_t fBufferSize;
	off_t fPosition = 0;
	bool fReadOnly;
};

// A growing buffer of owned memory.
class BMallocIO : public BPositionIO {
public:
	BMallocIO() = default;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override { return fPosition; }
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;

	const void* Buffer() const { return fData.data(); }
	size_t BufferLength() const { return fData.size(); }

private:
	std::vector<char> fData;
	off_t fPosition = 0;
};

#endif
