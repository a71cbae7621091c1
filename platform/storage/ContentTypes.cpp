/*
 * Guesses a file's MIME type with GIO functions looked up at run time through SharedLibrary.
 * GuessContentType gets them from Calls, which resolves them once, and returns false when they are
 * missing.
 */
#include "ContentTypes.h"

#include <gio/gio.h>

#include "SharedLibrary.h"

namespace BPrivate {

namespace {

struct ContentTypeCalls {
	decltype(&g_content_type_guess) guess = nullptr;
	decltype(&g_free) free = nullptr;
};

SharedLibrary&
Library()
{
	// Never deleted, so it outlives static destructors that might still use it.
	static SharedLibrary& library = *new SharedLibrary("libgio-2.0.so.0");
	return library;
}

const ContentTypeCalls*
Calls()
{
	static const ContentTypeCalls calls = [] {
		ContentTypeCalls found;
		SharedLibrary& library = Library();
		// Both or neither, as a guess must be released with g_free. A failed lookup is kept too
		// and not tried again.
		if (!library.Find("g_content_type_guess", &found.guess)
			|| !library.Find("g_free", &found.free))
			found = ContentTypeCalls();
		return found;
	}();
	return calls.guess != nullptr ? &calls : nullptr;
}

} // namespace

bool
GuessContentType(const char* name, const void* head, size_t headLength, std::string* type,
	bool* uncertain)
{
	const ContentTypeCalls* calls = Calls();
	if (calls == nullptr)
		return false;
	gboolean notSure = TRUE;
	gchar* guess = calls->guess(name, static_cast<const guchar*>(head), headLength, &notSure);
	type->assign(guess != nullptr ? guess : "");
	calls->free(guess);
	*uncertain = notSure;
	return true;
}

void
LoadContentTypesSoon()
{
	Library().OpenSoon();
}

} // namespace BPrivate
