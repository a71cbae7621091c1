/*
 * Keeps a path as text with a status that says whether it may be used. Setting, assigning and
 * appending go through the SetTo forms, which clear the object first, so a failed change leaves no
 * old path to be read.
 */
#include "Path.h"

#include <cstring>

#include "Entry.h"
#include "EntryRef.h"
#include "StorageUtils.h"

using namespace BPrivate;

BPath::BPath(const char* dir, const char* leaf, bool normalize)
{
	SetTo(dir, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
	SetTo(ref);
}

BPath::BPath(const BEntry* entry)
{
	SetTo(entry);
}

BPath&
BPath::operator=(const char* path)
{
	// Null gives B_NO_INIT here, where SetTo would give B_BAD_VALUE.
	if (path == nullptr)
		Unset();
	else
		SetTo(path);
	return *this;
}

status_t
BPath::SetTo(const char* dir, const char* leaf, bool normalize)
{
	Unset();
	if (dir == nullptr || dir[0] == '\0' || (leaf != nullptr && leaf[0] == '/'))
		return fStatus = B_BAD_VALUE;

	std::string path = absolute_path(dir);
	if (path.empty())
		return fStatus = B_ENTRY_NOT_FOUND;
	if (leaf != nullptr && leaf[0] != '\0')
		path = absolute_path(join_path(path, leaf).c_str());
	if (normalize) {
		std::string resolved;
		status_t status = resolve_all(path, &resolved);
		// When the whole path does not resolve, resolve_folder is tried, and its status is the one
		// reported.
		if (status != B_OK)
			status = resolve_folder(path, &resolved);
		if (status != B_OK)
			return fStatus = status;
		path = resolved;
	}
	fPath = std::move(path);
	return fStatus = B_OK;
}

status_t
BPath::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_of_ref(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	fPath = std::move(path);
	return fStatus = B_OK;
}

status_t
BPath::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr)
		return fStatus = B_BAD_VALUE;
	return fStatus = entry->GetPath(this);
}

void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t
BPath::Append(const char* leaf, bool normalize)
{
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	if (leaf == nullptr || leaf[0] == '\0')
		return B_OK;
	if (leaf[0] == '/')
		return B_BAD_VALUE;
	// A copy, because SetTo clears fPath before it reads the folder it was given.
	std::string base = fPath;
	return SetTo(base.c_str(), leaf, normalize);
}

status_t
BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return B_NO_INIT;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	// Split into locals first, so parent may be this very object.
	std::string folder, leaf;
	split_path(fPath, &folder, &leaf);
	parent->fPath = folder;
	parent->fStatus = B_OK;
	return B_OK;
}

const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	// In "/boot/home" the last slash is at 5, so the leaf starts at 6; for "/" it is empty.
	return fPath.c_str() + fPath.rfind('/') + 1;
}

bool
BPath::operator==(const BPath& other) const
{
	// Two paths that are not set count as equal, whatever their errors.
	if (fStatus != B_OK || other.fStatus != B_OK)
		return fStatus != B_OK && other.fStatus != B_OK;
	return fPath == other.fPath;
}

bool
BPath::operator==(const char* path) const
{
	// Null equals a path that is not set.
	if (fStatus != B_OK || path == nullptr)
		return fStatus != B_OK && path == nullptr;
	return fPath == path;
}
