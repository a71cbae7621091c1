/*
 * Converts between paths and entry references for the tests; a path that gives no reference is
 * reported as a test failure.
 */
#ifndef _ADD_ON_REFS_H
#define _ADD_ON_REFS_H

#include <string>

#include <gtest/gtest.h>

#include "Entry.h"
#include "TempFolder.h"

inline entry_ref
RefFor(const std::string& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

inline std::string
PathOf(const entry_ref& ref)
{
	char buffer[4096];
	if (!ref.GetPath(buffer, sizeof(buffer)))
		return "<unresolved>";
	return buffer;
}

#endif
