#ifndef TESTS_MESSAGE_FLAT_WRITER_H
#define TESTS_MESSAGE_FLAT_WRITER_H

#include <cstdint>
#include <cstring>
#include <string>

// Writes flattened messages byte by byte, so that tests can build streams that no
// BMessage would produce: wrong lengths, huge counts, deep nesting.
class FlatWriter {
public:
	FlatWriter& U32(uint32_t value) { return Raw(&value, 4); }
	FlatWriter& U64(uint64_t value) { return Raw(&value, 8); }
	FlatWriter& Raw(const void* data, size_t size)
	{
		fBytes.append(static_cast<const char*>(data), size);
		return *this;
	}
	FlatWriter& Text(const std::string& text) { return Raw(text.data(), text.size()); }

	// A header whose size word is patched by Finish().
	FlatWriter& Header(uint32_t what, uint32_t fieldCount)
	{
		Text("vmsg");
		U32(1);
		fSizeAt = fBytes.size();
		U64(0);
		U32(what);
		return U32(fieldCount);
	}
	FlatWriter& FieldStart(uint32_t type, const std::string& name, uint32_t count)
	{
		U32(type);
		U32(static_cast<uint32_t>(name.size()));
		Text(name);
		return U32(count);
	}
	FlatWriter& Value(const std::string& bytes)
	{
		U32(static_cast<uint32_t>(bytes.size()));
		return Text(bytes);
	}
	std::string Finish()
	{
		uint64_t size = fBytes.size();
		memcpy(&fBytes[fSizeAt], &size, 8);
		return fBytes;
	}
	std::string Bytes() const { return fBytes; }

private:
	std::string fBytes;
	size_t fSizeAt = 0;
};

// The bytes of a value in memory order.
template<typename T>
std::string
BytesOf(const T& value)
{
	return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

#endif
