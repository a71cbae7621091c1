// The built add-on as a file manager sees it: one plain symbol, nothing else exported.

#include <dlfcn.h>

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "XServer.h"

namespace {

TEST(AddOnLibraryTest, ProcessRefsIsFoundUnderItsPlainName)
{
	void* addOn = dlopen(VIMB_ADDON_PATH, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(addOn, nullptr) << dlerror();
	EXPECT_NE(dlsym(addOn, "process_refs"), nullptr);
	// Neither a C++ name of the entry nor the viewer's own classes are reachable.
	EXPECT_EQ(dlsym(addOn, "_Z12process_refs9entry_refP8BMessagePv"), nullptr);
	EXPECT_EQ(dlsym(addOn, "_ZN10VimbWindow10FullScreenEv"), nullptr);
	EXPECT_EQ(dlsym(addOn, "be_app"), nullptr);
	// Kept loaded, as a host does: its libraries may have exit handlers.
}

TEST(AddOnLibraryTest, ExportsNothingButProcessRefs)
{
	int status = -1;
	std::string table = RunCommand({"nm", "-D", "--defined-only", VIMB_ADDON_PATH}, &status);
	ASSERT_EQ(status, 0);

	std::set<std::string> exported;
	std::istringstream lines(table);
	std::string line;
	while (std::getline(lines, line)) {
		std::string address, kind, name;
		std::istringstream(line) >> address >> kind >> name;
		if (!name.empty())
			exported.insert(name);
	}
	EXPECT_EQ(exported, std::set<std::string>{"process_refs"}) << table;
}

}	// namespace
