#ifndef _SHARED_LIBRARY_H
#define _SHARED_LIBRARY_H

#include <atomic>
#include <mutex>

namespace BPrivate {

// A system library opened when it is first needed rather than as the program starts: the
// program's start does not wait for it and what it pulls in. Open from any thread; the
// library stays loaded for the life of the process, as what it made may outlive any caller,
// and so does this object, made with new and never destroyed (OpenSoon's thread may still be
// at work when the process ends).
class SharedLibrary {
public:
	// name: the library's file name with its interface version ("libfoo-1.0.so.0"), valid for
	// the life of the process (a literal).
	explicit SharedLibrary(const char* name) : fName(name) {}
	~SharedLibrary() = delete;

	SharedLibrary(const SharedLibrary&) = delete;
	SharedLibrary& operator=(const SharedLibrary&) = delete;

	// Whether the library could be opened; opens it on the first call.
	bool Open();
	// Opens the library on a thread of its own, so that a later Open finds it ready.
	void OpenSoon();

	// The function of that name, in the library or one it loaded; false when there is none.
	template<typename Function>
	bool Find(const char* symbol, Function** function)
	{
		*function = reinterpret_cast<Function*>(_Find(symbol));
		return *function != nullptr;
	}

private:
	void* _Find(const char* symbol);

	const char* fName;
	std::once_flag fOnce;
	void* fHandle = nullptr;
	std::atomic<bool> fOpening{false};
};

} // namespace BPrivate

#endif
