#include <gtest/gtest.h>

#include "XServer.h"

namespace {

// One X server with openbox for every test of this program.
class XEnvironment : public ::testing::Environment {
public:
	void SetUp() override { ASSERT_TRUE(fServer.Start()) << fServer.Error(); }
	void TearDown() override { fServer.Stop(); }

private:
	XServer fServer;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

}	// namespace
