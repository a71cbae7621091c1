// Unflatten over arbitrary bytes: it must refuse or accept without a fault, and whatever it
// accepts must flatten back to the same bytes and be readable in every field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "DataIO.h"
#include "Message.h"

namespace {

// Reads every value through the getter for its type, which must find whatever GetInfo reported.
// The outermost message is depth 1, and each nested one adds 1.
void
Walk(const BMessage& message, int depth)
{
	for (int32 i = 0; i < message.CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		int32 count;
		if (message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK)
			__builtin_trap();
		for (int32 k = 0; k < count; k++) {
			const void* data;
			ssize_t size;
			if (message.FindData(name, type, k, &data, &size) != B_OK)
				__builtin_trap();
			if (type == B_MESSAGE_TYPE) {
				BMessage inner;
				if (message.FindMessage(name, k, &inner) != B_OK)
					__builtin_trap();
				Walk(inner, depth + 1);
			} else if (type == B_REF_TYPE) {
				entry_ref ref;
				if (message.FindRef(name, k, &ref) != B_OK)
					__builtin_trap();
			} else if (type == B_STRING_TYPE) {
				const char* text;
				if (message.FindString(name, k, &text) != B_OK)
					__builtin_trap();
			}
		}
	}
	if (depth > BMessage::kMaxNestingDepth)
		__builtin_trap();
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);
	BMessage message;
	status_t status = message.Unflatten(bytes, size);

	BMemoryIO stream(static_cast<const void*>(bytes), size);
	BMessage fromStream;
	// Both readers must agree on refusals too, so the statuses are compared before a refused input
	// returns.
	if (fromStream.Unflatten(&stream) != status)
		__builtin_trap();
	if (status != B_OK)
		return 0;

	Walk(message, 1);
	std::vector<char> flat;
	// Bytes may follow the message in the input, so flat may be shorter than size but must equal
	// its beginning. The size test comes before memcmp, which would otherwise read past the input.
	if (message.Flatten(&flat) != B_OK || message.FlattenedSize() != ssize_t(flat.size())
		|| flat.size() > size || memcmp(flat.data(), bytes, flat.size()) != 0)
		__builtin_trap();
	// Adds the original to a copy rather than to itself; the result goes unchecked, as only a
	// fault matters here.
	BMessage copy(message);
	copy.AddMessage("self", &message);
	return 0;
}
