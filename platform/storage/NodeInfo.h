#ifndef _NODE_INFO_H
#define _NODE_INFO_H

#include "StorageDefs.h"

class BNode;

// The MIME type recorded for a node. A folder's type is "application/x-vnd.Be-directory";
// otherwise the "user.mime_type" extended attribute (plain text); otherwise the shared MIME
// database's guess, by name and, when the name is not enough, by the first bytes of a
// regular file. "application/octet-stream" counts as no type.
class BNodeInfo {
public:
	BNodeInfo() = default;
	BNodeInfo(BNode* node);
	BNodeInfo(const BNodeInfo&) = delete;
	BNodeInfo& operator=(const BNodeInfo&) = delete;
	~BNodeInfo() = default;

	status_t SetTo(BNode* node);
	status_t InitCheck() const { return fStatus; }

	// Into a buffer of B_MIME_TYPE_LENGTH bytes; B_ENTRY_NOT_FOUND when there is no type.
	status_t GetType(char* type) const;
	// Records the type in "user.mime_type"; null removes it.
	status_t SetType(const char* type);

private:
	BNode* fNode = nullptr;
	status_t fStatus = B_NO_INIT;
};

#endif
