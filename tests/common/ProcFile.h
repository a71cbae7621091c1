#ifndef _TEST_PROC_FILE_H
#define _TEST_PROC_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <string>

// The text of a file under /proc, empty when it cannot be read: a process may end while it is
// read, and a stream would throw then.
inline std::string
ReadProcFile(const std::string& path)
{
	std::string text;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char buffer[4096];
	ssize_t length;
	while ((length = read(fd, buffer, sizeof(buffer))) > 0)
		text.append(buffer, size_t(length));
	close(fd);
	return length < 0 ? std::string() : text;
}

#endif
