#ifndef _FILE_H
#define _FILE_H

#include "DataIO.h"
#include "Node.h"

// A regular file opened for reading, writing or both (the open modes of StorageDefs.h).
// InitCheck gives B_BAD_VALUE when the file's folder does not exist, B_ENTRY_NOT_FOUND
// when only the file is missing, B_IS_A_DIRECTORY for a folder and B_BAD_TYPE for anything
// that is not a regular file.
class BFile : public BNode, public BPositionIO {
public:
	BFile() = default;
	BFile(const char* path, uint32 openMode);
	BFile(const entry_ref* ref, uint32 openMode);
	BFile(const BEntry* entry, uint32 openMode);
	~BFile() override;

	status_t SetTo(const char* path, uint32 openMode);
	status_t SetTo(const entry_ref* ref, uint32 openMode);
	status_t SetTo(const BEntry* entry, uint32 openMode);
	void Unset();

	bool IsReadable() const;
	bool IsWritable() const;

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;
	status_t GetSize(off_t* size) const override;
	status_t Flush() override;
	// Reserves the space for the bytes from offset on without changing the size or the
	// content, so that writing them later cannot run out of space; B_UNSUPPORTED where the
	// file system cannot reserve.
	status_t Preallocate(off_t offset, off_t length);

private:
	status_t _Open(const BEntry* entry, uint32 openMode);

	uint32 fMode = 0;
};

#endif
