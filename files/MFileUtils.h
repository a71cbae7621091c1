#ifndef M_FILE_UTILS_H
#define M_FILE_UTILS_H

struct entry_ref;

// Decides whether an entry is of a type, from what the file system records for it alone.
class MFileUtils {
public:
	MFileUtils() = delete;

	// type is a supertype ("image"), a full type ("image/png") or the folder type
	// "application/x-vnd.Be-directory"; compared without regard to letter case.
	static bool IsThisType(const entry_ref* ref, const char* type);
};

#endif
