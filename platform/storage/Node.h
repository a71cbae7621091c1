#ifndef _NODE_H
#define _NODE_H

#include <string>
#include <sys/stat.h>
#include <vector>

#include "EntryRef.h"
#include "Statable.h"
#include "StorageDefs.h"

class BEntry;

// What GetAttrInfo gives: the value's type code and its size in bytes.
struct attr_info {
	type_code type;
	off_t size;
};

// A file, folder or link in the file system, with its attributes and its lock.
// Attribute NAME is the extended attribute "user.NAME" holding the 4-byte big-endian type
// code followed by the value's bytes. Made from a reference or a path, a node is a link's
// target; made from an entry, it is what the entry is (a link itself when not traversed).
class BNode : public BStatable {
public:
	BNode() = default;
	BNode(const entry_ref* ref);
	BNode(const BEntry* entry);
	BNode(const char* path);
	BNode(const BNode&) = delete;
	BNode& operator=(const BNode&) = delete;
	~BNode() override;

	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	status_t GetStat(struct stat* st) const override;

	// An exclusive lock shared with every other process and every other open of the node;
	// waits at most one second, then B_BUSY.
	status_t Lock();
	status_t Unlock();

	// Attribute names in the file system's order, passing over extended attributes that
	// are not of the form above. Under the names the desktop keeps plain text in
	// (mime_type, charset, creator, xdg.*) only a value with a plain value's type code counts
	// as typed, so "image/png" there is passed over. GetNextAttrName gives B_ENTRY_NOT_FOUND
	// at the end; the buffer must hold B_ATTR_NAME_LENGTH bytes.
	status_t RewindAttrs();
	status_t GetNextAttrName(char* buffer);
	status_t GetAttrInfo(const char* name, attr_info* info) const;
	// Byte counts, or a negative status. A write at offset 0 replaces the whole value;
	// the type of a read is not checked. A write never replaces an extended attribute that
	// is not in the typed form (another program's): B_NOT_ALLOWED.
	ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
		size_t length) const;
	ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
		size_t length);
	status_t RemoveAttr(const char* name);

	// The largest value an attribute can hold here.
	static constexpr size_t kMaxAttrSize = 65536 - 4;

protected:
	// For BFile and BDirectory, which open the node themselves.
	status_t _SetOpened(std::string path, int fd);
	// Records why a set-up failed, for InitCheck; gives the status back.
	status_t _SetInitStatus(status_t status) { return fStatus = status; }
	int _Fd() const { return fFd; }
	const std::string& _Path() const { return fPath; }

private:
	friend class BNodeInfo;

	status_t _SetToPath(std::string path, bool traverse, mode_t kindHint);
	int _OpenForLock();
	status_t _ReadRawAttr(const char* fullName, std::string* value) const;
	status_t _WriteRawAttr(const char* fullName, const void* data, size_t size);

	std::string fPath;
	int fFd = -1;
	// The node is a symbolic link itself: attributes are the link's own.
	bool fIsLink = false;
	mode_t fKind = 0;
	status_t fStatus = B_NO_INIT;
	bool fLocked = false;
	std::vector<std::string> fAttrNames;
	size_t fNextAttr = 0;
	bool fAttrsListed = false;
};

#endif
