#ifndef _STORAGE_UTILS_H
#define _STORAGE_UTILS_H

#include <string>
#include <string_view>

#include "SupportDefs.h"

struct entry_ref;

// Path helpers shared by the storage classes; not for the viewer.
namespace BPrivate {

// The path made absolute against the current folder, repeated and trailing slashes removed;
// nothing else is resolved. Empty when the current folder cannot be read.
std::string absolute_path(const char* path);

// "/a/b" gives "/a" and "b"; "/a" gives "/" and "a"; "/" gives "/" and "".
void split_path(const std::string& path, std::string* folder, std::string* leaf);

std::string join_path(const std::string& folder, std::string_view leaf);

// The folder part resolved (links, "." and ".."), the leaf kept as it is unless it is "."
// or ".."; the status of the failing look-up otherwise.
status_t resolve_folder(const std::string& absolute, std::string* resolved);

status_t resolve_all(const std::string& absolute, std::string* resolved);

// The absolute path a reference stands for.
status_t path_of_ref(const entry_ref& ref, std::string* path);

// errno as a status, never B_OK.
status_t errno_status();

} // namespace BPrivate

#endif
