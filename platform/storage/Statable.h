#ifndef _STATABLE_H
#define _STATABLE_H

#include <sys/stat.h>

#include "SupportDefs.h"

// Something whose status record can be read: an entry or a node.
class BStatable {
public:
	virtual ~BStatable();

	virtual status_t GetStat(struct stat* st) const = 0;

	// False as well when the status cannot be read.
	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;

	status_t GetSize(off_t* size) const;
};

#endif
