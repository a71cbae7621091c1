#ifndef COLLECTION_H
#define COLLECTION_H

#include <string>
#include <vector>

#include "Entry.h"
#include "FileCollector.h"

inline entry_ref
RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

// The collector's entries from the first on; leaves it positioned on the last.
inline std::vector<std::string>
Names(FileCollector& collector)
{
	std::vector<std::string> names;
	collector.ResetPosition();
	entry_ref ref;
	while (collector.GetNextRef(&ref) == B_OK)
		names.emplace_back(ref.name);
	return names;
}

#endif
