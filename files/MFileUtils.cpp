/*
 * Matches an entry against a requested type in widening steps: the folder type by the node itself,
 * then the recorded type, then that type's supertype, so "image" accepts a recorded "image/png".
 */
#include "MFileUtils.h"

#include "Entry.h"
#include "MimeType.h"
#include "Node.h"
#include "NodeInfo.h"
#include "String.h"

namespace {

const char kDirectoryType[] = "application/x-vnd.Be-directory";

} // namespace

bool
MFileUtils::IsThisType(const entry_ref* ref, const char* type)
{
	if (type == nullptr)
		return false;

	// The true follows links, so a link is judged by its target.
	BEntry entry(ref, true);
	BNode node(&entry);
	BNodeInfo nodeInfo(&node);
	BString requested(type);

	if (requested.ICompare(kDirectoryType) == 0 && node.IsDirectory())
		return true;

	char recorded[B_MIME_TYPE_LENGTH];
	if (nodeInfo.GetType(recorded) != B_OK)
		return false;
	if (requested.ICompare(recorded) == 0)
		return true;

	BMimeType mimeType(recorded);
	BMimeType supertype;
	if (mimeType.GetSupertype(&supertype) != B_OK)
		return false;
	return requested.ICompare(supertype.Type()) == 0;
}
